// The automatic gain as a viewer meets it: whole shows on synthetic inputs, each showing one
// property, and on real songs.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "tests/show_watch.h"

namespace sndshow::testing {
namespace {

constexpr int rate = 8000;

SoundCardSettings automatic(double pace_seconds = 1.0)
{
    SoundCardSettings card;
    card.gain_db.reset();
    card.pace_seconds = pace_seconds;
    return card;
}

double from_db(double db)
{
    return std::pow(10.0, db / 20.0);
}

// Builds a sound second by second: a hit is a sharp rise and a short noisy decay, as a clap
// or a snare makes it.
class Synth {
public:
    explicit Synth(double seconds) { sound_.rate = rate, sound_.samples.assign(static_cast<std::size_t>(seconds * rate), 0); }

    Synth& hit(double at, double db)
    {
        double peak = 32767 * from_db(db);
        auto first = static_cast<std::size_t>(at * rate);
        constexpr std::size_t millisecond = rate / 1000;
        for (std::size_t i = 0; i < rate / 10 && first + i < size(); ++i) {
            double decay = std::exp(-static_cast<double>(i) / (rate * 0.01));
            add(first + i, i < millisecond ? -peak : i < 2 * millisecond ? peak : peak * decay * noise());
        }
        return *this;
    }
    // Hits every `every` seconds from `from` to `to`, the ones between the strong beats weaker.
    Synth& beat(double from, double to, double db, double every = 1.0, double off_beat_db = -6)
    {
        for (double t = from; t < to; t += every) {
            hit(t, db);
            hit(t + every / 2, db + off_beat_db);
        }
        return *this;
    }
    Synth& noise(double from, double to, double db)
    {
        for (auto i = static_cast<std::size_t>(from * rate); i < static_cast<std::size_t>(to * rate) && i < size(); ++i)
            add(i, 32767 * from_db(db) * noise());
        return *this;
    }
    Synth& tone(double from, double to, double db, double hertz)
    {
        for (auto i = static_cast<std::size_t>(from * rate); i < static_cast<std::size_t>(to * rate) && i < size(); ++i)
            add(i, 32767 * from_db(db) * std::sin(2 * M_PI * hertz * static_cast<double>(i) / rate));
        return *this;
    }
    const SampledSound& sound() const { return sound_; }

private:
    std::size_t size() const { return sound_.samples.size(); }
    double noise() { return std::uniform_real_distribution<double>(-1, 1)(random_); }
    void add(std::size_t i, double level)
    {
        sound_.samples[i] = static_cast<std::int16_t>(std::clamp(sound_.samples[i] + level, -32768.0, 32767.0));
    }
    SampledSound sound_;
    std::mt19937 random_{7};
};

std::vector<WatchedFrame> between(const std::vector<WatchedFrame>& frames, double from, double to)
{
    auto first = std::min(frames.size(), static_cast<std::size_t>(from * frames_per_second));
    auto last = std::min(frames.size(), static_cast<std::size_t>(to * frames_per_second));
    return {frames.begin() + static_cast<long>(first), frames.begin() + static_cast<long>(last)};
}

// Picture changes and the entry into the circles: what a loud sound does in the slide phase.
int slide_steps(const std::vector<WatchedFrame>& frames)
{
    int steps = 0;
    for (std::size_t f = 1; f < frames.size(); ++f)
        steps += frames[f - 1].picture >= 0 && frames[f].picture != frames[f - 1].picture;
    return steps;
}

TEST(AutomaticGain, ABeatAtAnyLevelComesThroughAtThePace)
{
    for (double db : {-30.0, -10.0, 0.0}) {
        Synth synth(40);
        synth.noise(0, 40, db - 40).beat(0.5, 40, db);
        auto frames = watch_show(synth.sound(), automatic());
        // From the fifth second on every strong beat brings a picture, and nothing else does
        // (a third of the time goes to the circles and the palette noise).
        ShowPace pace = pace_of(between(frames, 5, 40));
        EXPECT_GE(pace.picture_changes, 10) << db << " dB";
        EXPECT_NEAR(pace.median_hold, 1.0, 0.05) << db << " dB";
        EXPECT_LE(pace.fastest_changes_per_second, 2) << db << " dB";
    }
}

TEST(AutomaticGain, AStepOfTwentyDecibelsIsFollowedWithinSeconds)
{
    for (double step : {-20.0, 20.0}) {
        double before = step < 0 ? -5.0 : -35.0;
        Synth synth(50);
        synth.noise(0, 50, before - 40).beat(0.5, 25, before).noise(25, 50, before + step - 40).beat(25.5, 50, before + step);
        auto frames = watch_show(synth.sound(), automatic());
        ShowPace settled = pace_of(between(frames, 30, 50));
        EXPECT_GE(settled.picture_changes, 5) << step << " dB";
        EXPECT_NEAR(settled.median_hold, 1.0, 0.05) << step << " dB";
        // While the gain catches up, louder never flashes and quieter never stops for long.
        EXPECT_LE(pace_of(between(frames, 25, 30)).fastest_changes_per_second, 3) << step << " dB";
        EXPECT_GE(slide_steps(between(frames, 25, 30)), 1) << step << " dB";
    }
}

// Sound after silence meets the gain at rest, far too high for it: the first loud sounds cut it
// hard, and it must come back within seconds, not stay down.
TEST(AutomaticGain, ASongAfterSilenceIsFollowedAtOnce)
{
    Synth synth(30);
    synth.noise(3, 30, -45).beat(3.5, 30, -3);
    auto frames = watch_show(synth.sound(), automatic());
    EXPECT_LE(pace_of(between(frames, 3, 6)).fastest_changes_per_second, 3);
    EXPECT_GE(slide_steps(between(frames, 6, 11)), 3);
}

TEST(AutomaticGain, SilenceAndAQuietRoomDoNotPumpTheGainAndAClapStillComesThrough)
{
    struct Case {
        const char* what;
        double room_db;  // the room's noise; below -200, digital silence
    };
    for (const Case& c : {Case{"silence", -300.0}, Case{"a quiet room", -60.0}, Case{"a room with hiss", -50.0}}) {
        Synth synth(40);
        synth.noise(0, 40, c.room_db).hit(30, -24);
        auto frames = watch_show(synth.sound(), automatic());
        // The very first sample rises from nothing: one picture at the start, then none until the clap.
        EXPECT_EQ(slide_steps(between(frames, 1, 30)), 0) << c.what;
        EXPECT_EQ(slide_steps(between(frames, 30, 40)), 1) << c.what;
        EXPECT_NEAR(frames[29 * frames_per_second].gain_db, 18, 0.5) << c.what;
    }
}

TEST(AutomaticGain, ASteadyLoudToneOrNoiseDoesNotStrobe)
{
    struct Case {
        const char* what;
        Synth synth;
    };
    Case cases[] = {{"a full-scale 440 Hz tone", Synth(20)}, {"loud noise", Synth(20)}, {"a loud tone after silence", Synth(20)}};
    cases[0].synth.tone(0, 20, 0, 440);
    cases[1].synth.noise(0, 20, -3);
    cases[2].synth.tone(5, 20, -1, 440);
    for (Case& c : cases) {
        auto frames = watch_show(c.synth.sound(), automatic());
        EXPECT_LE(pace_of(frames).fastest_changes_per_second, 3) << c.what;
        EXPECT_LE(slide_steps(between(frames, 8, 20)), 0) << c.what;
    }
}

TEST(AutomaticGain, ThePaceCanBeChosen)
{
    Synth synth(60);
    synth.noise(0, 60, -50);
    std::mt19937 random(3);
    for (double t = 0.5; t < 60; t += 0.25)
        synth.hit(t, -10 - std::uniform_real_distribution<double>(0, 12)(random));
    double slow = pace_of(between(watch_show(synth.sound(), automatic(3.0)), 10, 60)).median_hold;
    double fast = pace_of(between(watch_show(synth.sound(), automatic(0.5)), 10, 60)).median_hold;
    EXPECT_GT(slow, 2 * fast);
    EXPECT_GE(fast, 0.35);
}

// Songs from Debian's frozen-bubble-data: a game's music, as a user would play it.
TEST(AutomaticGain, RealSongsPassThroughWholeCyclesAtAWatchablePace)
{
    const std::filesystem::path folder = "/usr/share/games/frozen-bubble/snd";
    for (const char* song : {"frozen-mainzik-1p.ogg", "frozen-mainzik-2p.ogg", "introzik.ogg"}) {
        if (!std::filesystem::exists(folder / song))
            GTEST_SKIP() << "frozen-bubble-data is not installed (scripts/install-deps.sh installs it)";
        SampledSound sound = read_audio_file(folder / song);
        auto frames = watch_show(sound, automatic(), 150 * nanoseconds_per_second);
        ShowPace pace = pace_of(frames);
        EXPECT_GE(pace.whole_cycles, 2) << song;
        EXPECT_GE(pace.median_hold, 0.3) << song;
        EXPECT_LE(pace.fastest_changes_per_second, 3) << song;
    }
}

}  // namespace
}  // namespace sndshow::testing
