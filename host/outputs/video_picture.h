// The screen as a video picture: 4:3 with square pixels, sharp-scaled as the window scales it,
// centred on a frame of any even size with black around it, in 8-bit Y'CbCr 4:2:0 (BT.601,
// limited range), the form H.264 and VP9 encoders take.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/outputs/sharp_scaler.h"
#include "host/machine/vga.h"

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

// Where a picture is drawn: three planes (Y, then U and V at half size) with their pitches.
struct YuvPlanes {
    std::uint8_t* data[3];
    int pitch[3];
};

class VideoPicture {
public:
    // Both sides even and at least 2.
    VideoPicture(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    // Whether the 4:3 area is the whole frame.
    bool fills_frame() const { return area_.width == width_ && area_.height == height_; }

    // Draws a screen into the 4:3 area of the planes, leaving the rest as it is (black, from
    // draw_black); draw_black paints the whole frame black, as for text mode.
    void draw(const Screen& screen, const YuvPlanes& planes);
    void draw_black(const YuvPlanes& planes) const;

private:
    // Neighbouring luma samples of a row with the same tap, drawn as one.
    struct Run {
        SharpScaler::Tap tap;
        int count;
    };
    // Neighbouring chroma samples with the same pair of taps (each the mean of two frame
    // columns), drawn as one.
    struct ChromaRun {
        SharpScaler::Tap left, right;
        int count;
    };
    void convert_palette(const Screen& screen);
    int width_, height_;
    PictureArea area_;
    std::vector<SharpScaler::Tap> rows_;
    std::vector<Run> column_runs_;
    std::vector<ChromaRun> chroma_runs_;
    // The palette as Y, U and V, for the DAC it was converted from.
    std::array<std::uint8_t, 256> palette_y_{}, palette_u_{}, palette_v_{};
    std::array<std::uint8_t, dac_bytes> converted_dac_{};
    bool converted_ = false;
    // Each screen row at the area's width in Y, and at half its width in U and V, with room
    // after the last row for the 8-byte stores that fill runs.
    std::vector<std::uint8_t> rows_y_, rows_u_, rows_v_;
    std::vector<std::uint8_t> chroma_pair_;  // a chroma row's two frame rows
};

}  // namespace sndshow
