// What the sound card's input jack hears: a level at each moment of show time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "host/machine/clock.h"

namespace sndshow {

// Where a stream of frames at `rate` a second stands in show time: the frame `since` after
// frame 0 (rounded toward zero), and the time from frame 0 to a frame. The products are taken
// in 128 bits: in 64 they overflow after 53 hours of a 48 kHz stream.
inline std::int64_t frame_after(Nanoseconds since, int rate)
{
    return static_cast<std::int64_t>(static_cast<__int128>(since) * rate / nanoseconds_per_second);
}

inline Nanoseconds time_of_frame(std::int64_t frame, int rate)
{
    return static_cast<Nanoseconds>(static_cast<__int128>(frame) * nanoseconds_per_second / rate);
}

// Reads of a live stream move on in order. When the stream is placed earlier by less than
// catch_up_limit (a block that came earlier than those before it), the next frame read catches
// up at half as fast again as the stream runs rather than jumping: a jump would step over a
// short sound between two reads, and inside a steady sound it is a rise that was never played.
// By more (a stream's start, a burst after a stall) the read goes there at once. When the
// stream is placed later, the read holds its frame rather than going back.
inline constexpr Nanoseconds catch_up_limit = 100'000'000;

inline std::int64_t next_read_frame(std::int64_t last_read, Nanoseconds since_last_read, std::int64_t placed, int rate)
{
    std::int64_t pace = frame_after(since_last_read, rate);
    std::int64_t ahead = placed - last_read - pace;
    if (ahead > 0 && ahead < frame_after(catch_up_limit, rate))
        return last_read + pace + std::min(ahead, pace / 2 + 1);
    return std::max(placed, last_read);
}

// What a live input hands a recording: each block of its stream, on the sound system's thread,
// with the show time at which the card hears the block's first frame.
using SoundTap = std::function<void(std::span<const std::int16_t> frames, Nanoseconds heard_at)>;

class SoundInput {
public:
    virtual ~SoundInput() = default;
    // The level at that moment as a signed 16-bit value; 0 is silence. May wait for a live
    // input to deliver it.
    virtual std::int16_t level_at(Nanoseconds moment) = 0;
    // How long the input lasts, when it ends at all.
    virtual std::optional<Nanoseconds> length() const = 0;
    // Whether the input has ended by that moment: once show time reaches its length. Asked from
    // the show's thread at every look at the keyboard, so it must not move the input's state.
    virtual bool ended(Nanoseconds moment) const
    {
        std::optional<Nanoseconds> end = length();
        return end && moment >= *end;
    }
};

}  // namespace sndshow
