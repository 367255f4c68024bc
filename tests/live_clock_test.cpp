// The live clock lets the show trail real time by up to a frame, so that it sleeps about once a
// frame: the show's own sampling on the modelled card, with the wall time a stand-in that the
// test moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sound/sound_board.h"
#include "tests/test_machine.h"

namespace sndshow::testing {
namespace {

constexpr Nanoseconds conversion = 500'000;  // at the default 2,000 a second
constexpr Nanoseconds reading_cost = 2'000;  // real time a conversion and the show's drawing take

// Sleeps end `oversleep` after the moment asked for, as a loaded machine's do.
class FakeWall final : public WallTime {
public:
    explicit FakeWall(Nanoseconds oversleep) : oversleep_(oversleep) {}
    Nanoseconds now() const override { return now_; }
    void sleep_until(Nanoseconds moment) override
    {
        sleeps.push_back({now_, moment});
        now_ = std::max(now_, moment + oversleep_);
    }
    void spend(Nanoseconds time) { now_ += time; }

    struct Sleep {
        Nanoseconds from, until;
    };
    std::vector<Sleep> sleeps;

private:
    Nanoseconds oversleep_;
    Nanoseconds now_ = 0;
};

// Loud in [clap_from, clap_from + clap_length) of show time, silent elsewhere. Records every
// reading with the real time it was taken at, and spends a little real time on each.
class ClapInput final : public SoundInput {
public:
    ClapInput(FakeWall& wall, Nanoseconds clap_from, Nanoseconds clap_length)
        : wall_(wall), clap_from_(clap_from), clap_to_(clap_from + clap_length)
    {
    }
    std::int16_t level_at(Nanoseconds moment) override
    {
        readings.push_back({moment, wall_.now()});
        wall_.spend(reading_cost);
        return moment >= clap_from_ && moment < clap_to_ ? 0x7000 : 0;
    }
    std::optional<Nanoseconds> length() const override { return std::nullopt; }

    struct Reading {
        Nanoseconds moment, real;
    };
    std::vector<Reading> readings;

private:
    FakeWall& wall_;
    Nanoseconds clap_from_, clap_to_;
};

// When each frame was shown, in real time.
class FrameTimes final : public FrameSink {
public:
    explicit FrameTimes(const FakeWall& wall) : wall_(wall) {}
    void show_frame(std::uint64_t index, const Screen&) override { shown.push_back({index, wall_.now()}); }
    void show_text_mode(std::uint64_t index) override { shown.push_back({index, wall_.now()}); }

    struct Shown {
        std::uint64_t index;
        Nanoseconds real;
    };
    std::vector<Shown> shown;

private:
    const FakeWall& wall_;
};

// The card as a window run sets it up, on a live clock over the fake wall time.
struct LiveMachine {
    LiveMachine(FakeWall& wall, SoundInput& input)
        : clock(wall), frames(wall), console(out.file(), err.file(), ""),
          show(clock, console, {.input = &input, .settings = live(), .frame_sinks = {&frames}}), scope(show.machine())
    {
    }
    static MachineSettings live()
    {
        MachineSettings settings;
        settings.card.keep_rate = true;
        return settings;
    }

