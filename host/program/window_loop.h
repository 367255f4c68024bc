// The window run's main thread while the show runs on its own: the window (opened at graphics
// mode, closed at text mode), its keys and close, the sound devices' events, the level in the
// title.
#pragma once

#include <SDL.h>

#include <functional>
#include <optional>
#include <string>

#include "host/inputs/capture.h"
#include "host/inputs/metered_input.h"
#include "host/machine/clock.h"
#include "host/machine/keyboard.h"
#include "host/machine/sound_card.h"
#include "host/machine/vga.h"
#include "host/outputs/live_frames.h"
#include "host/outputs/window.h"
#include "host/program/options.h"
#include "host/trace/live_trace.h"

namespace sndshow {

// What the window's thread may reach of the machine that runs on the show's thread: the keys,
// the clock, and the mixer's gain as the card shows it (none without a card).
struct WindowReach {
    KeyboardController& keyboard;
    const Clock& clock;
    std::function<std::optional<MixerGain>()> mixer_gain;
};

// The main thread while the show runs: the window, the keys, the sound devices' events, the
// level in the title.
class WindowLoop {
public:
    WindowLoop(const Options& options, WindowReach machine, LiveFrames& frames, MeteredInput* metered,
               CaptureInput* capture, Trace* trace)
        : options_(options), machine_(std::move(machine)), frames_(frames), metered_(metered), capture_(capture), trace_(trace)
    {
    }

    // Until the show ends (the frames say so).
    void run();

private:
    // With a window on X11 the thread sleeps until the display or the show has something for it
    // (input, a new frame, the end) or the title is due, rather than looking every few
    // milliseconds; elsewhere it looks at least every event_interval.
    bool sleeps_on_display() const { return display_ >= 0 && frames_.wake_descriptor() >= 0; }

    void sleep_on_display();
    void handle(const SDL_Event& event);
    void look_after_sound(Nanoseconds now);

    const Options& options_;
    WindowReach machine_;
    LiveFrames& frames_;
    MeteredInput* metered_;
    CaptureInput* capture_;
    Trace* trace_;
    std::optional<Window> window_;
    int display_ = -1;  // the window's connection to the display, where it has one to sleep on
    Screen incoming_;
    std::string title_;
    Nanoseconds next_title_ = 0;
};

}  // namespace sndshow
