#include "host/inputs/capture.h"

#include "host/inputs/pulse_record.h"

#include <future>
#include <memory>
#include <thread>

namespace sndshow {
namespace {

constexpr Nanoseconds reopen_interval = 1'000'000'000;
// How long opening a stream may wait for the sound server.
constexpr auto open_limit = std::chrono::seconds(5);

bool is_default_output_monitor(const std::optional<std::string>& device)
{
    return device && *device == default_output_monitor;
}

std::string device_label(const std::optional<std::string>& device)
{
    if (is_default_output_monitor(device))
        return "what the default output plays";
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
    : clock_(clock), requested_(std::move(device)), stream_(frames_per_second, trace)
{
    if (pulse_is_sound_system())
        open_pulse();
    else if (is_default_output_monitor(requested_))
        throw CaptureUnavailable(std::string("cannot hear what the default output plays on this sound system (") +
                                 (SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "none") +
                                 "): --device monitor needs PulseAudio or PipeWire's PulseAudio service");
    else if (!open(requested_))
        throw CaptureUnavailable("cannot open " + device_label(requested_) + ": " + SDL_GetError());
}

CaptureInput::~CaptureInput()
{
    if (device_)
        SDL_CloseAudioDevice(device_);
}

void CaptureInput::open_pulse()
{
    auto default_name = requested_ ? std::nullopt : default_capture_device_name();
    const bool monitor = is_default_output_monitor(requested_);
    PulseRecord::Listener listener{
        [this](std::span<const std::int16_t> frames) { stream_.receive(frames, clock_.now()); },
        [this] {
            stream_.stop();
            lost_ = true;
            tell("lost " + description_ + "; the card hears silence until " + (requested_ ? "it is back" : "an input is back"));
        },
        [this](int piece_frames, bool again) {
            stream_.set_delivery(piece_frames);
            if (!again)
                return;
            lost_ = false;
            // The default input is whatever the system's default is by now.
            if (!requested_)
                description_ = "the default input";
            tell("capturing from " + description_ + " again");
        },
    };
    stream_.set_fetch([this](Nanoseconds timeout) { pulse_->wait(clock_.now(), timeout); });
    try {
        pulse_ = std::make_unique<PulseRecord>(
            PulseRecord::Settings{frames_per_second, block_frames, monitor ? std::nullopt : requested_, reopen_interval, monitor},
            std::move(listener), open_limit);
    } catch (const std::runtime_error& error) {
        throw CaptureUnavailable("cannot open " + device_label(requested_) + ": " + error.what());
    }
    if (monitor)
        description_ = "what the default output plays" + (pulse_->source_description().empty() ? std::string() : " ('" + pulse_->source_description() + "')");
    else
        description_ = requested_ ? "'" + *requested_ + "'" : "the default input" + (default_name ? " ('" + *default_name + "')" : "");
}

void CaptureInput::tell(std::string message)
{
    std::lock_guard lock(news_mutex_);
    news_.push_back(std::move(message));
}

std::int16_t CaptureInput::level_at(Nanoseconds moment)
{
    if (pulse_) {
        Nanoseconds now = clock_.now();
        if (now - fetched_at_ >= fetch_interval) {
            fetched_at_ = now;
            pulse_->poll(now);
        }
    }
    return stream_.level_at(moment);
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
    input->stream_.receive(
        {reinterpret_cast<const std::int16_t*>(stream), static_cast<std::size_t>(bytes) / sizeof(std::int16_t)},
        input->clock_.now());
}

void CaptureStream::receive(std::span<const std::int16_t> frames, Nanoseconds now)
{
    if (frames.empty())
        return;
    std::int64_t end = 0;
    {
        std::lock_guard lock(mutex_);
        Nanoseconds heard_at = placement_.receive(frames, now);
        end = placement_.received();
        if (tap_)
            tap_(frames, heard_at);
    }
    arrived_.notify_all();
    if (trace_)
        trace_->capture(now, end, placement_.rate());
}

void CaptureStream::stop()
{
    {
        std::lock_guard lock(mutex_);
        placement_.stop();
    }
    arrived_.notify_all();
}

void CaptureStream::set_tap(SoundTap tap)
{
    std::lock_guard lock(mutex_);
    tap_ = std::move(tap);
}

void CaptureStream::set_fetch(std::function<void(Nanoseconds timeout)> fetch)
{
    std::lock_guard lock(mutex_);
    fetch_ = std::move(fetch);
    placement_.promise_delivery(0);
}

void CaptureStream::set_delivery(std::int64_t frames)
{
    std::lock_guard lock(mutex_);
    placement_.promise_delivery(frames);
}

bool CaptureStream::delivered()
{
    std::lock_guard lock(mutex_);
    return placement_.received() > 0;
}

bool CaptureStream::wait_for_block(std::unique_lock<std::mutex>& lock)
{
    std::int64_t before = placement_.received();
    auto came = [&] { return placement_.received() != before || !placement_.streaming(); };
    if (!fetch_)
        return arrived_.wait_for(lock, std::chrono::nanoseconds(stream_stall_limit), came);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(stream_stall_limit);
    while (!came()) {
        auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        lock.unlock();
        fetch_(left.count());
        lock.lock();
    }
    return true;
}

std::int16_t CaptureStream::level_at(Nanoseconds moment)
{
    std::unique_lock lock(mutex_);
    if (!placement_.streaming())
        return 0;
    if (!placement_.arrived(moment)) {
        // The stream runs later than the earliest arrivals said: wait for the next block, which
        // places it; a stream that sends none has stopped.
        placement_.place_by_next_block();
        if (!wait_for_block(lock))
            placement_.stop();
    }
    auto heard = placement_.read(moment);
    lock.unlock();
    if (!heard)
        return 0;
    if (trace_)
        trace_->read(moment, heard->frame);
    return heard->level;
}

bool CaptureInput::close_within(std::chrono::milliseconds limit)
{
    // A PulseAudio stream of this program's own closes without waiting for the server.
    pulse_.reset();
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
    stream_.stop();
    lost_ = true;
    next_attempt_ = 0;
    return "lost " + description_ + "; the card hears silence until " + (requested_ ? "it is back" : "an input is back");
}

std::optional<std::string> CaptureInput::reopen_if_lost(Nanoseconds now)
{
    if (pulse_) {
        std::lock_guard lock(news_mutex_);
        if (news_.empty())
            return std::nullopt;
        std::string message = std::move(news_.front());
        news_.erase(news_.begin());
        return message;
    }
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
    lost_ = false;
    return "capturing from " + description_ + " again";
}

}  // namespace sndshow
