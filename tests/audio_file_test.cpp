// Audio files in every sample format libsndfile opens reach the card at the level the same sound
// has in a 16-bit file. Each file is made with sox from one real sound (a freedesktop theme sound).
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/sampled_input.h"
#include "host/sound_card.h"
#include "tests/fixtures.h"
#include "tests/test_machine.h"

namespace sndshow::testing {
namespace {

const std::filesystem::path real_sound = "/usr/share/sounds/freedesktop/stereo/complete.oga";

void sox(const std::string& arguments)
{
    std::string command = "sox " + arguments + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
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

}  // namespace
}  // namespace sndshow::testing
