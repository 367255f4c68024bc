#include "host/inputs/capture.h"

#include "host/inputs/pulse_record.h"

#include <algorithm>
#include <future>
#include <memory>
#include <thread>

namespace sndshow {
namespace {

// A block later than this is taken for a stream that stopped: silence until blocks flow again.
constexpr Nanoseconds stall_limit = 50'000'000;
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
            tell("lost " + description_ + "; the card hears silence until " + (requested_ ? "it is back" : "an input is back"));
        },
        [this](int piece_frames, bool again) {
            stream_.set_delivery(piece_frames);
            if (!again)
                return;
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
        for (std::int16_t frame : frames)
            ring_[static_cast<std::size_t>(received_++ & (ring_frames - 1))] = frame;
        end = received_;
        auto size = static_cast<std::int64_t>(frames.size());
        // A block arrives when its last frame has been captured, or later, never earlier: the
        // earliest arrivals place the stream in time. A conversion that finds its frame missing
        // moves the stream later, to the latest arrival (see level_at).
        latest_origin_ = now - time_of_frame(received_, rate_);
        if (!streaming_ || latest_origin_ < origin_)
            origin_ = latest_origin_;
        note_delivery(size, now);
        if (!streaming_)
            reading_ = false;
        streaming_ = true;
        if (tap_)
            tap_(frames, origin_ + time_of_frame(end - size + block_frames_, rate_));
    }
    arrived_.notify_all();
    if (trace_)
        trace_->capture(now, end, rate_);
}

void CaptureStream::note_delivery(std::int64_t frames, Nanoseconds now)
{
    // The device may deliver in other pieces than it was asked for (another device that came
    // back, a sound server's own period), and SDL then hands them on in the blocks asked for,
    // one straight after another: those that arrive together are one delivery. The block the
    // card reads behind is the device's usual delivery, the median of the latest ones, so that
    // blocks that came together only because one was late do not move it.
    // A reader that fetches the blocks itself takes several at once when it looks only now and
    // then, and their arrivals say nothing of the deliveries: the server's promise does.
    if (fetch_) {
        block_frames_ = std::min(delivery_frames_, frame_after(stall_limit, rate_));
        return;
    }
    bool together = streaming_ && now - last_arrival_ < time_of_frame(frames, rate_) / 4;
    last_arrival_ = now;
    if (!streaming_)
        deliveries_ = 0;
    if (together && deliveries_ > 0) {
        recent_deliveries_[(deliveries_ - 1) % recent_deliveries_.size()] += frames;
    } else {
        recent_deliveries_[deliveries_ % recent_deliveries_.size()] = frames;
        ++deliveries_;
    }
    std::size_t count = std::min(deliveries_, recent_deliveries_.size());
    auto sorted = recent_deliveries_;
    auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(count / 2);
    std::nth_element(sorted.begin(), middle, sorted.begin() + static_cast<std::ptrdiff_t>(count));
    block_frames_ = std::min(*middle, frame_after(stall_limit, rate_));
}

void CaptureStream::stop()
{
    {
        std::lock_guard lock(mutex_);
        streaming_ = false;
    }
    arrived_.notify_all();
}

void CaptureStream::set_tap(SoundTap tap)
{
    std::lock_guard lock(mutex_);
    tap_ = std::move(tap);
}

void CaptureStream::set_delivery(std::int64_t frames)
{
    std::lock_guard lock(mutex_);
    delivery_frames_ = frames;
}

bool CaptureStream::delivered()
{
    std::lock_guard lock(mutex_);
    return received_ > 0;
}

std::int16_t CaptureStream::level_at(Nanoseconds moment)
{
    std::unique_lock lock(mutex_);
    auto frame_at = [&] { return frame_after(moment - origin_, rate_) - block_frames_; };
    if (!streaming_)
        return 0;
    std::int64_t frame = frame_at();
    if (frame >= received_) {
        // The stream runs later than the earliest arrivals said: wait for the next block, and
        // read one block behind it from now on.
        std::int64_t before = received_;
        auto came = [&] { return received_ != before || !streaming_; };
        bool arrived = false;
        if (fetch_) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(stall_limit);
            while (!(arrived = came())) {
                auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    break;
                lock.unlock();
                fetch_(left.count());
                lock.lock();
            }
        } else {
            arrived = arrived_.wait_for(lock, std::chrono::nanoseconds(stall_limit), came);
        }
        if (!arrived)
            streaming_ = false;
        if (!streaming_)
            return 0;
        origin_ = std::max(origin_, latest_origin_);
        frame = std::min(frame_at(), received_ - 1);
    }
    if (frame < 0)
        return 0;
    if (reading_) {
        frame = caught_up_frame(last_read_, moment - last_read_at_, frame, rate_);
        // A stream placed later holds its frame rather than going back.
        frame = std::max(frame, last_read_);
    }
    frame = std::max(frame, received_ - ring_frames);
    reading_ = true;
    last_read_ = frame;
    last_read_at_ = moment;
    std::int16_t level = ring_[static_cast<std::size_t>(frame & (ring_frames - 1))];
    lock.unlock();
    if (trace_)
        trace_->read(moment, frame);
    return level;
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
    return "capturing from " + description_ + " again";
}

}  // namespace sndshow
