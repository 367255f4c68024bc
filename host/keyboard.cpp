/*
 * Answers the keyboard's data port with the latest scan code, which stays there until another
 * replaces it. Key events and port reads share that state under a mutex. Escape, held by a signal
 * or due at a set time, overrides it.
 */
#include "host/keyboard.h"

#include <csignal>

namespace sndshow {

void KeyboardController::press(std::uint8_t make_code)
{
    std::lock_guard lock(mutex_);
    latest_ = make_code;
    unread_press_ = true;
    deferred_release_.reset();
}

void KeyboardController::release(std::uint8_t make_code)
{
    std::lock_guard lock(mutex_);
    auto break_code = static_cast<std::uint8_t>(make_code | break_bit);
    // A key tapped between two reads would otherwise show only its release: the first read gets
    // the make code, the next the break code.
    if (unread_press_ && latest_ == make_code)
        deferred_release_ = break_code;
    else
        latest_ = break_code;
}

std::uint8_t KeyboardController::read_port(std::uint16_t port)
{
    if (port != keyboard_data_port)
        return Bus::open_bus;
    if (escape_held_ || (escape_from_ && timeline_.now() >= *escape_from_))
        return escape_scan_code;
    std::lock_guard lock(mutex_);
    std::uint8_t code = latest_;
    unread_press_ = false;
    if (deferred_release_) {
        latest_ = *deferred_release_;
        deferred_release_.reset();
    }
    return code;
}

namespace {

std::atomic<KeyboardController*> signalled_keyboard = nullptr;

extern "C" void hold_escape_for_signal(int)
{
    if (KeyboardController* keyboard = signalled_keyboard.load())
        keyboard->hold_escape();
}

}  // namespace

void hold_escape_on_signals(KeyboardController& keyboard)
{
    // The handler finds its keyboard through this pointer, so it is set before the handlers are
    // installed and cleared after they are removed.
    signalled_keyboard = &keyboard;
    struct sigaction action {};
    action.sa_handler = hold_escape_for_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void stop_holding_escape_on_signals()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    signalled_keyboard = nullptr;
}

}  // namespace sndshow
