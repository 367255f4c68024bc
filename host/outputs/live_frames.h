// Frames from the show's thread to the window's thread: the latest screen, handed over under a
// mutex when it differs from the one before, and whether the show is in graphics mode or has
// ended.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "host/machine/file_handles.h"
#include "host/machine/timeline.h"
#include "host/machine/vga.h"

namespace sndshow {

class LiveFrames final : public FrameSink {
public:
    LiveFrames();

    // The show's side.
    void show_frame(std::uint64_t index, const Screen& screen) override;
    void show_text_mode(std::uint64_t index) override;
    void finish();

    // The window's side: waits until a frame or the end arrives, or the timeout passes. A new
    // screen is copied into `screen` and reported with its index. A frame alike the one before
    // is not new (after text mode, the first screen is, whatever it is).
    struct Update {
        bool graphics = false;
        bool fresh = false;
        bool finished = false;
        std::uint64_t index = 0;
    };
    Update wait(std::chrono::milliseconds timeout, Screen& screen);
    // For a thread that sleeps in poll() rather than in wait() (the window's, on the display's
    // connection too): readable whenever there is something new for wait() to report (a new
    // screen, text mode, the end) until take_wakes(); -1 if the system gave none.
    int wake_descriptor() const { return wake_.fd; }
    void take_wakes();

private:
    void changed();

    std::mutex mutex_;
    std::condition_variable changed_;
    Screen latest_;
    std::uint64_t index_ = 0;
    bool graphics_ = false;
    bool fresh_ = false;
    bool finished_ = false;
    CloseDescriptor wake_;
};

}  // namespace sndshow
