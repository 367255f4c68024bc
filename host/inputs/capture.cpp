#include "host/inputs/capture.h"

#include <algorithm>
#include <future>
#include <memory>
#include <thread>

namespace sndshow {
namespace {

// A block later than this is taken for a stream that stopped: silence until blocks flow again.
constexpr Nanoseconds stall_limit = 50'000'000;
constexpr Nanoseconds reopen_interval = 1'000'000'000;

std::string device_label(const std::optional<std::string>& device)
{
    return device ? "capture device '" + *device + "'" : "the default capture device";
}

}  // namespace

std::vector<std::string> capture_device_names()
{
    std::vector<std::string> names;
    int count = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, 1))
            names.emplace_back(name);
    return names;
}

std::optional<std::string> default_capture_device_name()
{
    char* name = nullptr;
    SDL_AudioSpec format{};
    if (SDL_GetDefaultAudioInfo(&name, &format, 1) != 0 || !name)
        return std::nullopt;
    std::string result = name;
    SDL_free(name);
    return result;
}

CaptureInput::CaptureInput(const Clock& clock, std::optional<std::string> device, Trace* trace)
    : clock_(clock), requested_(std::move(device)), trace_(trace)
{
    if (!open(requested_))
        throw CaptureUnavailable("cannot open " + device_label(requested_) + ": " + SDL_GetError());
}

CaptureInput::~CaptureInput()
{
    if (device_)
        SDL_CloseAudioDevice(device_);
}

bool CaptureInput::open(const std::optional<std::string>& device)
{
    SDL_AudioSpec wanted{};
    wanted.freq = frames_per_second;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = block_frames;
    wanted.callback = on_capture;
    wanted.userdata = this;
    // SDL's PulseAudio backend frees and replaces the default device's name from its own
    // thread whenever the server reports a change of a source, as opening a stream or an input
    // coming back does (a use after free under AddressSanitizer). So the name is asked for only
    // once, at start-up, before this program's stream exists.
    bool reopening = !description_.empty();
    auto default_name = device || reopening ? std::nullopt : default_capture_device_name();
    SDL_AudioSpec obtained{};
    device_ = SDL_OpenAudioDevice(device ? device->c_str() : nullptr, 1, &wanted, &obtained, 0);
    if (!device_)
        return false;
    description_ = device ? "'" + *device + "'" : "the default input" + (default_name ? " ('" + *default_name + "')" : "");
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SDLCALL CaptureInput::on_capture(void* self, Uint8* stream, int bytes)
{
    auto* input = static_cast<CaptureInput*>(self);
    if (input->closing_.load(std::memory_order_acquire))
        return;
    input->receive(
        {reinterpret_cast<const std::int16_t*>(stream), static_cast<std::size_t>(bytes) / sizeof(std::int16_t)});
}

void CaptureInput::receive(std::span<const std::int16_t> frames)
{
    Nanoseconds now = clock_.now();
    std::int64_t end = 0;
    {
        std::lock_guard lock(mutex_);
        for (std::int16_t frame : frames)
            ring_[static_cast<std::size_t>(received_++ & (ring_frames - 1))] = frame;
        end = received_;
        // A block arrives when its last frame has been captured, or later, never earlier: the
        // earliest arrivals place the stream in time. A conversion that finds its frame missing
        // moves the stream later, to the latest arrival (see level_at).
        latest_origin_ = now - time_of_frame(received_, frames_per_second);
        if (!streaming_ || latest_origin_ < origin_)
            origin_ = latest_origin_;
        streaming_ = true;
        if (tap_)
            tap_(frames, origin_ + block_time + time_of_frame(end - static_cast<std::int64_t>(frames.size()), frames_per_second));
    }
    arrived_.notify_all();
    if (trace_)
        trace_->capture(now, end, frames_per_second);
}

void CaptureInput::set_tap(SoundTap tap)
{
    std::lock_guard lock(mutex_);
    tap_ = std::move(tap);
}

std::int16_t CaptureInput::level_at(Nanoseconds moment)
{
    std::unique_lock lock(mutex_);
    auto frame_at = [&] { return frame_after(moment - block_time - origin_, frames_per_second); };
    if (!streaming_)
        return 0;
    std::int64_t frame = frame_at();
    if (frame >= received_) {
        // The stream runs later than the earliest arrivals said: wait for the next block, and
        // read one block behind it from now on.
        std::int64_t before = received_;
        bool arrived = arrived_.wait_for(lock, std::chrono::nanoseconds(stall_limit),
                                         [&] { return received_ != before || !streaming_; });
        if (!arrived)
            streaming_ = false;
        if (!streaming_)
            return 0;
        origin_ = std::max(origin_, latest_origin_);
        frame = std::min(frame_at(), received_ - 1);
    }
    if (frame < 0)
        return 0;
    // Frames are read in order: a stream placed later holds its frame rather than going back.
    frame = std::max({frame, last_read_, received_ - ring_frames});
    last_read_ = frame;
    std::int16_t level = ring_[static_cast<std::size_t>(frame & (ring_frames - 1))];
    lock.unlock();
    if (trace_)
        trace_->read(moment, frame);
    return level;
}

bool CaptureInput::delivered()
{
    std::lock_guard lock(mutex_);
    return received_ > 0;
}

bool CaptureInput::close_within(std::chrono::milliseconds limit)
{
    if (!device_)
        return true;
    closing_.store(true, std::memory_order_release);
    auto closed = std::make_shared<std::promise<void>>();
    std::future<void> done = closed->get_future();
    std::thread([device = device_, closed] {
        SDL_CloseAudioDevice(device);
        closed->set_value();
    }).detach();
    device_ = 0;
    return done.wait_for(limit) == std::future_status::ready;
}

std::optional<std::string> CaptureInput::device_removed(SDL_AudioDeviceID id)
{
    if (!device_ || id != device_)
        return std::nullopt;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    {
        std::lock_guard lock(mutex_);
        streaming_ = false;
    }
    arrived_.notify_all();
    next_attempt_ = 0;
    return "lost " + description_ + "; the card hears silence until " + (requested_ ? "it is back" : "an input is back");
}

std::optional<std::string> CaptureInput::reopen_if_lost(Nanoseconds now)
{
    if (device_ || now < next_attempt_)
        return std::nullopt;
    next_attempt_ = now + reopen_interval;
    // SDL keeps a lost device in its list until the list is next counted (it may learn of the
    // loss after this input does), and names a device that comes back while it is there
    // "NAME (2)": counting at every try lets it come back as NAME.
    SDL_GetNumAudioDevices(1);
    // A device asked for by name is waited for; the default input is whatever the system's
    // default is by then.
    if (!open(requested_))
        return std::nullopt;
    return "capturing from " + description_ + " again";
}

}  // namespace sndshow
