#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/outputs/png_file.h"
#include "tests/fixtures.h"

namespace sndshow::testing {
namespace {


std::filesystem::path frame_file(const std::filesystem::path& folder, int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "%06d.png", index);
    return folder / name;
}

// A screen that differs from every other seed in its pixels and its colours.
Screen test_screen(int seed)
{
    Screen screen;
    // A pixel is its row plus its column times the seed, modulo 256: with seed 2, pixel 321 (row
    // 1, column 1) is 3. Seeds 64 apart would share their colours; those used here stay within 1
    // to 40.
    for (std::size_t i = 0; i < screen.pixels.size(); ++i)
        screen.pixels[i] = static_cast<std::uint8_t>((i / 320 + i % 320 * seed) & 0xFF);
    for (std::size_t i = 0; i < screen.dac.size(); ++i)
        screen.dac[i] = static_cast<std::uint8_t>((i * 7 + seed) % 64);
    return screen;
}

std::vector<std::filesystem::path> folder_entries(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    // A directory iterator gives entries in no fixed order, and the failure test compares this
    // list with a sorted one.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PngFrames, EveryFrameIsWrittenWithTheBytesOfItsScreen)
{
    // Runs of equal screens, a screen that comes back, and a run longer than a second; into a
    // folder that holds frames of an earlier run, which the new ones replace.
    std::vector<int> seeds = {1, 1, 1, 2, 2, 1, 3};
    seeds.insert(seeds.end(), 150, 4);
    seeds.push_back(5);
    // Unnamed files linked into place, and named partial files renamed, as on a filesystem
    // without O_TMPFILE.
    for (FrameFiles files : {FrameFiles::unnamed_where_possible, FrameFiles::named_partial}) {
        for (unsigned workers : {1u, 4u}) {
            SCOPED_TRACE(workers);
            SCOPED_TRACE(files == FrameFiles::named_partial ? "named partial files" : "unnamed files");
            TemporaryFolder folder;
            // The old files sit at the start of a short run (0), at a screen on its own (6) and at
            // the start of the long run (7). Three bytes are no PNG, so one left in place fails
            // the comparison below.
            for (int i : {0, 6, 7})
                write_bytes(frame_file(folder.path(), i), {1, 2, 3});
            {
                PngFrameWriter writer(folder.path(), workers, files);
                for (std::size_t i = 0; i < seeds.size(); ++i)
                    writer.show_frame(i, test_screen(seeds[i]));
                EXPECT_EQ(writer.frames_written(), seeds.size());
            }
            EXPECT_EQ(folder_entries(folder.path()).size(), seeds.size()) << "nothing but the frames is left";
            // Bytes are compared, not pixels, so this holds only while the writer encodes at
            // PngSpeed::fast, whatever the number of workers.
            for (std::size_t i = 0; i < seeds.size(); ++i)
                ASSERT_EQ(read_bytes(frame_file(folder.path(), static_cast<int>(i))),
                          encode_screen_png(test_screen(seeds[i]), PngSpeed::fast))
                    << "frame " << i;
        }
    }
}

// Fills a stretch of the stack below the caller with small 16-bit numbers, as a deeper call
// might have left it.
[[gnu::noinline]] void leave_small_numbers_on_the_stack()
{
    volatile std::uint16_t leftovers[128 * 1024];
    for (std::size_t i = 0; i < std::size(leftovers); ++i)
        leftovers[i] = static_cast<std::uint16_t>(1 + i % 14);
}

// The fast PNG's bytes depend on the screen alone, not on what the stack held before the
// encoder ran (the deflater's settings must all be set, none left to chance).
TEST(PngFrames, AFastFrameIsTheSameBytesWhateverTheStackHeld)
{
    Screen screen = test_screen(5);
    std::vector<std::uint8_t> clean = encode_screen_png(screen, PngSpeed::fast);
    leave_small_numbers_on_the_stack();
    EXPECT_EQ(encode_screen_png(screen, PngSpeed::fast), clean);
}

TEST(PngFrames, AFrameReadsBackAsItsScreen)
{
    // A patterned screen, and one of noise that deflate cannot make smaller.
    Screen noise;
    std::uint32_t state = 1;
    for (std::uint8_t& pixel : noise.pixels) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat quickly: the
        // lowest just alternates, and the low eight recur within 256 pixels, which deflate would
        // find.
        pixel = static_cast<std::uint8_t>(state >> 24);
    }
    for (Screen screen : {test_screen(3), noise}) {
        TemporaryFolder folder;
        // Component 765 is the first of the last colour, set to the highest 6-bit value so that
        // the end of the palette is checked with something other than black.
        screen.dac[255 * 3] = 63;
        {
            PngFrameWriter writer(folder.path(), 2);
            writer.show_frame(0, screen);
            ASSERT_EQ(writer.frames_written(), 1u);
        }
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, frame_file(folder.path(), 0).c_str()));
        ASSERT_EQ(image.width, 320u);
        ASSERT_EQ(image.height, 200u);
        ASSERT_EQ(image.colormap_entries, 256u);
        // The format must be set after the header is read and before the buffers are sized, since
        // both size macros depend on it. It asks for one index a pixel and three bytes a colour,
        // the layout of the screen itself.
        image.format = PNG_FORMAT_RGB_COLORMAP;
        std::vector<std::uint8_t> indices(PNG_IMAGE_SIZE(image));
        std::vector<std::uint8_t> colours(PNG_IMAGE_COLORMAP_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, indices.data(), 0, colours.data()));
        EXPECT_TRUE(std::equal(indices.begin(), indices.end(), screen.pixels.begin()));
        for (std::size_t i = 0; i < screen.dac.size(); ++i)
            ASSERT_EQ(colours[i], dac_to_8bit(screen.dac[i])) << "component " << i;
    }
}

