// Show time and the monitor: the VGA shows a frame every 1/70 s of show time, whenever the
// screen is in graphics mode, to whoever watches.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "host/machine/clock.h"
#include "host/machine/vga.h"

namespace sndshow {

inline constexpr int frames_per_second = 70;

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Frame `index` is the screen at show time index / 70 s.
    virtual void show_frame(std::uint64_t index, const Screen& screen) = 0;
    // Frame `index` falls due while the screen is in text mode.
    virtual void show_text_mode(std::uint64_t /*index*/) {}
};

// Shows every frame to each of several sinks in turn.
class FrameFanOut final : public FrameSink {
public:
    explicit FrameFanOut(std::vector<FrameSink*> sinks) : sinks_(std::move(sinks)) {}
    void show_frame(std::uint64_t index, const Screen& screen) override
    {
        for (FrameSink* sink : sinks_)
            sink->show_frame(index, screen);
    }
    void show_text_mode(std::uint64_t index) override
    {
        for (FrameSink* sink : sinks_)
            sink->show_text_mode(index);
    }

private:
    std::vector<FrameSink*> sinks_;
};

class Timeline {
public:
    Timeline(Clock& clock, const Vga& vga, FrameSink* frames) : clock_(clock), vga_(vga), frames_(frames) {}

    // Show time, as the show's devices see it.
    Nanoseconds now() const { return clock_.show_time(); }
    // Waits until the moment, showing every frame that falls due before it.
    void advance_to(Nanoseconds moment);
    void advance_by(Nanoseconds duration) { advance_to(now() + duration); }

    static Nanoseconds frame_time(std::uint64_t index)
    {
        return static_cast<Nanoseconds>((index * nanoseconds_per_second + frames_per_second - 1) / frames_per_second);
    }

private:
    Clock& clock_;
    const Vga& vga_;
    FrameSink* frames_;
    std::uint64_t next_frame_ = 0;
    Nanoseconds next_frame_due_ = frame_time(0);  // kept, so that most advances divide nothing
    Screen frame_;
};

}  // namespace sndshow
