// A Sound Blaster DSP as the show drives it: reset, direct ADC conversions at a set rate, and
// the status bits that say when it can take a byte and when one waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "host/machine/automatic_gain.h"
#include "host/machine/bus.h"
#include "host/machine/sound_input.h"
#include "host/machine/timeline.h"

namespace sndshow {

struct SoundCardSettings {
    std::uint16_t base = 0x220;
    int conversions_per_second = 2000;
    // The input gain of the card's mixer; none: the mixer sets it automatically, so that loud
    // sounds come about once a pace.
    std::optional<double> gain_db = 0.0;
    double pace_seconds = AutomaticGainLimits::default_pace_seconds;
    // In real time the machine wakes a little late from each wait; a command that comes less
    // than a conversion after the last one finished then completes on the card's own beat, so
    // that the card keeps its rate.
    bool keep_rate = false;
};

// The mixer's gain as the card shows it.
struct MixerGain {
    double db = 0;
    bool automatic = false;
};

class SoundCard final : public PortDevice {
public:
    static constexpr std::uint16_t decoded_ports = 16;
    // A program finds the card by resetting it: 1, then 0, written to base + 6.
    static constexpr std::uint16_t reset_offset = 0x6;

    SoundCard(Timeline& timeline, SoundInput& input, const SoundCardSettings& settings);

    std::uint8_t read_port(std::uint16_t port) override;
    void write_port(std::uint16_t port, std::uint8_t value) override;

    // The input level as an 8-bit sample: silence at 128, the gain applied, clipped to 0..255.
    std::uint8_t to_sample(std::int16_t level) const;

    // The gain in use, for showing it; safe to read from any thread.
    double gain_db() const { return shown_gain_db_.load(std::memory_order_relaxed); }
    bool automatic_gain() const { return automatic_.has_value(); }
    MixerGain mixer_gain() const { return {gain_db(), automatic_gain()}; }
    // How many conversions so far rose by more than the show's loud rise over the one before:
    // the loud sounds the show heard. For watching a show from its own thread.
    std::int64_t loud_sounds() const { return loud_sounds_; }

private:
    void start_conversion();
    void finish_conversion();

    Timeline& timeline_;
    SoundInput& input_;
    std::uint16_t base_;
    Nanoseconds conversion_time_;
    double gain_;
    bool unity_gain_;
    std::optional<AutomaticGain> automatic_;
    std::atomic<double> shown_gain_db_;
    bool keep_rate_;

    bool resetting_ = false;
    bool converting_ = false;
    Nanoseconds conversion_done_ = 0;
    bool converted_before_ = false;
    std::uint8_t converted_ = 0;
    std::int64_t loud_sounds_ = 0;
    bool data_waiting_ = false;
    std::uint8_t data_ = Bus::open_bus;
};

}  // namespace sndshow
