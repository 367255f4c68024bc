// The video of a show with its sound: what a run writes for --video, through FFmpeg.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "host/machine/clock.h"
#include "host/machine/sampled_sound.h"
#include "host/machine/timeline.h"
#include "host/outputs/video_file.h"
#include "host/outputs/video_progress.h"
#include "host/outputs/video_recording.h"
#include "host/outputs/video_sound_feed.h"

namespace sndshow {

// The video of a show, with its sound: from a sampled input (a file or the demo beat), fed
// frame by frame with, on a terminal, the progress line; or heard live, through hear_at.
class ShowVideo final : public VideoRecording {
public:
    // Throws std::runtime_error with a message for the user when the video cannot be written.
    explicit ShowVideo(const VideoRequest& request);
    // The same, with a sampled sound; or with the sound heard live.
    ShowVideo(const VideoSettings& settings, const SampledSound& sound, bool loop, std::optional<Nanoseconds> length,
              bool progress, HeardFrom heard_from = {})
        : ShowVideo(VideoRequest{settings, &sound, loop, std::move(heard_from), length, progress})
    {
    }
    explicit ShowVideo(const VideoSettings& settings) : ShowVideo(live_sound(settings)) {}

    FrameSink& frames() override;
    // Blocks come in order from one thread; they are placed by their time: silence before the
    // first, and where the stream jumps (a device lost and back) by more than 10 ms, silence
    // or a cut.
    void hear_at(std::span<const std::int16_t> samples, Nanoseconds heard_at) override;
    void finish(Nanoseconds end) override;
    std::uint64_t frames_repeated() const override { return writer_.frames_repeated(); }

private:
    static VideoRequest live_sound(const VideoSettings& settings)
    {
        VideoRequest request;
        request.settings = settings;
        return request;
    }

    VideoWriter writer_;
    std::optional<SampledSoundFeed> feed_;
    std::optional<VideoProgress> progress_;
    std::int64_t heard_ = 0;  // samples handed to the writer by hear_at
    std::vector<std::int16_t> silence_;
};

// A ShowVideo for the program, which reaches it through its interface.
std::unique_ptr<VideoRecording> record_video(const VideoRequest& request);

}  // namespace sndshow
