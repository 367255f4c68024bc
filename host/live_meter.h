// The input level as the card hears it, for the window's title: the loudest level since the
// last look, after the mixer's gain. Passes every reading on unchanged, and traces it.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "host/live_trace.h"
#include "host/sound_input.h"

namespace sndshow {

class MeteredInput final : public SoundInput {
public:
    MeteredInput(SoundInput& input, double gain_db, Trace* trace)
        : input_(input), gain_(std::pow(10.0, gain_db / 20.0)), trace_(trace)
    {
    }

    std::int16_t level_at(Nanoseconds moment) override;
    std::optional<Nanoseconds> length() const override { return input_.length(); }

    // The peak since the last call, 0 to 1 of full scale (1 or more clips).
    double take_peak() { return peak_.exchange(0) * gain_ / 32768.0; }

private:
    SoundInput& input_;
    double gain_;
    Trace* trace_;
    std::atomic<int> peak_ = 0;
};

// "sndshow  input [########------------]  -18 dB" from a peak as take_peak gives it.
std::string level_title(double peak);

}  // namespace sndshow
