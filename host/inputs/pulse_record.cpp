#include "host/inputs/pulse_record.h"

#include <SDL.h>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace sndshow {
namespace {

// SDL names the second source with the same description "DESCRIPTION (2)", and so on.
struct ListedName {
    std::string description;
    int count = 1;
};

// Splits off the number: "USB Mic (2)" gives "USB Mic" and 2. The digits must fill the brackets
// and be at least 2, so "Mic (1)" and "Mic (USB)" come back whole with a count of 1.
ListedName parse_listed(const std::string& name)
{
    if (name.size() > 4 && name.back() == ')') {
        auto open = name.rfind(" (");
        int count = 0;
        if (open != std::string::npos) {
            const char* first = name.data() + open + 2;
            const char* last = name.data() + name.size() - 1;
            auto [end, error] = std::from_chars(first, last, count);
            if (error == std::errc{} && end == last && count >= 2)
                return {name.substr(0, open), count};
        }
    }
    return {name, 1};
}

// Enough for a second of the smallest pieces a server sends, should the reader have slept.
constexpr int max_dispatches_a_fetch = 200;

}  // namespace

bool pulse_is_sound_system()
{
    // SDL has no current driver until its audio is initialised; before that the answer is false.
    const char* driver = SDL_GetCurrentAudioDriver();
    return driver && std::strcmp(driver, "pulseaudio") == 0;
}

PulseRecord::PulseRecord(Settings settings, Listener listener, std::chrono::milliseconds limit)
    : settings_(std::move(settings)), listener_(std::move(listener)), mainloop_(pa_mainloop_new())
{
    if (!mainloop_)
        throw std::runtime_error("cannot make a PulseAudio main loop");
    Nanoseconds start = SteadyTime().now();
    auto deadline = std::chrono::steady_clock::now() + limit;
    start_context();
    while (phase_ != Phase::streaming && failure_.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            failure_ = "the sound server did not answer";
            break;
        }
        iterate(start, left.count());
    }
    // The default output's monitor is named by its description, which the server sends next.
    while (failure_.empty() && settings_.default_output_monitor && source_description_.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        iterate(start, left.count());
    }
    if (!failure_.empty()) {
        drop_stream();
        drop_context();
        pa_mainloop_free(mainloop_);
        throw std::runtime_error(failure_);
    }
}

PulseRecord::~PulseRecord()
{
    drop_stream();
    drop_context();
    pa_mainloop_free(mainloop_);
}

void PulseRecord::poll(Nanoseconds now)
{
    iterate(now, 0);
}

void PulseRecord::wait(Nanoseconds now, Nanoseconds timeout)
{
    // A negative timeout would make the main loop wait without limit.
    iterate(now, std::max<Nanoseconds>(timeout, 0));
}

