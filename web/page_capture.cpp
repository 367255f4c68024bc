/*
 * Scales blocks of float samples to 16-bit levels and feeds them to one stream placement, which
 * level_at reads by moment.
 */
#include "web/page_capture.h"

#include <algorithm>
#include <cmath>

namespace sndshow {

std::optional<Nanoseconds> PageCapture::deliver(const float* samples, int count, int rate, Nanoseconds arrival)
{
    // Checked first, so an empty block cannot replace the placement.
    if (count <= 0 || rate <= 0)
        return std::nullopt;
    // Another rate is another stream (a context the page made anew).
    if (!placement_ || placement_->rate() != rate)
        placement_.emplace(rate);
    // Clamping before scaling prevents 16-bit overflow: 1.5 becomes 32767, -1.5 becomes -32767.
    levels_.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < levels_.size(); ++i)
        levels_[i] = static_cast<std::int16_t>(std::round(std::clamp(static_cast<double>(samples[i]), -1.0, 1.0) * 32767.0));
    return placement_->receive(levels_, arrival);
}

std::int16_t PageCapture::level_at(Nanoseconds moment)
{
    if (!placement_)
        return 0;
    auto heard = placement_->read(moment);
    return heard ? heard->level : 0;
}

}  // namespace sndshow
