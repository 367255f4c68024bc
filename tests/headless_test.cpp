// The program run headless on small WAV and BMP fixtures, its screens compared with an
// independent model of the show.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/fixtures.h"
#include "tests/reference_show.h"
#include "tests/run_program.h"

namespace sndshow::testing {
namespace {

std::vector<std::uint8_t> repeat(std::uint8_t sample, std::size_t count)
{
    return std::vector<std::uint8_t>(count, sample);
}

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A loud sound: from quiet to loud in one sample.
const std::vector<std::uint8_t> clap = {20, 250, 120};

struct Scenario {
    const char* what;
    std::vector<std::uint8_t> samples;
};

// Slides: first sample 128 triggers (from 0); then nine claps reach the circles, ten more
// triggers reach the palette noise.
std::vector<std::uint8_t> into_circles()
{
    std::vector<std::uint8_t> samples = repeat(128, 5);
    for (int i = 0; i < 9; ++i)
        samples = samples + repeat(128, 7) + clap;
    return samples;
}

std::vector<std::uint8_t> into_noise()
{
    std::vector<std::uint8_t> samples = into_circles() + repeat(128, 30);
    for (int i = 0; i < 10; ++i)
        samples = samples + repeat(100 + i, 11) + clap;
    return samples;
}

std::vector<std::uint8_t> varied(std::size_t count)
{
    std::vector<std::uint8_t> samples;
    std::uint32_t state = 7;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        samples.push_back(static_cast<std::uint8_t>(i % 97 < 3 ? 255 : 96 + (state >> 16) % 64));
    }
    return samples;
}

class Headless : public ::testing::Test {
protected:
    void SetUp() override { pictures = write_test_slides(folder.path()); }

    Screen run_show(const std::vector<std::uint8_t>& samples, std::uint32_t clock, std::vector<std::string> extra = {})
    {
        write_u8_wav(folder.path() / "input.wav", samples);
        // The samples are the card's own, as it hands them over at unity gain.
        std::vector<std::string> arguments = {"--headless", "--input", "input.wav", "--gain", "0", "--disk-rate", "0",
                                              "--clock", std::to_string(clock), "--screenshot", "shot.png"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        ProgramRun run = run_sndshow(arguments, folder.path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "Sound Board INIT O.K.\n");
        return read_screen_png(folder.path() / "shot.png");
    }

    Screen expected(const std::vector<std::uint8_t>& samples, std::uint16_t seed)
    {
        ReferenceShow show(pictures, seed);
        for (std::uint8_t s : samples)
            show.take(s);
        return show.screen();
    }

    TemporaryFolder folder;
    std::vector<std::vector<std::uint8_t>> pictures;
};

TEST_F(Headless, ScreensFollowTheShowSampleBySample)
{
    const Scenario scenarios[] = {
        {"steady sound: the first sample rises from 0 and brings picture 1", repeat(128, 50)},
        {"50 then 100 at the start: no loud sound, picture 0 stays", {50, 100, 100, 100}},
        {"a rise of exactly 80 is not loud, 81 is", {10, 90, 10, 91, 91}},
        {"a fall is never loud", {60, 250, 10, 250, 249}},
        {"claps move through the slides", repeat(128, 5) + clap + repeat(128, 5) + clap + repeat(90, 3)},
        {"circles: every sample draws", into_circles() + repeat(128, 3) + clap + varied(200)},
        {"palette noise: passes of 762 samples without a trigger", into_noise() + varied(2000)},
        {"palette noise: a trigger first in a pass writes only byte 3", into_noise() + clap + repeat(70, 1) + repeat(200, 1)},
        {"after ten passes the slides begin again with picture 0",
         into_noise() + [] {
             std::vector<std::uint8_t> passes;
             for (int i = 0; i < 10; ++i)
                 passes = passes + repeat(128, 40) + clap;
             return passes;
         }() + repeat(128, 10)},
        {"a long varied input passes through every phase", varied(30000)},
    };
    std::uint32_t clock = 1'700'000'123;
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.what);
        Screen shown = run_show(scenario.samples, clock);
        Screen wanted = expected(scenario.samples, static_cast<std::uint16_t>(clock & 0xFFFF));
        EXPECT_EQ(shown.dac, wanted.dac);
        EXPECT_EQ(std::mismatch(shown.pixels.begin(), shown.pixels.end(), wanted.pixels.begin()).first - shown.pixels.begin(),
                  screen_pixels) << "first pixel that differs";
        clock += 54321;
    }
}

TEST_F(Headless, TheSlideOnScreenIsThePictureExactly)
{
    Screen shown = run_show(repeat(128, 5) + clap + repeat(128, 5), 0);
    Slide picture = test_slide(2);
    EXPECT_TRUE(std::equal(shown.pixels.begin(), shown.pixels.end(), picture.pixels.begin()));
    for (int e = 0; e < 256; ++e) {
        EXPECT_EQ(shown.dac[e * 3 + 0], picture.colours[e].red / 4);
        EXPECT_EQ(shown.dac[e * 3 + 2], picture.colours[e].blue / 4);
    }
}

