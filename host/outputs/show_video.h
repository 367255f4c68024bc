// The video of a show with its sound: what a run writes for --video.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "host/machine/clock.h"
#include "host/machine/sampled_sound.h"
#include "host/machine/timeline.h"
#include "host/outputs/video_file.h"
#include "host/outputs/video_progress.h"
#include "host/outputs/video_sound_feed.h"

namespace sndshow {

// The video of a show, with its sound: from a sampled input (a file or the demo beat), fed
// frame by frame with, on a terminal, the progress line; or heard live, through hear_at.
class ShowVideo {
public:
    ShowVideo(const VideoSettings& settings, const SampledSound& sound, bool loop, std::optional<Nanoseconds> length,
              bool progress, HeardFrom heard_from = {});
    explicit ShowVideo(const VideoSettings& settings);

    FrameSink& frames();
    // A live sound tap: a block of samples at the sound rate and the show time at which its
    // first one was heard. Blocks come in order from one thread; they are placed by their
    // time: silence before the first, and where the stream jumps (a device lost and back) by
    // more than 10 ms, silence or a cut.
    void hear_at(std::span<const std::int16_t> samples, Nanoseconds heard_at);
    void finish(Nanoseconds end);
    const VideoWriter& writer() const { return writer_; }

private:
    VideoWriter writer_;
    std::optional<SampledSoundFeed> feed_;
    std::optional<VideoProgress> progress_;
    std::int64_t heard_ = 0;  // samples handed to the writer by hear_at
    std::vector<std::int16_t> silence_;
};

}  // namespace sndshow
