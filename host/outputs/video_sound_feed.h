// The sound of a sampled input (a file or the demo beat) for a video, heard frame by frame as
// the card hears it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "host/machine/clock.h"
#include "host/machine/sampled_sound.h"
#include "host/machine/timeline.h"
#include "host/outputs/video_file.h"
#include "host/outputs/video_recording.h"

namespace sndshow {

// The sound of a sampled input for a video: on every VGA frame, the tap hears the input's
// samples up to that frame's moment (looped, or silence after its end, as the card hears it),
// then the frame goes on to the writer. A playback's place in time wavers by a few
// milliseconds: the sound moves with it only when it is more than 10 ms off, so that it is
// neither cut nor repeated for a wobble.
class SampledSoundFeed final : public FrameSink {
public:
    // The writer takes the sound's own channels when it has two (see VideoSettings), else its
    // mono mix.
    SampledSoundFeed(VideoWriter& writer, const SampledSound& sound, bool loop, HeardFrom heard_from = {})
        : writer_(writer), samples_(sound.samples), frames_(sound.frames), loop_(loop), heard_from_(std::move(heard_from))
    {
    }
    void show_frame(std::uint64_t index, const Screen& screen) override;
    void show_text_mode(std::uint64_t index) override;

private:
    void hear_until(std::uint64_t index);
    VideoWriter& writer_;
    std::span<const std::int16_t> samples_, frames_;
    bool loop_;
    HeardFrom heard_from_;
    std::optional<std::int64_t> offset_;  // samples of show time before the input's first
    std::uint64_t heard_ = 0;
    std::vector<std::int16_t> block_;
};

}  // namespace sndshow
