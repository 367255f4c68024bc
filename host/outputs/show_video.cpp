/*
 * Builds the chain that a show's frames pass through. With a sampled sound, frames enter a feed,
 * or a progress stage around it, in front of the writer; without one they go straight to the
 * writer, and the sound arrives through hear_at(). The writer is finished last.
 */
#include "host/outputs/show_video.h"

#include <algorithm>

#include "host/machine/sound_input.h"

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

ShowVideo::ShowVideo(const VideoRequest& request)
    : writer_(request.sound ? at_rate(request.settings, *request.sound) : request.settings)
{
    if (!request.sound)
        return;
    // The progress stage refers to the feed, so the feed must be built first.
    feed_.emplace(writer_, *request.sound, request.loop, request.heard_from);
    if (request.progress)
        progress_.emplace(*feed_, request.length);
}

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
    std::int64_t expected = frame_after(heard_at, rate);
    // At 48000 Hz slack is 480: with heard_ at 48000, a block expected at 48300 is appended
    // unchanged, while one at 50000 gets 2000 zeros first.
    if (expected > heard_ + slack) {
        silence_.assign(static_cast<std::size_t>(expected - heard_), 0);
        writer_.hear(silence_);
        heard_ = expected;
    } else if (expected + slack < heard_) {
        // Capped at the block's size, so a block wholly in the past becomes empty and heard_ stays
        // put.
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

std::unique_ptr<VideoRecording> record_video(const VideoRequest& request)
{
    return std::make_unique<ShowVideo>(request);
}

}  // namespace sndshow
