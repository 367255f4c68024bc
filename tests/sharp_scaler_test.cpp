#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "host/outputs/sharp_scaler.h"

namespace sndshow::testing {
namespace {

TEST(SharpScaler, WholeMultiplesRepeatPixelsAndOtherSizesBlendOnlyAtEdges)
{
    struct Case {
        int sources, targets;
    };
    // Only 320 to 320 and 320 to 960 are whole multiples. 200 to 720 is 3.6 times, 200 to 1080 is
    // 5.4, 320 to 1440 is 4.5, and 320 to 333 barely enlarges at all.
    for (Case c : {Case{320, 320}, Case{320, 960}, Case{200, 720}, Case{200, 1080}, Case{320, 1440}, Case{320, 333}}) {
        SCOPED_TRACE(::testing::Message() << c.sources << " to " << c.targets);
        auto taps = SharpScaler::taps(c.sources, c.targets);
        ASSERT_EQ(taps.size(), static_cast<std::size_t>(c.targets));
        // Counts, for each source pixel, the targets that show it unblended.
        std::vector<int> pure(c.sources, 0);
        for (std::size_t i = 0; i < taps.size(); ++i) {
            const auto& tap = taps[i];
            // The next source pixel counts only when its weight is not zero, so a tap on the last
            // source must have weight 0 or it would reach past the end.
            ASSERT_LT(tap.first + (tap.next_weight ? 1 : 0), c.sources);
            if (i > 0)
                EXPECT_GE(tap.first, taps[i - 1].first);
            if (tap.next_weight == 0)
                ++pure[tap.first];
            if (c.targets % c.sources == 0) {
                EXPECT_EQ(tap.next_weight, 0);
                // From 320 to 960 each source fills three targets: 0 to 2 come from source 0, 3 to
                // 5 from source 1.
                EXPECT_EQ(tap.first, i / (c.targets / c.sources));
            }
        }
        // Every pixel keeps a block of its own colour, of one size give or take a window pixel.
        int smallest = *std::min_element(pure.begin(), pure.end());
        int largest = *std::max_element(pure.begin(), pure.end());
        // At 320 to 333 the bound is 0, so a source pixel may appear in blends alone; at 200 to
        // 720 it is 2.
        EXPECT_GE(smallest, c.targets / c.sources - 1);
        EXPECT_LE(largest - smallest, 1);
    }
}

TEST(SharpScaler, DrawsTheScreenThroughItsColours)
{
    // Rows alternate between colours 1 and 2; column 0 is colour 3.
    std::array<std::uint8_t, screen_pixels> pixels{};
    for (int y = 0; y < screen_rows; ++y)
        for (int x = 0; x < screen_columns; ++x)
            pixels[y * screen_columns + x] = x == 0 ? 3 : (y % 2 ? 2 : 1);
    std::array<std::uint32_t, 256> colours{};
    colours[1] = 0xFF000000;
    colours[2] = 0xFFFFFFFF;
    colours[3] = 0xFF102030;

    SharpScaler scaler;
    // Three times across but 3.6 times down, so columns stay exact while some rows are blends.
    scaler.resize(960, 720);
    const int pitch = 1000 * 4;  // wider than the area: the rest of each row is left alone
    std::vector<std::uint32_t> surface(1000 * 720, 0x12345678);
    scaler.draw(pixels, colours, reinterpret_cast<std::uint8_t*>(surface.data()), pitch);

    auto rows = SharpScaler::taps(screen_rows, 720);
    for (int y = 0; y < 720; ++y) {
        const std::uint32_t* row = &surface[static_cast<std::size_t>(y) * 1000];
        // Source column 0 is colour 3 in every row, so even a blended row must give that colour
        // exactly: mixing a colour with itself may not round it away.
        for (int x = 0; x < 3; ++x)
            ASSERT_EQ(row[x], 0xFF102030u) << y;
        EXPECT_EQ(row[960], 0x12345678u);
        std::uint32_t expected = rows[y].first % 2 ? 0xFFFFFFFFu : 0xFF000000u;
        if (rows[y].next_weight == 0) {
            ASSERT_EQ(row[500], expected) << y;
        } else {
            // A blend of black and white: a grey, in every colour byte alike.
            std::uint32_t grey = row[500] & 0xFF;
            ASSERT_EQ(row[500], 0xFF000000u | grey << 16 | grey << 8 | grey) << y;
            ASSERT_GT(grey, 0u);
            ASSERT_LT(grey, 255u);
        }
    }
}

// Each window pixel is its column's blend of two screen pixels in each of its row's two screen
// rows, blended again (weights of 0 where a tap takes one), byte by byte.
TEST(SharpScaler, EveryWindowPixelBlendsItsTaps)
{
    std::array<std::uint32_t, 256> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = static_cast<std::uint32_t>(i * 0x9E3779B1u) & 0xFFFFFFu;
    std::array<std::uint8_t, screen_pixels> pixels{};
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
    auto blend = [](std::uint32_t a, std::uint32_t b, int weight) {
        std::uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8)
            out |= ((((a >> shift) & 0xFF) * (256 - weight) + ((b >> shift) & 0xFF) * weight) >> 8) << shift;
        return out;
    };
    for (auto [width, height] : {std::pair{1440, 1080}, std::pair{333, 250}, std::pair{1000, 700}, std::pair{3840, 2160}}) {
        SCOPED_TRACE(::testing::Message() << width << " x " << height);
        SharpScaler scaler;
        scaler.resize(width, height);
        std::vector<std::uint32_t> window(static_cast<std::size_t>(width) * height);
        scaler.draw(pixels, colours, reinterpret_cast<std::uint8_t*>(window.data()), static_cast<std::size_t>(width) * 4);
        auto columns = SharpScaler::taps(screen_columns, width), rows = SharpScaler::taps(screen_rows, height);
        std::size_t wrong = 0;
        for (int y = 0; y < height; ++y) {
            auto row = rows[static_cast<std::size_t>(y)];
            for (int x = 0; x < width; ++x) {
                auto column = columns[static_cast<std::size_t>(x)];
                auto across = [&](int screen_row) {
                    const std::uint8_t* line = &pixels[static_cast<std::size_t>(screen_row) * screen_columns];
                    std::uint32_t first = colours[line[column.first]];
                    return column.next_weight ? blend(first, colours[line[column.first + 1]], column.next_weight) : first;
                };
                std::uint32_t wanted = row.next_weight ? blend(across(row.first), across(row.first + 1), row.next_weight) : across(row.first);
                wrong += window[static_cast<std::size_t>(y) * width + x] != wanted;
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(SharpScaler, ChangedAreaBoundsTheChangedPixelsAndTakesAColourForTheWholeScreen)
{
    Screen before;
    for (std::size_t i = 0; i < before.pixels.size(); ++i)
        before.pixels[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_TRUE(changed_area(before, before).empty());

    Screen after = before;
    // Changes at (17, 5) and (3, 9) give left 3, top 5, right 18 and bottom 10, the last two being
    // one past the change.
    after.pixels[5 * screen_columns + 17] ^= 1;
    after.pixels[9 * screen_columns + 3] ^= 1;
    EXPECT_EQ(changed_area(before, after), (ScreenArea{3, 5, 18, 10}));
    after.pixels[screen_pixels - 1] ^= 1;
    EXPECT_EQ(changed_area(before, after), (ScreenArea{3, 5, screen_columns, screen_rows}));

    Screen recoloured = before;
    // The green of colour 200. Any pixel may use a colour, so one changed DAC byte must give the
    // default area, which stands for the whole screen.
    recoloured.dac[3 * 200 + 1] = 9;
    EXPECT_EQ(changed_area(before, recoloured), ScreenArea{});
}

// A frame drawn in part over the one before gives the same window pixels as the whole frame
// drawn afresh, at sizes that blend and sizes that do not, for changes at the edges and inside.
TEST(SharpScaler, APartDrawnOverTheFrameBeforeIsTheWholeFrame)
{
    std::array<std::uint32_t, 256> colours{};
    // The odd multiplier gives each index its own low 24 bits, so a wrong index shows as a wrong
    // colour.
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x010305u);
    Screen before;
    for (std::size_t i = 0; i < before.pixels.size(); ++i)
        before.pixels[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
    struct Change {
        const char* what;
        ScreenArea area;
    };
    const Change changes[] = {
        {"the first pixel", {0, 0, 1, 1}},
        {"the last pixel", {319, 199, 320, 200}},
        {"a block inside", {100, 37, 161, 90}},
        {"one row", {0, 120, 320, 121}},
        {"one column", {200, 0, 201, 200}},
        {"the column after a piece of 16", {208, 0, 209, 200}},
    };
    // Only 320 x 200 blends in neither direction; 960 x 720 blends rows but not columns.
    for (auto [width, height] : {std::pair{960, 720}, std::pair{333, 250}, std::pair{1440, 1080}, std::pair{320, 200}}) {
        for (const Change& change : changes) {
            SCOPED_TRACE(::testing::Message() << width << " x " << height << ", " << change.what);
            Screen after = before;
            for (int y = change.area.top; y < change.area.bottom; ++y)
                for (int x = change.area.left; x < change.area.right; ++x)
                    after.pixels[static_cast<std::size_t>(y) * screen_columns + x] ^= 0x5A;
            // XOR with a non-zero value changes every pixel of the block, so the bounds must be
            // exactly the block.
            ASSERT_EQ(changed_area(before, after), change.area);

            const std::size_t pitch = static_cast<std::size_t>(width) * 4;
            std::vector<std::uint32_t> part(static_cast<std::size_t>(width) * height), whole(part.size());
            SharpScaler scaler;
            scaler.resize(width, height);
            // The same scaler draws the old frame first, because its first draw after a resize
            // covers everything and would hide a fault in the partial one.
            scaler.draw(before.pixels, colours, reinterpret_cast<std::uint8_t*>(part.data()), pitch);
            AreaRect drawn = scaler.draw(after.pixels, colours, reinterpret_cast<std::uint8_t*>(part.data()), pitch, change.area);
            SharpScaler fresh;
            fresh.resize(width, height);
            fresh.draw(after.pixels, colours, reinterpret_cast<std::uint8_t*>(whole.data()), pitch);
            ASSERT_EQ(part, whole);
            // Only a little more than the change's own share of the window was drawn.
            EXPECT_LE(drawn.width, (change.area.right - change.area.left + 2) * width / screen_columns + 2);
            // Allows one source row on either side for blending, plus rounding: one changed row at
            // 720 high may redraw at most 3 * 720 / 200 + 2 = 12 window rows.
            EXPECT_LE(drawn.height, (change.area.bottom - change.area.top + 2) * height / screen_rows + 2);
        }
    }
}

// Frames of scattered changes, as circles make them, drawn each over the one before: every
// window pixel that changed lies in the parts, which come one below the other, and the window is
// the whole last frame. Drawn as rows for a server that stretches them, the window it makes of
// the parts (each copied row from its screen row, each blended one from its blend) is the same.
TEST(SharpScaler, ThePartsHoldEveryChangedPixel)
{
    std::array<std::uint32_t, 256> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x010305u);
    for (auto [width, height] : {std::pair{640, 480}, std::pair{1440, 1080}, std::pair{333, 250}, std::pair{320, 200}}) {
        SCOPED_TRACE(::testing::Message() << width << " x " << height);
        const std::size_t pitch = static_cast<std::size_t>(width) * 4;
        std::vector<std::uint32_t> window(static_cast<std::size_t>(width) * height), before;
        Screen screen;
        SharpScaler scaler, rows_scaler;
        scaler.resize(width, height);
        rows_scaler.resize(width, height);
        scaler.draw(screen.pixels, colours, reinterpret_cast<std::uint8_t*>(window.data()), pitch);
        // The rows' picture, and the window the server would make of it.
        std::vector<std::uint32_t> rows(static_cast<std::size_t>(width) * screen_rows * 2), stretched(window.size());
        auto* rows_bytes = reinterpret_cast<std::uint8_t*>(rows.data());
        auto taps = rows_scaler.row_taps();
        const auto columns = static_cast<std::size_t>(width);  // a lambda takes no structured binding (clang 14)
        auto stretch = [&](std::span<const AreaRect> parts, bool blends) {
            for (const AreaRect& part : parts)
                for (int y = part.y; y < part.y + part.height; ++y) {
                    ASSERT_EQ(taps[static_cast<std::size_t>(y)].next_weight != 0, blends) << y;
                    std::size_t from = (taps[static_cast<std::size_t>(y)].first + (blends ? screen_rows : 0)) * columns;
                    std::copy_n(&rows[from + part.x], part.width, &stretched[static_cast<std::size_t>(y) * columns + part.x]);
                }
        };
        rows_scaler.draw_rows(screen.pixels, colours, rows_bytes, rows_bytes + pitch * screen_rows, pitch);
        stretch(rows_scaler.parts(), false);
        stretch(rows_scaler.blend_parts(), true);
        ASSERT_TRUE(stretched == window);
        std::uint32_t random = 12345;
        auto next = [&] { return random = random * 1103515245u + 12345u, random >> 16; };
        for (int frame = 0; frame < 12; ++frame) {
            SCOPED_TRACE(::testing::Message() << "frame " << frame);
            Screen previous = screen;
            // Single pixels and short runs all over, and a pixel at each edge now and then.
            for (int k = 0; k < 400; ++k) {
                std::size_t at = next() % screen_pixels;
                for (std::size_t run = next() % 4; run-- > 0 && at < screen_pixels; ++at)
                    screen.pixels[at] = static_cast<std::uint8_t>(next());
            }
            if (frame % 3 == 0)
                screen.pixels[frame % 2 ? 0 : screen_pixels - 1] ^= 0x81;
            before = window;
            scaler.draw(screen.pixels, colours, reinterpret_cast<std::uint8_t*>(window.data()), pitch,
                        changed_area(previous, screen));

            // In bands, as X11 takes "YXBanded" clip rectangles: a band's rectangles share their
            // rows and follow each other left to right; a band begins below the one before.
            std::vector<bool> inside(window.size(), false);
            int band_top = -1, band_bottom = 0, band_right = 0;
            for (const AreaRect& part : scaler.parts()) {
                ASSERT_GT(part.width, 0);
                ASSERT_GT(part.height, 0);
                ASSERT_GE(part.x, 0);
                ASSERT_LE(part.x + part.width, width);
                ASSERT_LE(part.y + part.height, height);
                if (part.y == band_top) {
                    ASSERT_EQ(part.y + part.height, band_bottom);
                    ASSERT_GE(part.x, band_right);
                } else {
                    ASSERT_GE(part.y, band_bottom);
                    band_top = part.y, band_bottom = part.y + part.height;
                }
                band_right = part.x + part.width;
                for (int y = part.y; y < part.y + part.height; ++y)
                    for (int x = part.x; x < part.x + part.width; ++x)
                        inside[static_cast<std::size_t>(y) * width + x] = true;
            }
            std::size_t outside = 0;
            for (std::size_t i = 0; i < window.size(); ++i)
                outside += window[i] != before[i] && !inside[i];
            EXPECT_EQ(outside, 0u);

            rows_scaler.draw_rows(screen.pixels, colours, rows_bytes, rows_bytes + pitch * screen_rows, pitch, changed_area(previous, screen));
            stretch(rows_scaler.parts(), false);
            stretch(rows_scaler.blend_parts(), true);
            ASSERT_TRUE(stretched == window);

            std::vector<std::uint32_t> whole(window.size());
            SharpScaler fresh;
            fresh.resize(width, height);
            fresh.draw(screen.pixels, colours, reinterpret_cast<std::uint8_t*>(whole.data()), pitch);
            ASSERT_TRUE(window == whole);
        }
    }
}

TEST(SharpScaler, TheFirstDrawAfterAResizeIsWhole)
{
    std::array<std::uint32_t, 256> colours{};
    colours[1] = 0xFFFFFFFFu;
    Screen screen;
    screen.pixels.fill(1);
    SharpScaler scaler;
    scaler.resize(640, 480);
    std::vector<std::uint32_t> surface(640 * 480, 0);
    // Only one source pixel is asked for, but the resized surface holds no earlier frame to build
    // on, so all of it must be drawn.
    AreaRect drawn = scaler.draw(screen.pixels, colours, reinterpret_cast<std::uint8_t*>(surface.data()), 640 * 4,
                                 ScreenArea{10, 10, 11, 11});
    EXPECT_EQ(drawn, (AreaRect{0, 0, 640, 480}));
    EXPECT_EQ(std::count(surface.begin(), surface.end(), 0xFFFFFFFFu), 640 * 480);
}

}  // namespace
}  // namespace sndshow::testing
