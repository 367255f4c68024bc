#include "host/inputs/sampled_input.h"

#include <mpg123.h>
#include <sndfile.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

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

// Frames of interleaved 16-bit samples added to the sound: each as the mean of its channels, and
// as they are when the sound keeps its channels.
void append_frames(std::span<const short> interleaved, std::size_t channels, SampledSound& sound)
{
    if (sound.channels > 1)
        sound.frames.insert(sound.frames.end(), interleaved.begin(), interleaved.end());
    for (std::size_t frame = 0; frame + channels <= interleaved.size(); frame += channels) {
        int sum = 0;
        for (short sample : interleaved.subspan(frame, channels))
            sum += sample;
        sound.samples.push_back(static_cast<std::int16_t>(floor_divide(sum, static_cast<int>(channels))));
    }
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

// ---- MPEG audio (MP3, MP2) through libmpg123 itself rather than through libsndfile: so that
// the decoder prints nothing of its own, decoding goes on past damage and the damage is told in
// one line, and iTunes's gapless information is used as well as LAME's.

std::uint32_t synchsafe(const unsigned char* bytes)
{
    return (bytes[0] & 0x7Fu) << 21 | (bytes[1] & 0x7Fu) << 14 | (bytes[2] & 0x7Fu) << 7 | (bytes[3] & 0x7Fu);
}

// An MPEG audio file starts with a frame header, perhaps behind ID3v2 tags: eleven sync bits, a
// layer, a bit rate and a sample rate that exist. Other files (WAV, FLAC, Ogg, ...) go to
// libsndfile, even behind an ID3 tag, and so does anything that is not a regular file.
bool is_mpeg_audio(const std::filesystem::path& path)
{
    // A pipe is left to libsndfile whole: bytes read here would be gone.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    std::ifstream file(path, std::ios::binary);
    unsigned char bytes[10] = {};
    for (int tags = 0; tags < 16; ++tags) {
        if (!file.read(reinterpret_cast<char*>(bytes), 10))
            return false;
        if (bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3')
            break;
        std::streamoff skip = synchsafe(bytes + 6) + ((bytes[5] & 0x10) ? 10 : 0);  // a footer follows
        file.seekg(skip, std::ios::cur);
    }
    return bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0 && (bytes[1] & 0x18) != 0x08 && (bytes[1] & 0x06) != 0 &&
           (bytes[2] >> 4) != 15 && ((bytes[2] >> 2) & 3) != 3;
}

struct DeleteDecoder {
    void operator()(mpg123_handle* decoder) const
    {
        mpg123_close(decoder);
        mpg123_delete(decoder);
    }
};

// iTunes's gapless information, an ID3v2 comment "iTunSMPB" of hexadecimal numbers: 0, the
// samples of the decoder's output to skip, the padding at the end, the samples of the sound.
struct ItunesGapless {
    std::size_t skip = 0;
    std::size_t length = 0;
};

std::optional<ItunesGapless> itunes_gapless(mpg123_handle* decoder)
{
    mpg123_id3v1* v1 = nullptr;
    mpg123_id3v2* v2 = nullptr;
    if (mpg123_id3(decoder, &v1, &v2) != MPG123_OK || !v2)
        return std::nullopt;
    for (std::size_t i = 0; i < v2->comments; ++i) {
        const mpg123_text& comment = v2->comment_list[i];
        if (!comment.description.p || std::string_view(comment.description.p) != "iTunSMPB" || !comment.text.p)
            continue;
        unsigned long long zero = 0, skip = 0, padding = 0, length = 0;
        if (std::sscanf(comment.text.p, " %llx %llx %llx %llx", &zero, &skip, &padding, &length) == 4 && length > 0)
            return ItunesGapless{static_cast<std::size_t>(skip), static_cast<std::size_t>(length)};
    }
    return std::nullopt;
}

std::string seconds_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

SampledSound read_mpeg_audio(const std::filesystem::path& path, bool keep_channels)
{
    static std::once_flag started;
    std::call_once(started, [] { mpg123_init(); });
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, DeleteDecoder> decoder(mpg123_new(nullptr, &error));
    if (!decoder)
        throw std::runtime_error("cannot read audio file '" + path.string() + "': " + mpg123_plain_strerror(error));
    mpg123_param(decoder.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_FLOAT, 0);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_open(decoder.get(), path.c_str()) != MPG123_OK ||
        mpg123_getformat(decoder.get(), &rate, &channels, &encoding) != MPG123_OK || rate < 1 || channels < 1)
        throw std::runtime_error("cannot read audio file '" + path.string() + "': " + mpg123_strerror(decoder.get()));
    // The format stays the first frame's; a damaged header that names another is converted to it.
    mpg123_format_none(decoder.get());
    mpg123_format(decoder.get(), rate, channels, MPG123_ENC_FLOAT_32);

    long encoder_delay = -1, accurate = 0;
    double unused = 0;
    mpg123_getstate(decoder.get(), MPG123_ENC_DELAY, &encoder_delay, &unused);
    mpg123_getstate(decoder.get(), MPG123_ACCURATE, &accurate, &unused);
    // The LAME tag, where there is one, already trims the decoder's output.
    std::optional<ItunesGapless> gapless = encoder_delay < 0 ? itunes_gapless(decoder.get()) : std::nullopt;
    // The sound's length, where a LAME or iTunes tag gives it; without one it is an estimate.
    std::optional<std::size_t> declared_length;
    if (off_t length = mpg123_length(decoder.get()); encoder_delay >= 0 && accurate && length > 0)
        declared_length = static_cast<std::size_t>(length);
    else if (gapless)
        declared_length = gapless->skip + gapless->length;

    SampledSound sound;
    sound.rate = static_cast<int>(rate);
    if (keep_channels && channels > 1)
        sound.channels = channels;
    std::vector<short> block;
    std::size_t places = 0, skipped_bytes = 0, decoded = 0, frames = 0, frame_bytes = 0;
    off_t next_frame = -1;
    std::string stopped;
    for (;;) {
        off_t frame_number = 0;
        unsigned char* audio = nullptr;
        std::size_t bytes = 0;
        int result = mpg123_decode_frame(decoder.get(), &frame_number, &audio, &bytes);
        if (result == MPG123_NEW_FORMAT)
            continue;
        if (result == MPG123_DONE)
            break;
        if (result != MPG123_OK) {
            stopped = mpg123_strerror(decoder.get());
            break;
        }
        // Bytes between the end of one frame and the start of the next are damage the decoder
        // resynchronised over.
        off_t position = mpg123_framepos(decoder.get());
        mpg123_frameinfo info{};
        mpg123_info(decoder.get(), &info);
        if (next_frame >= 0 && position > next_frame) {
            ++places;
            skipped_bytes += static_cast<std::size_t>(position - next_frame);
        }
        next_frame = position + info.framesize;
        ++frames;
        frame_bytes += static_cast<std::size_t>(info.framesize);

        std::span<const float> samples(reinterpret_cast<const float*>(audio), bytes / sizeof(float));
        block.resize(samples.size());
        std::transform(samples.begin(), samples.end(), block.begin(), to_16_bits);
        append_frames(block, static_cast<std::size_t>(channels), sound);
        decoded += samples.size() / static_cast<std::size_t>(channels);
    }
    if (gapless && gapless->skip < sound.samples.size()) {
        auto trim = [&](std::vector<std::int16_t>& samples, std::size_t per_frame) {
            samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(gapless->skip * per_frame));
            samples.resize(std::min(samples.size(), gapless->length * per_frame));
        };
        trim(sound.samples, 1);
        if (sound.channels > 1)
            trim(sound.frames, static_cast<std::size_t>(sound.channels));
    }

    std::vector<std::string> faults;
    if (places > 0)
        faults.push_back(std::to_string(skipped_bytes) + " bytes in " + std::to_string(places) +
                         (places == 1 ? " place" : " places") + " could not be decoded and were skipped");
    if (!stopped.empty())
        faults.push_back("decoding stopped: " + stopped);
    // Cut short: more is missing than the frames that the skipped bytes held.
    std::size_t frame_samples = frames ? decoded / frames : 0, mean_frame_bytes = frames ? frame_bytes / frames : 1;
    std::size_t lost_to_damage = (2 * places + skipped_bytes / std::max<std::size_t>(mean_frame_bytes, 1)) * frame_samples;
    if (stopped.empty() && declared_length && decoded + lost_to_damage < *declared_length)
        faults.push_back("it ends after " + seconds_text(static_cast<double>(decoded) / static_cast<double>(rate)) +
                         " of the " + seconds_text(static_cast<double>(*declared_length) / static_cast<double>(rate)) +
                         " its header gives");
    if (!faults.empty()) {
        sound.warning = "audio file '" + path.string() + "' is damaged: ";
        for (std::size_t i = 0; i < faults.size(); ++i)
            sound.warning += (i ? "; " : "") + faults[i];
        sound.warning += "; playing what could be read";
    }
    return sound;
}

}  // namespace