    RealClock clock;
    FrameTimes frames;
    MemoryStream out, err;
    Console console;
    ShowRun show;
    SeamScope scope;
};

// Samples as the show does, for `seconds` of show time; returns the samples.
std::vector<std::uint8_t> sample_for(Nanoseconds duration, LiveMachine& machine)
{
    std::vector<std::uint8_t> samples;
    EXPECT_EQ(dsp_reset(), 255);
    Nanoseconds start = machine.clock.show_time();
    while (machine.clock.show_time() < start + duration)
        samples.push_back(take_sample());
    return samples;
}

TEST(LiveClock, EachConversionReadsItsOwnMomentFramesComeOnTimeAndTheShowWakesOncePerFrame)
{
    struct Case {
        const char* what;
        Nanoseconds oversleep;
    };
    // Woken on time, a little late as usual, and late by most of the room the lag allows.
    for (Case c : {Case{"on time", 0}, Case{"60 us late", 60'000}, Case{"900 us late", 900'000}}) {
        FakeWall wall(c.oversleep);
        ClapInput input(wall, -1, 0);
        LiveMachine machine(wall, input);
        sample_for(nanoseconds_per_second, machine);

        const auto& readings = input.readings;
        ASSERT_GT(readings.size(), 1900u) << c.what;
        for (std::size_t i = 1; i < readings.size(); ++i) {
            ASSERT_EQ(readings[i].moment - readings[i - 1].moment, conversion) << c.what << ", conversion " << i;
            // Never ahead of real time (a device's block for it has arrived), never far behind.
            ASSERT_GE(readings[i].real, readings[i].moment) << c.what << ", conversion " << i;
            ASSERT_LE(readings[i].real - readings[i].moment, RealClock::greatest_lag) << c.what << ", conversion " << i;
        }
        // One wake-up serves every moment until the next frame falls due.
        EXPECT_LE(wall.sleeps.size(), 71u) << c.what;
        // Each frame is shown when it falls due, after only the conversions of the moments up to
        // it that the wake-up found waiting.
        const auto& shown = machine.frames.shown;
        ASSERT_GT(shown.size(), 60u) << c.what;
        const Nanoseconds batch = (Timeline::frame_time(1) / conversion + 2) * reading_cost;
        for (const auto& frame : shown) {
            Nanoseconds late = frame.real - Timeline::frame_time(frame.index);
            ASSERT_GE(late, 0) << c.what << ", frame " << frame.index;
            ASSERT_LE(late, c.oversleep + batch) << c.what << ", frame " << frame.index;
        }
    }
}

TEST(LiveClock, AClapWhileTheShowSleepsIsStillConvertedAtItsMoment)
{
    // The sleeps of a silent run, which a run with a clap repeats exactly.
    FakeWall quiet_wall(60'000);
    ClapInput quiet(quiet_wall, -1, 0);
    {
        LiveMachine machine(quiet_wall, quiet);
        sample_for(300'000'000, machine);
    }
    // A clap of one millisecond, wholly within a sleep of the show's thread, in several places.
    int claps = 0;
    for (std::size_t i = 2; i < quiet_wall.sleeps.size(); i += 3) {
        auto [from, until] = quiet_wall.sleeps[i];
        if (until - from < 1'000'000)
            continue;
        ++claps;
        FakeWall wall(60'000);
        ClapInput input(wall, from, 1'000'000);
        LiveMachine machine(wall, input);
        auto samples = sample_for(300'000'000, machine);
        int loud = 0;
        bool trigger = false;
        for (std::size_t k = 0; k < samples.size(); ++k) {
            loud += samples[k] == 0x70 + 128;
            trigger = trigger || (k > 0 && samples[k] - samples[k - 1] > 80);
        }
        // A millisecond holds two conversions; the first of them rises from silence.
        EXPECT_EQ(loud, 2) << "clap at " << from;
        EXPECT_TRUE(trigger) << "clap at " << from;
    }
    EXPECT_GT(claps, 5);
}

TEST(LiveClock, AShowThatFallsBehindSkipsAheadRatherThanCatchUp)
{
    FakeWall wall(60'000);
    ClapInput input(wall, -1, 0);
    LiveMachine machine(wall, input);
    sample_for(50'000'000, machine);
    std::size_t before = input.readings.size();
    Nanoseconds last = input.readings.back().moment;
    wall.spend(RealClock::greatest_lag + 30'000'000);  // the show busy, as a slow picture load might keep it
    sample_for(50'000'000, machine);

    const auto& after = input.readings[before];
    EXPECT_GE(after.moment, after.real - RealClock::greatest_lag);
    EXPECT_GT(after.moment, last + 25'000'000);
    for (std::size_t i = before; i < input.readings.size(); ++i) {
        ASSERT_GE(input.readings[i].moment - input.readings[i - 1].moment, conversion) << i;
        ASSERT_LE(input.readings[i].real - input.readings[i].moment, RealClock::greatest_lag) << i;
        ASSERT_GE(input.readings[i].real, input.readings[i].moment) << i;
    }
}

}  // namespace
}  // namespace sndshow::testing
