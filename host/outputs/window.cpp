#include "host/outputs/window.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace sndshow {
namespace {

// Room left for a desktop's panels and the window's frame when choosing the first size.
constexpr int desktop_margin = 48;

// The X server stretches the rows where each screen row is more than this many window rows.
// Its stretch costs it more a pixel than its copy (pixman's nearest path against its blit); it
// pays where the CPU is spared writing each row several times over. Measured live beside cava
// (bench/live_vs_cava.sh, docs/bench.md): in the circles at 1080 rows (5.4 a screen row) the
// window and its server took 7.5 and 5.9 % of a core against 8.5 and 6.0 % copying, at 480
// rows (2.4) 3.2 % against 2.6 %.
constexpr int rows_stretched_above = 4;

// The DAC's 256 colours as 32-bit words, 0xAARRGGBB with `alpha` on top.
std::array<std::uint32_t, 256> colour_words(const Screen& screen, std::uint32_t alpha)
{
    std::array<std::uint32_t, 256> words;
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = alpha << 24 | std::uint32_t{dac_to_8bit(screen.dac[i * 3])} << 16 |
                   std::uint32_t{dac_to_8bit(screen.dac[i * 3 + 1])} << 8 | dac_to_8bit(screen.dac[i * 3 + 2]);
    return words;
}

[[noreturn]] void sdl_failed(const std::string& what)
{
    throw std::runtime_error("cannot " + what + ": " + SDL_GetError());
}

// Twice the VGA's 320 x 240, or once on a desktop too small for that. Every window pixel costs
// the CPU's scaler and the display server's copy 70 times a second: a larger window is the
// user's to ask for, by resizing it or going full screen.
constexpr int initial_scale = 2;

void initial_size(int& width, int& height)
{
    int scale = initial_scale;
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0)
        scale = std::max(1, std::min({initial_scale, desktop.w / 320, (desktop.h - desktop_margin) / 240}));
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

// Whether the machine has a GPU that a renderer could use: a render node. Without one, opening
// OpenGL only starts a software rasteriser (and its threads) to find that out.
bool render_node_present()
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
        if (entry.path().filename().string().starts_with("renderD"))
            return true;
    return false;
}

// Whether the renderer draws on a GPU: not SDL's software renderer, nor OpenGL in software.
bool on_gpu(SDL_Renderer* renderer)
{
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !(info.flags & SDL_RENDERER_ACCELERATED) ||
        !(info.flags & SDL_RENDERER_TARGETTEXTURE) || std::string_view(info.name) == "software")
        return false;
    if (std::string_view(info.name).starts_with("opengl")) {
        // The renderer's context is current: ask OpenGL who draws.
        using GetString = const unsigned char* (*)(unsigned);
        auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        constexpr unsigned gl_renderer = 0x1F01;
        const unsigned char* name = get_string ? get_string(gl_renderer) : nullptr;
        if (!name)
            return false;
        std::string_view who(reinterpret_cast<const char*>(name));
        for (std::string_view software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
            if (who.find(software) != std::string_view::npos)
                return false;
    }
    return true;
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

Window::Window(bool fullscreen, WindowScaling scaling)
{
    if (scaling == WindowScaling::renderer || (scaling == WindowScaling::automatic && render_node_present())) {
        open(fullscreen);
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1, scaling == WindowScaling::renderer ? 0 : SDL_RENDERER_ACCELERATED));
        if (scaling == WindowScaling::renderer && !renderer_)
            sdl_failed("draw in the window");
        if (renderer_ && (scaling == WindowScaling::renderer || on_gpu(renderer_.get()))) {
            redraw();
            return;
        }
        // The window is OpenGL's now: a new one for the surface.
        renderer_.reset();
        window_.reset();
    }
    // On X11 the picture is a pixmap in memory shared with the server (X11Picture): the
    // screen's rows, which the server stretches, or the whole window's; or else the window's
    // surface, shared memory that the server shows as it is. SDL would otherwise put an OpenGL
    // renderer behind the surface, which without a GPU costs many times more.
    const char* driver = SDL_GetCurrentVideoDriver();
    bool x11 = driver && std::strcmp(driver, "x11") == 0;
    if (x11)
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    open(fullscreen);
    stretch_rows_ = x11 && scaling != WindowScaling::cpu;
    forced_stretch_ = scaling == WindowScaling::server_rows;
    shared_picture_ = x11;  // the whole window's picture made where the rows cannot be stretched
    if (stretch_rows_ && draw_stretched(std::nullopt))
        return;
    if (scaling == WindowScaling::server_rows)
        throw std::runtime_error("cannot draw in the window: the X server cannot stretch its rows to its size");
    shared_picture_ = x11 && open_shared_picture();
    if (!shared_picture_ && !SDL_GetWindowSurface(window_.get()))
        sdl_failed("draw in the window");
    redraw();
}

