// The window's picture on X11 without a GPU: in memory shared with the X server (MIT-SHM) as a
// pixmap of the server's, so that a frame's changed parts reach the window in one copy, which
// the server clips to them, rather than in one request for each part (each costs the server
// about as much as copying a thousand pixels). Either the whole window's picture, copied; or
// only the screen's rows at the window's width, which the server stretches to its height
// (XRender), so that neither side writes or reads each row five times over.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <optional>
#include <vector>

#include "host/outputs/sharp_scaler.h"

namespace sndshow {

// How an X server's nearest filter takes the rows of SharpScaler::draw_rows()'s picture (the
// screen's rows at the area's width, then below them their blends) to the area's height: window
// row y shows source row floor((y + 0.5) * scale + offset), in 16.16 fixed point, an offset for
// the rows and one for the blends. None where a window row's source would lie so near an edge
// of it that the server's rounding might miss it.
struct RowStretch {
    std::int32_t scale = 0, rows_offset = 0, blends_offset = 0;
};
std::optional<RowStretch> row_stretch(std::span<const SharpScaler::Tap> rows);

class X11Picture {
public:
    // A picture the size of the window; none when the window is not on X11, or its server
    // cannot share a pixmap, or its pixels are not 32-bit XRGB.
    static std::unique_ptr<X11Picture> open(SDL_Window* window, int width, int height);
    // A picture of 2 x screen_rows rows at the area's width, stretched into the area of a window
    // that size; none where open() gives none or the server has no XRender.
    static std::unique_ptr<X11Picture> open_rows(SDL_Window* window, int width, int height, SDL_Rect area, RowStretch stretch);
    ~X11Picture();
    X11Picture(const X11Picture&) = delete;
    X11Picture& operator=(const X11Picture&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    // The pixels, 0x00RRGGBB, `pitch()` bytes a row. Written only between present()s.
    std::uint8_t* pixels() const { return pixels_; }
    std::size_t pitch() const { return static_cast<std::size_t>(width_) * 4; }

    // Copies the parts (in bands, as SharpScaler::parts() gives them) into the window, and
    // returns when the server has taken them, so that the pixels may be written again.
    void present(std::span<const SDL_Rect> parts);
    // Stretches the rows into the window's area, clipped to the parts (the area's rectangles of
    // SharpScaler::parts() and blend_parts()); with `bars`, makes the window around the area
    // black first. Returns when the server has taken them.
    void present_rows(std::span<const AreaRect> rows, std::span<const AreaRect> blends, bool bars);

private:
    struct Connection;
    X11Picture() = default;

    std::unique_ptr<Connection> x_;
    int width_ = 0, height_ = 0;
    std::uint8_t* pixels_ = nullptr;
};

}  // namespace sndshow
