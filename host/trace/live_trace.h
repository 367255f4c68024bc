// A record of a live run in show time (nanoseconds since the machine started), one event a
// line, for measuring how the show keeps up with its input:
//   conversion T LEVEL      the card read the input at T and heard LEVEL (-32768..32767)
//   read T FRAME            ...from this frame of the capture stream
//   capture T END RATE      a capture block arrived at T; the stream now holds frames 0..END-1
//   present T FRAME         the window showed frame FRAME (due at FRAME / 70 s) at T
// Any thread may write to it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

#include "host/machine/clock.h"
#include "host/machine/file_handles.h"

namespace sndshow {

class Trace {
public:
    // Throws std::runtime_error when the file cannot be written.
    explicit Trace(const std::filesystem::path& path);

    void conversion(Nanoseconds at, std::int16_t level);
    void read(Nanoseconds at, std::int64_t frame);
    void capture(Nanoseconds at, std::int64_t end, int rate);
    void present(Nanoseconds at, std::uint64_t frame);

private:
    std::mutex mutex_;
    FileHandle file_;
};

}  // namespace sndshow
