// A PulseAudio record stream read by the thread that uses it, without a thread of its own:
// that thread polls it when it wakes, and waits on it only when it needs a block that has not
// come. SDL's own capture thread would wake once a block to hand each one on.
#pragma once

#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "host/machine/clock.h"

namespace sndshow {

// Whether the program may capture through PulseAudio itself: SDL's audio runs on it.
bool pulse_is_sound_system();

class PulseRecord {
public:
    struct Settings {
        int frames_per_second;
        int block_frames;              // the pieces asked of the server
        std::optional<std::string> device;  // a source's description, as SDL lists it; none for the default
        Nanoseconds reopen_interval;        // how often to try again after a loss
        bool default_output_monitor = false;  // the default output's monitor, instead of a device
    };
    struct Listener {
        std::function<void(std::span<const std::int16_t> frames)> blocks;
        std::function<void()> lost;  // the stream ended (its source went, or the server)
        // The stream is open, first or again after a loss, the server sending pieces of this
        // many frames.
        std::function<void(int piece_frames, bool again)> ready;
    };

    // Opens the stream, waiting for the server at most `limit`; throws std::runtime_error with
    // the reason when it cannot.
    PulseRecord(Settings settings, Listener listener, std::chrono::milliseconds limit);
    ~PulseRecord();
    PulseRecord(const PulseRecord&) = delete;
    PulseRecord& operator=(const PulseRecord&) = delete;

    // Hands on what has arrived, without waiting; after a loss, tries to open the stream again
    // now and then (`now`: any steady time in nanoseconds).
    void poll(Nanoseconds now);
    // The same, waiting up to `timeout` for the server to send something first.
    void wait(Nanoseconds now, Nanoseconds timeout);
    // The description of the source the stream records from, once it is open ("" if unknown).
    const std::string& source_description() const { return source_description_; }

private:
    enum class Phase { connecting, looking_up, opening, streaming, lost };

    int iterate(Nanoseconds now, Nanoseconds timeout);  // how many events it dispatched
    void advance(Nanoseconds now);
    void start_context();
    void start_lookup();
    void start_stream(const char* source);
    void drop_stream();
    void drop_context();
    void read_blocks();
    void fail(Nanoseconds now);
    std::string error_text() const;

    static void on_read(pa_stream* stream, std::size_t bytes, void* self);
    static void on_source(pa_context* context, const pa_source_info* info, int eol, void* self);
    static void on_server_info(pa_context* context, const pa_server_info* info, void* self);
    static void on_default_sink(pa_context* context, const pa_sink_info* info, int eol, void* self);
    static void on_recorded_source(pa_context* context, const pa_source_info* info, int eol, void* self);

    Settings settings_;
    Listener listener_;
    pa_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_operation* lookup_ = nullptr;
    Phase phase_ = Phase::connecting;
    bool opened_once_ = false;
    std::optional<std::string> source_;  // the named device's source, once looked up
    int matches_wanted_ = 1;             // "NAME (2)": the second source so described
    int matches_seen_ = 0;
    bool lookup_done_ = false;
    Nanoseconds next_attempt_ = 0;
    std::string failure_;  // why the stream could not open
    std::string source_description_;
};

}  // namespace sndshow
