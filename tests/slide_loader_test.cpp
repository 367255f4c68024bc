/*
 * Checks how load_slide() brings a BMP from the machine's folder to the screen. Each test writes a
 * file into a temporary folder, starts a machine on that folder, enters graphics mode and loads by
 * name, then compares the window, DAC, clock or output with the slide. Besides a plain picture
 * they cover short, long and differently named files, and names that cannot be opened as a
 * picture.
 */
#include <gtest/gtest.h>

#include "pc/pc.h"
#include "screen/palette.h"
#include "screen/video.h"
#include "slides/slide_loader.h"
#include "tests/fixtures.h"
#include "tests/test_machine.h"

namespace sndshow::testing {
namespace {

// Each test declares the TemporaryFolder before the machine, so the folder is still there for as
// long as the machine may read from it.
MachineSettings in_folder(const TemporaryFolder& folder, std::int64_t disk_rate = 0)
{
    MachineSettings settings;
    settings.folder = folder.path();
    settings.disk_bytes_per_second = disk_rate;
    return settings;
}

// Component 0 is red, 1 green and 2 blue, each in the DAC's 6 bits.
std::uint8_t dac_entry(const Machine& machine, int colour, int component)
{
    return machine.vga.dac()[colour * 3 + component];
}

TEST(SlideLoader, ShowsThePictureUprightWithItsColoursQuartered)
{
    TemporaryFolder folder;
    Slide slide = test_slide(3);
    slide.colours[5] = {252, 128, 0};
    // Values that show the division by 4 rounding down: 255 gives 63, 3 gives 0 and 4 gives 1.
    slide.colours[6] = {255, 3, 4};
    slide.colours[255] = {8, 16, 40};
    write_slide_bmp(folder.path() / "3.BMP", slide);
    TestMachine test(nullptr, in_folder(folder));
    set_graphics_mode();
    load_slide("3.BMP");

    auto window = test.machine.vga.window();
    for (int i = 0; i < 320 * 200; ++i)
        ASSERT_EQ(window[i], slide.pixels[i]) << "pixel " << i;
    struct Expected {
        int colour;
        std::uint8_t red, green, blue;
    };
    for (Expected e : {Expected{5, 63, 32, 0}, Expected{6, 63, 0, 1}, Expected{255, 2, 4, 10}}) {
        EXPECT_EQ(dac_entry(test.machine, e.colour, 0), e.red) << e.colour;
        EXPECT_EQ(dac_entry(test.machine, e.colour, 1), e.green) << e.colour;
        EXPECT_EQ(dac_entry(test.machine, e.colour, 2), e.blue) << e.colour;
    }
    // The loader leaves the colours in palette_table as well as in the DAC; 252 / 4 is 63.
    EXPECT_EQ(palette_table[5 * 3], 63);
}

TEST(SlideLoader, ReadsRowsAtTheDisksRateBottomUp)
{
    TemporaryFolder folder;
    write_slide_bmp(folder.path() / "0.BMP", test_slide(0));
    // A million bytes a second is 1,000 ns a byte. The expected time leaves out the 54 header
    // bytes before the colour table.
    TestMachine test(nullptr, in_folder(folder, 1'000'000));
    set_graphics_mode();
    load_slide("0.BMP");
    // The colour table and 200 rows: 65,024 bytes at a million a second.
    EXPECT_EQ(test.clock.now(), 65'024'000);
}

TEST(SlideLoader, AShortFileLeavesTheUpperRowsAsTheyWere)
{
    TemporaryFolder folder;
    std::vector<std::uint8_t> bytes = encode_slide_bmp(test_slide(1));
    bytes.resize(1078 + 320 * 50 + 100);  // 50 whole rows and part of one more
    write_bytes(folder.path() / "1.BMP", bytes);
    TestMachine test(nullptr, in_folder(folder));
    set_graphics_mode();
    // The fill has to follow set_graphics_mode(), which clears the window.
    for (std::uint32_t i = 0; i < 64000; ++i)
        pc_store_video(static_cast<std::uint16_t>(i), 0xEE);
    load_slide("1.BMP");

    Slide slide = test_slide(1);
    auto window = test.machine.vga.window();
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            // The file starts with the bottom row, so its 50 whole rows are screen rows 199 down
            // to 150, and the 100 bytes left over begin row 149.
            bool read = y >= 150 || (y == 149 && x < 100);
            ASSERT_EQ(window[y * 320 + x], read ? slide.pixels[y * 320 + x] : 0xEE) << x << "," << y;
        }
    }
}

TEST(SlideLoader, ALongFileIsReadOnlyAsFarAsThePicture)
{
    TemporaryFolder folder;
    std::vector<std::uint8_t> bytes = encode_slide_bmp(test_slide(2));
    bytes.resize(bytes.size() + 5000, 0x99);
    write_bytes(folder.path() / "2.BMP", bytes);
    TestMachine test(nullptr, in_folder(folder));
    set_graphics_mode();
    load_slide("2.BMP");
    EXPECT_EQ(test.machine.vga.window()[0], test_slide(2).pixels[0]);
    // Offset 64000 is the first byte after the visible rows and must still hold the 0 left by the
    // mode switch.
    EXPECT_EQ(test.machine.vga.window()[64000], 0);
}

TEST(SlideLoader, NamesMatchRegardlessOfCaseAsOnDos)
{
    TemporaryFolder folder;
    // Lower case on disk, upper case in the request: on a file system that tells them apart, a
    // plain open would fail.
    write_slide_bmp(folder.path() / "4.bmp", test_slide(4));
    TestMachine test(nullptr, in_folder(folder));
    set_graphics_mode();
    load_slide("4.BMP");
    EXPECT_EQ(test.machine.vga.window()[0], test_slide(4).pixels[0]);
}

TEST(SlideLoader, APictureThatCannotBeOpenedEndsTheShowInGraphicsMode)
{
    struct Case {
        const char* what;
        void (*make)(const std::filesystem::path&);
    };
    // Three ways for a name to give no picture. Opening a FIFO for reading normally waits for a
    // writer, and none ever comes here, so a loader that simply opened it would hang the test.
    const Case cases[] = {
        {"missing", [](const std::filesystem::path&) {}},
        {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
        {"a FIFO", [](const std::filesystem::path& p) { mkfifo(p.c_str(), 0600); }},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        c.make(folder.path() / "7.BMP");
        TestMachine test(nullptr, in_folder(folder));
        set_graphics_mode();
        // The end of the program arrives as a ProgramEnd exception carrying the exit status, so
        // the machine can still be examined afterwards.
        try {
            load_slide("7.BMP");
            ADD_FAILURE() << c.what << ": the show went on";
        } catch (const ProgramEnd& end) {
            EXPECT_EQ(end.status, 1) << c.what;
        }
        // Compared byte for byte. A \x escape takes in every hex digit after it, so the text that
        // follows the last one must not start with 0 to 9 or A to F; here the colon ends it.
        EXPECT_EQ(test.out.text(), "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCD\x8A\x4A\x82\xAF\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81\x42:7.BMP") << c.what;
        EXPECT_TRUE(test.machine.vga.in_graphics_mode()) << c.what;
    }
}

}  // namespace
}  // namespace sndshow::testing
