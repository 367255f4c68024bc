// Faults met by the whole program, run as a user runs it: an input file cut short, a picture
// deleted while the show runs, and SIGTERM or SIGINT at every phase of the show.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <regex>

#include "host/content/slide_bmp.h"
#include "tests/child_process.h"

namespace sndshow::testing {
namespace {

using namespace std::chrono_literals;

constexpr int input_rate = 8000;
constexpr std::uint8_t silence = 128;

// A PCM WAV file whose data chunk declares `declared_bytes` (by default, as many as follow).
std::vector<std::uint8_t> wav_bytes(const std::vector<std::uint8_t>& data, int bits, std::optional<std::uint32_t> declared_bytes = {},
                                    std::uint32_t rate = input_rate)
{
    std::uint32_t data_size = declared_bytes.value_or(static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(44 + data.size());
    auto text = [&](const char* four) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(four[i]));
    };
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](std::uint16_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    int block = bits / 8;
    text("RIFF");
    u32(36 + data_size);
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * block);
    u16(static_cast<std::uint16_t>(block));
    u16(static_cast<std::uint16_t>(bits));
    text("data");
    u32(data_size);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Silence with a click at each of the moments (seconds): each click is one loud sound.
std::vector<std::uint8_t> clicks_at(double seconds, const std::vector<double>& moments, int rate = input_rate,
                                    double click_seconds = 0.004)
{
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(seconds * rate), silence);
    auto click = static_cast<std::size_t>(std::max(1.0, click_seconds * rate));
    for (double moment : moments) {
        auto first = static_cast<std::size_t>(moment * rate);
        for (std::size_t i = first; i < first + click && i < samples.size(); ++i)
            samples[i] = 255;
    }
    return samples;
}

// Ten plain pictures 0.BMP to 9.BMP, each one colour.
void write_slides(const std::filesystem::path& folder)
{
    for (int digit = 0; digit < 10; ++digit) {
        Slide slide;
        slide.colours[digit + 1] = {static_cast<std::uint8_t>(25 * digit), 200, 100};
        slide.pixels.fill(static_cast<std::uint8_t>(digit + 1));
        write_slide_bmp(folder / (std::to_string(digit) + ".BMP"), slide);
    }
}

std::optional<long> frames_written(const std::string& err)
{
    std::smatch match;
    if (!std::regex_search(err, match, std::regex("wrote ([0-9]+) frames")))
        return std::nullopt;
    return std::stol(match[1]);
}

bool is_whole_png(const std::filesystem::path& file)
{
    static const std::string end_chunk("IEND\xAE\x42\x60\x82", 8);
    std::string bytes = read_file(file);
    return bytes.size() > end_chunk.size() && bytes.compare(bytes.size() - end_chunk.size(), end_chunk.size(), end_chunk) == 0;
}

struct Show {
    TemporaryFolder folder;  // the pictures and the input: the show's current directory
    TemporaryFolder output;  // the program's standard output and error
    std::filesystem::path input = folder / "input.wav";

    Show() { write_slides(folder.path()); }
    ChildProcess start(std::vector<std::string> options) const
    {
        // The inputs are exact samples of the card at unity gain.
        options.insert(options.begin(), {"--headless", "--input", input.string(), "--gain", "0"});
        return ChildProcess(SNDSHOW_PROGRAM, options, folder.path(), output.path());
    }
};

