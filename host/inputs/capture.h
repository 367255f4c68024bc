// Live sound from a capture device: the system's default input, a named device, or the monitor
// of an output (what the computer plays). The card reads the stream at each conversion's own
// instant, one delivery of the device behind it. On PulseAudio the show's thread fetches the
// blocks itself when it wakes; elsewhere SDL's capture thread hands them on.
#pragma once

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/inputs/stream_placement.h"
#include "host/machine/clock.h"
#include "host/machine/sound_input.h"
#include "host/trace/live_trace.h"

namespace sndshow {

// The device name that stands for what the default output plays (its monitor), whatever that
// output is called; on PulseAudio and PipeWire's PulseAudio service.
inline constexpr const char* default_output_monitor = "monitor";

// SDL's audio must be initialised, with SDL_HINT_AUDIO_INCLUDE_MONITORS set to list monitors.
std::vector<std::string> capture_device_names();
std::optional<std::string> default_capture_device_name();

struct CaptureUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class PulseRecord;

// A live stream as the card hears it, placed in show time as StreamPlacement places it. Blocks
// arrive on the sound system's thread (or the reader's own, when it fetches them); the show's
// thread reads, and waits while the frame heard at the moment has not arrived.
class CaptureStream {
public:
    CaptureStream(int frames_per_second, Trace* trace) : placement_(frames_per_second), trace_(trace) {}

    // The sound system's thread: a block arrived at `now`.
    void receive(std::span<const std::int16_t> frames, Nanoseconds now);
    // The device went away: silence until blocks flow again.
    void stop();
    // The show's thread. Waits while the frame heard at the moment has not arrived (at most
    // stream_stall_limit, then takes the stream for stopped); silence while no stream flows.
    std::int16_t level_at(Nanoseconds moment);
    // Whether any block has arrived.
    bool delivered();
    // Hands every block to the tap, with the show time at which the card hears its first frame.
    void set_tap(SoundTap tap);
    // Before the stream flows: the blocks come by the reading thread itself, fetch(timeout)
    // receiving what arrives within the timeout, so level_at waits in it rather than for
    // another thread.
    void set_fetch(std::function<void(Nanoseconds timeout)> fetch);
    // A stream so fetched: the device delivers this many frames at a time (several deliveries
    // may be fetched together).
    void set_delivery(std::int64_t frames);

private:
    // Waits, with the lock held by `lock`, until a block arrives or the stream stops; false
    // when neither came within stream_stall_limit.
    bool wait_for_block(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable arrived_;
    StreamPlacement placement_;
    Trace* const trace_;
    SoundTap tap_;
    std::function<void(Nanoseconds)> fetch_;
};

class CaptureInput final : public SoundInput {
public:
    static constexpr int frames_per_second = 48'000;
    // Asked of the device; the sound server delivers a monitor in pieces of this size too.
    static constexpr int block_frames = 128;

    // Opens the named device (default_output_monitor: the default output's monitor), or the
    // system's default input; throws CaptureUnavailable.
    CaptureInput(const Clock& clock, std::optional<std::string> device, Trace* trace);
    ~CaptureInput() override;
    CaptureInput(const CaptureInput&) = delete;
    CaptureInput& operator=(const CaptureInput&) = delete;

    // The show's thread: see CaptureStream.
    std::int16_t level_at(Nanoseconds moment) override;
    std::optional<Nanoseconds> length() const override { return std::nullopt; }

    // The window's thread: SDL reports that an audio device went away. Returns what to tell
    // the user when it was this input's.
    std::optional<std::string> device_removed(SDL_AudioDeviceID id);
    // The window's thread, now and then: after the device was lost, opens it again (the
    // default input: the system's default by then). Returns what to tell the user when it is,
    // or (on PulseAudio, where the show's thread does both) that it was lost or is back.
    std::optional<std::string> reopen_if_lost(Nanoseconds now);
    const std::string& description() const { return description_; }
    // Any thread: whether the device is lost now, the card hearing silence until it is back.
    bool lost() const { return lost_.load(std::memory_order_relaxed); }
    // Whether any block has arrived.
    bool delivered() { return stream_.delivered(); }
    // Hands every block the device delivers to the tap; none stops it, and once this returns
    // the tap is no longer called.
    void set_tap(SoundTap tap) { stream_.set_tap(std::move(tap)); }
    // After the show: closes the device, waiting at most `limit`. SDL's capture thread may wait
    // for the server without bound, so a stream that stopped delivering (a pipe source without
    // a writer) keeps it from ever closing; false then, and this object must outlive the
    // process (it no longer touches the clock or the trace).
    bool close_within(std::chrono::milliseconds limit);

private:
    // The show's thread fetches blocks when it wakes: the conversions of one wake-up come
    // together, and one look at the server serves them all.
    static constexpr Nanoseconds fetch_interval = 200'000;

    static void SDLCALL on_capture(void* self, Uint8* stream, int bytes);
    bool open(const std::optional<std::string>& device);
    void open_pulse();
    void tell(std::string message);

    const Clock& clock_;
    std::optional<std::string> requested_;
    std::string description_;
    SDL_AudioDeviceID device_ = 0;
    Nanoseconds next_attempt_ = 0;
    CaptureStream stream_;
    std::atomic<bool> closing_ = false;  // SDL may call back once more while the device closes
    std::atomic<bool> lost_ = false;
    std::unique_ptr<PulseRecord> pulse_;  // on PulseAudio, instead of an SDL device
    Nanoseconds fetched_at_ = 0;
    std::mutex news_mutex_;
    std::vector<std::string> news_;  // the show's thread's word on the device, for the window's
};

}  // namespace sndshow
