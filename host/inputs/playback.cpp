#include "host/inputs/playback.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace sndshow {
namespace {

// Lowers (or raises) an atomic to a value, unless it is already there or beyond.
template <typename Better>
void improve(std::atomic<std::int64_t>& target, std::int64_t value, Better better)
{
    std::int64_t current = target.load();
    while (better(value, current) && !target.compare_exchange_weak(current, value)) {
    }
}

}  // namespace

int PlaybackInput::block_frames(int rate)
{
    int frames = 256;
    while (Nanoseconds{frames} * nanoseconds_per_second < least_block_time * rate && frames < (1 << 15))
        frames *= 2;
    return frames;
}

PlaybackInput::PlaybackInput(const Clock& clock, const SampledSound& sound, bool loop)
    : clock_(clock), sound_(sound), loop_(loop)
{
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        silent_reason_ = "no sound system";
        return;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = sound.rate;
    wanted.format = AUDIO_S16SYS;
    wanted.samples = static_cast<Uint16>(block_frames(sound.rate));
    wanted.callback = on_playback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // The sound's own channels where SDL can play them, else the mix the card hears. What the
    // callback reads is set before the device's thread starts.
    for (int channels : {sound.frames.empty() ? 1 : sound.channels, 1}) {
        wanted.channels = static_cast<Uint8>(channels);
        channels_ = channels;
        device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        if (device_ || channels == 1)
            break;
    }
    if (!device_)
        silent_reason_ = std::string("no output device: ") + SDL_GetError();
}

PlaybackInput::~PlaybackInput()
{
    if (device_)
        SDL_CloseAudioDevice(device_);
}

void PlaybackInput::start()
{
    started_at_ = clock_.now();
    if (device_)
        SDL_PauseAudioDevice(device_, 0);
}

void SDLCALL PlaybackInput::on_playback(void* self, Uint8* stream, int bytes)
{
    static_cast<PlaybackInput*>(self)->fill(
        {reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(bytes) / sizeof(std::int16_t)});
}

void PlaybackInput::fill(std::span<std::int16_t> out)
{
    Nanoseconds now = clock_.now();
    auto size = static_cast<std::int64_t>(sound_.samples.size());
    auto channels = static_cast<std::size_t>(channels_);
    std::int64_t handed = handed_.load(std::memory_order_relaxed);
    for (std::size_t at = 0; at + channels <= out.size(); at += channels, ++handed) {
        std::int64_t index = loop_ ? handed % size : handed;
        auto frame = out.subspan(at, channels);
        if (index >= size)
            std::fill(frame.begin(), frame.end(), 0);
        else if (channels == 1)
            frame[0] = sound_.samples[static_cast<std::size_t>(index)];
        else
            std::copy_n(sound_.frames.begin() + static_cast<std::ptrdiff_t>(index * channels_), channels, frame.begin());
    }
    handed_.store(handed);
    // The device asks for a block when it has room for one: the block before it is being heard
    // then. Callbacks come late, never early, so the earliest of them places the sound in time;
    // but a sound server may take a first block at once and the next ones only much later (an
    // idle PulseAudio null sink took the next 1.6 s later, and played from then). A callback's
    // placement therefore counts once the next one agrees with it within a block (callbacks in
    // step placed the sound under 20 ms apart on two processors under full load), and then the
    // earlier of the two. Until then the card hears silence and the video waits.
    auto block = static_cast<std::int64_t>(out.size() / channels);
    std::int64_t heard_now = handed - 2 * block;
    Nanoseconds origin = now - time_of_frame(heard_now, sound_.rate);
    latest_origin_.store(origin);
    if (previous_origin_ != unplaced && std::abs(origin - previous_origin_) < time_of_frame(block, sound_.rate))
        improve(origin_, std::min(origin, previous_origin_), std::less<>());
    previous_origin_ = origin;
}

std::int64_t PlaybackInput::heard_at(Nanoseconds moment, Nanoseconds origin) const
{
    if (!device_)
        return frame_after(moment - started_at_.load(), sound_.rate);
    if (origin == unplaced)
        return -1;
    std::int64_t position = frame_after(moment - origin, sound_.rate);
    std::int64_t handed = handed_.load();
    if (position < handed)
        return position;
    // The device plays later than the earliest callback said (it fell behind): follow it.
    origin = std::max(origin, latest_origin_.load());
    return std::min(frame_after(moment - origin, sound_.rate), handed - 1);
}

std::optional<Nanoseconds> PlaybackInput::heard_from() const
{
    if (!device_)
        return started_at_.load();
    Nanoseconds origin = origin_.load();
    return origin == unplaced ? std::nullopt : std::optional(origin);
}

std::int64_t PlaybackInput::position_at(Nanoseconds moment)
{
    Nanoseconds origin = origin_.load();
    std::int64_t position = heard_at(moment, origin);
    // Once the device has fallen behind, the latest callback places the sound from then on.
    if (device_ && origin != unplaced && frame_after(moment - origin, sound_.rate) >= handed_.load())
        improve(origin_, latest_origin_.load(), std::greater<>());
    // A callback that places the sound earlier moves the reads on gradually, as the speakers
    // never jumped; one that places it later holds them.
    std::int64_t last = last_position_.load();
    if (last_read_at_ != unplaced && last >= 0)
        position = next_read_frame(last, moment - last_read_at_, position, sound_.rate);
    last_read_at_ = moment;
    improve(last_position_, position, std::greater<>());
    return last_position_.load();
}

std::int16_t PlaybackInput::level_at(Nanoseconds moment)
{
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

bool PlaybackInput::ended(Nanoseconds moment) const
{
    return !loop_ && std::max(heard_at(moment, origin_.load()), last_position_.load()) >=
                         static_cast<std::int64_t>(sound_.samples.size());
}

}  // namespace sndshow
