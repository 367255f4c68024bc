#include "host/program/window_loop.h"

#include <SDL_syswm.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "host/outputs/live_meter.h"
#include "host/outputs/window_keys.h"

namespace sndshow {
namespace {

// Before a window opens, the thread looks at its events at least this often, frames or not.
constexpr auto event_interval = std::chrono::milliseconds(10);
constexpr Nanoseconds title_interval = 100'000'000;

// The descriptor of the window's connection to the display, where the window system has one
// that SDL lets us see (X11); -1 otherwise.
int display_descriptor(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return -1;
    return ConnectionNumber(info.info.x11.display);
}

}  // namespace

void WindowLoop::run()
{
    for (;;) {
        if (sleeps_on_display())
            frames_.take_wakes();  // before looking, so that a frame after the look still wakes
        auto update = frames_.wait(sleeps_on_display() ? std::chrono::milliseconds(0) : event_interval, incoming_);
        if (sleeps_on_display() && !update.fresh && !update.finished && update.graphics)
            sleep_on_display();
        SDL_Event event;
        while (SDL_PollEvent(&event))
            handle(event);
        if (update.finished)
            return;
        Nanoseconds now = machine_.clock.now();
        if (update.graphics && !window_) {
            window_.emplace(options_.fullscreen);
            display_ = display_descriptor(window_->sdl_window());
            title_.clear();
        } else if (!update.graphics && window_) {
            window_.reset();
            display_ = -1;
        }
        if (window_ && update.fresh) {
            window_->show(incoming_);  // draws nothing when the screen is as it was
            if (trace_)
                trace_->present(machine_.clock.now(), update.index);
        }
        look_after_sound(now);
        if (window_ && now >= next_title_) {
            next_title_ = now + title_interval;
            std::string title = "sndshow  no sound card";
            if (capture_ && capture_->lost())
                title = "sndshow  input lost: the card hears silence until it is back";
            else if (auto gain = machine_.mixer_gain(); metered_ && gain)
                title = level_title(metered_->take_peak(), *gain);
            if (title != title_)
                window_->set_title(title_ = title);
        }
    }
}

void WindowLoop::sleep_on_display()
{
    // Xlib may hold events it read while the window drew; those never show on the socket.
    SDL_PumpEvents();
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT))
        return;
    Nanoseconds left = next_title_ - machine_.clock.now();
    int timeout = static_cast<int>(std::clamp<Nanoseconds>((left + 999'999) / 1'000'000, 1, title_interval / 1'000'000));
    pollfd descriptors[] = {{display_, POLLIN, 0}, {frames_.wake_descriptor(), POLLIN, 0}};
    poll(descriptors, 2, timeout);
}

void WindowLoop::handle(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT:
        machine_.keyboard.hold_escape();
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            machine_.keyboard.hold_escape();
        else if (window_ && (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                             event.window.event == SDL_WINDOWEVENT_EXPOSED))
            window_->redraw();
        break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        // The window's surface is fetched anew at each draw: drawing again is enough.
        if (window_)
            window_->redraw();
        break;
    case SDL_KEYDOWN:
        if (window_ && !event.key.repeat &&
            (event.key.keysym.scancode == SDL_SCANCODE_F11 ||
             (event.key.keysym.scancode == SDL_SCANCODE_RETURN && (event.key.keysym.mod & KMOD_ALT))))
            window_->toggle_fullscreen();
        if (auto make = set1_make_code(event.key.keysym.scancode))
            machine_.keyboard.press(*make);  // a held key repeats its make code, as on a PC
        break;
    case SDL_KEYUP:
        if (auto make = set1_make_code(event.key.keysym.scancode))
            machine_.keyboard.release(*make);
        break;
    case SDL_AUDIODEVICEREMOVED:
        if (capture_ && event.adevice.iscapture) {
            if (auto message = capture_->device_removed(event.adevice.which))
                std::fprintf(stderr, "sndshow: %s\n", message->c_str());
        } else if (!event.adevice.iscapture) {
            // The one output a window run opens: the sound played aloud. SDL goes on taking its
            // blocks at the device's pace, so the card hears it as before, to its end.
            std::fprintf(stderr, "sndshow: lost the sound output; the sound plays on silently, and the card hears it as before\n");
        }
        break;
    default:
        break;
    }
}

void WindowLoop::look_after_sound(Nanoseconds now)
{
    if (capture_)
        if (auto message = capture_->reopen_if_lost(now))
            std::fprintf(stderr, "sndshow: %s\n", message->c_str());
}

}  // namespace sndshow
