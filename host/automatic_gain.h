// The hand at the card's mixer: it turns the input gain up or down until loud sounds (a rise of
// more than 80 from one conversion to the next) come at a steady pace, as a person at the mixer
// would while watching the show. It decides only from the conversions made so far, so a show on
// the same input is the same show, in real time or simulated.
//
// How: show time is cut into blocks of a quarter of a second, and the largest rise of the input
// in each block is kept for the last few seconds. The gain is set so that only the largest of
// those rises, as many as the pace asks for, would have been loud sounds. A steady input (every
// block alike) therefore never makes loud sounds, however loud it is; a quiet room rests at a
// fixed gain at which a clap is loud and the room's noise is not; and a loud sound that comes
// too soon after the last turns the gain down at once, below the rise that made it.
#pragma once

#include <array>
#include <cstdint>

#include "host/clock.h"

namespace sndshow {

struct AutomaticGainLimits {
    static constexpr double default_pace_seconds = 1.0;
    // Three loud sounds a second is as fast as a picture should change.
    static constexpr double min_pace_seconds = 0.35;
    static constexpr double max_pace_seconds = 10.0;
    static constexpr double min_gain_db = -20.0;
    // The most the mixer turns up (the quiet-room rule keeps it below this in practice).
    static constexpr double max_gain_db = 24.0;
};

class AutomaticGain {
public:
    explicit AutomaticGain(double pace_seconds);

    // The gain for the next conversion, as a factor and in dB.
    double gain() const { return gain_; }
    double gain_db() const { return gain_db_; }

    // One conversion at a moment of show time: the input level it read and the sample the card
    // made of it at the gain in use.
    void hear(Nanoseconds at, std::int16_t level, std::uint8_t sample)
    {
        if (at >= block_end_)
            end_block(at);
        if (at >= echo_end_ && echo_end_ >= 0)
            end_echo();
        int rise = level - last_level_;
        last_level_ = level;
        block_rise_ = rise > block_rise_ ? rise : block_rise_;
        ++block_conversions_;
        if (sample > last_sample_ + 80 && heard_any_)
            loud_sound(at, rise);
        last_sample_ = sample;
        heard_any_ = true;
    }

private:
    static constexpr int max_blocks = 160;  // ten seconds' pace needs forty seconds of blocks

    void loud_sound(Nanoseconds at, int rise);
    void end_block(Nanoseconds at);
    void end_echo();
    void set_gain_db(double db);
    void apply_gain();

    int blocks_kept_;
    int loud_blocks_;  // how many of the kept blocks may hold a loud sound

    std::array<double, max_blocks> block_rises_{};
    int blocks_ = 0;
    int next_block_ = 0;

    Nanoseconds block_end_;
    std::int16_t last_level_ = 0;
    std::uint8_t last_sample_ = 0;
    bool heard_any_ = false;
    int block_rise_ = 0;
    std::int64_t block_conversions_ = 0;
    Nanoseconds last_loud_ = -1;
    Nanoseconds loud_before_last_ = -1;
    int too_fast_in_a_row_ = 0;

    double ceiling_db_ = AutomaticGainLimits::max_gain_db;  // lowered by loud sounds too close together
    // Just after a loud sound its own tail (a clap's reverberation, a crash's ring) must not
    // bring another picture: until echo_end_ the gain stays below the rise that made it.
    Nanoseconds echo_end_ = -1;
    double echo_ceiling_db_ = 0;

    double gain_db_ = 0;  // the mixer's setting
    double gain_ = 1;     // the factor in use: the setting, held down during an echo
};

}  // namespace sndshow
