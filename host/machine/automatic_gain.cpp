#include "host/machine/automatic_gain.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "host/machine/decibels.h"

namespace sndshow {
namespace {

constexpr double block_seconds = 0.25;
constexpr Nanoseconds block_length = static_cast<Nanoseconds>(block_seconds * nanoseconds_per_second);
constexpr int min_blocks_kept = 16;  // four seconds: long enough to know a song, short enough to follow it
// A rise of the input this large (in 16-bit units) is a loud sound at unity gain: it takes the
// card's 8-bit sample up by more than loud_rise.
constexpr double loud_rise_at_unity = loud_rise * 256.0;
// A loud sound must stand at least this far above the rises the gain was set from, and the
// gain is set halfway (in dB) between the weakest rise that was to be loud and the strongest
// that was not, when they stand further apart: the rises of one kind of sound (a kick drum
// heard at different moments of its swing) vary by a few dB.
constexpr double margin_db = 1.0;
constexpr double min_gain_db = AutomaticGainLimits::min_gain_db;
constexpr double max_gain_db = AutomaticGainLimits::max_gain_db;

// How steady the input is: how far the root mean square of the rises in the louder quarter of the
// kept blocks stands above that in the quieter quarter. Hiss and hum stay within 0.8 dB (pink,
// white and brown noise: 0.2 to 0.7 dB over 4 s); songs mostly move by 1.5 to 9 dB.
constexpr double steady_db = 0.8;
constexpr double moving_db = 1.5;
// A steady input's ordinary quarter second (the median block's largest rise) stays this far
// below a loud sound: Gaussian noise's largest rise in ten minutes stands 5.5 dB above it (500
// conversions a block). Between steady and moving the margin shrinks to none.
constexpr double steady_margin_db = 6.0;
// When the last two blocks both rise this far less than the quieter quarter of the blocks kept
// before them, the input has fallen (the music stopped, a quiet passage); when they both rise
// this far more than the louder quarter and alike (within like_db), it has risen to a new sound
// (a song or a hum after silence; not one clap, whose block stands alone). Either way the
// blocks before them are forgotten.
constexpr double changed_db = 10.0;
constexpr double like_db = 3.0;
constexpr int changed_blocks = 2;
// The input has hushed while the last 0.2 s (the hush window) rises changed_db less than the
// quietest 0.2 s in most of the kept blocks: the music has stopped, or its tail is dying away,
// and it is quieter than the music's own rests between its beats. The gain then goes up to
// where the window stays a steady input's margin short of a loud sound, so that a clap right
// after the music is loud before the blocks have caught up (they need half a second of quiet,
// in whole blocks). A slice that comes within changed_db of the music's rests ends the hush, at
// the slice's end: a clap's later bursts still find the gain up.
constexpr Nanoseconds slice_length = 50'000'000;
// Only from two seconds of blocks on is their quieter quarter the input's (not only a song's
// first beats, or a beat and its echo).
constexpr int hush_blocks = 8;
// Digital silence, or a steady input as quiet, is taken for a room whose quarter seconds rise
// by 205 (of 32,767; pink noise 40 dB below full scale): the gain rests at +34 dB. There a clap
// 30 dB below full scale is loud even when the conversions miss its sharpest peak (shorter than
// one conversion, as in lmms-common's third clap) and catch a rise of only half its height.
constexpr double quietest_rise = loud_rise_at_unity / 100.0;

// While loud sounds come slower or faster than the pace asks (over about the last eight seconds),
// the gain is trimmed by up to this much each block, up to a limit.
constexpr double pace_smoothing = block_seconds / 8.0;
constexpr double pace_tolerance = 0.2;
constexpr double trim_step_db = 0.5;
constexpr double max_trim_db = 12.0;

// One loud sound let through as one. Right after it the fader is at a gain at which no input can
// be loud (a full-scale rise reaches 51 of 256) and at which the step down from the loud sample
// (at least 81) to the next is no rise either; the bursts of one clap come within this time.
constexpr double fader_down_db = -14.0;
constexpr Nanoseconds fader_down_length = 50'000'000;
// Then, until the pictures could change three times a second, a rise as large as the sound's
// largest stays this far short of loud (its ring, an echo of it from the walls or the speakers).
constexpr Nanoseconds one_sound_length = static_cast<Nanoseconds>(AutomaticGainLimits::min_pace_seconds * nanoseconds_per_second);
constexpr double sound_margin_db = 6.0;
// After that the fader follows the sound's recent rises as it dies away: the largest rise falls
// off by this much a second and is raised again by each rise of the sound.
constexpr double sound_decay_db_per_second = 500.0;

// A loud sound needs room above the sample it rises from (a rise of 81 from above 174 clips):
// a steady input's ordinary level (the root mean square of the median block's) stays within
// this many steps of silence, so that a clap over a tone finds room at any moment of its swing.
// Only for an input that is steady through and through: music's levels swing on their own.
constexpr double steady_level_room = 23.0;

// The fader moves by at most this much from one conversion to the next: a change of gain then
// moves a sample by at most 6 % of its distance from silence, never a rise of its own.
constexpr double fader_step_db = 0.5;

// The gain at which an input rise stays just short of a loud sound.
double gain_db_for(double rise)
{
    return rise > 0 ? 20 * std::log10(loud_rise_at_unity / rise) : max_gain_db;
}

}  // namespace

AutomaticGain::AutomaticGain(double pace_seconds) : block_end_(block_length), slice_end_(slice_length)
{
    pace_seconds_ = pace_seconds;
    blocks_kept_ = std::clamp(static_cast<int>(std::ceil(4 * pace_seconds_ / block_seconds)), min_blocks_kept, max_blocks);
    loud_blocks_ = std::max(1, static_cast<int>(std::lround(blocks_kept_ * block_seconds / pace_seconds_)));
    louds_per_block_ = block_seconds / pace_seconds_;
}

void AutomaticGain::hear(Nanoseconds at, std::int16_t level, std::uint8_t sample)
{
    if (at >= block_end_)
        end_block(at);
    if (at >= slice_end_)
        end_slice(at);
    int rise = level - last_level_;
    last_level_ = level;
    block_rise_ = std::max(rise, block_rise_);
    slice_rise_ = std::max(rise, slice_rise_);
    block_power_ += rise > 0 ? static_cast<double>(rise) * rise : 0.0;
    block_level_power_ += static_cast<double>(level) * level;
    ++block_conversions_;
    if (in_sound_)
        follow_sound(at, rise);
    if (heard_any_ && sample > last_sample_ + loud_rise)
        loud_sound(at, rise);
    last_sample_ = sample;
    heard_any_ = true;
    last_heard_ = at;
    steer();
}

void AutomaticGain::loud_sound(Nanoseconds at, int rise)
{
    ++block_louds_now_;
    in_sound_ = true;
    heard_loud_ = true;
    sound_at_ = at;
    sound_rise_ = rise;
    // The fader comes down before the next conversion, not a step at a time.
    gain_db_ = std::min(gain_db_, fader_down_db);
    gain_ = factor_of_db(gain_db_);
}

void AutomaticGain::follow_sound(Nanoseconds at, int rise)
{
    if (at - sound_at_ >= one_sound_length) {
        double seconds = static_cast<double>(at - std::max(last_heard_, sound_at_ + one_sound_length)) / nanoseconds_per_second;
        sound_rise_ *= factor_of_db(-sound_decay_db_per_second * seconds);
    }
    sound_rise_ = std::max(sound_rise_, static_cast<double>(rise));
}

void AutomaticGain::steer()
{
    double wanted = hushed_ ? std::max(target_db_, hush_db_) : target_db_;
    if (in_sound_) {
        Nanoseconds since = last_heard_ - sound_at_;
        double sound_ceiling = since < fader_down_length ? fader_down_db : gain_db_for(sound_rise_) - sound_margin_db;
        if (since >= one_sound_length && sound_ceiling >= wanted)
            in_sound_ = false;
        wanted = std::min(wanted, sound_ceiling);
    }
    double moved = std::clamp(wanted, gain_db_ - fader_step_db, gain_db_ + fader_step_db);
    if (moved != gain_db_) {
        gain_db_ = moved;
        gain_ = factor_of_db(gain_db_);
    }
}

// The value of the kept blocks that `rank` of them exceed (0: the largest), leaving out the
// `newest` last ones.
double AutomaticGain::kept(const std::array<double, max_blocks>& values, int rank, int newest) const
{
    std::array<double, max_blocks> sorted{};
    int count = blocks_ - newest;
    for (int b = 0; b < count; ++b)
        sorted[static_cast<std::size_t>(b)] = values[static_cast<std::size_t>((next_block_ - 1 - newest - b + 2 * blocks_kept_) % blocks_kept_)];
    auto* first = sorted.data();
    std::nth_element(first, first + rank, first + count, std::greater<>());
    return sorted[static_cast<std::size_t>(rank)];
}

double AutomaticGain::kept_oldest(const std::array<double, max_blocks>& values) const
{
    return values[static_cast<std::size_t>((next_block_ - blocks_ + blocks_kept_) % blocks_kept_)];
}

void AutomaticGain::forget_all_but(int recent)
{
    blocks_ = std::min(blocks_, recent);
}

void AutomaticGain::end_slice(Nanoseconds at)
{
    slice_end_ = std::max(slice_end_ + slice_length, at - at % slice_length + slice_length);
    slice_rises_[static_cast<std::size_t>(next_slice_)] = slice_rise_;
    next_slice_ = (next_slice_ + 1) % hush_slices;
    slices_ = std::min(slices_ + 1, hush_slices);
    slice_rise_ = 0;
    if (slices_ < hush_slices)
        return;
    int loudest = *std::max_element(slice_rises_.begin(), slice_rises_.end());
    block_quiet_window_ = std::min<double>(block_quiet_window_, loudest);
    hush_window_ = loudest;
    hushed_ = loudest < hush_rise_;
    if (hushed_)
        hush_db_ = std::min(gain_db_for(std::max<double>(loudest, quietest_rise)) - steady_margin_db, max_gain_db);
}

void AutomaticGain::end_block(Nanoseconds at)
{
    // A block without conversions (the show was busy) says nothing about the input.
    block_end_ = std::max(block_end_ + block_length, at - at % block_length + block_length);
    if (block_conversions_ == 0)
        return;
    auto slot = static_cast<std::size_t>(next_block_);
    block_rises_[slot] = block_rise_;
    block_spreads_[slot] = std::sqrt(block_power_ / static_cast<double>(block_conversions_));
    block_levels_[slot] = std::sqrt(block_level_power_ / static_cast<double>(block_conversions_));
    block_quiet_windows_[slot] = std::min<double>(block_quiet_window_, block_rise_);
    block_quiet_window_ = std::numeric_limits<double>::infinity();
    int louds = block_louds_now_;
    next_block_ = (next_block_ + 1) % blocks_kept_;
    blocks_ = std::min(blocks_ + 1, blocks_kept_);
    block_rise_ = 0;
    block_power_ = 0;
    block_level_power_ = 0;
    block_louds_now_ = 0;
    block_conversions_ = 0;

    if (blocks_ > changed_blocks) {
        // The blocks before the last two, against which these are weighed.
        int before = blocks_ - changed_blocks;
        double quieter_rise = kept(block_rises_, before - 1 - before / 4, changed_blocks);
        double louder_rise = kept(block_rises_, before / 4, changed_blocks);
        bool fallen = true;
        bool risen = true;
        double least = 0;
        double most = 0;
        for (int b = 1; b <= changed_blocks; ++b) {
            double rise = block_rises_[static_cast<std::size_t>((next_block_ - b + blocks_kept_) % blocks_kept_)];
            fallen = fallen && rise * factor_of_db(changed_db) < quieter_rise;
            risen = risen && rise > louder_rise * factor_of_db(changed_db);
            least = b == 1 ? rise : std::min(least, rise);
            most = std::max(most, rise);
        }
        risen = risen && most <= least * factor_of_db(like_db);
        // Of the blocks that tell of a fall, the older may still hold the music's tail.
        double newest = block_rises_[static_cast<std::size_t>((next_block_ - 1 + blocks_kept_) % blocks_kept_)];
        double older = block_rises_[static_cast<std::size_t>((next_block_ - 2 + blocks_kept_) % blocks_kept_)];
        if (fallen || risen)
            forget_all_but(fallen && older > newest * factor_of_db(changed_db) ? 1 : changed_blocks);
    }
    // While the input is hushed, the oldest blocks that rise far more than it belong to the
    // music or its dying tail, and are forgotten as the tail dies away.
    while (hushed_ && blocks_ > 1 && kept_oldest(block_rises_) > hush_window_ * factor_of_db(changed_db))
        --blocks_;
    // The music's rests are known again from two seconds of blocks on; until then those that
    // were known stay.
    if (blocks_ >= hush_blocks)
        hush_rise_ = kept(block_quiet_windows_, blocks_ - 1 - blocks_ / 4) * factor_of_db(-changed_db);

    // The rise that only the allowed number of blocks exceeded sets where a loud sound begins.
    int allowed = loud_blocks_ * blocks_ / blocks_kept_;
    double strongest_not_loud = kept(block_rises_, allowed);
    double pace_rise = strongest_not_loud * factor_of_db(margin_db);
    if (allowed > 0)
        pace_rise = std::max(pace_rise, std::sqrt(strongest_not_loud * kept(block_rises_, allowed - 1)));
    double pace_db = gain_db_for(pace_rise);

    int quarter = blocks_ / 4;
    double louder = kept(block_spreads_, quarter);
    double quieter = kept(block_spreads_, blocks_ - 1 - quarter);
    double moving = quieter > 0 ? 20 * std::log10(louder / quieter) : louder > 0 ? moving_db : 0.0;
    double steadiness = std::clamp((moving_db - moving) / (moving_db - steady_db), 0.0, 1.0);
    double ordinary_ceiling_db = max_gain_db;
    if (steadiness > 0) {
        double ordinary_level = kept(block_levels_, blocks_ / 2);
        ordinary_ceiling_db = gain_db_for(std::max(kept(block_rises_, blocks_ / 2), quietest_rise)) - steady_margin_db * steadiness;
        if (steadiness == 1 && ordinary_level > 0)
            ordinary_ceiling_db = std::min(ordinary_ceiling_db, 20 * std::log10(steady_level_room * 256.0 / ordinary_level));
    }

    // The pace of the last several seconds against the pace asked: the trim moves while they
    // differ by more than a fifth. It moves up only while the gain could follow it, and above
    // none only while loud sounds still come within the kept blocks: when none do, the blocks
    // themselves are still catching up with a quieter input.
    double asked = block_seconds / pace_seconds_;
    louds_per_block_ += (louds - louds_per_block_) * pace_smoothing;
    double short_by = (asked - louds_per_block_) / asked;
    bool loud_lately = heard_loud_ && at - sound_at_ < blocks_kept_ * block_length;
    if (short_by > pace_tolerance && (loud_lately || trim_db_ < 0) && pace_db + trim_db_ < ordinary_ceiling_db) {
        double raised = trim_db_ + trim_step_db * std::min(short_by, 1.0);
        trim_db_ = std::min(loud_lately ? raised : std::min(raised, 0.0), max_trim_db);
    }
    else if (short_by < -pace_tolerance)
        trim_db_ = std::max(trim_db_ + trim_step_db * std::max(short_by, -1.0), -max_trim_db);

    target_db_ = std::clamp(std::min(pace_db + trim_db_, ordinary_ceiling_db), min_gain_db, max_gain_db);
}

}  // namespace sndshow
