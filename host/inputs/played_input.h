// A sound played aloud, heard by the card at the position being played: where the platform has
// a sound output (the desktop's playback).
#pragma once

#include <optional>

#include "host/machine/sound_input.h"

namespace sndshow {

class PlayedInput : public SoundInput {
public:
    // Starts playing: the sound's first frame is heard from now on.
    virtual void start() = 0;
    // The show time at which the sound's first frame is heard, as the card places it, once
    // that is known (a recording's sound is placed by it).
    virtual std::optional<Nanoseconds> heard_from() const = 0;
};

}  // namespace sndshow
