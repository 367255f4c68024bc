// What the sound card's input jack hears: a level at each moment of show time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "host/clock.h"

namespace sndshow {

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
};

}  // namespace sndshow
