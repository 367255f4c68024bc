/*
 * Checks the screen routines by their effect on the emulated VGA's window, DAC and mode flag. A
 * test makes its TestMachine first, calls the routine under test, then reads the machine back. The
 * palette has two stages, palette_table in memory and the DAC that an upload fills, and the last
 * test keeps them apart.
 */
#include <gtest/gtest.h>

#include "pc/pc.h"
#include "screen/palette.h"
#include "screen/video.h"
#include "tests/test_machine.h"

namespace sndshow::testing {
namespace {

TEST(Screen, GraphicsModeClearsTheWholeWindow)
{
    TestMachine test;
    // Steps of 7 leave marks right up to offset 65534, beyond the 64,000 visible bytes.
    for (std::uint32_t offset = 0; offset < 65536; offset += 7)
        pc_store_video(static_cast<std::uint16_t>(offset), 0x5A);
    set_graphics_mode();
    for (std::uint8_t byte : test.machine.vga.window())
        ASSERT_EQ(byte, 0);
    EXPECT_TRUE(test.machine.vga.in_graphics_mode());
    set_text_mode();
    EXPECT_FALSE(test.machine.vga.in_graphics_mode());
}

TEST(Screen, PixelAddressesWrapAt65536)
{
    struct Case {
        std::int16_t x, y;
        std::uint16_t offset;
    };
    // (160, 228) is 73,120, less 65,536 gives 7,584. (0, 200) is below the visible rows but still
    // inside the window, so it does not wrap.
    const Case cases[] = {
        {0, 0, 0},          {319, 199, 63999},  {0, 200, 64000},    {160, -28, 56736},
        {160, 228, 7584},   {288, 100, 32288},  {0, -1, 65216},     {-1, 0, 65535},
    };
    for (const Case& c : cases) {
        // A new machine for each case, so that the count below finds this one pixel alone.
        TestMachine test;
        put_pixel(c.x, c.y, 0x77);
        EXPECT_EQ(test.machine.vga.window()[c.offset], 0x77) << c.x << "," << c.y;
        int written = 0;
        for (std::uint8_t byte : test.machine.vga.window())
            written += byte != 0;
        EXPECT_EQ(written, 1) << c.x << "," << c.y;
    }
}

TEST(Screen, GradientRampsThroughRedBlueGreenAndYellow)
{
    TestMachine test;
    set_graphics_mode();
    build_gradient_palette();
    struct Case {
        int colour;
        std::uint8_t red, green, blue;
    };
    const Case cases[] = {{0, 0, 0, 0},    {63, 63, 0, 0},  {64, 0, 0, 0},    {127, 0, 0, 63},
                          {128, 0, 0, 0},  {160, 0, 32, 0}, {191, 0, 63, 0},  {192, 0, 0, 0},
                          {255, 63, 63, 0}};
    auto dac = test.machine.vga.dac();
    for (const Case& c : cases) {
        EXPECT_EQ(dac[c.colour * 3 + 0], c.red) << c.colour;
        EXPECT_EQ(dac[c.colour * 3 + 1], c.green) << c.colour;
        EXPECT_EQ(dac[c.colour * 3 + 2], c.blue) << c.colour;
    }
}

TEST(Screen, ColoursChangeOnlyAtAnUploadWhichLoadsAll256)
{
    TestMachine test;
    set_graphics_mode();
    build_gradient_palette();
    // The first and last of the 768 bytes. The gradient gives both 0, so 9 and 33 can reach the
    // DAC only through the upload.
    palette_table[0] = 9;
    palette_table[255 * 3 + 2] = 33;
    EXPECT_EQ(test.machine.vga.dac()[0], 0);
    EXPECT_EQ(test.machine.vga.dac()[255 * 3 + 2], 0);
    upload_palette();
    EXPECT_EQ(test.machine.vga.dac()[0], 9);
    EXPECT_EQ(test.machine.vga.dac()[255 * 3 + 2], 33);
}

}  // namespace
}  // namespace sndshow::testing