// Two runs of the program, so that nothing carries over between them but the files; the
// automatic gain (the default) is part of what must repeat.
TEST_F(Headless, TheSameRunGivesTheSameFramesByteForByte)
{
    std::vector<std::uint8_t> samples = varied(12000);
    write_u8_wav(folder.path() / "input.wav", samples);
    for (const char* frames : {"first", "second"}) {
        ProgramRun run = run_sndshow({"--headless", "-i", "input.wav", "--clock", "42", "--frames", frames}, folder.path());
        ASSERT_EQ(run.status, 0) << run.err;
    }
    std::size_t compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "first")) {
        ASSERT_EQ(read_file(entry.path()), read_file(folder.path() / "second" / entry.path().filename())) << entry.path();
        ++compared;
    }
    // Six seconds of input at 70 frames a second, and the time the disk took for the pictures.
    EXPECT_GE(compared, 420u);
    EXPECT_EQ(compared, static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder.path() / "second"),
                                                               std::filesystem::directory_iterator())));
}

// Frames written into a folder that a longer run wrote to before: its frames after this run's
// are named in a warning, since they would pass for this show's.
TEST_F(Headless, FramesLeftByALongerRunAreNamed)
{
    auto frames_in = [&] {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder.path() / "frames"),
                                                      std::filesystem::directory_iterator()));
    };
    const std::vector<std::string> arguments = {"--headless", "-i", "input.wav", "--disk-rate", "0", "--frames", "frames"};
    write_u8_wav(folder.path() / "input.wav", varied(4000));
    ProgramRun longer = run_sndshow(arguments, folder.path());
    ASSERT_EQ(longer.status, 0) << longer.err;
    EXPECT_EQ(longer.err.find("warning"), std::string::npos) << longer.err;
    const std::size_t before = frames_in();

    write_u8_wav(folder.path() / "input.wav", varied(2000));
    ProgramRun shorter = run_sndshow(arguments, folder.path());
    ASSERT_EQ(shorter.status, 0) << shorter.err;
    // A second of input at 70 frames a second.
    const std::string expected = "sndshow: wrote 70 frames to frames\nsndshow: warning: 'frames' also holds " +
                                 std::to_string(before - 70) +
                                 " frames of an earlier run, from 000070.png on; they are not this show's: remove them, or "
                                 "write the frames into an empty folder\n";
    EXPECT_EQ(shorter.err, expected);
    EXPECT_EQ(frames_in(), before);
}

// A screenshot asked into a FIFO, or into a link to one (as /dev/stdout is a link to a pipe or
// a terminal), is written into it; both are left as they were, where renaming the finished file
// over them replaced them with a file (as root, /dev/stdout itself, for every process).
TEST_F(Headless, AScreenshotIntoAFifoOrALinkToOneIsWrittenIntoIt)
{
    const std::filesystem::path fifo = folder.path() / "fifo", link = folder.path() / "link.png";
    const std::filesystem::path kept = folder.path() / "fifo-kept";  // the FIFO by a second name, to end the reader by
    for (const char* name : {"fifo", "link.png"}) {
        SCOPED_TRACE(name);
        for (const auto& path : {fifo, link, kept})
            std::filesystem::remove(path);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::filesystem::create_hard_link(fifo, kept);
        std::filesystem::create_symlink("fifo", link);
        std::string got;
        std::atomic<bool> read = false;
        std::thread reader([&] {
            got = read_file(kept);
            read = true;
        });
        ProgramRun run = run_sndshow({"--headless", "--demo", "--clock", "0", "--screenshot", name}, folder.path());
        // A writer that comes and goes ends the reader, however the run went.
        while (!read) {
            if (int end = ::open(kept.c_str(), O_WRONLY | O_NONBLOCK); end >= 0)
                ::close(end);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        reader.join();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(fifo)));
        EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(link)));
        EXPECT_EQ(got.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        EXPECT_GE(got.size(), 12u);
        EXPECT_EQ(got.size() >= 12 ? got.substr(got.size() - 12, 8) : "", std::string("\0\0\0\0IEND", 8));
    }
}

// The window's, the video writer's and the audio decoders' libraries are loaded only by the
// runs that use them: the dynamic loader's own account of the files it loads.
TEST_F(Headless, EachRunLoadsOnlyTheLibrariesItUses)
{
    write_u8_wav(folder.path() / "input.wav", varied(2000));
    struct Case {
        std::vector<std::string> arguments;
        bool loads_audio, loads_video;
    };
    const Case cases[] = {
        {{"--headless", "--demo", "--clock", "0", "--frames", "frames"}, false, false},
        {{"--headless", "-i", "input.wav", "--clock", "0", "--frames", "frames"}, true, false},
        {{"--headless", "-i", "input.wav", "--clock", "0", "--video", "v.mp4"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[2]);
        ProgramRun run = run_sndshow(c.arguments, folder.path(), {"LD_DEBUG=files"});
        ASSERT_EQ(run.status, 0) << run.err;
        // Its lines "file=NAME [0];  needed by ..." or "... dynamically loaded by ...".
        auto loaded = [&](const char* library) {
            for (std::size_t at = run.err.find("file="); at != std::string::npos; at = run.err.find("file=", at + 1))
                if (run.err.substr(at, run.err.find(' ', at) - at).find(library) != std::string::npos)
                    return true;
            return false;
        };
        ASSERT_TRUE(loaded("libc.so")) << "the loader's account is missing: " << run.err.substr(0, 2000);
        for (const char* library : {"sndshow-audio.so", "libsndfile", "libmpg123"})
            EXPECT_EQ(loaded(library), c.loads_audio) << library;
        for (const char* library : {"sndshow-video.so", "libavcodec", "libX11"})
            EXPECT_EQ(loaded(library), c.loads_video) << library;
        for (const char* library : {"sndshow-live.so", "libSDL2", "libasound", "libpulse"})
            EXPECT_FALSE(loaded(library)) << library;
    }
}

}  // namespace
}  // namespace sndshow::testing
