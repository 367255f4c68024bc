// The program's command line and its bad inputs: one clear line, the right status, nothing
// written.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "host/program/options.h"
#include "tests/fixtures.h"
#include "tests/run_program.h"

namespace sndshow::testing {
namespace {

// One run that must fail, and how. In the table below status 2 goes with options that are wrong in
// themselves or do not fit together, and status 1 with a file or folder that cannot be used.
struct BadInput {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string message;  // a part of the one line on standard error
};

TEST(CommandLine, BadInputGetsOneClearLineAndNothingWritten)
{
    // The cases share this folder and its three entries: a text file named as audio, a folder
    // named as a video and a WAV with no samples. The count of entries after each run relies on
    // exactly these three, so a new fixture here means changing that number too.
    TemporaryFolder folder;
    write_bytes(folder.path() / "text.wav", {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o', '\n'});
    std::filesystem::create_directory(folder.path() / "folder.mp4");
    write_u8_wav(folder.path() / "empty.wav", {});
    const std::vector<std::string> out = {"--screenshot", "s.png", "--frames", "frames"};
    // Adds a screenshot and a frames folder to a case's arguments, so that the run has been asked
    // for output and its absence afterwards means something. Cases that name their own screenshot
    // or frames do without it. So does the one with a missing value: there --gain must stay last,
    // or it would take --screenshot as its value.
    auto with = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), out.begin(), out.end());
        return arguments;
    };
    // A message is sought anywhere in standard error, so a fragment is enough. One that ends in a
    // line break also fixes how the line ends, because the loop allows only a single line break in
    // the whole output.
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
        {"help with a value", with({"--help=foo"}), 2, "sndshow: option --help takes no value (see sndshow --help)\n"},
        {"version with a value", with({"--version=2"}), 2, "sndshow: option --version takes no value"},
        {"input missing", with({"--headless", "-i", "missing.wav"}), 1,
         "sndshow: cannot read the audio file 'missing.wav': there is no such file in the current folder\n"},
        {"input missing elsewhere", with({"--headless", "-i", "music/missing.wav"}), 1,
         "sndshow: cannot read the audio file 'music/missing.wav': there is no such file\n"},
        {"input not audio", with({"--headless", "-i", "text.wav"}), 1,
         "sndshow: 'text.wav' is not audio that sndshow can read (WAV, FLAC, OGG, MP3; the decoder says: "},
        {"input empty", with({"--headless", "-i", "empty.wav"}), 1, "holds no sound"},
        {"input a folder", with({"--headless", "-i", "."}), 1,
         "sndshow: '.' is a folder: --input takes an audio file (WAV, FLAC, OGG, MP3)\n"},
        {"an option after the show's argument", with({"--headless", "--demo", "220", "--bogus"}), 2, "unknown option --bogus"},
        {"loop with a capture device", with({"--loop"}), 2, "--loop needs --input FILE or --demo"},
        {"device when headless", with({"--headless", "--demo", "--device", "Mic"}), 2, "--device does nothing with --headless"},
        {"full screen when headless", with({"--headless", "--demo", "--fullscreen"}), 2, "--fullscreen does nothing with --headless"},
        {"trace when headless", with({"--headless", "--demo", "--trace", "t.txt"}), 2, "--trace does nothing with --headless"},
        {"slides folder missing", with({"--headless", "--demo", "--slides", "nowhere"}), 1, "'nowhere': no such folder"},
        {"slides folder a file", with({"--headless", "--demo", "--slides", "text.wav"}), 1, "'text.wav': not a folder"},
        {"video of an unknown kind", with({"--headless", "--demo", "--video", "v.avi"}), 1, "unknown kind of video file '.avi'"},
        {"video with no extension", with({"--headless", "--demo", "--video", "video"}), 1, "needs an extension"},
        {"video in a missing folder", with({"--headless", "--demo", "--video", "missing/v.mp4"}), 1,
         "cannot write the video missing/v.mp4: No such file or directory"},
        {"video named as a folder", with({"--headless", "--demo", "--video", "folder.mp4"}), 1,
         "cannot write the video folder.mp4: it is a folder; name a file in it, such as folder.mp4/show.mp4\n"},
        {"video a folder without an extension", with({"--headless", "--demo", "--video", "."}), 1,
         "sndshow: cannot write the video .: it is a folder; name a file in it, such as ./show.mp4\n"},
        {"screenshot in a missing folder", {"--headless", "--demo", "--slides", "demo", "--screenshot", "missing/s.png"}, 1,
         "sndshow: cannot write 'missing/s.png': No such file or directory\n"},
        {"screenshot named as a folder", {"--headless", "--demo", "--slides", "demo", "--screenshot", "folder.mp4"}, 1,
         "sndshow: cannot write 'folder.mp4': Is a directory\n"},
        {"frames into a file", {"--headless", "--demo", "--slides", "demo", "--frames", "text.wav"}, 1,
         "sndshow: cannot make the frames folder 'text.wav': a file has that name\n"},
        {"frames under a file", {"--headless", "--demo", "--slides", "demo", "--frames", "text.wav/frames"}, 1,
         "sndshow: cannot make the frames folder 'text.wav/frames': Not a directory\n"},
        {"video size odd", with({"--headless", "--demo", "--video", "v.mp4", "--video-size", "641x480"}), 2, "--video-size"},
        {"video size no height", with({"--headless", "--demo", "--video", "v.mp4", "--video-size", "640"}), 2, "--video-size"},
        {"video faster than the VGA", with({"--headless", "--demo", "--video", "v.mp4", "--video-fps", "71"}), 2, "--video-fps"},
        {"video size with no video", with({"--headless", "--demo", "--video-size", "640x480"}), 2, "give --video FILE too"},
        {"video quality with no video", with({"--headless", "--demo", "--video-quality", "high"}), 2, "give --video FILE too"},
        {"video quality unknown", with({"--headless", "--demo", "--video", "v.mp4", "--video-quality", "best"}), 2,
         "bad value 'best' for --video-quality: small, normal or high"},
    };
    // The cases run one after another in the same folder, so a file left behind by one run also
    // fails the count in the runs after it.
    for (const BadInput& c : cases) {
        ProgramRun run = run_sndshow(c.arguments, folder.path());
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
        // Counting line breaks catches both a second line of explanation and a line left open at
        // its end.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "s.png")) << c.what;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "frames")) << c.what;
        // Nothing else either, such as a partly written video.
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
            ++entries;
        EXPECT_EQ(entries, 3u) << c.what;
    }
}