TEST(Faults, AudioFileCutShort)
{
    std::vector<std::uint8_t> one_second(input_rate, silence);
    std::vector<std::uint8_t> one_second_16_bit_and_a_half_sample(2 * input_rate + 1, 0);
    std::vector<std::uint8_t> cut_in_format = wav_bytes(one_second, 8);
    cut_in_format.resize(30);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        int status;
        std::optional<long> frames;  // one second of show is 70 frames
    };
    const Case cases[] = {
        {"data chunk declares ten seconds, holds one", wav_bytes(one_second, 8, 10 * input_rate), 0, 70},
        {"16-bit data cut inside a sample", wav_bytes(one_second_16_bit_and_a_half_sample, 16, 4 * input_rate), 0, 70},
        {"data chunk declares a second, holds nothing", wav_bytes({}, 8, input_rate), 1, {}},
        {"file cut inside the format chunk", cut_in_format, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Show show;
        write_file(show.input, c.file);
        Finished run = show.start({"--frames", "frames"}).finish(20s);
        ASSERT_FALSE(run.timed_out);
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(run.out, "Sound Board INIT O.K.\n");
            ASSERT_TRUE(frames_written(run.err)) << run.err;
            // The show ends where the sound that is there ends.
            EXPECT_NEAR(*frames_written(run.err), *c.frames, 2);
        } else {
            // The machine says what is wrong with the file, in one line, and the show never starts.
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err.find("input.wav"), std::string::npos) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_FALSE(std::filesystem::exists(show.folder / "frames"));
        }
    }
}

TEST(Faults, PictureDeletedDuringTheShow)
{
    Show show;
    std::vector<double> clicks;
    for (double t = 0.2; t < 2.0; t += 0.2)
        clicks.push_back(t);
    write_file(show.input, wav_bytes(clicks_at(2.0, clicks), 8));

    ChildProcess run = show.start({"--loop", "--frames", "frames"});
    // Once the show has run for a while, 5.BMP goes; the next time the show wants it, it ends.
    ASSERT_TRUE(run.wait_for([&] { return std::filesystem::exists(show.folder / "frames" / "000140.png"); }, 20s));
    std::filesystem::remove(show.folder / "5.BMP");
    Finished finished = run.finish(30s);
    ASSERT_FALSE(finished.timed_out);
    EXPECT_TRUE(finished.exited);
    EXPECT_EQ(finished.status, 1);
    EXPECT_EQ(finished.out, "Sound Board INIT O.K.\nファイルは開けませんでした。:5.BMP");
}

// A FIFO with no writer blocks the program opening it (as it blocks any reader); a stop
// signal still ends it at once, before the show has written anything.
TEST(Faults, StopSignalWhileWaitingForTheInput)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer defers a signal that comes during open() until the call returns";
#endif
    for (int signal : {SIGTERM, SIGINT}) {
        Show show;
        ASSERT_EQ(::mkfifo(show.input.c_str(), 0600), 0);
        std::vector<std::string> before = files_in(show.folder.path());
        ChildProcess run = show.start({"--frames", "frames"});
        ASSERT_TRUE(run.wait_for([&] { return catches_signal(run.pid(), signal); }, 20s));
        run.signal(signal);
        Finished finished = run.finish(20s);
        ASSERT_FALSE(finished.timed_out);
        EXPECT_TRUE(finished.exited);
        EXPECT_EQ(finished.status, 128 + signal) << "a run stopped before its show says so";
        EXPECT_EQ(finished.out, "");
        EXPECT_EQ(files_in(show.folder.path()), before);
    }
}

// The colour of one entry of a PNG's palette (its PLTE chunk), as 8-bit red, green, blue.
std::array<std::uint8_t, 3> png_palette_entry(const std::filesystem::path& file, int entry)
{
    std::string bytes = read_file(file);
    auto chunk = bytes.find("PLTE");
    if (chunk == std::string::npos || chunk + 4 + 3 * (entry + 1) > bytes.size())
        return {0, 0, 0};
    auto at = chunk + 4 + 3 * static_cast<std::size_t>(entry);
    return {static_cast<std::uint8_t>(bytes[at]), static_cast<std::uint8_t>(bytes[at + 1]),
            static_cast<std::uint8_t>(bytes[at + 2])};
}

std::vector<double> every_second(int first, int last)
{
    std::vector<double> moments;
    for (int second = first; second <= last; ++second)
        moments.push_back(second);
    return moments;
}

