#include "host/automatic_gain.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace sndshow {
namespace {

constexpr double block_seconds = 0.25;
constexpr Nanoseconds block_length = static_cast<Nanoseconds>(block_seconds * nanoseconds_per_second);
constexpr int min_blocks_kept = 16;  // four seconds: long enough to know a song, short enough to follow it
// A rise of the input this large (in 16-bit units) is a loud sound at unity gain: it takes the
// card's 8-bit sample up by more than 80.
constexpr double loud_rise_at_unity = 80.0 * 256.0;
// A loud sound must stand this far above the rises the gain was set from, so that an input
// whose blocks are all alike (a steady tone, a drone, a steady hiss) never makes one.
constexpr double margin_db = 1.0;
constexpr double min_gain_db = AutomaticGainLimits::min_gain_db;
constexpr double max_gain_db = AutomaticGainLimits::max_gain_db;
// A block whose rises stay below this is a quiet room. When the rise that sets the gain is such
// a block's, the gain rests at a level at which a clap is loud and the room's noise is not,
// rather than climbing on the noise; above it, the gain may rise above the resting gain only as
// far as the input stands above a quiet room. A quiet input then keeps a wide margin: in a live
// run the conversions come a little irregularly, and a hum's rises vary with the spacing.
constexpr double quiet_rise = loud_rise_at_unity / 31.62;  // -30 dB
constexpr double resting_gain_db = 18.0;
// Loud sounds closer together than this are one sound (the bursts of one clap: the show is
// still loading the picture the first one brought).
constexpr Nanoseconds one_sound = 40'000'000;
constexpr Nanoseconds echo_length = 150'000'000;
// Loud sounds closer together than this would flash the pictures faster than three a second.
constexpr Nanoseconds too_soon = static_cast<Nanoseconds>(AutomaticGainLimits::min_pace_seconds * nanoseconds_per_second);
constexpr Nanoseconds flash_window = nanoseconds_per_second;
constexpr double strobe_cut_db = 6.0;
constexpr int max_cuts = 2;
constexpr double ceiling_recovery_db_per_second = 4.0;

double from_db(double db)
{
    return std::pow(10.0, db / 20.0);
}

// The gain at which an input rise stays just short of a loud sound.
double gain_db_for(double rise)
{
    return rise > 0 ? 20 * std::log10(loud_rise_at_unity / rise) - margin_db : max_gain_db;
}

}  // namespace

AutomaticGain::AutomaticGain(double pace_seconds) : block_end_(block_length)
{
    pace_seconds = std::clamp(pace_seconds, AutomaticGainLimits::min_pace_seconds, AutomaticGainLimits::max_pace_seconds);
    blocks_kept_ = std::clamp(static_cast<int>(std::ceil(4 * pace_seconds / block_seconds)), min_blocks_kept, max_blocks);
    loud_blocks_ = std::max(1, static_cast<int>(std::lround(blocks_kept_ * block_seconds / pace_seconds)));
}

void AutomaticGain::loud_sound(Nanoseconds at, int rise)
{
    if (last_loud_ >= 0 && at - last_loud_ < one_sound)
        return;
    // Too fast (too soon after the last, or the third in a second): the gain comes down at once
    // below the rise that made this one, and further each time again until the input calms
    // down, so that a sudden loud passage or a crescendo brings no more than a picture or two.
    bool too_fast = (last_loud_ >= 0 && at - last_loud_ < too_soon) || (loud_before_last_ >= 0 && at - loud_before_last_ < flash_window);
    if (too_fast) {
        ++too_fast_in_a_row_;
        ceiling_db_ = std::min(gain_db_, gain_db_for(rise)) - strobe_cut_db * std::min(too_fast_in_a_row_, max_cuts);
        set_gain_db(ceiling_db_);
    } else if (at - last_loud_ >= flash_window) {
        too_fast_in_a_row_ = 0;
    }
    loud_before_last_ = last_loud_;
    last_loud_ = at;
    echo_end_ = at + echo_length;
    echo_ceiling_db_ = gain_db_for(rise);
    apply_gain();
}

void AutomaticGain::end_echo()
{
    echo_end_ = -1;
    apply_gain();
}

void AutomaticGain::end_block(Nanoseconds at)
{
    // A block without conversions (the show was busy) says nothing about the input.
    block_end_ = std::max(block_end_ + block_length, at - at % block_length + block_length);
    if (block_conversions_ == 0)
        return;
    block_rises_[static_cast<std::size_t>(next_block_)] = block_rise_;
    next_block_ = (next_block_ + 1) % blocks_kept_;
    blocks_ = std::min(blocks_ + 1, blocks_kept_);
    block_rise_ = 0;
    block_conversions_ = 0;

    // The rise that only the allowed number of blocks exceeded sets where a loud sound begins.
    std::array<double, max_blocks> sorted = block_rises_;
    auto* first = sorted.data();
    int allowed = loud_blocks_ * blocks_ / blocks_kept_;
    std::nth_element(first, first + allowed, first + blocks_, std::greater<>());
    double rise = sorted[static_cast<std::size_t>(allowed)];

    double above_quiet_db = rise > quiet_rise ? 20 * std::log10(rise / quiet_rise) : 0.0;
    double wanted_db = std::min(gain_db_for(rise), resting_gain_db + above_quiet_db);
    // The ceiling comes back up once the input has been calm for a second.
    if (last_loud_ < 0 || at - last_loud_ >= flash_window)
        ceiling_db_ = std::min(ceiling_db_ + ceiling_recovery_db_per_second * block_seconds, max_gain_db);
    set_gain_db(std::min(wanted_db, ceiling_db_));
}

void AutomaticGain::set_gain_db(double db)
{
    gain_db_ = std::clamp(db, min_gain_db, max_gain_db);
    apply_gain();
}

void AutomaticGain::apply_gain()
{
    gain_ = from_db(echo_end_ >= 0 ? std::min(gain_db_, echo_ceiling_db_) : gain_db_);
}

}  // namespace sndshow
