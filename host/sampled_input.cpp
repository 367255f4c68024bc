/*
 * Looks up a stored sound by show time: moments below 0 count as 0, looping wraps the index and
 * has no length.
 */
#include "host/sampled_input.h"

namespace sndshow {

std::int16_t SampledInput::level_at(Nanoseconds moment)
{
    std::size_t index = sound_.index_at(moment < 0 ? 0 : moment);
    if (loop_)
        index %= sound_.samples.size();
    return index < sound_.samples.size() ? sound_.samples[index] : 0;
}

std::optional<Nanoseconds> SampledInput::length() const
{
    if (loop_)
        return std::nullopt;
    return sound_.length();
}

}  // namespace sndshow
