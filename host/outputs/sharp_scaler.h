// The 320 x 200 screen scaled to an area of a 32-bit window surface, sharply: each screen pixel
// becomes a block of whole window pixels, and only where a block's edge falls inside a window
// pixel are the two neighbours blended, as an upscale by whole pixels followed by a linear fit
// would give. Done on the CPU in one pass, so that a frame costs well under a millisecond
// without a GPU; a frame that changes part of the screen redraws only the window pixels that
// part reaches.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "host/machine/vga.h"

namespace sndshow {

// Screen pixels [left, right) x [top, bottom).
struct ScreenArea {
    int left = 0, top = 0, right = screen_columns, bottom = screen_rows;
    bool empty() const { return left >= right || top >= bottom; }
    bool operator==(const ScreenArea&) const = default;
};

// Where two screens differ: none when they are alike, the whole screen when a colour differs.
ScreenArea changed_area(const Screen& before, const Screen& after);

// Pixels of the scaler's area: [x, x + width) x [y, y + height).
struct AreaRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const AreaRect&) const = default;
};

class SharpScaler {
public:
    // The area's size in window pixels, each at least 1.
    void resize(int width, int height);
    int width() const { return static_cast<int>(columns_.size()); }
    int height() const { return static_cast<int>(rows_.size()); }

    // colours: the 256 DAC colours as the surface's 32-bit pixels. Writes the area's pixels
    // from `target` on, `pitch` bytes from one row to the next. With `part`, the part of the
    // screen that changed since the frame drawn before, only the window pixels that changed,
    // within the returned rectangle: the target must hold the frame drawn before at this size
    // (the first draw after resize() draws the whole area whatever it is told).
    AreaRect draw(std::span<const std::uint8_t, screen_pixels> pixels, std::span<const std::uint32_t, 256> colours,
                  std::uint8_t* target, std::size_t pitch, std::optional<ScreenArea> part = std::nullopt);

    // One window pixel's source: the first screen pixel and the weight (0 to 256) of the next.
    struct Tap {
        std::uint16_t first = 0;
        std::uint16_t next_weight = 0;
    };
    static std::vector<Tap> taps(int sources, int targets);

private:
    std::vector<Tap> columns_;
    std::vector<Tap> rows_;
    // The targets [first, last) whose taps read sources [from, to).
    static std::pair<int, int> reach(const std::vector<Tap>& taps, int from, int to);

    // Screen rows are scaled in pieces of this many screen columns; a piece whose pixels are
    // those drawn last time, in the same colours, is left as it was.
    static constexpr int piece_columns = 16;
    static constexpr int pieces = screen_columns / piece_columns;
    // A window column that blends two screen pixels: its place in the row, the first pixel's
    // place in its piece, and the next one's weight.
    struct Blend {
        std::uint16_t x = 0;
        std::uint8_t offset = 0;
        std::uint16_t weight = 0;
    };
    struct Piece {
        int x = 0, end_x = 0;                      // its window columns
        std::size_t first_blend = 0, end_blend = 0;  // its columns in blends_
    };
    void scale_piece(const Piece& piece, const std::uint8_t* source, std::span<const std::uint32_t, 256> colours,
                     std::uint32_t* scaled) const;

    // Each window column's screen pixel, as its place in the column's piece.
    std::vector<std::uint8_t> column_offsets_;
    std::vector<Blend> blends_;
    // With each screen pixel as this many whole window pixels across and none blended: 0 when
    // the width is not such a multiple.
    int whole_factor_ = 0;
    std::vector<std::uint32_t> scaled_rows_;  // each screen row at the area's width, as last drawn
    std::vector<Piece> pieces_;
    bool drawn_ = false;                        // whether scaled_rows_ holds a whole frame
    std::array<std::uint8_t, screen_pixels> drawn_pixels_{};  // the screen and colours drawn last
    std::array<std::uint32_t, 256> drawn_colours_{};
};

}  // namespace sndshow
