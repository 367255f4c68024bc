// A file or the demo beat played aloud on the system's default output, with all its channels,
// and heard by the card at the position being played. Without an output device it plays
// silently in real time.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "host/inputs/played_input.h"
#include "host/machine/clock.h"
#include "host/machine/sampled_sound.h"
#include "host/machine/sound_input.h"

namespace sndshow {

class PlaybackInput final : public PlayedInput {
public:
    // Sound is handed to the device in blocks of at least this long: the sound server holds
    // about one block, which must outlast the wait for the next one on a busy machine. Under
    // full load SDL's audio thread fell up to 47 ms behind its pace, where 40 ms blocks let the
    // sound break off (see docs/bench.md).
    static constexpr Nanoseconds least_block_time = 80'000'000;
    // The block for a rate: the smallest power of two frames that lasts least_block_time.
    static int block_frames(int rate);

    // SDL's audio must be initialised (or have failed to, for a silent run).
    PlaybackInput(const Clock& clock, const SampledSound& sound, bool loop);
    ~PlaybackInput() override;
    PlaybackInput(const PlaybackInput&) = delete;
    PlaybackInput& operator=(const PlaybackInput&) = delete;

    // Why the sound is not heard, when there is no output device.
    const std::optional<std::string>& silent_reason() const { return silent_reason_; }
    void start() override;

    std::int16_t level_at(Nanoseconds moment) override;
    std::optional<Nanoseconds> length() const override;
    // Once the last frame has been heard; never when looping. Reads the position without moving
    // it, so that asking never changes what the card hears.
    bool ended(Nanoseconds moment) const override;
    std::optional<Nanoseconds> heard_from() const override;

private:
    static void SDLCALL on_playback(void* self, Uint8* stream, int bytes);
    void fill(std::span<std::int16_t> out);
    std::int64_t position_at(Nanoseconds moment);
    // The position heard at the moment, as the callbacks so far place it; -1 before them.
    std::int64_t heard_at(Nanoseconds moment, Nanoseconds origin) const;

    static constexpr Nanoseconds unplaced = std::numeric_limits<Nanoseconds>::max();

    const Clock& clock_;
    const SampledSound& sound_;
    bool loop_;
    SDL_AudioDeviceID device_ = 0;
    int channels_ = 1;  // as the device plays: the sound's own, or its mono mix
    std::optional<std::string> silent_reason_;

    // Shared by SDL's audio thread (which hands frames to the device) and the threads that ask
    // for the position; without a lock, so that the audio thread never waits for another.
    std::atomic<Nanoseconds> started_at_ = 0;
    std::atomic<std::int64_t> handed_ = 0;  // frames handed to the device so far
    // Show time at which frame 0 was heard: as the callbacks place it at the earliest (unplaced
    // until two in a row agree), and as the latest one does.
    std::atomic<Nanoseconds> origin_ = unplaced;
    std::atomic<Nanoseconds> latest_origin_ = 0;
    Nanoseconds previous_origin_ = unplaced;  // the callback before's, on SDL's audio thread alone
    std::atomic<std::int64_t> last_position_ = -1;  // positions only move forward
    Nanoseconds last_read_at_ = unplaced;            // the moment of the last, on the reading thread alone
};

}  // namespace sndshow
