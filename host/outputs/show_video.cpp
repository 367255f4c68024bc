#include "host/outputs/show_video.h"

#include <algorithm>

namespace sndshow {
namespace {

// A stereo file keeps its two channels; the demo, a mono file, and one of more than two
// channels (their mix) have one.
VideoSettings at_rate(VideoSettings settings, const SampledSound& sound)
{
    settings.sound_rate = sound.rate;
    settings.sound_channels = !sound.frames.empty() && sound.channels == 2 ? 2 : 1;
    return settings;
}

}  // namespace

ShowVideo::ShowVideo(const VideoSettings& settings, const SampledSound& sound, bool loop, std::optional<Nanoseconds> length,
                     bool progress, HeardFrom heard_from)
    : writer_(at_rate(settings, sound))
{
    feed_.emplace(writer_, sound, loop, std::move(heard_from));
    if (progress)
        progress_.emplace(*feed_, length);
}

ShowVideo::ShowVideo(const VideoSettings& settings) : writer_(settings) {}

FrameSink& ShowVideo::frames()
{
    if (progress_)
        return *progress_;
    if (feed_)
        return *feed_;
    return writer_;
}

void ShowVideo::hear_at(std::span<const std::int16_t> samples, Nanoseconds heard_at)
{
    const int rate = writer_.settings().sound_rate;
    const std::int64_t slack = rate / 100;
    auto expected = static_cast<std::int64_t>(static_cast<__int128>(heard_at) * rate / nanoseconds_per_second);
    if (expected > heard_ + slack) {
        silence_.assign(static_cast<std::size_t>(expected - heard_), 0);
        writer_.hear(silence_);
        heard_ = expected;
    } else if (expected + slack < heard_) {
        auto cut = static_cast<std::size_t>(std::min<std::int64_t>(heard_ - expected, static_cast<std::int64_t>(samples.size())));
        samples = samples.subspan(cut);
    }
    writer_.hear(samples);
    heard_ += static_cast<std::int64_t>(samples.size());
}

void ShowVideo::finish(Nanoseconds end)
{
    progress_.reset();
    writer_.finish(end);
}

}  // namespace sndshow
