// The demo beat on the default machine: timing as the card and the disk give it.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cmath>
#include <map>
#include <optional>
#include <thread>

#include "host/content/demo_slides.h"
#include "host/inputs/demo_beat.h"
#include "tests/fixtures.h"
#include "tests/reference_show.h"
#include "tests/run_program.h"
#include "tests/show_watch.h"

namespace sndshow::testing {
namespace {

constexpr Nanoseconds conversion_time = 500'000;     // 2,000 conversions a second
constexpr Nanoseconds picture_load_time = 65'024'000;  // colour table and rows at 1,000,000 bytes a second

// The demo played into the model with the default machine's timing: each conversion takes the
// sound at the moment of its command, each picture takes the disk's time, and the show ends at
// the first look at the keyboard after the sound has ended.
Screen expected_demo_screen(const std::vector<std::vector<std::uint8_t>>& pictures, std::uint16_t seed)
{
    SampledSound beat = make_demo_beat();
    ReferenceShow show(pictures, seed);
    Nanoseconds now = picture_load_time;
    while (now < beat.length()) {
        std::int16_t level = beat.samples[beat.index_at(now)];
        now += conversion_time;
        int loads = show.pictures_loaded();
        show.take(static_cast<std::uint8_t>((level >> 8) + 128));
        now += (show.pictures_loaded() - loads) * picture_load_time;
    }
    return show.screen();
}

// The beat's samples as they have always been (FNV-1a over the 16-bit samples): a change to how
// it is made must not change one of them.
TEST(Demo, TheBeatIsTheSameSampleForSample)
{
    SampledSound beat = make_demo_beat();
    ASSERT_EQ(beat.rate, 22050);
    ASSERT_EQ(beat.samples.size(), 1'323'000u);
    std::uint64_t hash = 14695981039346656037u;
    for (std::int16_t sample : beat.samples) {
        for (int byte : {sample & 0xFF, (sample >> 8) & 0xFF}) {
            hash ^= static_cast<std::uint64_t>(byte);
            hash *= 1099511628211u;
        }
    }
    EXPECT_EQ(hash, 13614235607432528573u);
}

// The input that makes the beat as the card hears it gives the levels of the whole beat in
// memory: at every sample's moment and between them, in order and after a jump back (a loop),
// beyond the end, and looped.
TEST(Demo, TheBeatMadeAsItIsHeardIsTheBeatInMemory)
{
    SampledSound sound = make_demo_beat();
    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "looped" : "once");
        SampledInput whole(sound, loop);
        DemoBeatInput heard(loop);
        EXPECT_EQ(heard.length(), whole.length());
        std::int64_t mismatches = 0;
        auto compare = [&](Nanoseconds moment) { mismatches += heard.level_at(moment) != whole.level_at(moment); };
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(sound.samples.size()); ++i)
            compare(time_of_frame(i, sound.rate) + (i % 3) * 15'000);
        for (Nanoseconds moment : {Nanoseconds{-5}, Nanoseconds{0}, sound.length() - 1, sound.length(),
                                   sound.length() + 123'456'789, 3 * sound.length() + 7})
            compare(moment);
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(Demo, ItsLastScreenIsTheModelsForTheSameClock)
{
    TemporaryFolder folder;
    auto pictures = write_test_slides(folder.path());
    // The model hears the card at unity gain.
    for (std::uint32_t clock : {0u, 1'766'000'000u}) {
        ProgramRun run = run_sndshow({"--headless", "--demo", "--gain", "0", "--clock", std::to_string(clock), "--screenshot", "s.png"}, folder.path());
        ASSERT_EQ(run.status, 0) << run.err;
        Screen shown = read_screen_png(folder.path() / "s.png");
        Screen wanted = expected_demo_screen(pictures, static_cast<std::uint16_t>(clock));
        EXPECT_EQ(shown.dac, wanted.dac) << clock;
        EXPECT_TRUE(shown.pixels == wanted.pixels) << clock;
    }
}

// Where a demo finds none of the pictures, it shows its own; pictures in the folder it is
// given (or any one of them there) keep it from that.
TEST(Demo, ShowsItsOwnPicturesWhereItsFolderHasNone)
{
    TemporaryFolder folder;
    std::filesystem::create_directory(folder.path() / "slides");
    auto test_pictures = write_test_slides(folder.path() / "slides");
    std::vector<std::vector<std::uint8_t>> demo_pictures;
    for (int n = 0; n < 10; ++n)
        demo_pictures.push_back(encode_slide_bmp(draw_demo_slide(n)));
    const std::string said = "sndshow: the current folder holds none of 0.BMP to 9.BMP: the demo shows pictures of its own\n";
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        const std::vector<std::vector<std::uint8_t>>& pictures;
        std::string err;
    };
    const Case cases[] = {
        {"an empty folder", {}, demo_pictures, said},
        {"the folder named", {"--slides", "slides"}, test_pictures, ""},
        {"the folder named, as a path", {"--slides=" + (folder.path() / "slides").string()}, test_pictures, ""},
    };
    for (const Case& c : cases) {
        // The model hears the card at unity gain.
        std::vector<std::string> arguments = {"--headless", "--demo", "--gain", "0", "--clock", "7", "--screenshot", "s.png"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ProgramRun run = run_sndshow(arguments, folder.path());
        ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
        EXPECT_EQ(run.err, c.err) << c.what;
        Screen shown = read_screen_png(folder.path() / "s.png");
        Screen wanted = expected_demo_screen(c.pictures, 7);
        EXPECT_EQ(shown.dac, wanted.dac) << c.what;
        EXPECT_TRUE(shown.pixels == wanted.pixels) << c.what;
    }
}

// Every frame file's bytes (FNV-1a), by name.
std::map<std::string, std::uint64_t> frame_hashes(const std::filesystem::path& folder)
{
    std::map<std::string, std::uint64_t> hashes;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::uint64_t hash = 14695981039346656037ull;
        for (std::uint8_t byte : read_bytes(entry.path()))
            hash = (hash ^ byte) * 1099511628211ull;
        hashes[entry.path().filename().string()] = hash;
    }
    return hashes;
}

// The processors the next run may use, set in the child before it starts: 0 for all.
int processors_for_run = 0;

void limit_processors()
{
    cpu_set_t allowed;
    if (processors_for_run == 0 || ::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < processors_for_run; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    ::sched_setaffinity(0, sizeof chosen, &chosen);
}

// Threads that keep every processor the test may use busy while they live.
class BusyProcessors {
public:
    BusyProcessors()
    {
        cpu_set_t allowed;
        int processors = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
        for (int i = 0; i < processors; ++i)
            threads_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed))
                    ;
            });
    }
    ~BusyProcessors()
    {
        stop_ = true;
        for (std::thread& thread : threads_)
            thread.join();
    }

