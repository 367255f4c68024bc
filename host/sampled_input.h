// Sound held in memory as 16-bit samples, mono as the card hears it and, for playing aloud, as
// the file holds it: an audio file or the built-in demo beat.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/sound_input.h"

namespace sndshow {

struct SampledSound {
    std::vector<std::int16_t> samples;  // mono: the mean of the channels
    int rate = 0;                       // samples (frames) a second
    // The file's own frames of `channels` samples each, interleaved, when it has more than one
    // channel and they were kept; empty otherwise.
    std::vector<std::int16_t> frames;
    int channels = 1;
    std::string warning;  // what was wrong with the file, when it could still be read

    Nanoseconds length() const
    {
        return static_cast<Nanoseconds>(samples.size()) * nanoseconds_per_second / rate;
    }
    // The sample heard at a moment: number floor(moment * rate). The product is taken in 128
    // bits: in 64 it overflows after 53 hours of a looped 48 kHz input.
    std::size_t index_at(Nanoseconds moment) const
    {
        return static_cast<std::size_t>(static_cast<__int128>(moment) * rate / nanoseconds_per_second);
    }
};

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
