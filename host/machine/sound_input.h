// What the sound card's input jack hears: a level at each moment of show time.
#pragma once

#include <cstdint>
#include <optional>

#include "host/machine/clock.h"

namespace sndshow {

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
