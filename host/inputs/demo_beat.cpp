#include "host/inputs/demo_beat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace sndshow {
namespace {

constexpr int demo_rate = 22050;
constexpr double demo_seconds = 60.0;
constexpr double beat_seconds = 0.5;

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

// A pitch that falls from 150 Hz to 45 Hz: slow enough never to rise like a clap.
double kick(double t)
{
    if (t < 0 || t > 0.35)
        return 0;
    double phase = 2 * std::numbers::pi * (45 * t + (150 - 45) * 0.04 * (1 - std::exp(-t / 0.04)));
    return 0.7 * std::exp(-t / 0.12) * std::sin(phase);
}

// Three bursts, each opening with a low millisecond and a high one, then a noise tail; the whole
// clap is over in 40 ms, well before a picture has loaded.
double clap(double t, Noise& noise)
{
    static constexpr double bursts[] = {0.0, 0.009, 0.018};
    double level = 0;
    for (double start : bursts) {
        double u = t - start;
        if (u < 0)
            continue;
        if (u < 0.001)
            return -0.85;
        if (u < 0.002)
            return 0.92;
    }
    if (t >= 0 && t < 0.04)
        level = 0.5 * std::exp(-t / 0.01) * noise.next();
    return level;
}

double hi_hat(double t, Noise& noise)
{
    if (t < 0 || t > 0.02)
        return 0;
    return 0.05 * std::exp(-t / 0.005) * noise.next();
}

}  // namespace

SampledSound make_demo_beat()
{
    SampledSound sound;
    sound.rate = demo_rate;
    auto total = static_cast<std::size_t>(demo_seconds * demo_rate);
    sound.samples.resize(total);
    // The kick is the same in every beat (a beat is a whole number of samples), so it is
    // computed for one beat only: it costs most of the making.
    constexpr auto beat_samples = static_cast<std::size_t>(beat_seconds * demo_rate);
    static_assert(beat_samples * 2 == demo_rate);
    std::vector<double> kicks(beat_samples);
    for (std::size_t i = 0; i < beat_samples; ++i)
        kicks[i] = kick(static_cast<double>(i) / demo_rate);
    Noise noise;
    for (std::size_t i = 0; i < total; ++i) {
        double t = static_cast<double>(i) / demo_rate;
        double beat = std::floor(t / beat_seconds);
        double in_beat = t - beat * beat_seconds;
        // t modulo a half beat, exactly as fmod gives it: both sides of the subtraction are
        // exact and within a factor of two of each other.
        double in_half_beat = t - (beat_seconds / 2) * std::floor(t / (beat_seconds / 2));
        bool clap_beat = static_cast<long>(beat) % 2 == 1;
        double level = kicks[i % beat_samples] + hi_hat(in_half_beat, noise);
        if (clap_beat)
            level += clap(in_beat, noise);
        level = std::clamp(level, -1.0, 1.0);
        sound.samples[i] = static_cast<std::int16_t>(std::lround(level * 32767));
    }
    return sound;
}

}  // namespace sndshow
