#include "host/sampled_input.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <stdexcept>

namespace sndshow {
namespace {

struct CloseSoundFile {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

// Floor division, so that a mix of channels rounds the same way above and below zero.
int floor_divide(int sum, int count)
{
    int quotient = sum / count;
    return (sum % count != 0 && (sum < 0) != (count < 0)) ? quotient - 1 : quotient;
}

// libsndfile's short reads hand float and double data over unscaled (as -1, 0 and 1), and its
// scaling option normalises to the file's own peak. Such files are read as doubles and scaled
// here, so that a sample reaches the card at the level the same sound has in a 16-bit file.
bool holds_floating_point(const SF_INFO& info)
{
    int encoding = info.format & SF_FORMAT_SUBMASK;
    return encoding == SF_FORMAT_FLOAT || encoding == SF_FORMAT_DOUBLE;
}

// A 16-bit sample v reads as v / 32768. Between two steps the value rounds half up, as sox's
// conversion to 16 bits does; louder than full scale clips; NaN is silence.
std::int16_t to_16_bits(double value)
{
    if (std::isnan(value))
        return 0;
    return static_cast<std::int16_t>(std::clamp(std::floor(value * 32768.0 + 0.5), -32768.0, 32767.0));
}

// Reads the file a block at a time as 16-bit samples, channels interleaved.
class SampleReader {
public:
    static constexpr sf_count_t block_frames = 4096;

    SampleReader(SNDFILE* file, const SF_INFO& info)
        : file_(file),
          floating_point_(holds_floating_point(info)),
          block_(static_cast<std::size_t>(block_frames * info.channels)),
          doubles_(floating_point_ ? block_.size() : 0)
    {
    }

    // The frames read, none at the end.
    std::span<const short> read()
    {
        sf_count_t frames = 0;
        if (!floating_point_) {
            frames = sf_readf_short(file_, block_.data(), block_frames);
        } else {
            frames = sf_readf_double(file_, doubles_.data(), block_frames);
            std::transform(doubles_.begin(), doubles_.end(), block_.begin(), to_16_bits);
        }
        return std::span(block_).first(static_cast<std::size_t>(std::max<sf_count_t>(frames, 0)) * block_.size() /
                                       block_frames);
    }

private:
    SNDFILE* file_;
    bool floating_point_;
    std::vector<short> block_;
    std::vector<double> doubles_;
};

}  // namespace

SampledSound read_audio_file(const std::filesystem::path& path)
{
    SF_INFO info{};
    std::unique_ptr<SNDFILE, CloseSoundFile> file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file)
        throw std::runtime_error("cannot read audio file '" + path.string() + "': " + sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate < 1)
        throw std::runtime_error("audio file '" + path.string() + "' has no channels or no sample rate");

    SampledSound sound;
    sound.rate = info.samplerate;
    // MP3 frame counts are estimates: read until a read delivers nothing.
    SampleReader reader(file.get(), info);
    const auto channels = static_cast<std::size_t>(info.channels);
    for (std::span<const short> block = reader.read(); !block.empty(); block = reader.read()) {
        for (std::size_t frame = 0; frame < block.size(); frame += channels) {
            int sum = 0;
            for (short sample : block.subspan(frame, channels))
                sum += sample;
            sound.samples.push_back(static_cast<std::int16_t>(floor_divide(sum, info.channels)));
        }
    }
    if (sound.samples.empty())
        throw std::runtime_error("audio file '" + path.string() + "' holds no sound");
    return sound;
}

std::int16_t SampledInput::level_at(Nanoseconds moment)
{
    std::size_t index = sound_.index_at(moment < 0 ? 0 : moment);
    if (loop_)
        index %= sound_.samples.size();
    return index < sound_.samples.size() ? sound_.samples[index] : 0;
}

std::optional<Nanoseconds> SampledInput::length() const
{
    if (loop_)
        return std::nullopt;
    return sound_.length();
}

}  // namespace sndshow
