// The input level for the window's title: the loudest level since the last look, before the
// mixer's gain (the title applies the gain in use). Passes every reading on unchanged, and
// traces it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "host/live_trace.h"
#include "host/sound_input.h"

namespace sndshow {

class MeteredInput final : public SoundInput {
public:
    MeteredInput(SoundInput& input, Trace* trace) : input_(input), trace_(trace) {}

    std::int16_t level_at(Nanoseconds moment) override;
    std::optional<Nanoseconds> length() const override { return input_.length(); }

    // The peak since the last call, 0 to 1 of full scale.
    double take_peak() { return peak_.exchange(0) / 32768.0; }

private:
    SoundInput& input_;
    Trace* trace_;
    std::atomic<int> peak_ = 0;
};

// The mixer's gain as the title shows it.
struct MixerGain {
    double db = 0;
    bool automatic = false;
};

// "sndshow  input [########------------]  -18 dB  gain auto +7 dB" from a peak as take_peak
// gives it: the meter shows the level after the gain, as the card hears it (0 dB or more clips).
std::string level_title(double peak, MixerGain gain);

}  // namespace sndshow
