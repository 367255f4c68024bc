// The monitor on the desktop: an SDL window that shows the 320 x 200 screen through the DAC at
// 4:3, letterboxed in black. The picture is scaled up by whole pixels without blending, then
// fitted to the window with a linear filter, so that pixels stay sharp and keep one size.
// Everything here runs on the main thread, as SDL's video requires.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "host/vga.h"

namespace sndshow {

class Window {
public:
    // SDL's video must be initialised. Throws std::runtime_error when no window can be made.
    explicit Window(bool fullscreen);

    void show(const Screen& screen);
    // Draws the last screen again, as after a change of the window's size.
    void redraw();
    // After SDL reports that render targets were lost.
    void forget_targets() { scaled_.reset(); }
    void toggle_fullscreen();
    void set_title(const std::string& title);
    std::uint32_t id() const { return SDL_GetWindowID(window_.get()); }

    // Where the 4:3 picture lies in an output of that size.
    static SDL_Rect picture_area(int width, int height);

private:
    struct DestroyWindow {
        void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
    };
    struct DestroyRenderer {
        void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
    };
    struct DestroyTexture {
        void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
    };
    using Texture = std::unique_ptr<SDL_Texture, DestroyTexture>;

    void draw();

    std::unique_ptr<SDL_Window, DestroyWindow> window_;
    std::unique_ptr<SDL_Renderer, DestroyRenderer> renderer_;
    Texture screen_;
    Texture scaled_;  // the screen at whole multiples of its size
    int scaled_width_ = 0;
    int scaled_height_ = 0;
    bool drawn_once_ = false;
    std::array<std::uint32_t, screen_pixels> pixels_{};
};

}  // namespace sndshow
