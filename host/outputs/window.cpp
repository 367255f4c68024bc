#include "host/outputs/window.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace sndshow {
namespace {

// Room left for a desktop's panels and the window's frame when choosing the first size.
constexpr int desktop_margin = 48;

[[noreturn]] void sdl_failed(const std::string& what)
{
    throw std::runtime_error("cannot " + what + ": " + SDL_GetError());
}

// The largest 4:3 size of whole multiples of 320 x 240 that fits the desktop.
void initial_size(int& width, int& height)
{
    int scale = 3;
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0)
        scale = std::max(1, std::min(desktop.w / 320, (desktop.h - desktop_margin) / 240));
    width = 320 * scale;
    height = 240 * scale;
}

// The black bars around the picture's area.
void fill_bars(SDL_Surface* surface, const SDL_Rect& area)
{
    Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
    const SDL_Rect bars[] = {
        {0, 0, surface->w, area.y},
        {0, area.y + area.h, surface->w, surface->h - area.y - area.h},
        {0, area.y, area.x, area.h},
        {area.x + area.w, area.y, surface->w - area.x - area.w, area.h},
    };
    for (const SDL_Rect& bar : bars)
        if (bar.w > 0 && bar.h > 0)
            SDL_FillRect(surface, &bar, black);
}

}  // namespace

SDL_Rect Window::picture_area(int width, int height)
{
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
    // On X11 the window's surface is shared memory that the server shows as it is; SDL would
    // otherwise put an OpenGL renderer behind it, which without a GPU costs many times more.
    if (const char* driver = SDL_GetCurrentVideoDriver(); driver && std::strcmp(driver, "x11") == 0)
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    int width = 0, height = 0;
    initial_size(width, height);
    Uint32 flags = SDL_WINDOW_RESIZABLE | (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    window_.reset(SDL_CreateWindow("sndshow", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags));
    if (!window_)
        sdl_failed("open a window");
    SDL_SetWindowMinimumSize(window_.get(), 320, 240);
    if (!SDL_GetWindowSurface(window_.get()))
        sdl_failed("draw in the window");
    redraw();
}

void Window::show(const Screen& screen)
{
    // Only what changed since the last screen shown is drawn and presented again; nothing when
    // nothing changed.
    ScreenArea changed = shown_ ? changed_area(*shown_, screen) : ScreenArea{};
    if (changed.empty())
        return;
    shown_ = screen;
    draw(changed);
}

void Window::redraw()
{
    draw(ScreenArea{});
}

void Window::draw(ScreenArea changed)
{
    SDL_Surface* surface = SDL_GetWindowSurface(window_.get());  // a new one after a resize
    if (!surface)
        sdl_failed("draw in the window");
    SDL_Rect area = picture_area(surface->w, surface->h);
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
        sdl_failed("draw in the window");
    bool whole = changed == ScreenArea{} || surface != drawn_surface_ || surface->w != drawn_size_.x ||
                 surface->h != drawn_size_.y || scaler_.width() != area.w || scaler_.height() != area.h;
    drawn_surface_ = surface;
    drawn_size_ = {surface->w, surface->h};
    AreaRect drawn{0, 0, area.w, area.h};
    if (whole)
        fill_bars(surface, area);
    if (!shown_) {
        SDL_FillRect(surface, &area, SDL_MapRGB(surface->format, 0, 0, 0));
    } else if (area.w > 0 && area.h > 0) {
        if (scaler_.width() != area.w || scaler_.height() != area.h)
            scaler_.resize(area.w, area.h);
        bool direct = surface->format->BytesPerPixel == 4;
        SDL_Surface* target = surface;
        if (!direct) {
            if (!staging_ || staging_->w != area.w || staging_->h != area.h)
                staging_.reset(SDL_CreateRGBSurfaceWithFormat(0, area.w, area.h, 32, SDL_PIXELFORMAT_XRGB8888));
            if (!staging_)
                sdl_failed("draw in the window");
            target = staging_.get();
        }
        std::array<std::uint32_t, 256> colours;
        for (std::size_t i = 0; i < colours.size(); ++i)
            colours[i] = SDL_MapRGB(target->format, dac_to_8bit(shown_->dac[i * 3]), dac_to_8bit(shown_->dac[i * 3 + 1]),
                                    dac_to_8bit(shown_->dac[i * 3 + 2]));
        auto* pixels = static_cast<std::uint8_t*>(target->pixels);
        if (direct)
            pixels += static_cast<std::size_t>(area.y) * surface->pitch + static_cast<std::size_t>(area.x) * 4;
        drawn = scaler_.draw(shown_->pixels, colours, pixels, static_cast<std::size_t>(target->pitch),
                             whole ? ScreenArea{} : changed);
        if (!direct) {
            SDL_Rect from{drawn.x, drawn.y, drawn.width, drawn.height};
            SDL_Rect place{area.x + drawn.x, area.y + drawn.y, drawn.width, drawn.height};
            SDL_BlitSurface(staging_.get(), &from, surface, &place);
        }
    }
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    if (whole) {
        SDL_UpdateWindowSurface(window_.get());
    } else if (drawn.width > 0 && drawn.height > 0) {
        // The X server copies only the part that changed.
        SDL_Rect part{area.x + drawn.x, area.y + drawn.y, drawn.width, drawn.height};
        SDL_UpdateWindowSurfaceRects(window_.get(), &part, 1);
    }
}

void Window::toggle_fullscreen()
{
    bool full = SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN;
    SDL_SetWindowFullscreen(window_.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void Window::set_title(const std::string& title)
{
    SDL_SetWindowTitle(window_.get(), title.c_str());
}

}  // namespace sndshow
