/*
 * Gives the writer a sampled input's sound in step with the VGA frames. Each frame goes to the
 * writer first, then the samples up to the start of the next one. heard_ counts the samples handed
 * on since show time 0 and only rises, silence included, so the sound has no gaps even when the
 * input's place moves.
 */
#include "host/outputs/video_sound_feed.h"

#include <cstdlib>

#include "host/machine/sound_input.h"

namespace sndshow {

void SampledSoundFeed::hear_until(std::uint64_t index)
{
    std::optional<Nanoseconds> start = heard_from_ ? heard_from_() : Nanoseconds{0};
    if (!start)
        return;  // not placed yet: a later frame hears up to its own moment
    // The sample heard at a moment is number floor((moment - start) * rate), as the card takes it.
    const int rate = writer_.settings().sound_rate;
    // If heard_ is already there, the block stays empty and the writer ignores it.
    auto until = static_cast<std::uint64_t>(frame_after(Timeline::frame_time(index + 1), rate));
    std::int64_t placed = frame_after(*start, rate);
    // At 48000 a second the limit is 480 samples: with the offset at 1000, a place of 1300 is
    // ignored and one of 1600 is taken.
    if (!offset_ || std::abs(placed - *offset_) > rate / 100)
        offset_ = placed;
    const std::int64_t offset = *offset_;
    block_.clear();
    const auto channels = static_cast<std::size_t>(writer_.settings().sound_channels);
    const bool own_channels = channels > 1;
    const std::size_t size = samples_.size();
    for (; heard_ < until; ++heard_) {
        std::int64_t position = static_cast<std::int64_t>(heard_) - offset;
        // Silent before the input's first sample and, unless looped, after its last. Testing the
        // size also keeps the remainder below from dividing by zero.
        bool sounding = position >= 0 && size > 0 && (loop_ || static_cast<std::uint64_t>(position) < size);
        // In a loop of 100 samples, position 250 plays sample 50.
        auto index = sounding ? static_cast<std::size_t>(position) % size : 0;
        if (own_channels) {
            for (std::size_t c = 0; c < channels; ++c)
                block_.push_back(sounding ? frames_[index * channels + c] : std::int16_t{0});
        } else {
            block_.push_back(sounding ? samples_[index] : std::int16_t{0});
        }
    }
    writer_.hear(block_);
}

void SampledSoundFeed::show_frame(std::uint64_t index, const Screen& screen)
{
    writer_.show_frame(index, screen);
    hear_until(index);
}

void SampledSoundFeed::show_text_mode(std::uint64_t index)
{
    writer_.show_text_mode(index);
    hear_until(index);
}

}  // namespace sndshow
