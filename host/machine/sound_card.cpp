/*
 * Answers the card's ports as a small state machine over show time. Writing the direct conversion
 * command samples the input at once and sets when the result is due; polling the read status moves
 * the timeline to that moment and makes the byte available, and reading the data port takes it. A
 * program therefore has to poll the status before the data, or it gets the previous byte.
 */
#include "host/machine/sound_card.h"

#include <algorithm>
#include <cmath>

#include "host/machine/decibels.h"

namespace sndshow {
namespace {

constexpr std::uint16_t read_data_offset = 0xA;
constexpr std::uint16_t write_offset = 0xC;
constexpr std::uint16_t read_status_offset = 0xE;
constexpr std::uint8_t status_set = 0xFF;
constexpr std::uint8_t status_clear = 0x7F;
constexpr std::uint8_t reset_answer = 0xAA;
constexpr std::uint8_t direct_adc = 0x20;

}  // namespace

// Adding half the divisor rounds the period to the nearest nanosecond: 2000 a second gives 500000.
// The rate must not be zero.
SoundCard::SoundCard(Timeline& timeline, SoundInput& input, const SoundCardSettings& settings)
    : timeline_(timeline),
      input_(input),
      base_(settings.base),
      conversion_time_((nanoseconds_per_second + settings.conversions_per_second / 2) / settings.conversions_per_second),
      gain_(factor_of_db(settings.gain_db.value_or(0.0))),
      unity_gain_(settings.gain_db == 0.0),
      shown_gain_db_(settings.gain_db.value_or(0.0)),
      keep_rate_(settings.keep_rate)
{
    if (!settings.gain_db) {
        automatic_.emplace(settings.pace_seconds);
        gain_ = automatic_->gain();
        unity_gain_ = false;
    }
}

std::uint8_t SoundCard::to_sample(std::int16_t level) const
{
    if (unity_gain_)
        return static_cast<std::uint8_t>((level >> 8) + 128);
    // floor rounds down as the shift above does: a level of -1 gives 127 either way at a gain of
    // 1.
    double scaled = std::floor(level * gain_ / 256.0) + 128.0;
    return static_cast<std::uint8_t>(std::clamp(scaled, 0.0, 255.0));
}

void SoundCard::start_conversion()
{
    // The input is read at the moment of the command; the result is ready one period later.
    Nanoseconds now = timeline_.now();
    std::int16_t level = input_.level_at(now);
    std::uint8_t previous = converted_;
    converted_ = to_sample(level);
    loud_sounds_ += converted_before_ && converted_ > previous + loud_rise;
    if (automatic_) {
        automatic_->hear(now, level, converted_);
        // The new gain applies from the next conversion on; this one was already scaled.
        gain_ = automatic_->gain();
        shown_gain_db_.store(automatic_->gain_db(), std::memory_order_relaxed);
    }
    converting_ = true;
    bool on_beat = keep_rate_ && converted_before_ && now - conversion_done_ < conversion_time_;
    // With a period of 500000 ns and the last finish at 1000000, a command at 1020000 is due at
    // 1500000 on the beat, or at 1520000 without keep_rate_.
    conversion_done_ = (on_beat ? conversion_done_ : now) + conversion_time_;
    converted_before_ = true;
}

void SoundCard::finish_conversion()
{
    // The show polls the status until the conversion is done; that wait is simply the time
    // passing until then.
    timeline_.advance_to(conversion_done_);
    converting_ = false;
    data_ = converted_;
    data_waiting_ = true;
}

std::uint8_t SoundCard::read_port(std::uint16_t port)
{
    switch (static_cast<std::uint16_t>(port - base_)) {
    case read_data_offset:
        // Only the flag is cleared, so reading again returns the same byte.
        data_waiting_ = false;
        return data_;
    case write_offset:
        return status_clear;
    case read_status_offset:
        if (converting_)
            finish_conversion();
        return data_waiting_ ? status_set : status_clear;
    default:
        return Bus::open_bus;
    }
}

void SoundCard::write_port(std::uint16_t port, std::uint8_t value)
{
    switch (static_cast<std::uint16_t>(port - base_)) {
    case reset_offset:
        // A reset drops a conversion under way; the answer byte appears only once a write with bit
        // 0 clear follows.
        if (value & 1) {
            resetting_ = true;
            converting_ = false;
            data_waiting_ = false;
        } else if (resetting_) {
            resetting_ = false;
            data_ = reset_answer;
            data_waiting_ = true;
        }
        break;
    case write_offset:
        if (!resetting_ && value == direct_adc)
            start_conversion();
        break;
    default:
        break;
    }
}

}  // namespace sndshow
