// The window's picture on X11 without a GPU: in memory shared with the X server (MIT-SHM) as a
// pixmap of the server's, so that a frame's changed parts reach the window in one copy, which
// the server clips to them, rather than in one request for each part (each costs the server
// about as much as copying a thousand pixels).
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace sndshow {

class X11Picture {
public:
    // A picture the size of the window; none when the window is not on X11, or its server
    // cannot share a pixmap, or its pixels are not 32-bit XRGB.
    static std::unique_ptr<X11Picture> open(SDL_Window* window, int width, int height);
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

private:
    struct Connection;
    X11Picture() = default;

    std::unique_ptr<Connection> x_;
    int width_ = 0, height_ = 0;
    std::uint8_t* pixels_ = nullptr;
};

}  // namespace sndshow
