// The monitor on the desktop: an SDL window that shows the 320 x 200 screen through the DAC at
// 4:3, letterboxed in black. Each screen pixel becomes a block of whole window pixels, blended
// with its neighbour only where a block's edge falls inside a window pixel, so that pixels stay
// sharp and keep one size. The scaling is done on the CPU straight into the window's surface: a
// frame costs well under a millisecond, with a GPU or without one.
// Everything here runs on the main thread, as SDL's video requires.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/machine/vga.h"
#include "host/outputs/sharp_scaler.h"

namespace sndshow {

class Window {
public:
    // SDL's video must be initialised. Throws std::runtime_error when no window can be made.
    explicit Window(bool fullscreen);

    // Draws and presents what changed since the screen shown before; nothing when it is alike.
    void show(const Screen& screen);
    // Draws the last screen again, as after a change of the window's size.
    void redraw();
    void toggle_fullscreen();
    void set_title(const std::string& title);

    SDL_Window* sdl_window() const { return window_.get(); }

    // Where the 4:3 picture lies in an output of that size.
    static SDL_Rect picture_area(int width, int height);

private:
    struct DestroyWindow {
        void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
    };
    struct FreeSurface {
        void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
    };

    // Draws the part of the screen that changed, and presents it; the whole window when told
    // the whole screen or when its surface is new.
    void draw(ScreenArea changed);

    std::unique_ptr<SDL_Window, DestroyWindow> window_;
    std::optional<Screen> shown_;
    SharpScaler scaler_;
    // The surface drawn last and its size: SDL makes a new one on a resize.
    SDL_Surface* drawn_surface_ = nullptr;
    SDL_Point drawn_size_{0, 0};
    // Where the picture is drawn when the window's surface is not 32-bit: then blitted.
    std::unique_ptr<SDL_Surface, FreeSurface> staging_;
};

}  // namespace sndshow