// A simulated show runs faster than a test can aim a signal, so each phase is made to last:
// the pictures wait for ever on a looped silence; the circles wait ten hours for their loud
// sounds; the palette noise, which cannot wait, is stretched by a slow card (200 conversions a
// second: 38 s of show). The signal comes once a frame well inside the phase is written (frames
// are written a little behind the show); the last screen's colours say where the show ended.
TEST(Faults, StopSignalAtEveryPhaseEndsTheShowCleanly)
{
    using Rgb = std::array<std::uint8_t, 3>;
    struct Case {
        const char* phase;
        int signal;
        std::vector<std::uint8_t> input;
        std::vector<std::string> options;
        long frame;      // the signal comes once this frame is written
        int entry;       // the last screen's palette entry that tells the phase ...
        Rgb colour;      // ... and its colour there
    };
    // The first sample (a rise from 0) shows picture 1, whose colour 2 is (25, 200, 100), on
    // the screen (24, 203, 101); clicks at 1 to 9 s end the pictures, at 10 to 19 s the
    // circles. The gradient of the circles has pure red at 63; silence as palette noise leaves
    // every colour black but 0 and 255, which is yellow.
    const Case cases[] = {
        {"pictures", SIGTERM, wav_bytes(clicks_at(1.0, {}), 8), {"--loop"}, 70, 2, {24, 203, 101}},
        {"circles", SIGTERM, wav_bytes(clicks_at(36000.0, every_second(1, 9), 100, 0.02), 8, {}, 100), {}, 11 * 70,
         63, {255, 0, 0}},
        {"circles, Ctrl+C", SIGINT, wav_bytes(clicks_at(36000.0, every_second(1, 9), 100, 0.02), 8, {}, 100), {},
         11 * 70, 63, {255, 0, 0}},
        {"palette noise", SIGTERM, wav_bytes(clicks_at(120.0, every_second(1, 19), input_rate, 0.02), 8),
         {"--rate", "200"}, 30 * 70, 255, {255, 255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        Show show;
        write_file(show.input, c.input);
        std::vector<std::string> before = files_in(show.folder.path());

        std::vector<std::string> options = {"--frames", "frames", "--screenshot", "last.png"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        ChildProcess run = show.start(options);
        char name[16];
        std::snprintf(name, sizeof name, "%06ld.png", c.frame);
        ASSERT_TRUE(run.wait_for([&] { return std::filesystem::exists(show.folder / "frames" / name); }, 60s));
        run.signal(c.signal);
        Finished finished = run.finish(30s);

        ASSERT_FALSE(finished.timed_out);
        EXPECT_TRUE(finished.exited);
        EXPECT_EQ(finished.status, 0);
        EXPECT_EQ(finished.out, "Sound Board INIT O.K.\n");
        ASSERT_TRUE(frames_written(finished.err)) << finished.err;
        long frames = *frames_written(finished.err);
        EXPECT_GT(frames, c.frame);
        EXPECT_EQ(png_palette_entry(show.folder / "last.png", c.entry), c.colour) << "the show ended in another phase";

        // Nothing but whole frames and the screenshot is left, and no process.
        std::vector<std::string> expected = before;
        expected.push_back("frames");
        expected.push_back("last.png");
        for (long i = 0; i < frames; ++i) {
            char frame[24];
            std::snprintf(frame, sizeof frame, "frames/%06ld.png", i);
            expected.push_back(frame);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files_in(show.folder.path()), expected);
        char last[24];
        std::snprintf(last, sizeof last, "frames/%06ld.png", frames - 1);
        for (const std::string& file : {std::string("last.png"), std::string("frames/000000.png"), std::string(last)})
            EXPECT_TRUE(is_whole_png(show.folder / file)) << file;
        EXPECT_EQ(children_of_this_process(), std::vector<pid_t>{});
    }
}

}  // namespace
}  // namespace sndshow::testing
