#include "web/page_capture.h"

#include <algorithm>
#include <cmath>

namespace sndshow {

void PageCapture::anchor(Nanoseconds arrival, int count)
{
    block_ = count;
    // The first frame of the block just arrived is the one heard now: one block of delay.
    anchor_frame_ = frames_ - count;
    anchor_time_ = arrival;
}

void PageCapture::deliver(const float* samples, int count, int rate, Nanoseconds arrival)
{
    if (count <= 0 || rate <= 0)
        return;
    count = std::min(count, capacity);
    for (int i = 0; i < count; ++i) {
        double level = std::round(std::clamp(static_cast<double>(samples[i]), -1.0, 1.0) * 32767.0);
        ring_[static_cast<std::size_t>((frames_ + i) % capacity)] = static_cast<std::int16_t>(level);
    }
    frames_ += count;
    bool first = rate_ == 0;
    rate_ = rate;
    if (first) {
        anchor(arrival, count);
        return;
    }
    // The sound card's clock and the page's drift apart; when the reading falls more than a few
    // blocks behind the stream, or would run ahead of it, it starts again one block behind.
    std::int64_t reading = anchor_frame_ + frame_after(arrival - anchor_time_, rate_);
    if (reading < frames_ - 4 * static_cast<std::int64_t>(count) || reading > frames_)
        anchor(arrival, count);
}

std::int16_t PageCapture::level_at(Nanoseconds moment)
{
    if (frames_ == 0)
        return 0;
    std::int64_t index = anchor_frame_ + frame_after(moment - anchor_time_, rate_);
    // Not yet delivered: the latest; older than the ring holds: the oldest it holds.
    index = std::clamp(index, std::max<std::int64_t>(0, frames_ - capacity), frames_ - 1);
    return ring_[static_cast<std::size_t>(index % capacity)];
}

}  // namespace sndshow
