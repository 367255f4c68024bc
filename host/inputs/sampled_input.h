// A sound in memory as an input: read from an audio file, and played once or looped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "host/machine/sampled_sound.h"
#include "host/machine/sound_input.h"

namespace sndshow {

// Reads a whole audio file (WAV, FLAC, OGG, ... as libsndfile knows them; MP3 and MP2 through
// libmpg123, gapless where the file says how), keeping its channels as well as their mean when
// asked to. Throws std::runtime_error with a message for the user when it cannot.
SampledSound read_audio_file(const std::filesystem::path& path, bool keep_channels = false);

// Plays a sampled sound once (silence after its end) or looped.
class SampledInput final : public SoundInput {
public:
    SampledInput(const SampledSound& sound, bool loop) : sound_(sound), loop_(loop) {}

    std::int16_t level_at(Nanoseconds moment) override;
    std::optional<Nanoseconds> length() const override;

private:
    const SampledSound& sound_;
    bool loop_;
};

}  // namespace sndshow