// Unnamed files wait open for their turn; with few descriptors to spare the frames are still
// all written.
TEST(PngFrames, FewFileDescriptorsStillWriteEveryFrame)
{
    TemporaryFolder folder;
    std::vector<int> seeds(40, 1);
    seeds.insert(seeds.end(), 60, 2);
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_limit), 0);
    int in_use = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++in_use;
    }
    rlimit low = old_limit;
    // A hundred frames meet about 16 spare descriptors, so they cannot all wait open at once. Only
    // the soft limit is lowered, which lets the process raise it again afterwards.
    low.rlim_cur = static_cast<rlim_t>(in_use + 16);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::uint64_t written = 0;
    {
        PngFrameWriter writer(folder.path(), 2);
        for (std::size_t i = 0; i < seeds.size(); ++i)
            writer.show_frame(i, test_screen(seeds[i]));
        written = writer.frames_written();
    }
    // The limit holds for the whole process, so it goes back up once the writer is gone and before
    // the checks open files of their own.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old_limit), 0);
    EXPECT_EQ(written, seeds.size());
    EXPECT_EQ(folder_entries(folder.path()).size(), seeds.size()) << "nothing but the frames is left";
    for (std::size_t i = 0; i < seeds.size(); ++i)
        ASSERT_EQ(read_bytes(frame_file(folder.path(), static_cast<int>(i))), encode_screen_png(test_screen(seeds[i]), PngSpeed::fast))
            << "frame " << i;
}

TEST(PngFrames, AFailedFrameStopsTheFramesAfterIt)
{
    for (FrameFiles files : {FrameFiles::unnamed_where_possible, FrameFiles::named_partial}) {
        SCOPED_TRACE(files == FrameFiles::named_partial ? "named partial files" : "unnamed files");
        TemporaryFolder folder;
        // Frame 5 cannot be put in place: its name is taken by a folder.
        std::filesystem::create_directory(frame_file(folder.path(), 5));
        bool failed = false;
        {
            PngFrameWriter writer(folder.path(), 4, files);
            // The failure may come out of a later show_frame or only out of frames_written, so
            // both calls are inside the try.
            try {
                for (int i = 0; i < 40; ++i)
                    writer.show_frame(i, test_screen(i + 1));
                writer.frames_written();
            } catch (const std::runtime_error& error) {
                failed = true;
                EXPECT_NE(std::string(error.what()).find("000005.png"), std::string::npos) << error.what();
            }
        }
        EXPECT_TRUE(failed);
        // Frames 0 to 4 are in place and 000005.png is the folder itself. Nothing from 6 to 39 may
        // appear, even if another worker had it ready before frame 5 failed.
        std::vector<std::filesystem::path> expected = {"000000.png", "000001.png", "000002.png",
                                                       "000003.png", "000004.png", "000005.png"};
        EXPECT_EQ(folder_entries(folder.path()), expected) << "no partial file is left";
        EXPECT_TRUE(std::filesystem::is_directory(frame_file(folder.path(), 5)));
    }
}

}  // namespace
}  // namespace sndshow::testing
