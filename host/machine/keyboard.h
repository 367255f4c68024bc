// The keyboard controller's data port 0x60: the scan code (set 1) of the latest key event.
// Keys may arrive from another thread (the window); a signal or the end of the input can hold
// Esc so that the show ends its own way.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/machine/bus.h"
#include "host/machine/sound_input.h"
#include "host/machine/timeline.h"

namespace sndshow {

inline constexpr std::uint8_t escape_scan_code = 1;
inline constexpr std::uint8_t break_bit = 0x80;
inline constexpr std::uint16_t keyboard_data_port = 0x60;

class KeyboardController final : public PortDevice {
public:
    explicit KeyboardController(const Timeline& timeline) : timeline_(timeline) {}

    // A key's make code; a release that comes before the show read the press waits for it, so
    // a tap is never lost.
    void press(std::uint8_t make_code);
    void release(std::uint8_t make_code);
    // Holds Esc for a request to stop: a signal, the window closed, the page's Stop.
    void hold_escape() { escape_held_ = true; }
    // Whether a request to stop came (not the input's end), on any thread.
    bool stop_requested() const { return escape_held_.load(std::memory_order_relaxed); }
    // Holds Esc once the input has ended.
    void end_with(const SoundInput& input) { ending_input_ = &input; }

    std::uint8_t read_port(std::uint16_t port) override;
    void write_port(std::uint16_t, std::uint8_t) override {}

private:
    // The controller's state in one word, so that the show reads it at every sampling step
    // without a lock: the latest code, whether a press is still unread, and a release waiting
    // for that read.
    static constexpr std::uint32_t code_mask = 0xFF;
    static constexpr std::uint32_t unread_press = 1u << 8;
    static constexpr std::uint32_t release_deferred = 1u << 9;
    static constexpr int deferred_code_shift = 16;

    const Timeline& timeline_;
    std::atomic<std::uint32_t> state_ = 0;
    std::atomic<bool> escape_held_ = false;
    // Whether Esc is held: by a signal, the window or the page, or by the end of the input.
    bool escape_is_held() const;

    const SoundInput* ending_input_ = nullptr;
};

// SIGINT and SIGTERM, caught from the start of the program: before the show they end it at
// once with status 0; during the show they hold Esc on the keyboard given, so that the show
// ends its own way; after it they are ignored, so that what the program writes is finished.
void catch_stop_signals();
void hold_escape_on_signals(KeyboardController& keyboard);
void stop_holding_escape_on_signals();
// The first of them that came while the show ran (SIGINT or SIGTERM), or 0.
int stop_signal_during_show();

}  // namespace sndshow
