// The microphone as the page delivers it: blocks of samples posted by an audio worklet,
// arriving whenever the show gives the page a turn, placed in show time as the desktop's
// capture places its stream (StreamPlacement). The page has one thread and cannot wait for a
// frame that has not arrived: the latest it has stands in.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "host/inputs/stream_placement.h"
#include "host/machine/sound_input.h"

namespace sndshow {

class PageCapture final : public SoundInput {
public:
    // A block of mono samples (-1 to 1) that arrived at show time `arrival`. Returns the show
    // time at which the card hears its first sample; nothing for a block without samples.
    std::optional<Nanoseconds> deliver(const float* samples, int count, int rate, Nanoseconds arrival);

    std::int16_t level_at(Nanoseconds moment) override;
    std::optional<Nanoseconds> length() const override { return std::nullopt; }

private:
    std::optional<StreamPlacement> placement_;  // from the first block, at its rate
    std::vector<std::int16_t> levels_;          // the block being delivered
};

}  // namespace sndshow
