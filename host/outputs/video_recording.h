// A video of the show with its sound, as a run asks for it: the frames it is shown, the sound
// of the input (a sampled sound fed frame by frame, or blocks heard live), and its end. The
// program reaches it only through this interface, since the encoders live in a module.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "host/machine/clock.h"
#include "host/machine/sampled_sound.h"
#include "host/machine/timeline.h"
#include "host/outputs/video_settings.h"

namespace sndshow {

// The show time at which a sampled input's first sample is heard, once it is known: 0 in a
// headless run, where the playback places it in a window run.
using HeardFrom = std::function<std::optional<Nanoseconds>()>;

struct VideoRequest {
    VideoSettings settings;
    // The input's sound, when it is a sampled one (a file or the demo beat): the video hears
    // it as the card does. None: the sound comes in blocks, through hear_at.
    const SampledSound* sound = nullptr;
    bool loop = false;
    HeardFrom heard_from;                 // none: from show time 0
    std::optional<Nanoseconds> length;    // how long the input lasts, for the progress line
    bool progress = false;                // a progress line on standard error, on a terminal
};

class VideoRecording {
public:
    virtual ~VideoRecording() = default;
    virtual FrameSink& frames() = 0;
    // A block of samples at the sound rate and the show time at which its first one was heard.
    virtual void hear_at(std::span<const std::int16_t> samples, Nanoseconds heard_at) = 0;
    // Ends the video at that show time, closes it and puts it under its name. Throws what
    // writing it failed with.
    virtual void finish(Nanoseconds end) = 0;
    // In a live run, the frames the encoder was too slow for (each repeats the one before).
    virtual std::uint64_t frames_repeated() const = 0;
};

}  // namespace sndshow
