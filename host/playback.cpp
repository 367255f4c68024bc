/*
 * Plays a sampled sound through SDL's audio callback and works out which sample is heard at a
 * given moment. The callback thread counts the frames it hands over and estimates when frame 0 was
 * heard; readers turn a moment into a position from that estimate, or from the start time without
 * a device. mutex_ guards what both threads share.
 */
#include "host/playback.h"

#include <algorithm>
#include <cstring>

namespace sndshow {

PlaybackInput::PlaybackInput(const Clock& clock, const SampledSound& sound, bool loop)
    : clock_(clock), sound_(sound), loop_(loop)
{
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        silent_reason_ = "no sound system";
        return;
    }
    // The open call allows no changes, so SDL converts as needed and fill() gets mono 16-bit
    // frames at the sound's own rate.
    SDL_AudioSpec wanted{};
    wanted.freq = sound.rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = block_frames;
    wanted.callback = on_playback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (!device_)
        silent_reason_ = std::string("no output device: ") + SDL_GetError();
}

PlaybackInput::~PlaybackInput()
{
    // Closing waits for a running callback, so fill() cannot touch destroyed members.
    if (device_)
        SDL_CloseAudioDevice(device_);
}

void PlaybackInput::start()
{
    {
        std::lock_guard lock(mutex_);
        started_at_ = clock_.now();
    }
    if (device_)
        SDL_PauseAudioDevice(device_, 0);
}

void SDLCALL PlaybackInput::on_playback(void* self, Uint8* stream, int bytes)
{
    static_cast<PlaybackInput*>(self)->fill(
        {reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(bytes) / sizeof(std::int16_t)});
}

void PlaybackInput::fill(std::span<std::int16_t> frames)
{
    Nanoseconds now = clock_.now();
    std::lock_guard lock(mutex_);
    auto size = static_cast<std::int64_t>(sound_.samples.size());
    for (std::int16_t& frame : frames) {
        // Past the end, a sound that does not loop gives silence while handed_ keeps counting,
        // which lets the position reach the size and ended() turn true.
        std::int64_t index = loop_ ? handed_ % size : handed_;
        frame = index < size ? sound_.samples[static_cast<std::size_t>(index)] : 0;
        ++handed_;
    }
    // The device asks for a block when it has room for one: the block before it is being heard
    // then. Callbacks come late, never early, so the earliest of them places the sound in time.
    auto block = static_cast<std::int64_t>(frames.size());
    // handed_ already includes this block. At a first callback of 512 frames this is -512: frame 0
    // is heard one block from now.
    std::int64_t heard_now = handed_ - 2 * block;
    latest_origin_ = now - heard_now * nanoseconds_per_second / sound_.rate;
    if (!origin_ || latest_origin_ < *origin_)
        origin_ = latest_origin_;
    // The tap runs under mutex_, so it must not call a method that locks it.
    if (tap_)
        tap_(frames, *origin_ + (handed_ - block) * nanoseconds_per_second / sound_.rate);
}

Nanoseconds PlaybackInput::started_at()
{
    std::lock_guard lock(mutex_);
    return started_at_;
}

void PlaybackInput::set_tap(SoundTap tap)
{
    std::lock_guard lock(mutex_);
    tap_ = std::move(tap);
}

std::int64_t PlaybackInput::position_at(Nanoseconds moment)
{
    std::lock_guard lock(mutex_);
    std::int64_t position = -1;
    if (!device_) {
        position = (moment - started_at_) * sound_.rate / nanoseconds_per_second;
    } else if (origin_) {
        position = (moment - *origin_) * sound_.rate / nanoseconds_per_second;
        // A frame not yet handed over cannot be heard. With 1024 handed and position 1030, an
        // origin later by 10 frames gives 1020; otherwise 1023 is the limit.
        if (position >= handed_) {
            // The device plays later than the earliest callback said (it fell behind): follow it.
            origin_ = std::max(*origin_, latest_origin_);
            position = std::min((moment - *origin_) * sound_.rate / nanoseconds_per_second, handed_ - 1);
        }
    }
    last_position_ = std::max(last_position_, position);
    return last_position_;
}

std::int16_t PlaybackInput::level_at(Nanoseconds moment)
{
    // position_at() takes the lock itself, so mutex_ must not be held here.
    std::int64_t position = position_at(moment);
    auto size = static_cast<std::int64_t>(sound_.samples.size());
    if (position < 0)
        return 0;
    if (loop_)
        position %= size;
    return position < size ? sound_.samples[static_cast<std::size_t>(position)] : 0;
}

std::optional<Nanoseconds> PlaybackInput::length() const
{
    if (loop_)
        return std::nullopt;
    return sound_.length();
}

bool PlaybackInput::ended(Nanoseconds moment)
{
    return !loop_ && position_at(moment) >= static_cast<std::int64_t>(sound_.samples.size());
}

}  // namespace sndshow
