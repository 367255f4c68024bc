/*
 * Checks circle drawing pixel by pixel: each drawing test builds the tables, draws on a fresh
 * TestMachine and reads its window back at offsets computed here. The radii go from 0 to 128, and
 * the last test covers the three circles that one sample brings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "screen/circles.h"
#include "screen/random.h"
#include "tests/test_machine.h"

namespace sndshow::testing {
namespace {

// A pixel drawn in colour 0 cannot be told from an untouched one, so the callers draw in colours 9
// and 7.
std::set<std::uint16_t> written_offsets(const Machine& machine)
{
    std::set<std::uint16_t> offsets;
    auto window = machine.vga.window();
    for (std::uint32_t i = 0; i < window.size(); ++i)
        if (window[i] != 0)
            offsets.insert(static_cast<std::uint16_t>(i));
    return offsets;
}

// Adding 65536 before the second remainder keeps offsets above the window positive: (160, -28)
// gives -8800, then 56736.
std::uint16_t at(int x, int y)
{
    return static_cast<std::uint16_t>(((y * 320 + x) % 65536 + 65536) % 65536);
}

TEST(Circles, TablesHoldExactSquaresAndRoots)
{
    build_tables();
    for (int n = 0; n < 256; ++n)
        ASSERT_EQ(square_table[n], n * n);
    for (int i = 0; i < root_table_size; ++i)
        ASSERT_EQ(root_table[i], static_cast<int>(std::sqrt(static_cast<double>(i)))) << i;
    // Roots are cut, not rounded: the root of 16383 is about 127.996 and must give 127, while
    // 16384 is exactly 128 squared.
    EXPECT_EQ(root_table[0], 0);
    EXPECT_EQ(root_table[16383], 127);
    EXPECT_EQ(root_table[16384], 128);
}

TEST(Circles, SmallestCircles)
{
    build_tables();
    {
        TestMachine test;
        draw_circle(0, 9);
        EXPECT_TRUE(written_offsets(test.machine).empty());
    }
    {
        TestMachine test;
        draw_circle(1, 9);
        EXPECT_EQ(written_offsets(test.machine), (std::set<std::uint16_t>{at(161, 100), at(160, 99), at(160, 101)}));
    }
}

TEST(Circles, LargestCircleWrapsAroundTheWindowAndSkipsItsLeftColumn)
{
    build_tables();
    TestMachine test;
    draw_circle(128, 7);
    auto offsets = written_offsets(test.machine);
    EXPECT_TRUE(offsets.count(at(288, 100)));
    EXPECT_FALSE(offsets.count(at(32, 100))) << "the column 160 - radius is not drawn";
    EXPECT_TRUE(offsets.count(56736));  // (160, -28)
    EXPECT_TRUE(offsets.count(7584));   // (160, 228)
}

TEST(Circles, EachSampleDrawsItsCircleThenTwoRandomOnes)
{
    build_tables();
    struct Case {
        std::uint8_t sample;
        int radius;
    };
    // The expected radius is 128 - sample % 128: 200 leaves 72 and gives 56, while 0 and 128 leave
    // 0 and give the largest circle.
    for (Case c : {Case{200, 56}, Case{128, 128}, Case{0, 128}, Case{127, 1}, Case{255, 1}}) {
        TestMachine test;
        // Seeded anew for each case, so that the random circles and the third value, 19498, are
        // the same every time.
        seed_random(35);
        // With seed 35 the generator's first three values are 12,120, 25,566 and 19,498: the
        // random circles have radii 47 (colour 0) and 99 (colour 255).
        draw_sample_circles(c.sample);
        auto window = test.machine.vga.window();
        EXPECT_EQ(window[at(160 + c.radius, 100)], c.sample) << int(c.sample);
        EXPECT_EQ(window[at(160 + 47, 100)], 0) << int(c.sample);
        EXPECT_EQ(window[at(160 + 99, 100)], 255) << int(c.sample);
        EXPECT_EQ(next_random(), 19498) << "two values taken per sample";
    }
}

}  // namespace
}  // namespace sndshow::testing
