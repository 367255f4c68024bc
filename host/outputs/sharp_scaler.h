// The 320 x 200 screen scaled to an area of a 32-bit window surface, sharply: each screen pixel
// becomes a block of whole window pixels, and only where a block's edge falls inside a window
// pixel are the two neighbours blended, as an upscale by whole pixels followed by a linear fit
// would give. Done on the CPU in one pass, so that a frame costs well under a millisecond
// without a GPU; a frame that changes part of the screen redraws only the window pixels that
// its changed pixels reach, and names them as a few rectangles for the display server to take.
#pragma once

#include <algorithm>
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

// Window columns [begin, end) of a row.
struct ColumnRun {
    std::uint16_t begin = 0, end = 0;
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
    // within the returned rectangle and within parts(): the target must hold the frame drawn
    // before at this size (the first draw after resize() draws the whole area whatever it is
    // told).
    AreaRect draw(std::span<const std::uint8_t, screen_pixels> pixels, std::span<const std::uint32_t, 256> colours,
                  std::uint8_t* target, std::size_t pitch, std::optional<ScreenArea> part = std::nullopt);

    // The rectangles that hold every window pixel the last draw changed, one below the other:
    // sorted by their top, and none overlapping another's rows (so X11's "YXBanded" clip
    // rectangles). A rectangle takes in pixels that kept their colour, where one rectangle costs
    // a display server less than two.
    std::span<const AreaRect> parts() const { return parts_; }

    // For a display server that stretches rows itself (nearest, through a transform): the
    // screen scaled across only. Writes each changed screen row at the area's width into `rows`
    // (screen_rows rows, `pitch` bytes apart), and for each window row that blends two screen
    // rows, the blend into `blends` at its first screen row. Then parts() holds the changed
    // window rows that show one screen row as it is, and blend_parts() the changed ones that
    // blend two. Both must hold what the draw before wrote (without `part`, all is written).
    AreaRect draw_rows(std::span<const std::uint8_t, screen_pixels> pixels, std::span<const std::uint32_t, 256> colours,
                       std::uint8_t* rows, std::uint8_t* blends, std::size_t pitch, std::optional<ScreenArea> part = std::nullopt);
    std::span<const AreaRect> blend_parts() const { return blend_parts_; }
    // Each window row's source, as resize() made them.

    // One window pixel's source: the first screen pixel and the weight (0 to 256) of the next.
    struct Tap {
        std::uint16_t first = 0;
        std::uint16_t next_weight = 0;
    };
    static std::vector<Tap> taps(int sources, int targets);
    // The whole-pixel upscale's factor: the least that reaches the targets.
    static int upscale_factor(int sources, int targets) { return std::max(1, (targets + sources - 1) / sources); }
    std::span<const Tap> row_taps() const { return rows_; }

private:
    using Run = ColumnRun;
    // At most this many runs in a screen row: a run of a changed pixel or more, and a kept one
    // between two.
    static constexpr std::size_t row_runs = screen_columns / 2 + 1;

    // Both draws: the screen scaled across into `scaled` (`scaled_pitch` bytes a row), then
    // the window rows written into `target` (copies and blends), or only the blends into
    // `blends`.
    AreaRect draw_into(std::span<const std::uint8_t, screen_pixels> pixels, std::span<const std::uint32_t, 256> colours,
                       std::optional<ScreenArea> part, std::uint8_t* scaled, std::size_t scaled_pitch, std::uint8_t* target,
                       std::size_t pitch, std::uint8_t* blends);
    // Scales window columns [begin, end) of screen row y, as drawn_pixels_ holds it, into its row
    // of scaled_.
    void scale_columns(int y, std::span<const std::uint32_t, 256> colours, int begin, int end);
    // The changed columns of a window row: those of its screen row, or of both it blends.
    std::span<const Run> row_changes(Tap tap, std::array<Run, 2 * row_runs>& both) const;

    std::vector<Tap> columns_;
    std::vector<Tap> rows_;
    // Of each screen column (and one past the last): the first window column (or row) whose tap
    // reads it or a later one, and the first that reads only later ones.
    std::array<std::uint16_t, screen_columns + 1> column_begin_{}, column_end_{};
    std::array<std::uint16_t, screen_rows + 1> row_begin_{}, row_end_{};
    // The window columns that blend two screen pixels, in order, and how many come before each
    // column (and one past the last).
    std::vector<std::uint16_t> blend_columns_, blends_before_;
    // With each screen pixel as this many whole window pixels across and none blended: 0 when
    // the width is not such a multiple.
    int whole_factor_ = 0;
    int kept_in_a_run_ = 0;  // kept screen pixels a run of changed ones takes in

    std::vector<std::uint32_t> scaled_rows_;  // each screen row at the area's width, as last drawn
    // Where the rows scaled across are written: scaled_rows_, or a draw_rows() caller's memory.
    std::uint8_t* scaled_ = nullptr;
    std::size_t scaled_pitch_ = 0;
    // Each screen row's changed window columns in the last draw; rows outside [changed_top_,
    // changed_bottom_) changed none.
    std::vector<Run> runs_;
    std::array<std::uint16_t, screen_rows> run_counts_{};
    int changed_top_ = 0, changed_bottom_ = 0;
    std::vector<AreaRect> parts_, blend_parts_;
    bool drawn_ = false;  // whether scaled_rows_ holds a whole frame
    std::array<std::uint8_t, screen_pixels> drawn_pixels_{};  // the screen and colours drawn last
    std::array<std::uint32_t, 256> drawn_colours_{};
};

}  // namespace sndshow
