// A sound held in memory as 16-bit samples: mono as the card hears it and, for playing aloud or
// a video, as the file holds it. An audio file or the built-in demo beat gives one; the inputs
// play it, a video records it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/machine/sound_input.h"

namespace sndshow {

struct SampledSound {
    std::vector<std::int16_t> samples;  // mono: the mean of the channels
    int rate = 0;                       // samples (frames) a second
    // The file's own frames of `channels` samples each, interleaved, when it has more than one
    // channel and they were kept; empty otherwise.
    std::vector<std::int16_t> frames;
    int channels = 1;
    std::string warning;  // what was wrong with the file, when it could still be read

    Nanoseconds length() const { return time_of_frame(static_cast<std::int64_t>(samples.size()), rate); }
    // The sample heard at a moment from 0 on: number floor(moment * rate).
    std::size_t index_at(Nanoseconds moment) const { return static_cast<std::size_t>(frame_after(moment, rate)); }
};

}  // namespace sndshow
