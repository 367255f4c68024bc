// The microphone as the page delivers it: blocks of samples posted by an audio worklet,
// arriving whenever the show gives the page a turn. The card reads the stream a fixed delay of
// one block behind the moment of its command, as the desktop's capture input does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "host/sound_input.h"

namespace sndshow {

class PageCapture final : public SoundInput {
public:
    static constexpr int capacity = 1 << 17;  // frames: 2.7 s at 48 kHz

    // A block of mono samples (-1 to 1) that arrived at show time `arrival`.
    void deliver(const float* samples, int count, int rate, Nanoseconds arrival);

    std::int16_t level_at(Nanoseconds moment) override;
    std::optional<Nanoseconds> length() const override { return std::nullopt; }

private:
    void anchor(Nanoseconds arrival, int count);

    std::array<std::int16_t, capacity> ring_{};
    std::int64_t frames_ = 0;  // frames delivered so far
    int rate_ = 0;
    // Frame anchor_frame_ is heard at show time anchor_time_.
    std::int64_t anchor_frame_ = 0;
    Nanoseconds anchor_time_ = 0;
    int block_ = 0;
};

}  // namespace sndshow
