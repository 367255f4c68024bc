// The card's mixer hearing two sources at once, as a real card's mixer does: the sum of their
// levels, clipped to 16 bits. It lasts as long as the first source.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "host/sound_input.h"

namespace sndshow {

class MixedInput final : public SoundInput {
public:
    MixedInput(SoundInput& first, SoundInput& second) : first_(first), second_(second) {}

    std::int16_t level_at(Nanoseconds moment) override
    {
        int sum = int{first_.level_at(moment)} + int{second_.level_at(moment)};
        return static_cast<std::int16_t>(std::clamp(sum, -32768, 32767));
    }
    std::optional<Nanoseconds> length() const override { return first_.length(); }

private:
    SoundInput& first_;
    SoundInput& second_;
};

}  // namespace sndshow
