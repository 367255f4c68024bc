#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "host/outputs/sharp_scaler.h"

namespace sndshow::testing {
namespace {

TEST(SharpScaler, WholeMultiplesRepeatPixelsAndOtherSizesBlendOnlyAtEdges)
{
    struct Case {
        int sources, targets;
    };
    for (Case c : {Case{320, 320}, Case{320, 960}, Case{200, 720}, Case{200, 1080}, Case{320, 1440}, Case{320, 333}}) {
        SCOPED_TRACE(::testing::Message() << c.sources << " to " << c.targets);
        auto taps = SharpScaler::taps(c.sources, c.targets);
        ASSERT_EQ(taps.size(), static_cast<std::size_t>(c.targets));
        std::vector<int> pure(c.sources, 0);
        for (std::size_t i = 0; i < taps.size(); ++i) {
            const auto& tap = taps[i];
            ASSERT_LT(tap.first + (tap.next_weight ? 1 : 0), c.sources);
            if (i > 0)
                EXPECT_GE(tap.first, taps[i - 1].first);
            if (tap.next_weight == 0)
                ++pure[tap.first];
            if (c.targets % c.sources == 0) {
                EXPECT_EQ(tap.next_weight, 0);
                EXPECT_EQ(tap.first, i / (c.targets / c.sources));
            }
        }
        // Every pixel keeps a block of its own colour, of one size give or take a window pixel.
        int smallest = *std::min_element(pure.begin(), pure.end());
        int largest = *std::max_element(pure.begin(), pure.end());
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
    scaler.resize(960, 720);
    const int pitch = 1000 * 4;  // wider than the area: the rest of each row is left alone
    std::vector<std::uint32_t> surface(1000 * 720, 0x12345678);
    scaler.draw(pixels, colours, reinterpret_cast<std::uint8_t*>(surface.data()), pitch);

    auto rows = SharpScaler::taps(screen_rows, 720);
    for (int y = 0; y < 720; ++y) {
        const std::uint32_t* row = &surface[static_cast<std::size_t>(y) * 1000];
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

}  // namespace
}  // namespace sndshow::testing
