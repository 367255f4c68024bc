// Audio files in every sample format libsndfile opens reach the card at the level the same sound
// has in a 16-bit file; MP3s loop without a gap where the file says how, and a damaged one is told
// in one line. Each file is made with sox or lame from one real sound (a freedesktop theme sound).
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/sampled_input.h"
#include "host/sound_card.h"
#include "tests/fixtures.h"
#include "tests/test_machine.h"

namespace sndshow::testing {
namespace {

const std::filesystem::path real_sound = "/usr/share/sounds/freedesktop/stereo/complete.oga";

void run_tool(const std::string& command_line)
{
    std::string command = command_line + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void sox(const std::string& arguments)
{
    run_tool("sox " + arguments);
}

// What the card gives the show for each sample of the file, at 0 dB.
std::vector<int> card_samples(const std::filesystem::path& file)
{
    SampledSound sound = read_audio_file(file);
    SteadyInput input(0);
    SimulatedClock clock;
    Vga vga;
    Timeline timeline(clock, vga, nullptr);
    SoundCard card(timeline, input, {0x220, 2000, 0.0});
    std::vector<int> samples;
    for (std::int16_t level : sound.samples)
        samples.push_back(card.to_sample(level));
    return samples;
}

// The largest difference between two runs of card samples of the same length.
int largest_difference(const std::vector<int>& a, const std::vector<int>& b)
{
    int largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

// The channels kept for playing aloud: as many frames as the card's samples, each frame's
// channels averaging to the card's sample.
void expect_channels_kept(const SampledSound& mono, const SampledSound& kept, int channels)
{
    ASSERT_EQ(kept.channels, channels);
    ASSERT_EQ(kept.samples, mono.samples);
    ASSERT_EQ(kept.frames.size(), mono.samples.size() * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < mono.samples.size(); i += 997) {
        int sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += kept.frames[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
        EXPECT_EQ(static_cast<int>(std::floor(sum / double(channels))), mono.samples[i]) << "frame " << i;
    }
}

TEST(AudioFileFormats, EverySampleFormatReachesTheCardAtItsTrueLevel)
{
    if (!std::filesystem::exists(real_sound))
        GTEST_SKIP() << real_sound << " is missing (package sound-theme-freedesktop)";
    struct Case {
        const char* name;
        const char* encoding;  // sox's output options
        const char* container;
        int channels, rate;
        int tolerance;  // card counts
    };
    // 8 bits hold less than 16: sox rounds where a 16-bit read is cut, one count at most.
    const Case cases[] = {
        {"8-bit unsigned", "-b 8 -e unsigned", "wav", 2, 44100, 1},
        {"16-bit", "-b 16", "wav", 2, 44100, 0},
        {"24-bit", "-b 24", "wav", 2, 44100, 0},
        {"32-bit", "-b 32", "wav", 2, 44100, 0},
        {"32-bit float", "-e float -b 32", "wav", 2, 44100, 0},
        {"64-bit float", "-e float -b 64", "wav", 2, 44100, 0},
        {"float, mono 8 kHz", "-e float -b 32", "wav", 1, 8000, 0},
        {"float, 6 channels 96 kHz", "-e float -b 32", "wav", 6, 96000, 0},
        {"24-bit, mono 22.05 kHz", "-b 24", "wav", 1, 22050, 0},
        {"float AIFF-C", "-e float -b 32", "aifc", 2, 48000, 0},
        {"24-bit FLAC", "-b 24", "flac", 2, 48000, 0},
    };
    TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string layout = " -c " + std::to_string(c.channels) + " -r " + std::to_string(c.rate);
        std::filesystem::path reference = folder.path() / (std::string(c.name) + ".16.wav");
        std::filesystem::path converted = folder.path() / (std::string(c.name) + "." + c.container);
        sox(real_sound.string() + " -b 16" + layout + " '" + reference.string() + "'");
        sox("-D '" + reference.string() + "' " + c.encoding + " '" + converted.string() + "'");
        std::vector<int> expected = card_samples(reference), got = card_samples(converted);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_LE(largest_difference(got, expected), c.tolerance);
        EXPECT_EQ(read_audio_file(converted).rate, c.rate);
        if (c.channels > 1)
            expect_channels_kept(read_audio_file(converted), read_audio_file(converted, true), c.channels);
    }
}

TEST(AudioFileFormats, FloatDataRoundsAsAConversionTo16BitsDoesAndClipsBeyondFullScale)
{
    if (!std::filesystem::exists(real_sound))
        GTEST_SKIP() << real_sound << " is missing (package sound-theme-freedesktop)";
    TemporaryFolder folder;
    // Float data between 16-bit steps, as a sound editor's export holds, and its 16-bit form.
    std::string quiet = (folder.path() / "quiet.wav").string(), quiet16 = (folder.path() / "quiet16.wav").string();
    sox(real_sound.string() + " -e float -b 32 " + quiet + " vol 0.3");
    sox("-D " + quiet + " -b 16 " + quiet16);
    EXPECT_EQ(read_audio_file(quiet).samples, read_audio_file(quiet16).samples);
    std::vector<int> quiet_samples = card_samples(quiet);
    EXPECT_LT(*std::max_element(quiet_samples.begin(), quiet_samples.end()), 200) << "not normalised to its peak";

    // Beyond full scale (a float file may hold it) clips, as a 16-bit sample would; NaN is silence.
    std::filesystem::path loud = folder.path() / "loud.wav";
    SF_INFO info{.frames = 0, .samplerate = 8000, .channels = 1, .format = SF_FORMAT_WAV | SF_FORMAT_FLOAT};
    SNDFILE* file = sf_open(loud.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    const float levels[] = {2.0f, -3.0f, NAN, 0.5f, -1.0f, 1.0f, -0.5f};
    sf_write_float(file, levels, std::size(levels));
    sf_close(file);
    EXPECT_EQ(card_samples(loud), (std::vector<int>{255, 0, 128, 192, 0, 255, 64}));
}

// The lag, within `most` samples either way, at which `got` best matches `expected`, over a
// stretch of the loud part of the sound.
int best_lag(const std::vector<std::int16_t>& expected, const std::vector<std::int16_t>& got, int most)
{
    const std::size_t from = 4'000, length = 8'192;
    // The least squared difference: the sound is a decaying chime, whose periods correlate
    // almost as well as the true lag.
    double best = -1;
    int lag_found = 0;
    for (int lag = -most; lag <= most; ++lag) {
        double sum = 0;
        for (std::size_t i = from; i < from + length; ++i) {
            double difference = double(expected[i]) - got[static_cast<std::size_t>(static_cast<long>(i) + lag)];
            sum += difference * difference;
        }
        if (best < 0 || sum < best)
            best = sum, lag_found = lag;
    }
    return lag_found;
}

// An ID3v2.3 tag holding one comment, described as `description`.
std::vector<std::uint8_t> id3_comment(const std::string& description, const std::string& text)
{
    std::vector<std::uint8_t> body{0, 'e', 'n', 'g'};  // ISO-8859-1, English
    body.insert(body.end(), description.begin(), description.end());
    body.push_back(0);
    body.insert(body.end(), text.begin(), text.end());
    std::vector<std::uint8_t> frame{'C', 'O', 'M', 'M', 0, 0, 0, static_cast<std::uint8_t>(body.size()), 0, 0};
    frame.insert(frame.end(), body.begin(), body.end());
    std::vector<std::uint8_t> tag{'I', 'D', '3', 3, 0, 0, 0, 0, static_cast<std::uint8_t>(frame.size() >> 7),
                                  static_cast<std::uint8_t>(frame.size() & 0x7F)};
    tag.insert(tag.end(), frame.begin(), frame.end());
    return tag;
}

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// MP3s made with lame from the real sound, played `plays` times, in a folder of their own.
class Mp3Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(real_sound) || std::system("lame --version >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "needs " << real_sound << " and lame (packages sound-theme-freedesktop, lame)";
    }
    // The sound as a 16-bit WAV, and as an MP3 with a LAME tag.
    void make(int plays)
    {
        sox(real_sound.string() + " -b 16 -r 44100 -c 2 " + reference.string() + " repeat " + std::to_string(plays - 1));
        run_tool("lame --quiet " + reference.string() + " " + lame_tagged.string());
    }
    TemporaryFolder folder;
    const std::filesystem::path reference = folder.path() / "sound.wav", lame_tagged = folder.path() / "lame.mp3";
};

TEST_F(Mp3Files, AnMp3LoopsWithoutAGapWhereItsLameOrItunesTagSaysHow)
{
    make(1);
    std::filesystem::path untagged = folder.path() / "untagged.mp3", itunes = folder.path() / "itunes.mp3";
    run_tool("lame --quiet -t " + reference.string() + " " + untagged.string());  // no LAME tag
    const std::vector<std::int16_t> expected = read_audio_file(reference).samples;

    // The untagged file decodes whole: LAME's 576 samples of delay and the decoder's 529 first,
    // then the sound, then padding to a whole frame of 1,152.
    const std::size_t delay = 576 + 529, frames = (delay + expected.size() + 1151) / 1152;
    char smpb[64];
    std::snprintf(smpb, sizeof smpb, " 00000000 %08zX %08zX %016zX", delay, frames * 1152 - delay - expected.size(),
                  expected.size());
    std::vector<std::uint8_t> tagged = id3_comment("iTunSMPB", smpb), mp3 = file_bytes(untagged);
    tagged.insert(tagged.end(), mp3.begin(), mp3.end());
    write_bytes(itunes, tagged);

    struct Case {
        std::filesystem::path file;
        std::size_t length;
        int lag;
    };
    const Case cases[] = {
        {lame_tagged, expected.size(), 0},
        {itunes, expected.size(), 0},
        {untagged, frames * 1152, static_cast<int>(delay)},  // nothing says how: kept as decoded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        SampledSound sound = read_audio_file(c.file);
        EXPECT_EQ(sound.rate, 44100);
        EXPECT_EQ(sound.samples.size(), c.length);
        EXPECT_EQ(best_lag(expected, sound.samples, 1200), c.lag);
        EXPECT_EQ(sound.warning, "");
        expect_channels_kept(sound, read_audio_file(c.file, true), 2);
    }
}

TEST_F(Mp3Files, ADamagedMp3IsToldInOneLineOfSndshowsOwnAndPlaysOnPastTheDamage)
{
    make(4);  // so that the damage lies well inside
    const std::filesystem::path& clean = lame_tagged;
    std::filesystem::path damaged = folder.path() / "damaged.mp3", cut = folder.path() / "cut.mp3";
    std::vector<std::uint8_t> bytes = file_bytes(clean);
    for (int place = 1; place <= 3; ++place)
        for (std::size_t i = bytes.size() * place / 4; i < bytes.size() * place / 4 + 200; ++i)
            bytes[i] = static_cast<std::uint8_t>(bytes[i] * 7 + 13);
    write_bytes(damaged, bytes);
    bytes = file_bytes(clean);
    bytes.resize(bytes.size() / 2);
    write_bytes(cut, bytes);
    const std::size_t whole = read_audio_file(clean).samples.size();

    struct Case {
        std::filesystem::path file;
        const char* warning;
        double at_least;  // of the whole sound
    };
    const Case cases[] = {
        {damaged, "could not be decoded and were skipped", 0.95},
        {cut, "it ends after 2.", 0.45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        ::testing::internal::CaptureStderr();
        SampledSound sound = read_audio_file(c.file);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the decoder's own words";
        EXPECT_NE(sound.warning.find("'" + c.file.string() + "' is damaged: "), std::string::npos) << sound.warning;
        EXPECT_NE(sound.warning.find(c.warning), std::string::npos) << sound.warning;
        EXPECT_EQ(sound.warning.find('\n'), std::string::npos);
        EXPECT_GE(static_cast<double>(sound.samples.size()), c.at_least * static_cast<double>(whole));
    }
}

}  // namespace
}  // namespace sndshow::testing
