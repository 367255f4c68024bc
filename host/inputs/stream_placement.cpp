#include "host/inputs/stream_placement.h"

#include <algorithm>

#include "host/machine/sound_input.h"

namespace sndshow {

Nanoseconds StreamPlacement::receive(std::span<const std::int16_t> frames, Nanoseconds now)
{
    auto size = static_cast<std::int64_t>(frames.size());
    for (std::int16_t frame : frames)
        ring_[static_cast<std::size_t>(received_++ & (ring_frames - 1))] = frame;
    // The earliest arrivals place the stream; a block after a read that found its frame
    // missing places it by itself (the stream runs later than they said).
    Nanoseconds latest_origin = now - time_of_frame(received_, rate_);
    if (!streaming_ || placed_by_next_ || latest_origin < origin_)
        origin_ = latest_origin;
    placed_by_next_ = false;
    note_delivery(size, now);
    if (!streaming_)
        reading_ = false;
    streaming_ = true;
    return origin_ + time_of_frame(received_ - size + block_frames_, rate_);
}

void StreamPlacement::promise_delivery(std::int64_t frames)
{
    promised_delivery_ = frames;
}

void StreamPlacement::note_delivery(std::int64_t frames, Nanoseconds now)
{
    std::int64_t longest = frame_after(stream_stall_limit, rate_);
    // A reader that fetches the blocks itself takes several at once when it looks only now and
    // then, and their arrivals say nothing of the deliveries: the server's promise does.
    if (promised_delivery_) {
        block_frames_ = std::min(*promised_delivery_, longest);
        return;
    }
    // The device may deliver in other pieces than it was asked for (another device that came
    // back, a sound server's own period), and SDL then hands them on in the blocks asked for,
    // one straight after another: those that arrive together are one delivery. The block the
    // card reads behind is the device's usual delivery, the median of the latest ones, so that
    // blocks that came together only because one was late do not move it.
    bool together = streaming_ && now - last_arrival_ < time_of_frame(frames, rate_) / 4;
    last_arrival_ = now;
    if (!streaming_)
        deliveries_ = 0;
    if (together && deliveries_ > 0) {
        recent_deliveries_[(deliveries_ - 1) % recent_deliveries_.size()] += frames;
    } else {
        recent_deliveries_[deliveries_ % recent_deliveries_.size()] = frames;
        ++deliveries_;
    }
    std::size_t count = std::min(deliveries_, recent_deliveries_.size());
    auto sorted = recent_deliveries_;
    auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(count / 2);
    std::nth_element(sorted.begin(), middle, sorted.begin() + static_cast<std::ptrdiff_t>(count));
    block_frames_ = std::min(*middle, longest);
}

std::int64_t StreamPlacement::frame_at(Nanoseconds moment) const
{
    return frame_after(moment - origin_, rate_) - block_frames_;
}

std::optional<StreamPlacement::Heard> StreamPlacement::read(Nanoseconds moment)
{
    if (!streaming_)
        return std::nullopt;
    std::int64_t frame = frame_at(moment);
    if (frame >= received_) {
        place_by_next_block();
        return Heard{received_ - 1, level_of(received_ - 1)};
    }
    if (frame < 0)
        return std::nullopt;
    if (reading_)
        frame = next_read_frame(last_read_, moment - last_read_at_, frame, rate_);
    frame = std::max(frame, received_ - ring_frames);
    reading_ = true;
    last_read_ = frame;
    last_read_at_ = moment;
    return Heard{frame, level_of(frame)};
}

}  // namespace sndshow