SampledSound read_audio_file(const std::filesystem::path& path, bool keep_channels)
{
    // What stands in the way, in the user's words, before a decoder's own.
    const std::string name = "'" + path.string() + "'";
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status))
        throw std::runtime_error("cannot read the audio file " + name + ": there is no such file" +
                                 (path.has_parent_path() ? "" : " in the current folder"));
    if (std::filesystem::is_directory(status))
        throw std::runtime_error(name + " is a folder: --input takes an audio file (WAV, FLAC, OGG, MP3)");
    if (::access(path.c_str(), R_OK) != 0)
        throw std::runtime_error("cannot read the audio file " + name + ": " + std::strerror(errno));
    if (is_mpeg_audio(path)) {
        SampledSound sound = read_mpeg_audio(path, keep_channels);
        if (sound.samples.empty())
            throw std::runtime_error("audio file '" + path.string() + "' holds no sound");
        return sound;
    }
    SF_INFO info{};
    std::unique_ptr<SNDFILE, CloseSoundFile> file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file)
        throw std::runtime_error(name + " is not audio that sndshow can read (WAV, FLAC, OGG, MP3; the decoder says: " +
                                 sf_strerror(nullptr) + ")");
    if (info.channels < 1 || info.samplerate < 1)
        throw std::runtime_error("audio file '" + path.string() + "' has no channels or no sample rate");

    SampledSound sound;
    sound.rate = info.samplerate;
    if (keep_channels && info.channels > 1)
        sound.channels = info.channels;
    SampleReader reader(file.get(), info);
    for (std::span<const short> block = reader.read(); !block.empty(); block = reader.read())
        append_frames(block, static_cast<std::size_t>(info.channels), sound);
    if (sound.samples.empty())
        throw std::runtime_error("audio file '" + path.string() + "' holds no sound");
    return sound;
}

}  // namespace sndshow
