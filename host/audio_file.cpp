/*
 * Decodes an audio file through libsndfile into 16-bit samples in memory, averaging the channels
 * of each frame into one mono sample and keeping the interleaved frames beside them on request.
 * Failures throw std::runtime_error, so a returned sound has at least one sample and a positive
 * rate.
 */
#include "host/sampled_input.h"

#include <sndfile.h>

#include <memory>
#include <stdexcept>

namespace sndshow {
namespace {

struct CloseSoundFile {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

// Floor division, so that a mix of channels rounds the same way above and below zero.
int floor_divide(int sum, int count)
{
    // Integer division truncates toward zero: -3 / 2 gives -1 with a remainder, so the differing
    // signs lower it to -2, while 3 / 2 stays 1.
    int quotient = sum / count;
    return (sum % count != 0 && (sum < 0) != (count < 0)) ? quotient - 1 : quotient;
}

}  // namespace

SampledSound read_audio_file(const std::filesystem::path& path, bool keep_channels)
{
    // libsndfile needs the format field zeroed before opening for reading.
    SF_INFO info{};
    std::unique_ptr<SNDFILE, CloseSoundFile> file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file)
        throw std::runtime_error("cannot read audio file '" + path.string() + "': " + sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate < 1)
        throw std::runtime_error("audio file '" + path.string() + "' has no channels or no sample rate");

    SampledSound sound;
    sound.rate = info.samplerate;
    // A mono file leaves frames empty, as samples already holds the same values.
    keep_channels = keep_channels && info.channels > 1;
    if (keep_channels)
        sound.channels = info.channels;
    // MP3 frame counts are estimates: read until a read delivers nothing.
    std::vector<short> block(4096 * static_cast<std::size_t>(info.channels));
    for (;;) {
        sf_count_t frames = sf_readf_short(file.get(), block.data(), 4096);
        if (frames <= 0)
            break;
        if (keep_channels)
            sound.frames.insert(sound.frames.end(), block.begin(), block.begin() + frames * info.channels);
        for (sf_count_t f = 0; f < frames; ++f) {
            int sum = 0;
            for (int c = 0; c < info.channels; ++c)
                sum += block[f * info.channels + c];
            // A mean of 16-bit values fits in 16 bits, so the cast loses nothing.
            sound.samples.push_back(static_cast<std::int16_t>(floor_divide(sum, info.channels)));
        }
    }
    if (sound.samples.empty())
        throw std::runtime_error("audio file '" + path.string() + "' holds no sound");
    return sound;
}

}  // namespace sndshow
