// A file or the demo beat played aloud on the system's default output, and heard by the card at
// the position being played. Without an output device it plays silently in real time.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "host/clock.h"
#include "host/sampled_input.h"
#include "host/sound_input.h"

namespace sndshow {

class PlaybackInput final : public SoundInput {
public:
    static constexpr int block_frames = 512;

    // SDL's audio must be initialised (or have failed to, for a silent run).
    PlaybackInput(const Clock& clock, const SampledSound& sound, bool loop);
    ~PlaybackInput() override;
    PlaybackInput(const PlaybackInput&) = delete;
    PlaybackInput& operator=(const PlaybackInput&) = delete;

    // Why the sound is not heard, when there is no output device.
    const std::optional<std::string>& silent_reason() const { return silent_reason_; }
    // Starts playing: the sound's first frame is heard from now on.
    void start();

    std::int16_t level_at(Nanoseconds moment) override;
    std::optional<Nanoseconds> length() const override;
    // Once the last frame has been heard; never when looping.
    bool ended(Nanoseconds moment);
    // The show time at which a silent playback's first frame is heard.
    Nanoseconds started_at();
    // Hands every block played to the tap (not called when silent); none stops it, and once
    // this returns the tap is no longer called.
    void set_tap(SoundTap tap);

private:
    static void SDLCALL on_playback(void* self, Uint8* stream, int bytes);
    void fill(std::span<std::int16_t> frames);
    std::int64_t position_at(Nanoseconds moment);

    const Clock& clock_;
    const SampledSound& sound_;
    bool loop_;
    SDL_AudioDeviceID device_ = 0;
    std::optional<std::string> silent_reason_;

    std::mutex mutex_;
    Nanoseconds started_at_ = 0;
    std::int64_t handed_ = 0;          // frames handed to the device so far
    // Show time at which frame 0 was heard: as the callbacks place it at the earliest, and as
    // the latest one does.
    std::optional<Nanoseconds> origin_;
    Nanoseconds latest_origin_ = 0;
    std::int64_t last_position_ = -1;  // positions only move forward
    SoundTap tap_;
};

}  // namespace sndshow