bool Window::draw_stretched(std::optional<ScreenArea> changed)
{
    int width = 0, height = 0;
    SDL_GetWindowSize(window_.get(), &width, &height);
    SDL_Rect area = picture_area(width, height);
    if (area.w <= 0 || area.h <= 0)
        return false;
    if (rows_size_.x != width || rows_size_.y != height) {
        // A new size: new rows, if the server can stretch them to it exactly.
        rows_picture_.reset();
        rows_drawn_ = false;
        rows_size_ = {width, height};
        if (scaler_.width() != area.w || scaler_.height() != area.h)
            scaler_.resize(area.w, area.h);
        auto stretch = row_stretch(scaler_.row_taps());
        if (stretch && (area.h > rows_stretched_above * screen_rows || forced_stretch_))
            rows_picture_ = X11Picture::open_rows(window_.get(), width, height, area, *stretch);
        if (rows_picture_) {
            // The whole window's picture is not needed at this size.
            picture_surface_.reset();
            picture_.reset();
        }
    }
    if (!rows_picture_)
        return false;
    drawn_surface_ = nullptr;  // the CPU's own picture, if drawn again, is drawn whole
    if (!shown_) {
        // Rows never drawn in are black.
        AreaRect all{0, 0, area.w, area.h};
        rows_picture_->present_rows(std::span<const AreaRect>(&all, 1), {}, true);
        return true;
    }
    bool whole = !changed || !rows_drawn_;
    std::array<std::uint32_t, 256> colours = colour_words(*shown_, 0);
    std::uint8_t* rows = rows_picture_->pixels();
    scaler_.draw_rows(shown_->pixels, colours, rows, rows + rows_picture_->pitch() * screen_rows, rows_picture_->pitch(),
                      whole ? std::nullopt : changed);
    rows_drawn_ = true;
    rows_picture_->present_rows(scaler_.parts(), scaler_.blend_parts(), whole);
    return true;
}

bool Window::open_shared_picture()
{
    picture_surface_.reset();
    picture_.reset();
    int width = 0, height = 0;
    SDL_GetWindowSize(window_.get(), &width, &height);
    picture_ = X11Picture::open(window_.get(), width, height);
    if (picture_)
        picture_surface_.reset(SDL_CreateRGBSurfaceWithFormatFrom(picture_->pixels(), width, height, 32,
                                                                  static_cast<int>(picture_->pitch()), SDL_PIXELFORMAT_XRGB8888));
    if (!picture_surface_)
        picture_.reset();
    return picture_ != nullptr;
}

SDL_Surface* Window::drawing_surface()
{
    if (shared_picture_) {
        int width = 0, height = 0;
        SDL_GetWindowSize(window_.get(), &width, &height);
        if (picture_ && picture_->width() == width && picture_->height() == height)
            return picture_surface_.get();
        // A new size: a new picture, or the window's surface where none can be made.
        if (open_shared_picture())
            return picture_surface_.get();
        shared_picture_ = false;
    }
    return SDL_GetWindowSurface(window_.get());  // a new one after a resize
}

void Window::present(bool whole, SDL_Surface* surface)
{
    if (shared_picture_) {
        SDL_Rect all{0, 0, surface->w, surface->h};
        picture_->present(whole ? std::span<const SDL_Rect>(&all, 1) : std::span<const SDL_Rect>(parts_));
    } else if (whole) {
        SDL_UpdateWindowSurface(window_.get());
    } else {
        SDL_UpdateWindowSurfaceRects(window_.get(), parts_.data(), static_cast<int>(parts_.size()));
    }
}

