/*
 * Packs the latest scan code, an unread flag and a waiting release into one atomic word, which key
 * events write and the show's port reads consume. A held Esc, set by a stop request or found when
 * the input has ended, takes precedence over that word. Signals reach the keyboard through an
 * atomic pointer: hold_escape_on_signals sets it for a show, and stop_holding_escape_on_signals
 * must clear it before the keyboard is destroyed.
 */
#include "host/machine/keyboard.h"

#include <unistd.h>

#include <csignal>

namespace sndshow {

void KeyboardController::press(std::uint8_t make_code)
{
    state_.store(make_code | unread_press, std::memory_order_release);
}

void KeyboardController::release(std::uint8_t make_code)
{
    auto break_code = static_cast<std::uint8_t>(make_code | break_bit);
    std::uint32_t state = state_.load(std::memory_order_acquire);
    std::uint32_t next;
    do {
        // Make code 0x1E released unread turns 0x11E into 0x9E031E: the next read returns 0x1E and
        // leaves 0x9E for the one after.
        if ((state & unread_press) && (state & code_mask) == make_code)
            next = (state & ~(code_mask << deferred_code_shift)) | release_deferred |
                   (std::uint32_t{break_code} << deferred_code_shift);
        else
            next = (state & ~code_mask) | break_code;
    } while (!state_.compare_exchange_weak(state, next, std::memory_order_acq_rel, std::memory_order_acquire));
}

bool KeyboardController::escape_is_held() const
{
    if (escape_held_.load(std::memory_order_relaxed))
        return true;
    return ending_input_ && ending_input_->ended(timeline_.now());
}

std::uint8_t KeyboardController::read_port(std::uint16_t port)
{
    if (port != keyboard_data_port)
        return Bus::open_bus;
    if (escape_is_held())
        return escape_scan_code;
    std::uint32_t state = state_.load(std::memory_order_acquire);
    std::uint32_t next;
    do {
        // With neither flag set a read changes nothing, so repeated polling needs no write to the
        // word.
        if (!(state & (unread_press | release_deferred)))
            return static_cast<std::uint8_t>(state & code_mask);
        next = state & code_mask;
        if (state & release_deferred)
            next = (state >> deferred_code_shift) & code_mask;
    } while (!state_.compare_exchange_weak(state, next, std::memory_order_acq_rel, std::memory_order_acquire));
    return static_cast<std::uint8_t>(state & code_mask);
}

namespace {

std::atomic<KeyboardController*> signalled_keyboard = nullptr;
std::atomic<bool> show_over = false;
std::atomic<int> first_stop_signal = 0;

extern "C" void hold_escape_for_signal(int signal)
{
    if (KeyboardController* keyboard = signalled_keyboard.load()) {
        int none = 0;
        // The exchange succeeds only from 0, so a later signal cannot replace the first.
        first_stop_signal.compare_exchange_strong(none, signal);
        keyboard->hold_escape();
    } else if (!show_over.load()) {
        // Before the show: nothing is written yet, and the input may be a FIFO that blocks. The
        // status says the run was stopped, as a shell's would, so that a script does not take
        // the video or frames it asked for as made.
        ::_exit(128 + signal);
    }
}

}  // namespace

void catch_stop_signals()
{
    struct sigaction action {};
    action.sa_handler = hold_escape_for_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void hold_escape_on_signals(KeyboardController& keyboard)
{
    catch_stop_signals();
    signalled_keyboard = &keyboard;
    show_over = false;
}

void stop_holding_escape_on_signals()
{
    // Set before the pointer is cleared: in the other order a signal between the two would find
    // neither and end the process at once.
    show_over = true;
    signalled_keyboard = nullptr;
}

int stop_signal_during_show()
{
    return first_stop_signal.load();
}

}  // namespace sndshow
