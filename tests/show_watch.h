// Watches a whole show on a sound, frame by frame, as a viewer would: which test picture is on
// the screen and the mixer's gain at each frame. The show runs on the real machine, headless.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "host/inputs/sampled_input.h"
#include "host/program/show_run.h"
#include "tests/fixtures.h"

namespace sndshow::testing {

// Which test picture a screen shows, by its colours; -1 for the circles and the palette noise.
inline int picture_shown(const Screen& screen)
{
    for (int n = 0; n < 10; ++n) {
        Slide slide = test_slide(n);
        bool same = true;
        for (int e = 0; e < 256 && same; ++e)
            same = screen.dac[e * 3 + 2] == slide.colours[e].blue / 4 && screen.dac[e * 3] == slide.colours[e].red / 4;
        if (same)
            return n;
    }
    return -1;
}

// Whether a screen shows the circles: the gradient palette that the palette noise overwrites.
inline bool circles_shown(const Screen& screen)
{
    for (int i = 1; i < 64; ++i) {
        if (screen.dac[i * 3] != i || screen.dac[(64 + i) * 3 + 2] != i || screen.dac[(128 + i) * 3 + 1] != i)
            return false;
    }
    return true;
}

struct WatchedFrame {
    int picture;  // as picture_shown gives it
    double gain_db;
    std::int64_t loud_sounds = 0;  // the card's, so far
    bool circles = false;  // picture -1 with the gradient palette: the circles, not the palette noise
};

// Frame i is the screen at show time i / 70 s, from the first graphics frame on.
inline std::vector<WatchedFrame> watch_show(const SampledSound& sound, SoundCardSettings card,
                                            std::optional<Nanoseconds> until = std::nullopt)
{
    class Watcher final : public FrameSink {
    public:
        void show_frame(std::uint64_t, const Screen& screen) override
        {
            int picture = picture_shown(screen);
            frames.push_back({picture, card ? card->gain_db() : 0.0, card ? card->loud_sounds() : 0, picture < 0 && circles_shown(screen)});
        }
        const SoundCard* card = nullptr;
        std::vector<WatchedFrame> frames;
    };

    // The sound, ending at `until` where that comes first: Esc is held from then on.
    class Until final : public SoundInput {
    public:
        Until(const SampledSound& sound, std::optional<Nanoseconds> until) : input_(sound, false), until_(until) {}
        std::int16_t level_at(Nanoseconds moment) override { return input_.level_at(moment); }
        std::optional<Nanoseconds> length() const override
        {
            std::optional<Nanoseconds> own = input_.length();
            return own && until_ ? std::min(*own, *until_) : own;
        }

    private:
        SampledInput input_;
        std::optional<Nanoseconds> until_;
    };

    TemporaryFolder folder;
    write_test_slides(folder.path());
    Until input(sound, until);
    MachineSettings settings;
    settings.card = card;
    settings.folder = folder.path();
    SimulatedClock clock;
    std::FILE* null = std::fopen("/dev/null", "w");
    Console console(null, null);
    Watcher watcher;
    {
        ShowSetup setup;
        setup.input = &input;
        setup.settings = settings;
        setup.frame_sinks = {&watcher};
        ShowRun show(clock, console, std::move(setup));
        watcher.card = show.machine().card.get();
        show.run();
    }
    std::fclose(null);
    return std::move(watcher.frames);
}

// What a viewer sees of the show's pace over the watched frames.
struct ShowPace {
    int picture_changes = 0;   // one slide to the next
    int whole_cycles = 0;      // back to 0.BMP after the circles and the palette noise
    double median_hold = 0;    // seconds a slide stays, slides 1 to 9 (0.BMP waits out the start)
    double fastest_changes_per_second = 0;  // the most slide changes in any one second
};

inline ShowPace pace_of(const std::vector<WatchedFrame>& frames)
{
    ShowPace pace;
    std::vector<double> holds;
    std::vector<std::size_t> changes;
    std::size_t held_from = 0;
    bool after_nine = false;
    for (std::size_t f = 1; f < frames.size(); ++f) {
        int before = frames[f - 1].picture;
        int now = frames[f].picture;
        if (now == before)
            continue;
        if (before >= 0 && now == before + 1) {
            ++pace.picture_changes;
            changes.push_back(f);
            if (before > 0)
                holds.push_back(static_cast<double>(f - held_from) / frames_per_second);
        }
        // A whole cycle: 9.BMP, then the circles and the palette noise, then 0.BMP again.
        if (before == 9)
            after_nine = true;
        if (before < 0 && now == 0 && after_nine) {
            ++pace.whole_cycles;
            after_nine = false;
        }
        held_from = f;
    }
    if (!holds.empty()) {
        std::sort(holds.begin(), holds.end());
        pace.median_hold = holds[holds.size() / 2];
    }
    for (std::size_t i = 0, j = 0; j < changes.size(); ++j) {
        while (changes[j] - changes[i] >= frames_per_second)
            ++i;
        pace.fastest_changes_per_second = std::max(pace.fastest_changes_per_second, static_cast<double>(j - i + 1));
    }
    return pace;
}

}  // namespace sndshow::testing
