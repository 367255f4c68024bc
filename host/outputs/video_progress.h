// The line on a terminal that says how far a headless run's video has come.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/machine/clock.h"
#include "host/machine/timeline.h"

namespace sndshow {

// A progress line on standard error while a headless run writes a video, when standard error
// is a terminal: the share of the input done, the speed in times real time, the time left.
class VideoProgress final : public FrameSink {
public:
    // length: the show time the input lasts, when it ends at all.
    VideoProgress(FrameSink& next, std::optional<Nanoseconds> length);
    ~VideoProgress() override;  // clears the line
    void show_frame(std::uint64_t index, const Screen& screen) override;
    void show_text_mode(std::uint64_t index) override;

    // The line for a moment of the show, after `elapsed` of real time.
    static std::string line(Nanoseconds show_time, std::optional<Nanoseconds> length, double elapsed_seconds);

private:
    void update(std::uint64_t index);
    FrameSink& next_;
    std::optional<Nanoseconds> length_;
    bool terminal_;
    std::int64_t start_ns_;
    std::int64_t next_update_ns_ = 0;
    bool shown_ = false;
};

}  // namespace sndshow
