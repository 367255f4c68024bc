/*
 * Turns a screen of palette indices into colours and fits it at 4:3 into a resizable window. The
 * constructor makes the window, a renderer and a texture of the screen's own size, and throws when
 * one of them fails. show converts a screen through its DAC into pixels_, uploads that to the
 * texture and calls draw; redraw calls draw alone, so it repeats what the texture last received.
 * draw scales in two steps, through an off-screen texture, when the renderer can draw into one.
 */
#include "host/window.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace sndshow {
namespace {

// Room left for a desktop's panels and the window's frame when choosing the first size.
constexpr int desktop_margin = 48;

[[noreturn]] void sdl_failed(const std::string& what)
{
    throw std::runtime_error("cannot " + what + ": " + SDL_GetError());
}

// A GL renderer that draws on the CPU (Mesa's llvmpipe, as under Xvfb or in a virtual machine)
// costs more than SDL's own software renderer for this picture.
bool draws_gl_on_the_cpu(SDL_Renderer* renderer)
{
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::string_view(info.name).find("opengl") == std::string_view::npos)
        return false;
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned gl_renderer = 0x1F01;
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const char* name = get_string ? reinterpret_cast<const char*>(get_string(gl_renderer)) : nullptr;
    // No function or no string counts as not drawing on the CPU, so the renderer is kept.
    if (!name)
        return false;
    std::string_view gl(name);
    return gl.find("llvmpipe") != gl.npos || gl.find("softpipe") != gl.npos || gl.find("Software Rasterizer") != gl.npos;
}

int software_renderer_index()
{
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
        SDL_RendererInfo info{};
        if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::string_view(info.name) == "software")
            return i;
    }
    return -1;
}

int divide_up(int value, int divisor)
{
    return (value + divisor - 1) / divisor;
}

// The largest 4:3 size of whole multiples of 320 x 240 that fits the desktop.
void initial_size(int& width, int& height)
{
    int scale = 3;
    SDL_DisplayMode desktop{};
    // A 1920 x 1080 desktop gives min(6, 1032 / 240 = 4), so 1280 x 960; the 3 stands when the
    // desktop's size is unknown.
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0)
        scale = std::max(1, std::min(desktop.w / 320, (desktop.h - desktop_margin) / 240));
    width = 320 * scale;
    height = 240 * scale;
}

}  // namespace

SDL_Rect Window::picture_area(int width, int height)
{
    // Cross-multiplying compares the shapes without fractions. A 1920 x 1080 output is wider than
    // 4:3 (5760 > 4320), so the area is 1440 wide, rounded to the nearest pixel, and starts at x =
    // 240.
    SDL_Rect area{0, 0, width, height};
    if (width * 3 > height * 4)
        area.w = (height * 4 + 1) / 3;
    else
        area.h = (width * 3 + 2) / 4;
    area.x = (width - area.w) / 2;
    area.y = (height - area.h) / 2;
    return area;
}

Window::Window(bool fullscreen)
{
    int width = 0, height = 0;
    initial_size(width, height);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    window_.reset(SDL_CreateWindow("sndshow", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags));
    if (!window_)
        sdl_failed("open a window");
    SDL_SetWindowMinimumSize(window_.get(), 320, 240);
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_TARGETTEXTURE));
    // draw can do without render targets by scaling in a single step, so a renderer lacking them
    // is accepted too.
    if (!renderer_)
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
    if (!renderer_)
        sdl_failed("draw in the window");
    if (!SDL_GetHint(SDL_HINT_RENDER_DRIVER) && draws_gl_on_the_cpu(renderer_.get())) {
        // A window holds one renderer at a time, so the old one must go before the next is
        // created; the reset below would destroy it only afterwards.
        renderer_.reset();
        // ... and its frames go straight to the display, not through GL again.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        renderer_.reset(SDL_CreateRenderer(window_.get(), software_renderer_index(), SDL_RENDERER_TARGETTEXTURE));
        if (!renderer_)
            sdl_failed("draw in the window");
    }
    screen_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    screen_columns, screen_rows));
    if (!screen_)
        sdl_failed("make the screen's texture");
    SDL_SetTextureScaleMode(screen_.get(), SDL_ScaleModeNearest);
    SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
    SDL_RenderClear(renderer_.get());
    SDL_RenderPresent(renderer_.get());
}

void Window::show(const Screen& screen)
{
    std::array<std::uint32_t, 256> colours;
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = 0xFF000000u | std::uint32_t{dac_to_8bit(screen.dac[i * 3])} << 16 |
                     std::uint32_t{dac_to_8bit(screen.dac[i * 3 + 1])} << 8 | dac_to_8bit(screen.dac[i * 3 + 2]);
    std::transform(screen.pixels.begin(), screen.pixels.end(), pixels_.begin(), [&](std::uint8_t index) { return colours[index]; });
    SDL_UpdateTexture(screen_.get(), nullptr, pixels_.data(), screen_columns * sizeof(std::uint32_t));
    // Set before draw, which leaves the picture out until a screen has been uploaded.
    drawn_once_ = true;
    draw();
}

void Window::redraw()
{
    draw();
}

void Window::draw()
{
    SDL_Renderer* renderer = renderer_.get();
    int width = 0, height = 0;
    // In pixels, which on a high-DPI display can outnumber the window's own units.
    SDL_GetRendererOutputSize(renderer, &width, &height);
    SDL_Rect area = picture_area(width, height);

    bool scaled = false;
    if (drawn_once_ && SDL_RenderTargetSupported(renderer)) {
        // Whole multiples at least as large as the picture's area, so that the linear fit only
        // ever shrinks a little and blends nothing but the edges between pixels.
        int wide = std::max(1, divide_up(area.w, screen_columns)) * screen_columns;
        // An area of 1440 x 1080 gives 5 x 320 = 1600 by 6 x 200 = 1200.
        int tall = std::max(1, divide_up(area.h, screen_rows)) * screen_rows;
        if (!scaled_ || wide != scaled_width_ || tall != scaled_height_) {
            scaled_.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, wide, tall));
            if (scaled_)
                SDL_SetTextureScaleMode(scaled_.get(), SDL_ScaleModeLinear);
            // Kept even when creation failed; the empty scaled_ makes the next draw try again.
            scaled_width_ = wide;
            scaled_height_ = tall;
        }
        // If either step fails, screen_ is stretched straight into the area instead.
        scaled = scaled_ && SDL_SetRenderTarget(renderer, scaled_.get()) == 0 &&
                 SDL_RenderCopy(renderer, screen_.get(), nullptr, nullptr) == 0;
    }
    // Back to the window, since the clear and the copy below go to the current target.
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (drawn_once_)
        SDL_RenderCopy(renderer, scaled ? scaled_.get() : screen_.get(), nullptr, &area);
    SDL_RenderPresent(renderer);
}

void Window::toggle_fullscreen()
{
    // SDL_WINDOW_FULLSCREEN_DESKTOP includes this bit, so the test catches both kinds of full
    // screen.
    bool full = SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN;
    SDL_SetWindowFullscreen(window_.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void Window::set_title(const std::string& title)
{
    SDL_SetWindowTitle(window_.get(), title.c_str());
}

}  // namespace sndshow
