// An input watched for its level: the loudest level since the last look, before the mixer's
// gain, for a level meter (the window's title, the page's). Passes every reading on unchanged,
// and traces it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "host/machine/sound_input.h"
#include "host/trace/live_trace.h"

namespace sndshow {

class MeteredInput final : public SoundInput {
public:
    MeteredInput(SoundInput& input, Trace* trace) : input_(input), trace_(trace) {}

    std::int16_t level_at(Nanoseconds moment) override;
    std::optional<Nanoseconds> length() const override { return input_.length(); }
    bool ended(Nanoseconds moment) const override { return input_.ended(moment); }

    // The peak since the last call, 0 to 1 of full scale; from any thread.
    double take_peak() { return peak_.exchange(0) / 32768.0; }

private:
    SoundInput& input_;
    Trace* trace_;
    std::atomic<int> peak_ = 0;
};

}  // namespace sndshow