void Window::open(bool fullscreen)
{
    int width = 0, height = 0;
    initial_size(width, height);
    Uint32 flags = SDL_WINDOW_RESIZABLE | (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    window_.reset(SDL_CreateWindow("sndshow", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags));
    if (!window_)
        sdl_failed("open a window");
    SDL_SetWindowMinimumSize(window_.get(), 320, 240);
}

void Window::show(const Screen& screen)
{
    // Only what changed since the last screen shown is drawn and presented again; nothing when
    // nothing changed, everything when a colour did.
    std::optional<ScreenArea> changed;
    if (shown_ && shown_->dac == screen.dac) {
        if (shown_->pixels == screen.pixels)
            return;
        changed = ScreenArea{};  // the scaler finds which of its pixels changed
    }
    shown_ = screen;
    draw(changed);
}

void Window::redraw()
{
    // After a resize, or the renderer's loss of its textures: all of it anew.
    screen_texture_.reset();
    upscaled_.reset();
    draw(std::nullopt);
}

void Window::render()
{
    SDL_Renderer* renderer = renderer_.get();
    int width = 0, height = 0;
    if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0)
        sdl_failed("draw in the window");
    SDL_Rect area = picture_area(width, height);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (shown_ && area.w > 0 && area.h > 0) {
        // The whole-pixel upscale, at least the area's size, as the CPU's scaler makes it.
        int across = std::max(1, (area.w + screen_columns - 1) / screen_columns);
        int down = std::max(1, (area.h + screen_rows - 1) / screen_rows);
        int upscaled_width = 0, upscaled_height = 0;
        if (upscaled_)
            SDL_QueryTexture(upscaled_.get(), nullptr, nullptr, &upscaled_width, &upscaled_height);
        if (!upscaled_ || upscaled_width != screen_columns * across || upscaled_height != screen_rows * down) {
            upscaled_.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                              screen_columns * across, screen_rows * down));
            if (!upscaled_)
                sdl_failed("draw in the window");
            SDL_SetTextureScaleMode(upscaled_.get(), SDL_ScaleModeLinear);
        }
        if (!screen_texture_) {
            screen_texture_.reset(
                SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, screen_columns, screen_rows));
            if (!screen_texture_)
                sdl_failed("draw in the window");
            SDL_SetTextureScaleMode(screen_texture_.get(), SDL_ScaleModeNearest);
        }
        std::array<std::uint32_t, 256> colours = colour_words(*shown_, 0xFF);
        void* texels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(screen_texture_.get(), nullptr, &texels, &pitch) != 0)
            sdl_failed("draw in the window");
        for (int y = 0; y < screen_rows; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(texels) + static_cast<std::size_t>(y) * pitch);
            const std::uint8_t* source = &shown_->pixels[static_cast<std::size_t>(y) * screen_columns];
            for (int x = 0; x < screen_columns; ++x)
                row[x] = colours[source[x]];
        }
        SDL_UnlockTexture(screen_texture_.get());
        SDL_SetRenderTarget(renderer, upscaled_.get());
        SDL_RenderCopy(renderer, screen_texture_.get(), nullptr, nullptr);
        SDL_SetRenderTarget(renderer, nullptr);
        SDL_RenderCopy(renderer, upscaled_.get(), nullptr, &area);
    }
    SDL_RenderPresent(renderer);
}

void Window::draw(std::optional<ScreenArea> changed)
{
    if (renderer_) {
        render();
        return;
    }
    if (stretch_rows_ && draw_stretched(changed))
        return;
    rows_drawn_ = false;
    SDL_Surface* surface = drawing_surface();
    if (!surface)
        sdl_failed("draw in the window");
    SDL_Rect area = picture_area(surface->w, surface->h);
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
        sdl_failed("draw in the window");
    bool whole = !changed || surface != drawn_surface_ || surface->w != drawn_size_.x ||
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
                             whole ? std::nullopt : changed);
        if (!direct) {
            SDL_Rect from{drawn.x, drawn.y, drawn.width, drawn.height};
            SDL_Rect place{area.x + drawn.x, area.y + drawn.y, drawn.width, drawn.height};
            SDL_BlitSurface(staging_.get(), &from, surface, &place);
        }
    }
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    if (whole) {
        present(true, surface);
    } else if (drawn.width > 0 && drawn.height > 0) {
        // The display server copies only the parts that changed.
        parts_.clear();
        for (const AreaRect& part : scaler_.parts())
            parts_.push_back({area.x + part.x, area.y + part.y, part.width, part.height});
        present(false, surface);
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
