#include "host/inputs/demo_beat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace sndshow {
namespace {

constexpr double beat_seconds = 0.5;
constexpr std::size_t beat_samples = DemoBeat::beat_samples;

using Noise = DemoBeat::Noise;

// A pitch that falls from 150 Hz to 45 Hz: slow enough never to rise like a clap.
double kick(double t)
{
    if (t < 0 || t > 0.35)
        return 0;
    double phase = 2 * std::numbers::pi * (45 * t + (150 - 45) * 0.04 * (1 - std::exp(-t / 0.04)));
    return 0.7 * std::exp(-t / 0.12) * std::sin(phase);
}

// Where in a clap a moment falls: the low or the high millisecond that opens each of its three
// bursts, its noise tail, or after it.
enum class ClapPart { low, high, tail, over };

ClapPart clap_part(double t)
{
    static constexpr double bursts[] = {0.0, 0.009, 0.018};
    for (double start : bursts) {
        double u = t - start;
        if (u < 0)
            continue;
        if (u < 0.001)
            return ClapPart::low;
        if (u < 0.002)
            return ClapPart::high;
    }
    return t >= 0 && t < 0.04 ? ClapPart::tail : ClapPart::over;
}

// Three bursts, each opening with a low millisecond and a high one, then a noise tail; the whole
// clap is over in 40 ms, well before a picture has loaded.
double clap(double t, Noise& noise)
{
    switch (clap_part(t)) {
    case ClapPart::low:
        return -0.85;
    case ClapPart::high:
        return 0.92;
    case ClapPart::tail:
        return 0.5 * std::exp(-t / 0.01) * noise.next();
    case ClapPart::over:
        break;
    }
    return 0;
}

bool hi_hat_sounds(double t)
{
    return !(t < 0 || t > 0.02);
}

double hi_hat(double t, Noise& noise)
{
    if (!hi_hat_sounds(t))
        return 0;
    return 0.05 * std::exp(-t / 0.005) * noise.next();
}

// Where sample i falls in its beat and its half beat, and whether the beat claps.
struct Moment {
    double in_beat;
    double in_half_beat;
    bool clap_beat;
};

Moment moment_of(std::size_t i)
{
    double t = static_cast<double>(i) / demo_rate;
    double beat = std::floor(t / beat_seconds);
    // t modulo a half beat, exactly as fmod gives it: both sides of the subtraction are
    // exact and within a factor of two of each other.
    double in_half_beat = t - (beat_seconds / 2) * std::floor(t / (beat_seconds / 2));
    return {t - beat * beat_seconds, in_half_beat, static_cast<long>(beat) % 2 == 1};
}

// The level of sample i, drawing on the noise where the hi-hat or the clap's tail sounds.
double level_of(std::size_t i, const std::vector<double>& kicks, Noise& noise)
{
    Moment moment = moment_of(i);
    double level = kicks[i % beat_samples] + hi_hat(moment.in_half_beat, noise);
    if (moment.clap_beat)
        level += clap(moment.in_beat, noise);
    return level;
}

// How many noise values sample i draws.
int draws_of(std::size_t i)
{
    Moment moment = moment_of(i);
    return (hi_hat_sounds(moment.in_half_beat) ? 1 : 0) +
           (moment.clap_beat && clap_part(moment.in_beat) == ClapPart::tail ? 1 : 0);
}

// A level of -1 to 1 as the 16-bit value the card hears.
std::int16_t to_level(double level)
{
    return static_cast<std::int16_t>(std::lround(std::clamp(level, -1.0, 1.0) * 32767));
}

}  // namespace

// Only two stretches of each beat draw on the noise: its first 20 ms of hi-hat and the 40 ms of
// a clap, and the 20 ms of hi-hat from its half. Their draws are counted in order, a beat at a
// time, as they are first heard, keeping the noise as it stands before each of their samples; a
// sample there is made when it is heard, from that. Everywhere else a sample is the kick's
// alone at that place in the beat.
// The stretches are taken some samples wider than the sounds (0 to 40.8 ms, 249.4 to 270.7 ms)
// so that no rounding of a moment near their edges can put a draw outside them.
DemoBeat::DemoBeat() : kicks_(beat_samples), kick_samples_(beat_samples)
{
    noise_before_.reserve(samples / beat_samples * stretch_samples);
    // The kick is the same in every beat (a beat is a whole number of samples), so it is
    // computed for one beat only.
    for (std::size_t i = 0; i < beat_samples; ++i) {
        kicks_[i] = kick(static_cast<double>(i) / demo_rate);
        kick_samples_[i] = to_level(kicks_[i]);
    }
}

std::int16_t DemoBeat::sample(std::size_t i)
{
    std::size_t beat = i / beat_samples, place = i % beat_samples;
    std::size_t stretch_place;
    if (place < first_stretch_end)
        stretch_place = place;
    else if (place >= second_stretch_begin && place < second_stretch_end)
        stretch_place = first_stretch_end + place - second_stretch_begin;
    else
        return kick_samples_[place];
    while (beats_made_ <= beat) {
        std::size_t first = beats_made_ * beat_samples;
        auto pass = [&](std::size_t begin, std::size_t end) {
            for (std::size_t p = begin; p < end; ++p) {
                noise_before_.push_back(noise_);
                for (int draws = draws_of(first + p); draws > 0; --draws)
                    noise_.next();
            }
        };
        pass(0, first_stretch_end);
        pass(second_stretch_begin, second_stretch_end);
        ++beats_made_;
    }
    Noise noise = noise_before_[beat * stretch_samples + stretch_place];
    return to_level(level_of(i, kicks_, noise));
}

SampledSound make_demo_beat()
{
    SampledSound sound;
    sound.rate = demo_rate;
    sound.samples.resize(DemoBeat::samples);
    DemoBeat beat;
    for (std::size_t i = 0; i < DemoBeat::samples; ++i)
        sound.samples[i] = beat.sample(i);
    return sound;
}

std::int16_t DemoBeatInput::level_at(Nanoseconds moment)
{
    auto index = static_cast<std::size_t>(frame_after(moment < 0 ? 0 : moment, demo_rate));
    if (loop_)
        index %= DemoBeat::samples;
    return index < DemoBeat::samples ? beat_.sample(index) : 0;
}

std::optional<Nanoseconds> DemoBeatInput::length() const
{
    if (loop_)
        return std::nullopt;
    return time_of_frame(static_cast<std::int64_t>(DemoBeat::samples), demo_rate);
}

}  // namespace sndshow
