// The monitor on the desktop: an SDL window that shows the 320 x 200 screen through the DAC at
// 4:3, letterboxed in black. Each screen pixel becomes a block of whole window pixels, blended
// with its neighbour only where a block's edge falls inside a window pixel, so that pixels stay
// sharp and keep one size. With a GPU, SDL's renderer scales (the screen upscaled by whole
// pixels, then fitted linearly); without one (a software OpenGL such as Mesa's llvmpipe, as
// under Xvfb, costs many times more) the scaling is done on the CPU straight into the window's
// surface, redrawing only what changed: a frame costs well under a millisecond.
// Everything here runs on the main thread, as SDL's video requires.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/machine/vga.h"
#include "host/outputs/sharp_scaler.h"
#include "host/outputs/x11_picture.h"

namespace sndshow {

// Who scales: the GPU when there is one; else, on X11, the CPU across and the X server down
// (server_rows), at sizes where that costs less and the server's stretch gives the CPU's
// pixels; else the CPU. Or one of them, asked for (cpu; server_rows at every size where its
// pixels are right; a renderer of any kind, software included), for tests and benchmarks.
enum class WindowScaling { automatic, cpu, server_rows, renderer };

class Window {
public:
    // SDL's video must be initialised. Throws std::runtime_error when no window can be made.
    explicit Window(bool fullscreen, WindowScaling scaling = WindowScaling::automatic);

    // Draws and presents what changed since the screen shown before; nothing when it is alike.
    void show(const Screen& screen);
    // Draws the last screen again, as after a change of the window's size.
    void redraw();
    void toggle_fullscreen();
    void set_title(const std::string& title);

    SDL_Window* sdl_window() const { return window_.get(); }
    // Whether SDL's renderer scales, rather than the CPU.
    bool rendered() const { return renderer_ != nullptr; }
    // Whether the CPU draws into a picture it shares with the X server.
    bool shares_picture() const { return shared_picture_ || rows_picture_; }
    // Whether the last frame's rows were stretched by the X server.
    bool server_stretched() const { return rows_drawn_; }

    // Where the 4:3 picture lies in an output of that size.
    static SDL_Rect picture_area(int width, int height);

private:
    struct DestroyWindow {
        void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
    };
    struct FreeSurface {
        void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
    };
    struct DestroyRenderer {
        void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
    };
    struct DestroyTexture {
        void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
    };

    void open(bool fullscreen);
    // The renderer's frame: the screen upscaled by whole pixels on the GPU, then fitted.
    void render();

    // Draws the part of the screen that changed, and presents it; the whole window without one
    // or when its surface is new.
    void draw(std::optional<ScreenArea> changed);
    // The screen's rows scaled across into a picture shared with the X server, which stretches
    // them down; false where it cannot at this size.
    bool draw_stretched(std::optional<ScreenArea> changed);
    // The CPU's surface to draw in: the shared picture's, or else the window's.
    SDL_Surface* drawing_surface();
    // A shared picture the window's size, if the window system lets one be made.
    bool open_shared_picture();
    // The window's new pixels to the display: all of it, or parts_.
    void present(bool whole, SDL_Surface* surface);

    std::unique_ptr<SDL_Window, DestroyWindow> window_;
    // The renderer's way; declared after the window, which must outlive them.
    std::unique_ptr<SDL_Renderer, DestroyRenderer> renderer_;
    std::unique_ptr<SDL_Texture, DestroyTexture> screen_texture_;
    std::unique_ptr<SDL_Texture, DestroyTexture> upscaled_;
    std::optional<Screen> shown_;
    SharpScaler scaler_;
    // The surface drawn last and its size: SDL makes a new one on a resize.
    SDL_Surface* drawn_surface_ = nullptr;
    SDL_Point drawn_size_{0, 0};
    // Where the picture is drawn when the window's surface is not 32-bit: then blitted.
    std::unique_ptr<SDL_Surface, FreeSurface> staging_;
    std::vector<SDL_Rect> parts_;  // the window's rectangles the last frame changed
    // On X11: the picture shared with the server, and a surface over its pixels.
    bool shared_picture_ = false;
    std::unique_ptr<X11Picture> picture_;
    std::unique_ptr<SDL_Surface, FreeSurface> picture_surface_;
    // On X11 with XRender: the rows shared with the server, for the window size last tried
    // (none where it cannot stretch them), and whether they hold the frame shown.
    bool stretch_rows_ = false;
    bool forced_stretch_ = false;  // at every size it can, not only where it costs less
    std::unique_ptr<X11Picture> rows_picture_;
    SDL_Point rows_size_{0, 0};
    bool rows_drawn_ = false;
};

}  // namespace sndshow
