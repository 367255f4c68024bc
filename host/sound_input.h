// What the sound card's input jack hears: a level at each moment of show time.
#pragma once

#include <cstdint>
#include <optional>

#include "host/clock.h"

namespace sndshow {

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
