// The automatic gain as a viewer meets it: whole shows on synthetic inputs, each showing one
// property, and on real songs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>

#include "host/inputs/demo_beat.h"
#include "host/machine/decibels.h"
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

// Builds a sound second by second: a hit is a sharp rise and a short noisy decay, as a clap
// or a snare makes it.
class Synth {
public:
    explicit Synth(double seconds, int samples_per_second = rate)
    {
        sound_.rate = samples_per_second, sound_.samples.assign(static_cast<std::size_t>(seconds * samples_per_second), 0);
    }

    Synth& hit(double at, double db)
    {
        double peak = 32767 * factor_of_db(db);
        std::size_t start = first(at);
        const auto millisecond = static_cast<std::size_t>(sound_.rate / 1000);
        for (std::size_t i = 0; i < static_cast<std::size_t>(sound_.rate / 10) && start + i < size(); ++i) {
            double decay = std::exp(-static_cast<double>(i) / (sound_.rate * 0.01));
            add(start + i, i < millisecond ? -peak : i < 2 * millisecond ? peak : peak * decay * noise());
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
        for (auto i = first(from); i < first(to) && i < size(); ++i)
            add(i, 32767 * factor_of_db(db) * noise());
        return *this;
    }
    Synth& tone(double from, double to, double db, double hertz)
    {
        for (auto i = first(from); i < first(to) && i < size(); ++i)
            add(i, 32767 * factor_of_db(db) * std::sin(2 * M_PI * hertz * static_cast<double>(i) / sound_.rate));
        return *this;
    }
    // Noise whose every sample is the last plus a small step: its rises are small, its level
    // wanders slowly (brown noise).
    Synth& brown_noise(double from, double to, double db)
    {
        double level = 0;
        for (auto i = first(from); i < first(to) && i < size(); ++i) {
            level = std::clamp(level * 0.999 + 0.05 * noise(), -1.0, 1.0);
            add(i, 32767 * factor_of_db(db) * level);
        }
        return *this;
    }
    // Noise with as much power in each octave (Paul Kellet's filter), its root mean square at
    // `db`: a room's noise as sox makes it (sox's pink noise at -40 dB is at -53.5 dB).
    Synth& pink_noise(double from, double to, double db)
    {
        double b0 = 0, b1 = 0, b2 = 0;
        for (auto i = first(from); i < first(to) && i < size(); ++i) {
            double white = noise();
            b0 = 0.99765 * b0 + white * 0.0990460;
            b1 = 0.96300 * b1 + white * 0.2965164;
            b2 = 0.57000 * b2 + white * 1.0526913;
            add(i, 32767 * factor_of_db(db) * (b0 + b1 + b2 + white * 0.1848) / 1.70);  // 1.70: its root mean square
        }
        return *this;
    }
    // A level held for a while: a step up and, after it, a step down.
    Synth& pulse(double at, double seconds, double db)
    {
        for (auto i = first(at); i < first(at + seconds) && i < size(); ++i)
            add(i, 32767 * factor_of_db(db));
        return *this;
    }
    // A recording at the same rate, its peak at `db`.
    Synth& recording(double at, const SampledSound& sound, double db)
    {
        double peak = 1;
        for (std::int16_t v : sound.samples)
            peak = std::max(peak, std::abs(static_cast<double>(v)));
        for (std::size_t i = 0; i < sound.samples.size() && first(at) + i < size(); ++i)
            add(first(at) + i, sound.samples[i] * 32767 * factor_of_db(db) / peak);
        return *this;
    }
    // The sound and a copy of it `seconds` later, as a microphone hears the speakers play it.
    Synth& echo(double seconds)
    {
        std::vector<std::int16_t> heard = sound_.samples;
        for (std::size_t i = first(seconds); i < size(); ++i)
            heard[i] = static_cast<std::int16_t>(std::clamp(sound_.samples[i] + sound_.samples[i - first(seconds)], -32768, 32767));
        sound_.samples = std::move(heard);
        return *this;
    }
    const SampledSound& sound() const { return sound_; }

    SampledSound& sound() { return sound_; }

private:
    std::size_t first(double at) const { return static_cast<std::size_t>(at * sound_.rate); }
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
        // The gain rests: it neither climbs on the room's noise nor pumps.
        auto resting = between(frames, 10, 29);
        auto [low, high] = std::minmax_element(resting.begin(), resting.end(), [](auto& a, auto& b) { return a.gain_db < b.gain_db; });
        EXPECT_LE(high->gain_db - low->gain_db, 1.0) << c.what;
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
    ShowPace slow = pace_of(between(watch_show(synth.sound(), automatic(3.0)), 10, 60));
    ShowPace fast = pace_of(between(watch_show(synth.sound(), automatic(0.5)), 10, 60));
    EXPECT_GT(fast.picture_changes, 2 * slow.picture_changes);
    EXPECT_GE(fast.median_hold, 0.35);
}

// A clap as sharp as some recorded ones (lmms-common's third): its peak lasts less than one
// conversion (0.2 ms of the card's 0.5), on a body 0.6 as high that rings down slowly, so the
// card catches either the peak or a rise of little more than half its height.
SampledSound sharp_clap(int rate = 40000)
{
    SampledSound clap;
    clap.rate = rate;
    const int peak = rate / 5000;
    for (int i = 0; i < rate / 20; ++i) {
        double seconds = static_cast<double>(i) / rate;
        double body = 0.6 * std::exp(-seconds / 0.01) * std::cos(2 * M_PI * 200 * seconds);
        clap.samples.push_back(static_cast<std::int16_t>(32767 * (i < peak ? 1.0 : body)));
    }
    return clap;
}

// Claps once a second from 0.3 s over a room's noise: every clap is one loud sound, at any
// level, in the slides and in the circles alike, so the circles last ten claps. Claps recorded in
// a studio (Debian's hydrogen-data and lmms-common's sharpest, both installed by install-deps.sh)
// and the sharp clap above; a room's rumble and hiss 40 dB below full scale, or its pink noise.
TEST(AutomaticGain, EachClapIsOneLoudSoundAtAnyLevel)
{
    struct Case {
        const char* what;
        std::filesystem::path file;  // empty: the sharp clap
        bool pink_room;
    };
    for (const Case& c : {Case{"hydrogen's hand clap", "/usr/share/hydrogen/data/drumkits/GMRockKit/HandClap.wav", false},
                          Case{"lmms's third clap", "/usr/share/lmms/samples/drums/clap03.ogg", true},
                          Case{"a sharp clap", "", true}}) {
        if (!c.file.empty() && !std::filesystem::exists(c.file)) {
            std::printf("(%s left out: %s is not installed)\n", c.what, c.file.c_str());
            continue;
        }
        SampledSound clap = c.file.empty() ? sharp_clap() : read_audio_file(c.file);
        constexpr int claps = 24;
        for (double db : {0.0, -15.0, -30.0}) {
            Synth synth(claps + 1, clap.rate);
            if (c.pink_room)
                synth.pink_noise(0, claps + 1, -53.5);
            else
                synth.brown_noise(0, claps + 1, -40).noise(0, claps + 1, -60);
            for (int n = 0; n < claps; ++n)
                synth.recording(0.3 + n, clap, db);
            auto frames = watch_show(synth.sound(), automatic());
            auto loud_between = [&](double from, double to) {
                return between(frames, 0, to).back().loud_sounds - between(frames, 0, from).back().loud_sounds;
            };
            std::int64_t before = between(frames, 0, 0.29).back().loud_sounds;  // the show's first sample rises from 0
            for (int n = 0; n < claps; ++n)
                EXPECT_EQ(loud_between(0.29 + n, 1.29 + n), 1) << c.what << " at " << db << " dB, clap " << n;
            EXPECT_EQ(frames.back().loud_sounds - before, claps) << c.what << " at " << db << " dB";
            // In the slide phase each clap brings the next picture, once (the show's own first
            // sample brought 1.BMP; the ninth clap brings the circles).
            EXPECT_EQ(slide_steps(between(frames, 0.29, 9.29)), 9) << c.what << " at " << db << " dB";
            int circles_claps = 0;
            for (int n = 0; n < claps; ++n)
                circles_claps += frames[static_cast<std::size_t>((0.3 + n) * frames_per_second)].circles;
            EXPECT_EQ(circles_claps, 10) << c.what << " at " << db << " dB";
        }
    }
}

// A clap right after a song stops finds the gain up already (frozen-bubble-data's intro): 0.3 s
// after it stops dead, before a block of show time has passed in quiet; and, when the song dies
// away over a few seconds as in a room, once its tail has fallen below the clap (the tail's louder
// blocks are not left to hold the gain down).
TEST(AutomaticGain, AClapRightAfterLoudMusicIsHeard)
{
    const std::filesystem::path song_file = "/usr/share/games/frozen-bubble/snd/introzik.ogg";
    if (!std::filesystem::exists(song_file))
        GTEST_SKIP() << "frozen-bubble-data is not installed (scripts/install-deps.sh installs it)";
    SampledSound song = read_audio_file(song_file);
    SampledSound clap = sharp_clap(song.rate);
    const auto stop = static_cast<std::size_t>(10 * song.rate);
    song.samples.resize(stop + 4 * static_cast<std::size_t>(song.rate));
    SampledSound dying = song;
    for (std::size_t i = stop; i < song.samples.size(); ++i) {
        song.samples[i] = 0;
        dying.samples[i] = static_cast<std::int16_t>(dying.samples[i] * std::exp(-static_cast<double>(i - stop) / (0.4 * song.rate)));
    }
    struct Case {
        bool tail;
        double after;
    };
    for (Case c : {Case{false, 0.3}, Case{false, 0.5}, Case{false, 1.0}, Case{false, 1.5}, Case{true, 2.0}, Case{true, 2.5}}) {
        for (double db : {-15.0, -30.0}) {
            Synth synth(14, song.rate);
            synth.recording(0, c.tail ? dying : song, -1).pink_noise(10, 14, -53.5).recording(10 + c.after, clap, db);
            auto frames = watch_show(synth.sound(), automatic());
            std::int64_t at_clap = between(frames, 0, 10 + c.after - 0.01).back().loud_sounds;
            EXPECT_EQ(between(frames, 0, 10 + c.after + 0.2).back().loud_sounds - at_clap, 1)
                << db << " dB, " << c.after << " s after the song " << (c.tail ? "began to die away" : "stopped");
        }
    }
}

// A quiet hum begins after silence, and a clap (a step up, as the live tests play it) comes at
// the top of the tone's swing: the gain has left it room to rise.
TEST(AutomaticGain, AClapOverAQuietToneFindsRoomAtTheTopOfItsSwing)
{
    Synth synth(9);
    synth.tone(1, 9, -34, 50);
    std::vector<double> claps;
    for (int n = 0; n < 6; ++n)
        claps.push_back(2.005 + n);  // 50 Hz is at its top 5 ms into each of its periods
    for (double at : claps)
        synth.pulse(at, 0.02, -1);
    auto frames = watch_show(synth.sound(), automatic());
    for (double at : claps) {
        std::int64_t before = between(frames, 0, at - 0.01).back().loud_sounds;
        EXPECT_EQ(between(frames, 0, at + 0.3).back().loud_sounds - before, 1) << "clap at " << at << " s";
    }
}

// Hiss, rumble and hum at any level: after the first second, never a loud sound.
TEST(AutomaticGain, SteadyNoiseAtAnyLevelMakesNoLoudSound)
{
    for (double db : {-40.0, -20.0, -6.0}) {
        Synth white(30), brown(30), hum(30);
        white.noise(0, 30, db);
        brown.brown_noise(0, 30, db);
        hum.tone(0, 30, db - 6, 50).tone(0, 30, db - 9, 150).tone(0, 30, db - 12, 250);
        for (auto [what, synth] : {std::pair{"white noise", &white}, {"brown noise", &brown}, {"hum", &hum}}) {
            auto frames = watch_show(synth->sound(), automatic());
            EXPECT_EQ(frames.back().loud_sounds - between(frames, 0, 1).back().loud_sounds, 0) << what << " at " << db << " dB";
        }
    }
}

// The demo beat heard twice, the second copy 200 ms late (the speakers heard by the
// microphone): the echo brings no picture of its own, and the beat still moves the show.
TEST(AutomaticGain, ALateEchoNeitherFreezesNorDoublesThePictures)
{
    for (double late : {0.18, 0.3}) {
        Synth synth(0);
        synth.sound() = make_demo_beat();
        synth.echo(late);
        auto frames = watch_show(synth.sound(), automatic());
        double minutes = static_cast<double>(frames.size()) / frames_per_second / 60;
        ShowPace pace = pace_of(frames);
        EXPECT_GE(pace.picture_changes / minutes, 20) << late << " s late";
        EXPECT_GE(pace.median_hold, 0.35) << late << " s late";
    }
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
        // Loud sounds at the pace asked: about one a second.
        double loud_per_second = static_cast<double>(frames.back().loud_sounds) * frames_per_second / static_cast<double>(frames.size());
        EXPECT_GE(loud_per_second, 0.7) << song;
        EXPECT_LE(loud_per_second, 1.4) << song;
        EXPECT_GE(pace.whole_cycles, 2) << song;
        EXPECT_GE(pace.median_hold, 0.3) << song;
        EXPECT_LE(pace.fastest_changes_per_second, 3) << song;
    }
}

}  // namespace
}  // namespace sndshow::testing
