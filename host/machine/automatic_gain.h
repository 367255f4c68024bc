// The hand at the card's mixer: it turns the input gain up or down until loud sounds (a rise of
// more than `loud_rise` from one conversion to the next) come at a steady pace, as a person at
// the mixer would while watching the show. It decides only from the conversions made so far, so
// a show on the same input is the same show, in real time or simulated.
//
// How: show time is cut into blocks of a quarter of a second, and the largest rise of the input
// in each block is kept for the last few seconds. The gain is set so that only the largest of
// those rises, as many as the pace asks for, would have been loud sounds, and trimmed while the
// loud sounds come slower or faster than asked. It never goes so high that the input's ordinary
// quarter seconds come near a loud sound while the input is steady (its quarter seconds all alike,
// as a hum's or hiss's are at any level), so that it never makes one. When the input falls far
// below what set the gain (the music stops, a quiet passage), the older blocks are forgotten at
// once; and as soon as a fifth of a second has passed quieter than even the music's rests, the
// gain goes up for it without waiting for the blocks (which forget the music, then its tail as
// it dies away), so that a clap right after the music is heard. Each loud sound is let through
// as one: the fader comes down at once and rises again only as the sound dies away, so a clap's
// later bursts, its ring and an echo of it bring no second picture.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "host/machine/clock.h"

namespace sndshow {

// The show's rule, which the mixer never changes: a sample higher than the one before by more
// than this is a loud sound.
inline constexpr int loud_rise = 80;

struct AutomaticGainLimits {
    static constexpr double default_pace_seconds = 1.0;
    // Three loud sounds a second is as fast as a picture should change.
    static constexpr double min_pace_seconds = 0.35;
    static constexpr double max_pace_seconds = 10.0;
    static constexpr bool accepts_pace(double seconds) { return seconds >= min_pace_seconds && seconds <= max_pace_seconds; }
    static constexpr double min_gain_db = -20.0;
    // Enough for a song 40 dB below full scale; the input's own noise keeps the gain lower.
    static constexpr double max_gain_db = 48.0;
};

class AutomaticGain {
public:
    // The pace is one that AutomaticGainLimits::accepts_pace (the command line refuses others).
    explicit AutomaticGain(double pace_seconds);

    // The gain for the next conversion, as a factor and in dB.
    double gain() const { return gain_; }
    double gain_db() const { return gain_db_; }

    // One conversion at a moment of show time: the input level it read and the sample the card
    // made of it at the gain in use.
    void hear(Nanoseconds at, std::int16_t level, std::uint8_t sample);

private:
    static constexpr int max_blocks = 160;  // ten seconds' pace needs forty seconds of blocks

    void loud_sound(Nanoseconds at, int rise);
    void follow_sound(Nanoseconds at, int rise);
    void end_block(Nanoseconds at);
    void end_slice(Nanoseconds at);
    void forget_all_but(int recent);
    double kept(const std::array<double, max_blocks>& values, int rank, int newest = 0) const;
    double kept_oldest(const std::array<double, max_blocks>& values) const;
    void steer();

    double pace_seconds_;
    int blocks_kept_;
    int loud_blocks_;  // how many of the kept blocks may hold a loud sound

    // The kept blocks, oldest first from next_block_ - blocks_: the largest rise in each, the
    // root mean square of its rises and of its levels.
    std::array<double, max_blocks> block_rises_{};
    std::array<double, max_blocks> block_spreads_{};
    std::array<double, max_blocks> block_levels_{};
    std::array<double, max_blocks> block_quiet_windows_{};  // the quietest hush window in each
    int blocks_ = 0;
    int next_block_ = 0;

    Nanoseconds block_end_;
    std::int16_t last_level_ = 0;
    std::uint8_t last_sample_ = 0;
    bool heard_any_ = false;
    int block_rise_ = 0;
    double block_power_ = 0;
    double block_level_power_ = 0;
    int block_louds_now_ = 0;
    std::int64_t block_conversions_ = 0;

    // The last few slices of show time, shorter than a block: the largest rise in each; the
    // largest of them all is the hush window's. While it is below `hush_rise_` the input has
    // hushed (the music stopped) and the gain may go up at once to `hush_db_`.
    static constexpr int hush_slices = 4;
    std::array<int, hush_slices> slice_rises_{};
    int slices_ = 0;
    int next_slice_ = 0;
    Nanoseconds slice_end_;
    int slice_rise_ = 0;
    double block_quiet_window_ = std::numeric_limits<double>::infinity();  // the quietest hush window in the block so far
    double hush_rise_ = -std::numeric_limits<double>::infinity();  // none yet
    int hush_window_ = 0;
    bool hushed_ = false;
    double hush_db_ = 0;

    double target_db_ = 0;  // where the blocks put the gain
    double trim_db_ = 0;    // added while the pace is not met
    double louds_per_block_;  // loud sounds a block, over the last several seconds

    // The loud sound last let through, while it lasts: the fader is down at once, then held so
    // that a rise as large as the sound's largest stays short of loud, then follows the sound's
    // recent rises down until it has died away.
    bool in_sound_ = false;
    bool heard_loud_ = false;
    Nanoseconds sound_at_ = 0;
    Nanoseconds last_heard_ = 0;
    double sound_rise_ = 0;  // the sound's largest rise, then its recent rises

    double gain_db_ = 0;  // the fader, which moves a little at each conversion
    double gain_ = 1;     // the factor in use
};

}  // namespace sndshow
