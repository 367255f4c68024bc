// The screen as a video picture: 4:3 with square pixels, sharp-scaled as the window scales it,
// centred on a frame of any even size with black around it, in 8-bit Y'CbCr 4:2:0 (BT.601,
// limited range), the form H.264 and VP9 encoders take.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/sharp_scaler.h"
#include "host/vga.h"

namespace sndshow {

struct YuvColour {
    std::uint8_t y, u, v;
};

// An 8-bit RGB colour in BT.601 limited-range Y'CbCr.
YuvColour to_yuv(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Where the 4:3 picture lies in a frame: the largest 4:3 area that fits, centred, with its
// corners on even pixels so that chroma samples never straddle its edge.
struct PictureArea {
    int x = 0, y = 0, width = 0, height = 0;
};
PictureArea picture_area(int frame_width, int frame_height);

class VideoPicture {
public:
    // Both sides even and at least 2.
    VideoPicture(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }

    // Draws a screen into the planes; a black frame for text mode.
    void draw(const Screen& screen);
    void draw_black();

    const std::uint8_t* plane(int index) const { return planes_[static_cast<std::size_t>(index)].data(); }
    int pitch(int index) const { return index == 0 ? width_ : width_ / 2; }

private:
    int width_, height_;
    PictureArea area_;
    std::vector<SharpScaler::Tap> columns_, rows_;
    std::array<std::vector<std::uint8_t>, 3> planes_;
    // Each screen row at the area's width in Y, and at half its width in U and V.
    std::vector<std::uint8_t> rows_y_, rows_u_, rows_v_;
    std::vector<std::uint8_t> chroma_pair_;  // a chroma row's two frame rows
};

}  // namespace sndshow
