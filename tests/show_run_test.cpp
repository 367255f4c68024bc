// The one place that assembles and runs a show: what it owns outlives the show's end, however
// the show ends, and streams are placed in time without overflow.
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

#include "host/machine/keyboard.h"
#include "host/machine/sound_input.h"
#include "tests/fixtures.h"
#include "tests/show_watch.h"
#include "tests/test_machine.h"

namespace sndshow::testing {
namespace {

// A frame that cannot be written ends the run with its error. The signals must not point at
// the machine's keyboard once the run is over: a SIGINT while what the run made is torn down
// (a frame writer finishing its files) would reach a destroyed keyboard. After the show a
// stop signal is ignored, so that what the program writes is finished.
TEST(ShowRun, AFailingFrameSinkLeavesTheSignalsPointingAtNoMachine)
{
    struct FailingSink final : FrameSink {
        void show_frame(std::uint64_t index, const Screen&) override
        {
            if (index == 5)
                throw std::runtime_error("the disk is full");
        }
    } failing;
    TemporaryFolder folder;
    write_test_slides(folder.path());
    SteadyInput steady(0);
    MemoryStream out, err;
    Console console(out.file(), err.file(), "");
    SimulatedClock clock;
    MachineSettings settings;
    settings.folder = folder.path();
    catch_stop_signals();
    {
        ShowRun show(clock, console,
                     {.input = &steady, .settings = settings, .frame_sinks = {&failing}, .signals_hold_escape = true});
        EXPECT_THROW(show.run(), std::runtime_error);
    }
    std::raise(SIGINT);  // ignored: the process goes on
    SUCCEED();
}

// The show's static data starts afresh at every run, as at a fresh load under DOS: a run after
// one that ended on a loud sound sees the same show (its first sample rises from nothing).
TEST(ShowRun, EveryRunStartsAsAFreshLoadOfTheShow)
{
    SampledSound sound;
    sound.rate = 8000;
    sound.samples.assign(8000 * 2, 0);
    sound.samples.resize(8000 * 3, 30000);  // loud to the end
    SoundCardSettings card;
    card.gain_db = 0;
    std::vector<int> first, second;
    for (const WatchedFrame& frame : watch_show(sound, card))
        first.push_back(frame.picture);
    for (const WatchedFrame& frame : watch_show(sound, card))
        second.push_back(frame.picture);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, second);
}

TEST(StreamPlacement, FramesAndTimesIn128Bits)
{
    constexpr Nanoseconds hour = 3600 * nanoseconds_per_second;
    struct Case {
        Nanoseconds since;
        int rate;
        std::int64_t frame;
    };
    const Case cases[] = {
        {0, 48'000, 0},
        {20'833, 48'000, 0},
        {20'834, 48'000, 1},
        {nanoseconds_per_second, 48'000, 48'000},
        {nanoseconds_per_second - 1, 8'000, 7'999},
        {-20'834, 48'000, -1},           // toward zero: before frame 0
        {54 * hour, 48'000, 9'331'200'000},  // past 2^63 ns x Hz
        {1'000'000 * hour, 48'000, 172'800'000'000'000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame_after(c.since, c.rate), c.frame) << c.since << " ns at " << c.rate << " Hz";
    struct TimeCase {
        std::int64_t frame;
        int rate;
        Nanoseconds time;
    };
    const TimeCase times[] = {
        {0, 48'000, 0},
        {1, 3, 333'333'333},
        {48'000, 48'000, nanoseconds_per_second},
        {-256, 48'000, -5'333'333},
        {9'331'200'000, 48'000, 54 * hour},  // past 2^63 frames x ns
    };
    for (const TimeCase& c : times)
        EXPECT_EQ(time_of_frame(c.frame, c.rate), c.time) << "frame " << c.frame << " at " << c.rate << " Hz";
}

}  // namespace
}  // namespace sndshow::testing
