// The program's command line and its bad inputs: one clear line, the right status, nothing
// written.
#include <gtest/gtest.h>

#include "tests/fixtures.h"
#include "tests/run_program.h"

namespace sndshow::testing {
namespace {

struct BadInput {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string message;  // a part of the one line on standard error
};

TEST(CommandLine, BadInputGetsOneClearLineAndNothingWritten)
{
    TemporaryFolder folder;
    write_bytes(folder.path() / "text.wav", {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o', '\n'});
    write_u8_wav(folder.path() / "empty.wav", {});
    const std::vector<std::string> out = {"--screenshot", "s.png", "--frames", "frames"};
    auto with = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), out.begin(), out.end());
        return arguments;
    };
    const BadInput cases[] = {
        {"unknown option", with({"--headless", "--demo", "--bogus"}), 2, "unknown option --bogus"},
        {"rate of 0", with({"--headless", "--demo", "--rate", "0"}), 2, "--rate"},
        {"rate not a number", with({"--headless", "--demo", "--rate=fast"}), 2, "'fast' for --rate"},
        {"gain not a number", with({"--headless", "--demo", "--gain", "loud"}), 2, "'loud' for --gain"},
        {"pace too fast to watch", with({"--headless", "--demo", "--pace", "0.2"}), 2, "'0.2' for --pace"},
        {"pace with a fixed gain", with({"--headless", "--demo", "--gain", "6", "--pace", "2"}), 2, "fixed --gain"},
        {"card base not hexadecimal", with({"--headless", "--demo", "--card-base", "22G"}), 2, "--card-base"},
        {"disk rate negative", with({"--headless", "--demo", "--disk-rate", "-5"}), 2, "--disk-rate"},
        {"clock not a number", with({"--headless", "--demo", "--clock", "noon"}), 2, "--clock"},
        {"value missing", {"--headless", "--demo", "--gain"}, 2, "--gain needs a value"},
        {"headless with no input", with({"--headless"}), 2, "--headless needs --input FILE or --demo"},
        {"two inputs", with({"--headless", "--demo", "-i", "x.wav"}), 2, "give one of them"},
        {"input missing", with({"--headless", "-i", "missing.wav"}), 1, "missing.wav"},
        {"input not audio", with({"--headless", "-i", "text.wav"}), 1, "text.wav"},
        {"input empty", with({"--headless", "-i", "empty.wav"}), 1, "holds no sound"},
        {"input a folder", with({"--headless", "-i", "."}), 1, "cannot read audio file"},
        {"video of an unknown kind", with({"--headless", "--demo", "--video", "v.avi"}), 1, "unknown kind of video file '.avi'"},
        {"video with no extension", with({"--headless", "--demo", "--video", "video"}), 1, "needs an extension"},
        {"video in a missing folder", with({"--headless", "--demo", "--video", "missing/v.mp4"}), 1,
         "cannot write the video missing/v.mp4: No such file or directory"},
        {"video size odd", with({"--headless", "--demo", "--video", "v.mp4", "--video-size", "641x480"}), 2, "--video-size"},
        {"video size no height", with({"--headless", "--demo", "--video", "v.mp4", "--video-size", "640"}), 2, "--video-size"},
        {"video faster than the VGA", with({"--headless", "--demo", "--video", "v.mp4", "--video-fps", "71"}), 2, "--video-fps"},
        {"video size with no video", with({"--headless", "--demo", "--video-size", "640x480"}), 2, "give --video FILE too"},
    };
    for (const BadInput& c : cases) {
        ProgramRun run = run_sndshow(c.arguments, folder.path());
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "s.png")) << c.what;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "frames")) << c.what;
        // Nothing else either, such as a partly written video.
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
            ++entries;
        EXPECT_EQ(entries, 2u) << c.what;
    }
}

TEST(CommandLine, HelpAndVersion)
{
    TemporaryFolder folder;
    ProgramRun help = run_sndshow({"--help"}, folder.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: sndshow [OPTION]... [--] [ARG]...", 0), 0u);
    for (const char* option : {"--input", "--device", "--list-devices", "--demo", "--loop", "--gain", "--rate", "--card-base",
                               "--disk-rate", "--clock", "--fullscreen", "--headless", "--frames", "--screenshot", "--video",
                               "--video-size", "--video-fps"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    ProgramRun version = run_sndshow({"--version"}, folder.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("sndshow ", 0), 0u);
}

TEST(CommandLine, JapaneseMessagesInTheLocalesEncoding)
{
    TemporaryFolder folder;
    struct Case {
        const char* locale;
        std::string expected;
    };
    const Case cases[] = {
        {"LC_ALL=C.UTF-8", "サウンドボードのベースアドレスの指定が間違っています:22"},
        {"LC_ALL=C", "\x83\x54\x83\x45\x83\x93\x83\x68\x83\x7B\x81\x5B\x83\x68\x82\xCC\x83\x78\x81\x5B\x83\x58\x83\x41\x83\x68"
                     "\x83\x8C\x83\x58\x82\xCC\x8E\x77\x92\xE8\x82\xAA\x8A\xD4\x88\xE1\x82\xC1\x82\xC4\x82\xA2\x82\xDC\x82\xB7:22"},
    };
    for (const Case& c : cases) {
        ProgramRun run = run_sndshow({"--headless", "--demo", "22"}, folder.path(), {c.locale});
        EXPECT_EQ(run.status, 1) << c.locale;
        EXPECT_EQ(run.out, c.expected) << c.locale;
        EXPECT_EQ(run.err, "") << c.locale;
    }
    ProgramRun utf8 = run_sndshow({"--headless", "--demo", "330"}, folder.path(), {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(utf8.out, "サウンドボードのベースアドレスの指定:330\n");
    EXPECT_EQ(utf8.err, "Sound Board ERRROR(Can't INIT): Error 0\n");
    EXPECT_EQ(utf8.status, 1);
}

TEST(CommandLine, AMissingPictureEndsTheShowWithItsMessageAndItsLastScreen)
{
    TemporaryFolder folder;
    write_test_slides(folder.path());
    std::filesystem::remove(folder.path() / "3.BMP");
    write_u8_wav(folder.path() / "claps.wav", {128, 20, 250, 20, 250, 20, 250, 20, 250, 20});
    ProgramRun run = run_sndshow({"--headless", "-i", "claps.wav", "--gain", "0", "--disk-rate", "0", "--screenshot", "s.png"},
                                 folder.path(), {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Sound Board INIT O.K.\nファイルは開けませんでした。:3.BMP");
    Screen last = read_screen_png(folder.path() / "s.png");
    EXPECT_TRUE(std::equal(last.pixels.begin(), last.pixels.end(), test_slide(2).pixels.begin()));
}

}  // namespace
}  // namespace sndshow::testing
