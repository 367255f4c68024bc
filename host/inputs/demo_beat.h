// The built-in demo beat: a minute at about 120 beats a minute, a kick on every beat and a
// loud clap on every second one, over quiet hi-hats. Every clap starts with a steep rise that
// the show takes for a loud sound at any conversion rate from 1,000 a second up; nothing else
// in it rises fast enough.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/inputs/sampled_input.h"

namespace sndshow {

constexpr int demo_rate = 22050;

// The beat's samples, each made when it is first asked for (with what it depends on) rather
// than all at once: a show at 2,000 conversions a second hears a tenth of them.
class DemoBeat {
public:
    static constexpr std::size_t beat_samples = demo_rate / 2;  // half a second, exactly
    static constexpr std::size_t samples = 120 * beat_samples;  // a minute

    DemoBeat();
    std::int16_t sample(std::size_t index);  // index < samples

    // A fixed sequence of noise, so that the beat is the same on every run.
    class Noise {
    public:
        double next()
        {
            state_ = state_ * 1664525u + 1013904223u;
            return static_cast<double>(state_ >> 8) / static_cast<double>(1u << 23) - 1.0;
        }

    private:
        std::uint32_t state_ = 12345;
    };

private:
    // The stretches of each beat where the noise sounds, by place in the beat.
    static constexpr std::size_t first_stretch_end = 900;
    static constexpr std::size_t second_stretch_begin = 5500, second_stretch_end = 5970;
    static constexpr std::size_t stretch_samples = first_stretch_end + second_stretch_end - second_stretch_begin;

    std::vector<double> kicks_;
    std::vector<std::int16_t> kick_samples_;
    std::vector<Noise> noise_before_;  // each sample of the stretches of the beats counted so far
    std::size_t beats_made_ = 0;
    Noise noise_;
};

// The whole minute in memory, for a video's sound and for playing it aloud.
SampledSound make_demo_beat();

// The demo beat as an input that makes each sample as the card first hears it, for a headless
// run that needs no more of it: the same levels as a SampledInput of make_demo_beat().
class DemoBeatInput final : public SoundInput {
public:
    explicit DemoBeatInput(bool loop) : loop_(loop) {}

    std::int16_t level_at(Nanoseconds moment) override;
    std::optional<Nanoseconds> length() const override;

private:
    DemoBeat beat_;
    bool loop_;
};

}  // namespace sndshow