int PulseRecord::iterate(Nanoseconds now, Nanoseconds timeout)
{
    if (phase_ == Phase::lost) {
        advance(now);
        if (phase_ == Phase::lost)
            return 0;
    }
    // Dispatching calls back into on_read, which hands the blocks on.
    int dispatched = 0;
    if (pa_mainloop_prepare(mainloop_, static_cast<int>(std::min<Nanoseconds>(timeout / 1000, 1'000'000'000))) >= 0 &&
        pa_mainloop_poll(mainloop_) >= 0)
        dispatched = pa_mainloop_dispatch(mainloop_);
    // A dispatch reads one of the server's pieces. PipeWire's PulseAudio service sends pieces
    // smaller than a frame's worth (256 frames at 48 kHz): what else has come is read now, or
    // the stream would fall further behind with every frame.
    for (int more = 0; dispatched > 0 && more < max_dispatches_a_fetch; ++more) {
        if (pa_mainloop_prepare(mainloop_, 0) < 0 || pa_mainloop_poll(mainloop_) < 0)
            break;
        int again = pa_mainloop_dispatch(mainloop_);
        if (again <= 0)
            break;
        dispatched += again;
    }
    advance(now);
    return dispatched;
}

// Moves the stream on through its phases as the server answers.
void PulseRecord::advance(Nanoseconds now)
{
    if (phase_ == Phase::lost) {
        if (now < next_attempt_)
            return;
        next_attempt_ = now + settings_.reopen_interval;
        if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) {
            drop_context();
            start_context();
        } else if (settings_.device || settings_.default_output_monitor) {
            start_lookup();
        } else {
            start_stream(nullptr);
        }
    }
    if (!context_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
        return fail(now);
    switch (phase_) {
    case Phase::connecting:
        if (pa_context_get_state(context_) == PA_CONTEXT_READY) {
            if (settings_.device || settings_.default_output_monitor)
                start_lookup();
            else
                start_stream(nullptr);
        }
        break;
    case Phase::looking_up:
        if (lookup_done_) {
            pa_operation_unref(lookup_);
            lookup_ = nullptr;
            if (!source_) {
                failure_ = settings_.default_output_monitor ? "the sound server has no default output" : "no such device";
                return fail(now);
            }
            start_stream(source_->c_str());
        }
        break;
    case Phase::opening:
    case Phase::streaming: {
        pa_stream_state_t state = stream_ ? pa_stream_get_state(stream_) : PA_STREAM_FAILED;
        if (!PA_STREAM_IS_GOOD(state)) {
            failure_ = error_text();
            return fail(now);
        }
        if (phase_ == Phase::opening && state == PA_STREAM_READY) {
            phase_ = Phase::streaming;
            failure_.clear();
            // The source's description, for what the program says it listens to.
            if (pa_operation* info = pa_context_get_source_info_by_index(context_, pa_stream_get_device_index(stream_),
                                                                          on_recorded_source, this))
                pa_operation_unref(info);
            const pa_buffer_attr* attributes = pa_stream_get_buffer_attr(stream_);
            int piece = attributes ? static_cast<int>(attributes->fragsize / sizeof(std::int16_t)) : settings_.block_frames;
            if (listener_.ready)
                listener_.ready(piece > 0 ? piece : settings_.block_frames, opened_once_);
            opened_once_ = true;
        }
        break;
    }
    case Phase::lost:
        break;
    }
}

void PulseRecord::start_context()
{
    phase_ = Phase::connecting;
    context_ = pa_context_new(pa_mainloop_get_api(mainloop_), "sndshow");
    // A failure to connect shows in the context's state (a server that is not running).
    if (context_)
        pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
}

void PulseRecord::start_lookup()
{
    phase_ = Phase::looking_up;
    source_.reset();
    matches_seen_ = 0;
    lookup_done_ = false;
    // The default output's monitor is looked up by the output's name: PipeWire's PulseAudio
    // service takes "@DEFAULT_MONITOR@" for the default input.
    if (settings_.default_output_monitor)
        lookup_ = pa_context_get_server_info(context_, on_server_info, this);
    else
        lookup_ = pa_context_get_source_info_list(context_, on_source, this);
    if (!lookup_)
        lookup_done_ = true;
}

// Called once for each source, then with eol set at the end of the list or on an error. The first
// source to match is kept: one described by the whole wanted name, or the one that completes the
// count, so that "Mic (2)" takes the second source described as "Mic".
void PulseRecord::on_source(pa_context*, const pa_source_info* info, int eol, void* self)
{
    auto* record = static_cast<PulseRecord*>(self);
    if (eol) {
        record->lookup_done_ = true;
        return;
    }
    if (!info || record->source_)
        return;
    const std::string& wanted = *record->settings_.device;
    const char* description = info->description ? info->description : "";
    if (wanted == description) {
        record->source_ = info->name;
        return;
    }
    auto listed = parse_listed(wanted);
    if (listed.count > 1 && listed.description == description && ++record->matches_seen_ == listed.count)
        record->source_ = info->name;
}

void PulseRecord::on_server_info(pa_context* context, const pa_server_info* info, void* self)
{
    auto* record = static_cast<PulseRecord*>(self);
    pa_operation* sink = nullptr;
    if (info && info->default_sink_name)
        sink = pa_context_get_sink_info_by_name(context, info->default_sink_name, on_default_sink, self);
    // This operation is done; the next one, if any, is the lookup now.
    pa_operation_unref(record->lookup_);
    record->lookup_ = sink;
    if (!sink)
        record->lookup_done_ = true;
}

void PulseRecord::on_default_sink(pa_context*, const pa_sink_info* info, int eol, void* self)
{
    auto* record = static_cast<PulseRecord*>(self);
    if (eol)
        record->lookup_done_ = true;
    else if (info && info->monitor_source_name)
        record->source_ = info->monitor_source_name;
}

void PulseRecord::on_recorded_source(pa_context*, const pa_source_info* info, int eol, void* self)
{
    if (!eol && info && info->description)
        static_cast<PulseRecord*>(self)->source_description_ = info->description;
}

void PulseRecord::start_stream(const char* source)
{
    phase_ = Phase::opening;
    pa_sample_spec format{PA_SAMPLE_S16NE, static_cast<std::uint32_t>(settings_.frames_per_second), 1};
    stream_ = pa_stream_new(context_, "capture", &format, nullptr);
    if (!stream_)
        return;
    // Set before connecting, so that the first piece already finds its reader.
    pa_stream_set_read_callback(stream_, on_read, this);
    pa_buffer_attr attributes{};
    // All ones leave a value to the server. Only fragsize is chosen, in bytes: 512 frames ask for
    // 1024.
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(settings_.block_frames * sizeof(std::int16_t));
    // The server sends each piece as soon as it has it; a device asked for by name is not
    // exchanged for another when it goes.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | (source ? PA_STREAM_DONT_MOVE : 0));
    pa_stream_connect_record(stream_, source, &attributes, flags);
}

void PulseRecord::on_read(pa_stream* stream, std::size_t readable, void* self)
{
    // Only what the server said is readable: one more look would cost a system call.
    auto* record = static_cast<PulseRecord*>(self);
    while (readable > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        // Zero bytes mean an empty buffer, after which there is nothing to drop.
        if (pa_stream_peek(stream, &data, &bytes) != 0 || bytes == 0)
            break;
        if (record->listener_.blocks) {
            std::size_t frames = bytes / sizeof(std::int16_t);
            if (data) {
                record->listener_.blocks({static_cast<const std::int16_t*>(data), frames});
            } else {
                // A hole in the stream (the server lost what it should have sent) is heard as
                // silence, so that the frames after it keep their place in time.
                static constexpr std::array<std::int16_t, 1024> silence{};
                // A hole of 2500 frames goes out as 1024, 1024 and 452.
                for (std::size_t done = 0; done < frames; done += silence.size())
                    record->listener_.blocks({silence.data(), std::min(silence.size(), frames - done)});
            }
        }
        // Holes are dropped too; without this the next peek would return the same piece.
        pa_stream_drop(stream);
        // The minimum keeps the unsigned count from wrapping when a piece is larger than what was
        // left.
        readable -= std::min(readable, bytes);
    }
}

void PulseRecord::fail(Nanoseconds now)
{
    bool was_streaming = phase_ == Phase::streaming;
    // Read before the context is dropped, since the error number lives in it. A reason that
    // advance has set stands.
    if (failure_.empty())
        failure_ = error_text();
    if (lookup_) {
        pa_operation_cancel(lookup_);
        pa_operation_unref(lookup_);
        lookup_ = nullptr;
    }
    drop_stream();
    if (context_ && pa_context_get_state(context_) != PA_CONTEXT_READY)
        drop_context();
    phase_ = Phase::lost;
    // Only a stream that was running is reported as lost and retried at once; a failed attempt
    // keeps the next_attempt_ that advance gave it.
    if (was_streaming) {
        // The first try to open it again comes at once: the default input may be another by now.
        next_attempt_ = now;
        if (listener_.lost)
            listener_.lost();
    }
}

void PulseRecord::drop_stream()
{
    if (!stream_)
        return;
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))
        pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void PulseRecord::drop_context()
{
    if (!context_)
        return;
    // A lookup under way holds a pointer to this object, so it must be cancelled before the object
    // can go.
    if (lookup_) {
        pa_operation_cancel(lookup_);
        pa_operation_unref(lookup_);
        lookup_ = nullptr;
    }
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

std::string PulseRecord::error_text() const
{
    if (!context_)
        return "cannot reach the sound server";
    int error = pa_context_errno(context_);
    return error ? pa_strerror(error) : "the sound server ended the stream";
}

}  // namespace sndshow