private:
    std::atomic<bool> stop_ = false;
    std::vector<std::thread> threads_;
};

// The same show writes the same bytes into every frame file, whatever the number of processors
// (and so of encoding workers, one to four), and whether the machine is idle or busy, which
// changes which worker takes which frame and when.
TEST(Demo, WritesTheSameFrameBytesOnEveryRun)
{
    TemporaryFolder folder;
    auto run_demo = [&](int processors, const char* what) {
        std::filesystem::remove_all(folder.path() / "frames");
        processors_for_run = processors;
        ProgramRun run = run_sndshow({"--headless", "--demo", "--clock", "1", "--frames", "frames"}, folder.path(), {},
                                     limit_processors);
        EXPECT_EQ(run.status, 0) << what << ": " << run.err;
        return frame_hashes(folder.path() / "frames");
    };
    std::map<std::string, std::uint64_t> first = run_demo(0, "the first run");
    ASSERT_GT(first.size(), 60u * 70);

    struct Case {
        int processors;
        bool busy;
        const char* what;
    };
    const Case cases[] = {
        {1, false, "one processor"},
        {2, false, "two processors"},
        {0, true, "all processors, all busy"},
        {1, true, "one processor, all busy"},
    };
    for (const Case& c : cases) {
        std::optional<BusyProcessors> busy;
        if (c.busy)
            busy.emplace();
        std::map<std::string, std::uint64_t> again = run_demo(c.processors, c.what);
        busy.reset();
        ASSERT_EQ(again.size(), first.size()) << c.what;
        int differing = 0;
        for (const auto& [name, hash] : first)
            if (again[name] != hash && ++differing <= 3)
                ADD_FAILURE() << c.what << ": " << name << " has other bytes";
        EXPECT_EQ(differing, 0) << c.what;
    }
}

TEST(Demo, EachClapBringsExactlyOnePicture)
{
    TemporaryFolder folder;
    write_test_slides(folder.path());
    ProgramRun run = run_sndshow({"--headless", "--demo", "--clock", "0", "--frames", "frames"}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;

    std::vector<int> shown;
    for (int frame = 0;; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "frames/%06d.png", frame);
        if (!std::filesystem::exists(folder.path() / name))
            break;
        shown.push_back(picture_shown(read_screen_png(folder.path() / name)));
    }
    ASSERT_GT(shown.size(), 60u * 70);

    // Claps fall on every second beat at 120 a minute: 0.5 s, 1.5 s, 2.5 s, ...
    int claps_during_slides = 0;
    for (double clap = 0.5; clap < 59.5; clap += 1.0) {
        int before = shown[static_cast<std::size_t>(std::floor(clap * 70))];
        int after = shown[static_cast<std::size_t>(std::ceil((clap + 0.2) * 70))];
        if (before < 0)
            continue;
        ++claps_during_slides;
        EXPECT_EQ(after, before == 9 ? -1 : before + 1) << "clap at " << clap << " s";
    }
    EXPECT_GT(claps_during_slides, 20);

    // Nothing else changes the picture: every change comes within 0.1 s of a clap, apart from
    // the very first sample, which rises from 0.
    for (std::size_t f = 1; f < shown.size(); ++f) {
        if (shown[f] == shown[f - 1] || shown[f] < 0 || shown[f - 1] < 0)
            continue;
        double t = static_cast<double>(f) / 70;
        double since_clap = t - (std::floor(t - 0.5) + 0.5);
        EXPECT_TRUE(f < 10 || since_clap < 0.1) << "picture " << shown[f] << " at " << t << " s";
    }
}

}  // namespace
}  // namespace sndshow::testing