// Options stand anywhere, as GNU tools take them; "--" ends them; every other argument is the
// show's, in order.
TEST(CommandLine, OptionsStandAnywhere)
{
    // What the parser should make of the arguments. An input that was not given is an empty
    // optional, which differs from an input with an empty name.
    struct Case {
        std::vector<std::string> arguments;
        bool demo;
        std::optional<std::string> input;
        std::vector<std::string> show;
    };
    // The forms covered are a value in the next argument, one joined to the short option (-ix.wav)
    // and one after an equals sign. After "--" even --demo and -i go to the show, and the "--"
    // itself is dropped. A lone "-" is not an option and goes to the show as well.
    const Case cases[] = {
        {{"220", "--demo"}, true, {}, {"220"}},
        {{"--demo", "220"}, true, {}, {"220"}},
        {{"a", "-i", "x.wav", "b"}, false, "x.wav", {"a", "b"}},
        {{"-ix.wav", "a"}, false, "x.wav", {"a"}},
        {{"--input=x.wav", "--", "--demo", "-i"}, false, "x.wav", {"--demo", "-i"}},
        {{"-", "--demo", "--"}, true, {}, {"-"}},
        {{"-i", "--demo"}, false, "--demo", {}},  // a value is the next argument, whatever it looks like
    };
    for (const Case& c : cases) {
        auto parsed = parse_options(c.arguments);
        // The parser returns either Options or an EarlyExit. The message after << is evaluated
        // only when the check fails, so taking the EarlyExit there does not throw on a good parse.
        // The assertion also leaves the test before the Options below are taken from a result that
        // holds none.
        ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << c.arguments[0] << ": " << std::get<EarlyExit>(parsed).message;
        const Options& options = std::get<Options>(parsed);
        EXPECT_EQ(options.demo, c.demo) << c.arguments[0];
        EXPECT_EQ(options.input_file, c.input) << c.arguments[0];
        EXPECT_EQ(options.show_arguments, c.show) << c.arguments[0];
    }
    // The program itself: the show gets its argument, the machine the options after it.
    TemporaryFolder folder;
    write_test_slides(folder.path());
    // The first 330 is the show's argument, the address where it seeks the card; the one after
    // --card-base puts the machine's card there. The two must agree for the show to report INIT
    // O.K.; with 330 given to the show alone, the start fails, as another test here checks.
    ProgramRun run = run_sndshow({"330", "--headless", "--demo", "--card-base", "330"}, folder.path(), {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "サウンドボードのベースアドレスの指定:330\nSound Board INIT O.K.\n");
}

// Both options must end with status 0 in an empty folder, with no input named. rfind with position
// 0 can match only at the very start, so comparing its result with 0 tests for a prefix.
TEST(CommandLine, HelpAndVersion)
{
    TemporaryFolder folder;
    ProgramRun help = run_sndshow({"--help"}, folder.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: sndshow [OPTION]... [--] [ARG]...", 0), 0u);
    for (const char* option : {"--input", "--device", "--list-devices", "--demo", "--loop", "--gain", "--rate", "--card-base",
                               "--disk-rate", "--clock", "--slides", "--fullscreen", "--headless", "--frames", "--screenshot",
                               "--video", "--video-size", "--video-fps"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    ProgramRun version = run_sndshow({"--version"}, folder.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("sndshow ", 0), 0u);
}

// The same wrong address is given under two locales, and only the encoding of the show's message
// may differ.
TEST(CommandLine, JapaneseMessagesInTheLocalesEncoding)
{
    TemporaryFolder folder;
    write_test_slides(folder.path());
    struct Case {
        const char* locale;
        std::string expected;
    };
    // The C locale's text is spelled out in bytes, so the test does not depend on how this source
    // file is encoded. A hex escape runs on for as long as hexadecimal digits follow; the colon
    // after the last one ends it before the 22, which is the argument repeated in the message.
    const Case cases[] = {
        {"LC_ALL=C.UTF-8", "サウンドボードのベースアドレスの指定が間違っています:22"},
        {"LC_ALL=C", "\x83\x54\x83\x45\x83\x93\x83\x68\x83\x7B\x81\x5B\x83\x68\x82\xCC\x83\x78\x81\x5B\x83\x58\x83\x41\x83\x68"
                     "\x83\x8C\x83\x58\x82\xCC\x8E\x77\x92\xE8\x82\xAA\x8A\xD4\x88\xE1\x82\xC1\x82\xC4\x82\xA2\x82\xDC\x82\xB7:22"},
    };
    for (const Case& c : cases) {
        ProgramRun run = run_sndshow({"--headless", "--demo", "22"}, folder.path(), {c.locale});
        EXPECT_EQ(run.status, 1) << c.locale;
        EXPECT_EQ(run.out, c.expected) << c.locale;
    }
    // This address has the right form, so the show announces it on standard output and fails only
    // when it finds no card there. Just the start of standard error is compared, since the
    // machine's own line comes after the show's.
    ProgramRun utf8 = run_sndshow({"--headless", "--demo", "330"}, folder.path(), {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(utf8.out, "サウンドボードのベースアドレスの指定:330\n");
    EXPECT_EQ(utf8.err.rfind("Sound Board ERRROR(Can't INIT): Error 0\n", 0), 0u) << utf8.err;
    EXPECT_EQ(utf8.status, 1);
}

// Expected output of a run in which the show itself gives up. Standard output is compared whole;
// standard error must start with show_err, and the advice is sought in the one line that follows.
struct ShowFailure {
    const char* what;
    std::vector<std::string> arguments;
    std::string out;         // the show's own words, exactly
    std::string show_err;    // ... and on standard error, before the machine's line
    std::vector<std::string> advice;  // parts of the machine's one line
};

// After a show failure the show's words stay as they are; standard error gets a line break where
// the show left its line open, then one English line on what happened and what to do.
TEST(CommandLine, AShowFailureIsExplainedInOneEnglishLine)
{
    // Folder "empty" has no pictures at all, while "some" lacks only 3.BMP, so a show there starts
    // and fails later. The samples in claps.wav swing between 20 and 250 to give the show loud
    // sounds. The file song.mp3 is really a one-sample WAV, and its case passes it as the show's
    // argument, not as the input.
    TemporaryFolder folder;
    std::filesystem::create_directory(folder.path() / "empty");
    std::filesystem::create_directory(folder.path() / "some");
    write_test_slides(folder.path() / "some");
    std::filesystem::remove(folder.path() / "some" / "3.BMP");
    write_u8_wav(folder.path() / "claps.wav", {128, 20, 250, 20, 250, 20, 250, 20, 250, 20});
    write_u8_wav(folder.path() / "song.mp3", {128});
    // Expected first wherever the show finds its card and fails only on a picture. The cases with
    // a bad or unanswered address end before this line is printed.
    const std::string init = "Sound Board INIT O.K.\n";
    const ShowFailure cases[] = {
        {"no pictures", {"--headless", "-i", "claps.wav"}, init + "ファイルは開けませんでした。:0.BMP", "",
         {"no pictures in the current folder", "put your pictures there", "--slides DIR", "--slides demo"}},
        {"no pictures in the folder named", {"--headless", "-i", "claps.wav", "--slides", "empty"},
         init + "ファイルは開けませんでした。:0.BMP", "", {"no pictures in 'empty'"}},
        {"one picture missing", {"--headless", "-i", "claps.wav", "--gain", "0", "--disk-rate", "0", "--slides", "some"},
         init + "ファイルは開けませんでした。:3.BMP", "", {"could not open 3.BMP in 'some'", "sndshow-slides --check"}},
        {"one demo picture missing", {"--headless", "--demo", "--disk-rate", "0", "--slides", "some"},
         init + "ファイルは開けませんでした。:3.BMP", "", {"could not open 3.BMP in 'some'"}},
        {"base address too short", {"--headless", "-i", "claps.wav", "22"}, "サウンドボードのベースアドレスの指定が間違っています:22", "",
         {"three characters such as 220", "'22' is not one"}},
        {"a file for the base address", {"--headless", "-i", "claps.wav", "song.mp3"},
         "サウンドボードのベースアドレスの指定が間違っています:song.mp3", "", {"did you mean sndshow -i 'song.mp3'?"}},
        {"no card at the address", {"--headless", "-i", "claps.wav", "330"}, "サウンドボードのベースアドレスの指定:330\n",
         "Sound Board ERRROR(Can't INIT): Error 0\n", {"sought its sound card at 330", "--card-base 220 220"}},
    };
    for (const ShowFailure& c : cases) {
        ProgramRun run = run_sndshow(c.arguments, folder.path(), {"LC_ALL=C.UTF-8"});
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.out, c.out) << c.what;
        // The show's line is open when its standard output does not end in a line break and it
        // wrote nothing to standard error. For "no pictures" the output ends in 0.BMP, so standard
        // error must begin with a line break and then "sndshow: ". For "no card at the address"
        // both texts end their lines, and no extra break is expected.
        bool line_open = !c.out.ends_with('\n') && c.show_err.empty();
        std::string start = c.show_err + (line_open ? "\n" : "") + "sndshow: ";
        // This has to be an assertion: substr below throws if standard error is shorter than the
        // expected start.
        ASSERT_EQ(run.err.rfind(start, 0), 0u) << c.what << ": " << run.err;
        std::string line = run.err.substr(start.size());
        // One line break, and that one at the very end, means the advice is a single complete
        // line.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << c.what << ": " << run.err;
        EXPECT_TRUE(line.ends_with('\n')) << c.what;
        for (const std::string& part : c.advice)
            EXPECT_NE(line.find(part), std::string::npos) << c.what << ": " << part << " in " << line;
    }
}

// Unlike the bad inputs above, a show that fails midway still writes its screenshot. Pictures 0, 1
// and 2 are there and 3.BMP is not, so the last screen must be slide 2, pixel for pixel, although
// the status is 1.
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

// On a terminal, a headless run that writes nothing says so, once; through a pipe (a script
// that wants only the status) it says nothing.
TEST(CommandLine, AHeadlessRunThatWritesNothingSaysSoOnATerminal)
{
    // The folder has no pictures, yet status 0 is expected: with --demo and no --slides the run
    // does not need any. The terminal run's messages are looked for in out, whereas the piped run
    // below has its standard error apart in err.
    TemporaryFolder folder;
    ProgramRun terminal = run_sndshow_on_terminal({"--headless", "--demo", "--disk-rate", "0"}, folder.path());
    const std::string& seen = terminal.out;
    EXPECT_EQ(terminal.status, 0) << seen;
    EXPECT_NE(seen.find("sndshow: --headless shows no window and writes nothing without --video FILE, --frames DIR or "
                        "--screenshot FILE"),
              std::string::npos)
        << seen;

    // The arguments are the same as on the terminal, so only the kind of output differs. Checking
    // the status as well shows that the notice is absent from a run that succeeded, not from one
    // that failed early.
    ProgramRun piped = run_sndshow({"--headless", "--demo", "--disk-rate", "0"}, folder.path());
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err.find("writes nothing"), std::string::npos) << piped.err;
}

}  // namespace
}  // namespace sndshow::testing
