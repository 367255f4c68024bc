// The slide tools run as a user runs them, on pictures the tests draw themselves; their BMP
// files are read back here byte by byte.
#include <gtest/gtest.h>

#include <Magick++.h>
#include <vips/vips.h>
#include <zlib.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/files.h"

namespace sndshow::testing {
namespace {

namespace fs = std::filesystem;

// A status of -1 stands for a program that did not exit by itself. The tests compare against 0, 1
// or 2, so such a run fails the comparison instead of passing as a result.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs a program under a time limit, its output kept in files beside the test's other files.
Outcome run(const fs::path& scratch, std::vector<std::string> args, const fs::path& directory = {}, void (*in_child)() = nullptr)
{
    // The first of `args` is the program and the rest are its arguments, so `args` must hold at
    // least the program: `begin() + 1` on an empty vector is undefined.
    std::vector<std::string> arguments(args.begin() + 1, args.end());
    // An empty `directory` means the test's own current folder. `in_child` is only handed on here;
    // the full-disk case uses it to lower the file size limit.
    ChildProcess child(args.front(), arguments, directory.empty() ? fs::current_path() : directory, scratch, {}, in_child);
    Finished finished = child.finish(std::chrono::seconds(60));
    return {finished.exited ? finished.status : -1, std::move(finished.out), std::move(finished.err)};
}

// A BMP file read field by field, as the tests expect the show's form to be.
struct Bmp {
    // The offsets used below add up from the front: 14 bytes of file header and 40 of picture
    // header make 54, then 256 table entries of 4 bytes end at 1078, then 320 x 200 pixels end at
    // 65078. The accessors do not check the length, so a file must be known to be whole before its
    // fields are read.
    std::vector<std::uint8_t> bytes;
    std::uint32_t u32(std::size_t at) const
    {
        // BMP numbers are little-endian: 0x36, 0xFE, 0, 0 gives 0xFE36, which is 65078. The top
        // byte is made unsigned before the shift, because a value from 0x80 up, shifted by 24,
        // does not fit in an int.
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    }
    std::uint32_t u16(std::size_t at) const { return bytes[at] | bytes[at + 1] << 8; }
    // Screen pixel (x, y), counted from the top: rows are stored from the bottom up.
    std::uint8_t index(int x, int y) const { return bytes[1078 + static_cast<std::size_t>(199 - y) * 320 + x]; }
    // A table entry is stored as blue, green, red and a reserved byte, so the order is turned
    // round to give red first. For entry 1 the red is at 54 + 4 + 2 = 60.
    std::array<int, 3> colour_of_index(int n) const { return {bytes[54 + n * 4 + 2], bytes[54 + n * 4 + 1], bytes[54 + n * 4]}; }
    std::array<int, 3> colour(int x, int y) const { return colour_of_index(index(x, y)); }
};

Bmp read_bmp(const fs::path& path)
{
    Bmp bmp{read_bytes(path)};
    return bmp;
}

using Rgb = std::array<int, 3>;

// A picture drawn pixel by pixel and saved in the format its name says.
void save_picture(const fs::path& path, int width, int height, const std::function<Rgb(int, int)>& colour)
{
    // Filled row by row from the top with three bytes a pixel, the layout that the "RGB" map of
    // `image.read` expects. The byte cast wraps, so `colour` has to keep its components within 0
    // to 255.
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c : colour(x, y))
                rgb.push_back(static_cast<std::uint8_t>(c));
    Magick::Image image;
    image.read(width, height, "RGB", Magick::CharPixel, rgb.data());
    // This counts for the JPEG pictures: little is lost in the coding, so colours can still be
    // compared with those drawn, within a small tolerance.
    image.quality(95);
    image.write(path.string());
}

// Overwrites bytes of a file in place.
void patch(const fs::path& path, std::size_t at, std::vector<std::uint8_t> bytes)
{
    // Both `in` and `out` are needed: a stream opened with `out` alone would empty the file first,
    // and only the patched bytes would be left.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(at));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A PNG written row by row, for pictures larger than ImageMagick may make here. The IHDR may
// declare more rows than `rows` gives, as a decompression bomb or a damaged file does.
void write_png(const fs::path& path, std::uint32_t width, std::uint32_t height, int colour_type, std::uint32_t rows,
               const std::function<void(std::uint32_t, std::vector<std::uint8_t>&)>& row)
{
    std::ofstream file(path, std::ios::binary);
    auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
        // PNG numbers have their high byte first. The length counts the data alone, without the
        // type or the check value, so the 13 bytes of an IHDR are written as 0, 0, 0, 13.
        std::uint8_t length[4] = {static_cast<std::uint8_t>(data.size() >> 24), static_cast<std::uint8_t>(data.size() >> 16),
                                  static_cast<std::uint8_t>(data.size() >> 8), static_cast<std::uint8_t>(data.size())};
        uLong crc = crc32(crc32(0, reinterpret_cast<const Bytef*>(type), 4), data.data(), static_cast<uInt>(data.size()));
        std::uint8_t check[4] = {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                                 static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)};
        file.write(reinterpret_cast<const char*>(length), 4).write(type, 4);
        file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        file.write(reinterpret_cast<const char*>(check), 4);
    };
    file.write("\x89PNG\r\n\x1a\n", 8);
    auto be32 = [](std::uint32_t v) {
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                         static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    };
    // The height written here is the declared one. The rows that follow are counted by `rows`, and
    // nothing makes the two agree.
    std::vector<std::uint8_t> header = be32(width), h = be32(height);
    header.insert(header.end(), h.begin(), h.end());
    // After the two sizes come 8 bits a component, the colour type, and zeros for the standard
    // compression, the standard filtering and no interlacing, which brings the header to its 13
    // bytes.
    header.insert(header.end(), {8, static_cast<std::uint8_t>(colour_type), 0, 0, 0});
    chunk("IHDR", header);

    // Type 2 is RGB with three bytes a pixel. The other type used in these tests is 0, greyscale,
    // with one.
    const std::size_t bytes_per_pixel = colour_type == 2 ? 3 : 1;
    z_stream stream{};
    // Level 1 is zlib's fastest compression. It matters for the largest picture here, which feeds
    // 16,000 rows of 16,001 bytes, about 256 MB.
    deflateInit(&stream, 1);
    // Each row is led by one byte that names its filter, hence the 1 added to the width in bytes.
    // The output buffer of 1 MiB is also the upper bound for one IDAT chunk.
    std::vector<std::uint8_t> line(1 + width * bytes_per_pixel), out(1 << 20);
    // The loop takes one turn more than there are rows: the last one feeds no input and only
    // finishes the stream. With `rows` = 1, turn 0 compresses the row and turn 1 writes out what
    // zlib still holds.
    for (std::uint32_t y = 0; y <= rows; ++y) {
        bool last = y == rows;
        if (!last) {
            line[0] = 0;  // no filter
            // The pixels are made anew, all zero, for each row, so a `row` function that does
            // nothing gives black and nothing carries over from the row before.
            std::vector<std::uint8_t> pixels(width * bytes_per_pixel);
            row(y, pixels);
            std::copy(pixels.begin(), pixels.end(), line.begin() + 1);
        }
        stream.next_in = line.data();
        stream.avail_in = last ? 0 : static_cast<uInt>(line.size());
        // A full output buffer means that zlib may have more to give, so deflate is called again
        // until it leaves room. Stopping after one call could lose compressed data.
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            // Often nothing comes out for a row, because zlib gathers input before it writes. Such
            // turns add no chunk.
            std::size_t made = out.size() - stream.avail_out;
            if (made)
                chunk("IDAT", std::vector<std::uint8_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(made)));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    chunk("IEND", {});
}

// The first `fraction` of a file's bytes, as a download cut short leaves it.
void cut_short(const fs::path& path, double fraction)
{
    // The size is rounded down, so half of a file of 1,001 bytes is 500. The start stays as it
    // was, with the header in it, which lets a decoder begin and then run out of data.
    fs::resize_file(path, static_cast<std::uintmax_t>(static_cast<double>(fs::file_size(path)) * fraction));
}

// Every file in a folder with its bytes.
std::map<std::string, std::vector<std::uint8_t>> folder_contents(const fs::path& folder)
{
    // Keyed by name, so two snapshots can be compared whatever order the folder is listed in. A
    // file added, lost or changed by a single byte makes them differ. Folders are not descended
    // into.
    std::map<std::string, std::vector<std::uint8_t>> contents;
    for (const auto& entry : fs::directory_iterator(folder))
        contents[entry.path().filename().string()] = read_bytes(entry.path());
    return contents;
}

// Every test gets a scratch folder of its own, made before it and removed with all its contents
// after it, so tests cannot see each other's files. The pictures, the slides and the programs'
// captured output all go there.
class SlideTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        // `mkdtemp` writes the name it chose over the six X's, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/sndshow-slides-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
    }
    void TearDown() override { fs::remove_all(scratch); }

    Outcome slides(std::vector<std::string> args) { return run(scratch, with(SNDSHOW_SLIDES, std::move(args))); }
    static std::vector<std::string> with(std::string program, std::vector<std::string> args)
    {
        // `run` takes the program as the first of its arguments, so it is put in front of those
        // that a test gives.
        args.insert(args.begin(), std::move(program));
        return args;
    }
    // Ten good slides in `folder`, made from plain pictures.
    void make_ten_slides(const fs::path& folder)
    {
        // The red part, n * 25, differs from picture to picture, so the ten slides can be told
        // apart. At 40 x 30 the pictures are already 4:3 and nothing is cropped or padded. The
        // highest green is 39 * 6 = 234, within a byte.
        std::vector<std::string> args;
        for (int n = 0; n < 10; ++n) {
            fs::path picture = scratch / ("plain" + std::to_string(n) + ".png");
            save_picture(picture, 40, 30, [n](int x, int) { return Rgb{n * 25, x * 6, 128}; });
            args.push_back(picture.string());
        }
        args.insert(args.end(), {"-o", folder.string()});
        // gtest's ASSERT macros return without a value, so this helper has to stay void.
        ASSERT_EQ(slides(args).status, 0);
    }

    fs::path scratch;
};

bool near(const Rgb& a, const Rgb& b, int tolerance)
{
    // Each component is held to the tolerance by itself, with the limit included: at a tolerance
    // of 8, a red of 247 passes for 255 and 246 does not.
    for (int c = 0; c < 3; ++c)
        if (std::abs(a[c] - b[c]) > tolerance)
            return false;
    return true;
}

std::string text(const Rgb& c)
{
    return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
}

// An 8-bit component as the 6-bit DAC shows it, written back as 8 bits.
int as_shown(int component)
{
    // The component is rounded to one of 64 levels, then the level's top two bits fill the two low
    // bits, so that 63 comes back as 255 and not as 252. For example 180 gives level 44, which is
    // written back as 176 + 2 = 178.
    int level = static_cast<int>(std::lround(component * 63 / 255.0));
    return level << 2 | level >> 4;
}

// Components of 0 and 255 pass through the 6-bit DAC unchanged, which is why tests can ask for
// these five colours exactly instead of with a tolerance.
constexpr Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255}, black{0, 0, 0};

// The form is checked field by field and then by its pixels. Each quadrant of the 640 x 480
// picture should cover 160 x 100 screen pixels, so the colours prove the scaling and the row order
// together.
TEST_F(SlideTools, TestPatternBecomesTheShowsBmpForm)
{
    // 4:3 quadrants: red, green above; blue, white below.
    fs::path picture = scratch / "quadrants.png";
    save_picture(picture, 640, 480, [](int x, int y) { return y < 240 ? (x < 320 ? red : green) : (x < 320 ? blue : white); });
    // The output folder does not exist yet at this point, so the tool has to make it.
    Outcome result = slides({picture.string(), "-o", (scratch / "out").string()});
    ASSERT_EQ(result.status, 0) << result.err;

    Bmp bmp = read_bmp(scratch / "out" / "0.BMP");
    ASSERT_EQ(bmp.bytes.size(), 65078u);
    EXPECT_EQ(bmp.bytes[0], 'B');
    EXPECT_EQ(bmp.bytes[1], 'M');
    EXPECT_EQ(bmp.u32(2), 65078u);  // file size
    EXPECT_EQ(bmp.u32(10), 1078u);  // pixel data offset
    EXPECT_EQ(bmp.u32(14), 40u);    // BITMAPINFOHEADER
    EXPECT_EQ(bmp.u32(18), 320u);
    EXPECT_EQ(bmp.u32(22), 200u);  // positive: bottom-up
    EXPECT_EQ(bmp.u16(26), 1u);
    EXPECT_EQ(bmp.u16(28), 8u);
    EXPECT_EQ(bmp.u32(30), 0u);  // uncompressed
    // In a BMP header, 0 colours means the full table for the bit depth, so at 8 bits both values
    // say 256.
    EXPECT_TRUE(bmp.u32(46) == 0 || bmp.u32(46) == 256);
    // An exact colour has its two top bits repeated in its two low bits. 178 passes, since 176 + 2
    // gives it back; 180 would fail, as it comes out as 182.
    for (int n = 0; n < 256; ++n) {
        EXPECT_EQ(bmp.bytes[54 + n * 4 + 3], 0) << "entry " << n;
        // Every table colour is one the 6-bit DAC shows exactly.
        for (int c : bmp.colour_of_index(n))
            EXPECT_EQ(c, (c >> 2) << 2 | c >> 6) << "entry " << n;
    }

    struct Probe {
        int x, y;
        Rgb expected;
    };
    // The inner points stay 10 pixels away from the borders at column 160 and row 100, where
    // scaling may blend two colours. The four corners show that the picture reaches the edges of
    // the screen.
    const Probe probes[] = {{10, 10, red},    {150, 90, red},    {170, 10, green}, {310, 90, green},
                            {10, 110, blue},  {150, 190, blue},  {170, 110, white}, {310, 190, white},
                            {0, 0, red},      {319, 0, green},   {0, 199, blue},   {319, 199, white}};
    for (const Probe& probe : probes)
        EXPECT_EQ(bmp.colour(probe.x, probe.y), probe.expected) << probe.x << ", " << probe.y;
    // The bottom-left of the screen is the file's first pixel.
    EXPECT_EQ(bmp.colour_of_index(bmp.bytes[1078]), blue);
    // The last row in the file is the top one on the screen, so its first pixel is the top-left
    // corner.
    EXPECT_EQ(bmp.colour_of_index(bmp.bytes[1078 + 199 * 320]), red);
}

TEST_F(SlideTools, OtherAspectsAreCroppedToTheCentreOrPadded)
{
    // 8:3 wide, its middle 4:3 green, both sides red; 3:8 tall, its middle 4:3 blue, above and
    // below white.
    fs::path wide = scratch / "wide.png", tall = scratch / "tall.gif";
    // The middle 4:3 part of a picture 600 high is 800 wide, columns 400 to 1199, just the green
    // area. A crop that is off centre or too wide would let red in.
    save_picture(wide, 1600, 600, [](int x, int) { return x >= 400 && x < 1200 ? green : red; });
    // The middle 4:3 part of a picture 300 wide is 225 rows high, which is the height of the blue
    // band.
    save_picture(tall, 300, 800, [](int, int y) { return y >= 287 && y < 512 ? blue : white; });

    struct Case {
        const char* fit;
        fs::path picture;
        std::vector<std::pair<std::array<int, 2>, Rgb>> probes;
    };
    // The screen shows 320 x 200 pixels as 4:3, so a row is 1.2 times as high as a column is wide.
    // Padded, the wide picture is 320 * 600 / 1600 = 120 units high, and 120 / 1.2 gives the 100
    // rows that the probes expect.
    const Case cases[] = {
        {"crop", wide, {{{1, 1}, green}, {{318, 1}, green}, {{1, 198}, green}, {{318, 198}, green}, {{160, 100}, green}}},
        // 320 x 120 square units on the screen: 100 rows from row 50, red columns 0-79, 240-319
        {"pad", wide, {{{160, 20}, black}, {{160, 180}, black}, {{40, 100}, red}, {{160, 100}, green}, {{280, 100}, red}, {{160, 52}, green}, {{160, 147}, green}}},
        // 4:3 from rows 287.5 to 512.5
        {"crop", tall, {{{1, 1}, blue}, {{318, 198}, blue}, {{160, 100}, blue}}},
        // 90 x 240 square units: 90 columns from column 115, all 200 rows
        {"pad", tall, {{{100, 100}, black}, {{220, 100}, black}, {{160, 100}, blue}, {{160, 10}, white}, {{160, 190}, white}, {{117, 100}, blue}, {{202, 100}, blue}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fit) + " " + c.picture.filename().string());
        fs::path out = scratch / "out";
        // Every case writes 0.BMP, so the folder goes first: a slide left by the case before could
        // otherwise be taken for this one's.
        fs::remove_all(out);
        std::vector<std::string> args{c.picture.string(), "-o", out.string()};
        // Made a string for the comparison, as `==` between two `const char*` would compare
        // addresses and not the words.
        if (std::string(c.fit) == "pad")
            args.insert(args.begin(), "--pad");
        Outcome result = slides(args);
        ASSERT_EQ(result.status, 0) << result.err;
        Bmp bmp = read_bmp(out / "0.BMP");
        for (const auto& [at, expected] : c.probes)
            EXPECT_TRUE(near(bmp.colour(at[0], at[1]), expected, 8))
                << at[0] << ", " << at[1] << ": " << text(bmp.colour(at[0], at[1])) << ", expected " << text(expected);
    }
}

TEST_F(SlideTools, PicturesOnTheirSideAreTurnedUprightAndTransparencyIsBlack)
{
    // Stored turned a quarter to the left, tagged to be shown turned back: a 4:3 picture
    // whose top half is red.
    fs::path turned = scratch / "turned.tif";
    {
        std::vector<std::uint8_t> rgb;
        // The picture is stored 480 wide and 640 high with red in its left half. Ignoring the tag
        // would put red on the left of the slide instead of at the top.
        for (int y = 0; y < 640; ++y)
            for (int x = 0; x < 480; ++x)
                for (int c : x < 240 ? red : blue)
                    rgb.push_back(static_cast<std::uint8_t>(c));
        Magick::Image image;
        image.read(480, 640, "RGB", Magick::CharPixel, rgb.data());
        // This tag says that the stored left column is the top row as seen, so the red columns
        // below 240 become the upper half of an upright 640 x 480 picture.
        image.orientation(Magick::RightTopOrientation);
        image.write(turned.string());
    }
    fs::path clear = scratch / "clear.png";
    {
        // ImageMagick's "green" is the half-bright (0, 128, 0), not the full green that the tests'
        // own constant means.
        Magick::Image image(Magick::Geometry(640, 480), Magick::Color("green"));
        image.draw(Magick::DrawableRectangle(0, 0, 319, 479));
        image.transparent(Magick::Color("black"));  // the drawn left half
        image.write(clear.string());
    }
    Outcome result = slides({turned.string(), clear.string(), "-o", (scratch / "out").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    Bmp upright = read_bmp(scratch / "out" / "0.BMP"), see_through = read_bmp(scratch / "out" / "1.BMP");
    EXPECT_EQ(upright.colour(160, 20), red);
    EXPECT_EQ(upright.colour(160, 180), blue);
    EXPECT_EQ(see_through.colour(80, 100), black);
    // A tolerance is needed because the DAC has no level for 128: it rounds to level 32, which is
    // written back as 130.
    EXPECT_TRUE(near(see_through.colour(240, 100), Rgb{0, 128, 0}, 4)) << text(see_through.colour(240, 100));
}

TEST_F(SlideTools, CirclesStayRoundOnTheScreen)
{
    // A circle of diameter 400 in an 800 x 600 picture: 160 pixels wide, and 400 / 3 rows, which
    // at 1.2 square units a row are 160 units too.
    fs::path picture = scratch / "circle.jpg";
    // The half added to each coordinate measures from the middle of the pixel, so the circle is
    // centred on the picture and not half a pixel off.
    save_picture(picture, 800, 600, [](int x, int y) {
        return std::hypot(x + 0.5 - 400, y + 0.5 - 300) < 200 ? white : black;
    });
    ASSERT_EQ(slides({picture.string(), "-o", (scratch / "out").string()}).status, 0);
    Bmp bmp = read_bmp(scratch / "out" / "0.BMP");
    // The picture is black and white, so red alone tells them apart, and the halfway value puts
    // the circle's edge in the middle of its blended rim.
    auto bright = [&](int x, int y) { return bmp.colour(x, y)[0] > 128; };
    int width = 0, height = 0;
    // The row and the column through the centre are counted, since only there does the number of
    // bright pixels equal the diameter.
    for (int x = 0; x < 320; ++x)
        width += bright(x, 100);
    for (int y = 0; y < 200; ++y)
        height += bright(160, y);
    EXPECT_NEAR(width, 160, 2);
    // One row is worth 1.2 units, so the tolerance allows 132 to 135 rows around the ideal 133.3.
    EXPECT_NEAR(height * 1.2, 160, 2.5);
}

TEST_F(SlideTools, ManyColoursGetAFullTableAndStayClose)
{
    // Hue across, brightness down: tens of thousands of colours.
    fs::path picture = scratch / "colours.png";
    // Three sine waves a third of a turn apart give the hue, and `y` scales the brightness. The
    // coordinates are fractions of the picture, so the same function draws the 640 x 480 source
    // and gives the wanted colour at any of the 320 x 200 screen pixels.
    auto colour = [](double x, double y) {
        Rgb c;
        for (int k = 0; k < 3; ++k)
            c[k] = static_cast<int>(std::lround((0.5 + 0.5 * std::sin(x * 6.283 + k * 2.094)) * y * 255));
        return c;
    };
    save_picture(picture, 640, 480, [&](int x, int y) { return colour((x + 0.5) / 640, (y + 0.5) / 480); });
    ASSERT_EQ(slides({picture.string(), "-o", (scratch / "out").string()}).status, 0);
    Bmp bmp = read_bmp(scratch / "out" / "0.BMP");

    // A set drops repeated colours, so its size is the number of different entries and not always
    // 256.
    std::set<Rgb> table;
    for (int n = 0; n < 256; ++n)
        table.insert(bmp.colour_of_index(n));
    EXPECT_GE(table.size(), 200u) << "distinct colours in the table";
    for (const Rgb& colour : table)  // each one the 6-bit DAC shows exactly
        EXPECT_EQ(colour, (Rgb{as_shown(colour[0]), as_shown(colour[1]), as_shown(colour[2])})) << text(colour);

    // Dithering trades exactness for noise: single pixels are near, 4 x 4 blocks nearer still.
    double pixel_error = 0, block_error = 0;
    int blocks = 0;
    for (int by = 0; by < 200; by += 4)
        for (int bx = 0; bx < 320; bx += 4) {
            // These are the mean colours of one block, as made and as wanted. Errors of opposite
            // sign cancel in a mean, as they do for the eye, while `pixel_error` adds up absolute
            // differences and lets nothing cancel.
            std::array<double, 3> made{}, wanted{};
            for (int y = by; y < by + 4; ++y)
                for (int x = bx; x < bx + 4; ++x) {
                    Rgb got = bmp.colour(x, y), want = colour((x + 0.5) / 320, (y + 0.5) / 200);
                    for (int c = 0; c < 3; ++c) {
                        made[c] += got[c] / 16.0, wanted[c] += want[c] / 16.0;
                        pixel_error += std::abs(got[c] - want[c]);
                    }
                }
            for (int c = 0; c < 3; ++c)
                block_error += std::abs(made[c] - wanted[c]);
            ++blocks;
        }
    // The sum runs over 64,000 pixels of three components. The block error is divided by 80 x 50 =
    // 4,000 blocks, again of three components.
    pixel_error /= 320.0 * 200 * 3;
    block_error /= blocks * 3.0;
    std::printf("mean error: %.2f a pixel, %.2f a 4 x 4 block (of 255)\n", pixel_error, block_error);
    // One step of the 6-bit DAC is about 4 of 255, so a pixel may be off by two steps on average,
    // but a block by less than one.
    EXPECT_LT(pixel_error, 8.0);
    EXPECT_LT(block_error, 3.0);
}

TEST_F(SlideTools, TheShowPutsAConvertedSlideOnTheScreenAsItIs)
{
    fs::path picture = scratch / "colours.jpg";
    // The divisors 399 and 299 are the last column and row, so red and green run the full way from
    // 0 to 255. The blue pattern changes from pixel to pixel, so a shifted or mirrored screen
    // would not match.
    save_picture(picture, 400, 300, [](int x, int y) { return Rgb{x * 255 / 399, y * 255 / 299, (x ^ y) & 255}; });
    fs::path show_folder = scratch / "show";
    ASSERT_EQ(slides({picture.string(), "-o", show_folder.string()}).status, 0);

    // With one slide the show ends at 1.BMP, which leaves 0.BMP on the screen.
    fs::path shot = scratch / "shot.png";
    // The show runs inside the folder with the converted slide and is given no other path to it.
    // The screenshot goes to the scratch folder instead, so the show's folder is not where it is
    // looked for.
    Outcome show = run(scratch, {SNDSHOW_PROGRAM, "--headless", "--demo", "--disk-rate", "0", "--screenshot", shot.string()},
                   show_folder);
    // Status 1 is the expected ending here, because the second slide is missing. That is why the
    // screenshot's existence is checked separately.
    EXPECT_EQ(show.status, 1) << show.err;
    ASSERT_TRUE(fs::exists(shot)) << show.err;

    Magick::Image screen(shot.string());
    ASSERT_EQ(screen.columns(), 320u);
    ASSERT_EQ(screen.rows(), 200u);
    std::vector<std::uint8_t> rgb(320 * 200 * 3);
    screen.write(0, 0, 320, 200, "RGB", Magick::CharPixel, rgb.data());
    Bmp bmp = read_bmp(show_folder / "0.BMP");
    int different = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * 320 + x) * 3];
            // The comparison is exact, with no tolerance. It can hold because the slide's table
            // has only colours that survive the DAC, so 178 goes to level 44 and comes back as
            // 178.
            different += Rgb{p[0], p[1], p[2]} != bmp.colour(x, y);
        }
    EXPECT_EQ(different, 0);
}

TEST_F(SlideTools, CheckAcceptsOurSlidesAndNamesWhatIsWrongWithOthers)
{
    fs::path good = scratch / "good";
    make_ten_slides(good);
    Outcome accepted = slides({"--check", good.string()});
    EXPECT_EQ(accepted.status, 0) << accepted.out;
    EXPECT_NE(accepted.out.find("All ten slides are good."), std::string::npos) << accepted.out;

    // The show matches names regardless of case, and so does the check.
    fs::rename(good / "4.BMP", good / "4.bmp");
    EXPECT_EQ(slides({"--check", good.string()}).status, 0);
    // The name is put back because the cases below copy this folder and should differ from a good
    // set in 3.BMP alone.
    fs::rename(good / "4.bmp", good / "4.BMP");

    fs::path rose = scratch / "rose.png";
    save_picture(rose, 64, 48, [](int x, int y) { return Rgb{x * 4, y * 5, 90}; });
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;  // makes a bad 3.BMP
        const char* reason;
    };
    auto convert = [&](std::string geometry, std::string options, std::string output) {
        // Captured by copy, since `geometry`, `options` and `output` are parameters of `convert`
        // and are gone by the time a case calls this function.
        return [=](const fs::path& slide) {
            Magick::Image image(rose.string());
            // The "!" makes ImageMagick take the size as it stands. Without it the 4:3 picture
            // would keep its proportions and come out 267 x 200 instead of 320 x 200.
            image.resize(Magick::Geometry(geometry + "!"));
            // This covers both "8-bit" and "8-bit RLE". An image must be reduced to a colour table
            // before it can be stored at 8 bits a pixel, and the RLE method for such images needs
            // one too.
            if (options.starts_with("8-bit")) {
                image.quantizeColors(256);
                image.quantize();
                image.compressType(options == "8-bit RLE" ? Magick::RLECompression : Magick::NoCompression);
            } else {
                image.type(Magick::TrueColorType);
            }
            // The prefix decides the format, whatever the file's extension. "BMP3" writes the old
            // 40-byte picture header, while plain "BMP" writes a newer, longer one, which the
            // version 5 case relies on.
            image.write(output + ":" + slide.string());
        };
    };
    // Each case spoils one property and leaves the others good, so that the reason given can only
    // be that one. The patched numbers are little-endian: 0x38, 0xFF, 0xFF, 0xFF at offset 22 is a
    // height of -200, and a negative height is how a BMP marks rows stored from the top.
    const Case cases[] = {
        {"24 bits a pixel", convert("320x200", "24-bit", "BMP3"), "24 bits a pixel, needs 8"},
        {"640 x 480", convert("640x480", "8-bit", "BMP3"), "size 640 x 480, needs 320 x 200"},
        {"short file",
         [&](const fs::path& slide) {
             fs::resize_file(slide, 30'000);
         },
         "file too short: 30000 bytes, needs 65078"},
        {"missing", [](const fs::path& slide) { fs::remove(slide); }, "missing"},
        {"RLE", convert("320x200", "8-bit RLE", "BMP3"), "compressed (method 1)"},
        {"BMP version 5", convert("320x200", "8-bit", "BMP"), "picture header of 124 bytes"},
        {"top-down", [](const fs::path& slide) { patch(slide, 22, {0x38, 0xFF, 0xFF, 0xFF}); }, "rows stored top-down"},
        {"16 colours", [](const fs::path& slide) { patch(slide, 46, {16, 0, 0, 0}); }, "colour table of 16 entries"},
        {"not a BMP", [&](const fs::path& slide) { fs::copy_file(rose, slide, fs::copy_options::overwrite_existing); }, "not a BMP file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path folder = scratch / "bad";
        // The copy below does not overwrite, so files left by the case before would make it throw.
        fs::remove_all(folder);
        fs::copy(good, folder);
        c.spoil(folder / "3.BMP");
        Outcome refused = slides({"--check", folder.string()});
        EXPECT_EQ(refused.status, 1) << refused.out;
        // Only the line that starts at 3.BMP is searched, so a reason printed for another slide
        // does not count.
        std::string line = refused.out.substr(refused.out.find("3.BMP"));
        line = line.substr(0, line.find('\n'));
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
        EXPECT_NE(refused.out.find("9 of 10 slides are good."), std::string::npos) << refused.out;
    }
}

TEST_F(SlideTools, BadInputFailsCleanlyAndWritesNothing)
{
    fs::path good = scratch / "good.png", text_file = scratch / "notes.txt", broken = scratch / "broken.png";
    save_picture(good, 40, 30, [](int x, int y) { return Rgb{x * 6, y * 8, 0}; });
    std::ofstream(text_file) << "not a picture\n";
    std::vector<std::uint8_t> png = read_bytes(good);
    // 40 bytes hold the 8-byte PNG signature, the whole 25-byte IHDR chunk and 7 bytes of the next
    // one. The file is therefore recognised as a picture and fails only in decoding, unlike the
    // text file.
    std::ofstream(broken, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), 40);
    fs::path regular = scratch / "regular", fifo = scratch / "fifo.png";
    std::ofstream(regular) << "x";
    // Nothing ever writes to this pipe, so a tool that simply opened it for reading would wait
    // until the time limit. It has to be refused for what it is.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    fs::path out = scratch / "out";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Status 2 goes with a command line that makes no sense, and 1 with one that is understood but
    // cannot be carried out. A good output folder with no pictures counts as the second kind.
    const Case cases[] = {
        {{}, 2, "no pictures and no output folder"},
        {{good.string()}, 2, "no output folder"},
        {{good.string(), "-o"}, 2, "'-o' needs a folder"},
        {{"--frobnicate", good.string(), "-o", out.string()}, 2, "unknown option '--frobnicate'"},
        {{"--check", out.string(), good.string()}, 2, "--check takes a folder"},
        {{"-o", out.string()}, 1, "no pictures given"},
        {{good.string(), (scratch / "absent.jpg").string(), "-o", out.string()}, 1, "cannot read '"},
        {{good.string(), text_file.string(), "-o", out.string()}, 1, "not a picture in a format"},
        {{broken.string(), "-o", out.string()}, 1, "cannot decode '"},
        {{fifo.string(), "-o", out.string()}, 1, "not a regular file"},
        {{scratch.string(), "-o", out.string()}, 1, "it is a folder"},
        {{good.string(), "-o", (regular / "slides").string()}, 1, "cannot write to '"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& arg : c.args)
            joined += arg + " ";
        SCOPED_TRACE(joined);
        Outcome result = slides(c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n') <= 3, true) << result.err;
        // No case may leave a file in `out`, and the folder is not cleared between them, so a
        // slide written by one case would also fail those after it.
        EXPECT_FALSE(fs::exists(out) && !fs::is_empty(out)) << "something was written";
    }

    // A disk that fills up while the slides are written (writes beyond 32 KiB fail, as a slide is
    // 65,078 bytes): the message, and no folder left where there was none.
    fs::path made = scratch / "new" / "slides";
    // The function given to the child has to be a lambda without captures, as only those convert
    // to the plain function pointer that `run` takes.
    Outcome full = run(scratch, with(SNDSHOW_SLIDES, {good.string(), "-o", made.string()}), {}, [] {
        // By default this signal ends a process that writes past its file size limit. Ignored, it
        // lets the write fail with an error instead, as on a full disk, and the tool can report
        // it.
        std::signal(SIGXFSZ, SIG_IGN);
        // 32 KiB is 32,768 bytes, about half a slide, so the write fails partway through the file
        // and not at its start.
        rlimit limit{32 * 1024, 32 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("cannot write '"), std::string::npos) << full.err;
    // Both `new` and `slides` were missing before the run, so the check is on the outer one:
    // removing only the inner folder would not be enough.
    EXPECT_FALSE(fs::exists(scratch / "new")) << "a folder was left";

    // A failed run leaves an earlier set of slides as it was.
    make_ten_slides(out);
    std::vector<std::uint8_t> before = read_bytes(out / "0.BMP");
    // The good picture comes first on purpose. A tool that wrote each slide as soon as it was
    // converted would have replaced 0.BMP before it met the text file.
    EXPECT_EQ(slides({good.string(), text_file.string(), "-o", out.string()}).status, 1);
    EXPECT_EQ(read_bytes(out / "0.BMP"), before);
    for (int n = 0; n < 10; ++n)
        EXPECT_TRUE(fs::exists(out / (std::to_string(n) + ".BMP"))) << n;
    // Any other extension would be a working file that the failed run left behind.
    for (const auto& entry : fs::directory_iterator(out))
        EXPECT_EQ(entry.path().extension(), ".BMP") << entry.path();
}

TEST_F(SlideTools, DamagedAndHugePicturesAreRefusedWithTheReasonAndTheFolderIsUntouched)
{
    auto quadrants = [](int width, int height) {
        // The sizes are copied into the returned function, because they are parameters and do not
        // outlive the call.
        return [=](int x, int y) { return y < height / 2 ? (x < width / 2 ? red : green) : (x < width / 2 ? blue : white); };
    };
    fs::path cut_jpeg = scratch / "cut.jpg", bad_jpeg = scratch / "bad.jpg", cut_png = scratch / "cut.png",
             cut_gif = scratch / "cut.gif", declared = scratch / "declared.png", bomb = scratch / "bomb.png",
             long_side = scratch / "long.png", huge_bmp = scratch / "huge.bmp";
    save_picture(cut_jpeg, 400, 300, quadrants(400, 300));
    cut_short(cut_jpeg, 0.5);
    save_picture(bad_jpeg, 400, 300, quadrants(400, 300));
    std::vector<std::uint8_t> bytes = read_bytes(bad_jpeg);
    // The file keeps its length, so this is damage inside the data and not a short file. 0x55
    // cannot begin a JPEG marker, which starts with 0xFF.
    patch(bad_jpeg, bytes.size() / 2, std::vector<std::uint8_t>(64, 0x55));  // noise in the coded data
    save_picture(cut_png, 400, 300, [](int x, int y) { return Rgb{x % 256, y % 256, (x * y) % 256}; });
    cut_short(cut_png, 0.5);
    save_picture(cut_gif, 400, 300, [](int x, int y) { return Rgb{x % 256, y % 256, (x * y) % 256}; });
    cut_short(cut_gif, 0.3);
    // 100,000 x 100,000 pixels are declared but a single row follows, so the file is small and the
    // size can only be known from its header.
    write_png(declared, 100'000, 100'000, 2, 1, [](std::uint32_t, std::vector<std::uint8_t>&) {});
    // 16,000 x 16,000 is 256 megapixels, just over the limit of 250, while each side is well below
    // 65,535. Only the limit on the area can refuse it.
    write_png(bomb, 16'000, 16'000, 0, 16'000, [](std::uint32_t, std::vector<std::uint8_t>&) {});  // all zeros
    // The opposite case: 70,000 pixels in all is next to nothing, but the side is longer than
    // 65,535.
    write_png(long_side, 70'000, 1, 0, 1, [](std::uint32_t, std::vector<std::uint8_t>&) {});
    {
        // A BMP header (read by ImageMagick) that declares 100,000 x 100,000 pixels.
        save_picture(huge_bmp, 4, 4, [](int, int) { return red; });
        // The width is at offset 18 and the height follows at 22. 0xA0, 0x86, 0x01, 0x00 is
        // 0x186A0, which is 100,000, low byte first.
        patch(huge_bmp, 18, {0xA0, 0x86, 0x01, 0x00, 0xA0, 0x86, 0x01, 0x00});
    }

    fs::path out = scratch / "out";
    make_ten_slides(out);
    // Taken once, before the loop, and compared after each case, so a change made by any refused
    // picture shows up.
    const auto before = folder_contents(out);
    struct Case {
        fs::path picture;
        std::vector<std::string> said;
    };
    const std::string limit = "at most 65535 pixels a side and 250 megapixels";
    const Case cases[] = {
        {cut_jpeg, {"is damaged", "JPEG decoder says \"Premature end", "--accept-damaged"}},
        {bad_jpeg, {"is damaged", "JPEG decoder says \"Corrupt JPEG data"}},
        {cut_png, {"is damaged", "PNG decoder says"}},
        {cut_gif, {"is damaged", "GIF decoder says \"Unexpected end of GIF"}},
        {declared, {"too large: 100000 x 100000 pixels (10000.0 megapixels)", limit}},
        {bomb, {"too large: 16000 x 16000 pixels (256.0 megapixels)", limit}},
        {long_side, {"too large: 70000 x 1 pixels", limit}},
        {huge_bmp, {"too large: 100000 x 100000 pixels", limit}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture.filename().string());
        Outcome result = slides({c.picture.string(), "-o", out.string()});
        EXPECT_EQ(result.status, 1);
        for (const std::string& words : c.said)
            EXPECT_NE(result.err.find(words), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;  // the reason, then "no slides written"
        EXPECT_TRUE(result.out.empty()) << result.out;
        EXPECT_TRUE(folder_contents(out) == before) << "the folder was changed";
    }
}

TEST_F(SlideTools, ADamagedPictureBecomesASlideOnlyWhenAcceptedAndThenWithAWarning)
{
    // Red above, blue below: cut short, the top rows are still there.
    fs::path picture = scratch / "cut.jpg";
    save_picture(picture, 400, 300, [](int, int y) { return y < 150 ? red : blue; });
    // The first 60 % of the file is kept. The point checked below lies on row 20 of 200, a tenth
    // of the way down, well before the data ends.
    cut_short(picture, 0.6);
    fs::path out = scratch / "out";
    Outcome accepted = slides({"--accept-damaged", picture.string(), "-o", out.string()});
    ASSERT_EQ(accepted.status, 0) << accepted.err;
    EXPECT_NE(accepted.err.find("warning: '" + picture.string() + "' is damaged (\"Premature end"), std::string::npos)
        << accepted.err;
    EXPECT_TRUE(near(read_bmp(out / "0.BMP").colour(160, 20), red, 8));

    Outcome check = slides({"--check", out.string(), "--accept-damaged"});
    EXPECT_EQ(check.status, 2) << "--accept-damaged belongs to making slides";
}

TEST_F(SlideTools, PanoramasAndScansFarLargerThanTheScreenConvert)
{
    // The left third red, the middle green, the right third blue: the centre 4:3 is green. The
    // wider one's full width, at four times the screen's size, would pass ImageMagick's 16,000.
    for (auto size : {std::pair<std::uint32_t, std::uint32_t>{17'000, 2'000}, {30'000, 1'500}}) {
        const std::uint32_t width = size.first, height = size.second;
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        fs::path panorama = scratch / "panorama.png";
        write_png(panorama, width, height, 2, height, [width](std::uint32_t, std::vector<std::uint8_t>& row) {
            for (std::size_t x = 0; x < width; ++x) {
                // A third of the width is 5,666 or 10,000 pixels, while the middle 4:3 part is
                // only about 2,667 or 2,000 wide. A centred crop therefore lies wholly within the
                // green.
                Rgb c = x < width / 3 ? red : x < 2 * width / 3 ? green : blue;
                std::copy(c.begin(), c.end(), row.begin() + static_cast<std::ptrdiff_t>(3 * x));
            }
        });
        // Both runs write a 0.BMP, so each needs a folder of its own.
        fs::path cropped = scratch / "cropped", padded = scratch / "padded";
        fs::remove_all(cropped);
        fs::remove_all(padded);
        Outcome crop = slides({panorama.string(), "-o", cropped.string()});
        ASSERT_EQ(crop.status, 0) << crop.err;
        Outcome pad = slides({"--pad", panorama.string(), "-o", padded.string()});
        ASSERT_EQ(pad.status, 0) << pad.err;
        Bmp whole = read_bmp(cropped / "0.BMP"), bars = read_bmp(padded / "0.BMP");
        for (auto [x, y] : {std::pair{0, 0}, {319, 199}, {160, 100}})
            EXPECT_EQ(whole.colour(x, y), green) << x << ", " << y;
        // A band of 320 x 38 or 16 square units in the middle, black above and below.
        EXPECT_EQ(bars.colour(160, 20), black);
        EXPECT_EQ(bars.colour(160, 180), black);
        // The narrower band is 16 units high, about 13 rows, from 93 to 106. Row 100 is therefore
        // inside the band for both sizes, and the three columns fall in its red, green and blue
        // thirds.
        EXPECT_TRUE(near(bars.colour(40, 100), red, 8)) << text(bars.colour(40, 100));
        EXPECT_TRUE(near(bars.colour(160, 100), green, 8)) << text(bars.colour(160, 100));
        EXPECT_TRUE(near(bars.colour(280, 100), blue, 8)) << text(bars.colour(280, 100));
    }
}

TEST_F(SlideTools, ColourProfilesCmykAndTheFirstFrameOfAnAnimationAreHonoured)
{
    // Mid-tones that print in CMYK: a picture of four of them, as CMYK without a profile (as
    // simple tools write it) and as CMYK with the profile it was made through.
    const Rgb tones[] = {{190, 90, 70}, {100, 150, 100}, {90, 110, 160}, {200, 200, 200}};
    // The row chooses the pair of tones and the column the one within it, so the lower right
    // quadrant is tone 2 + 1 = 3.
    auto quadrant = [&](int x, int y) { return tones[(y < 240 ? 0 : 2) + (x < 320 ? 0 : 1)]; };
    fs::path plain_cmyk = scratch / "plain-cmyk.jpg", profiled_cmyk = scratch / "profiled-cmyk.jpg";
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            for (int c : quadrant(x, y))
                rgb.push_back(static_cast<std::uint8_t>(c));
    {
        Magick::Image image;
        image.read(640, 480, "RGB", Magick::CharPixel, rgb.data());
        image.colorSpace(Magick::CMYKColorspace);
        image.quality(95);
        image.write(plain_cmyk.string());
    }
    {
        VipsImage* image = vips_image_new_from_memory_copy(rgb.data(), rgb.size(), 640, 480, 3, VIPS_FORMAT_UCHAR);
        VipsImage* cmyk = nullptr;
        // The null pointer ends the list of optional arguments and must stay last. "embedded" is
        // turned off so that the named input profile is the one used.
        ASSERT_EQ(vips_icc_transform(image, &cmyk, "cmyk", "input_profile", "srgb", "embedded", FALSE, nullptr), 0)
            << vips_error_buffer();
        ASSERT_EQ(vips_jpegsave(cmyk, profiled_cmyk.c_str(), "Q", 95, nullptr), 0) << vips_error_buffer();
        // Both images belong to the test, so each reference is given back here; the JPEG has
        // already been written.
        g_object_unref(cmyk);
        g_object_unref(image);
    }
    // Two frames, green then red: the first is the picture.
    fs::path animation = scratch / "animation.gif";
    {
        // ImageMagick's "lime" is (0, 255, 0), the value of the tests' `green`, so the result can
        // be compared exactly.
        std::vector<Magick::Image> frames{Magick::Image(Magick::Geometry(64, 48), Magick::Color("lime")),
                                          Magick::Image(Magick::Geometry(64, 48), Magick::Color("red"))};
        Magick::writeImages(frames.begin(), frames.end(), animation.string());
    }
    fs::path out = scratch / "out";
    Outcome result = slides({plain_cmyk.string(), profiled_cmyk.string(), animation.string(), "-o", out.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n == 0 ? "CMYK without a profile" : "CMYK with its profile");
        Bmp bmp = read_bmp(out / (std::to_string(n) + ".BMP"));
        // These four points are the centres of the quadrants on the screen, far from any border
        // between two tones.
        for (auto [x, y] : {std::pair{80, 50}, {240, 50}, {80, 150}, {240, 150}}) {
            // 4 x 4 pixels around the point, for the dithering.
            std::array<double, 3> mean{};
            for (int dy = 0; dy < 4; ++dy)
                for (int dx = 0; dx < 4; ++dx)
                    for (int c = 0; c < 3; ++c)
                        mean[c] += bmp.colour(x + dx, y + dy)[c] / 16.0;
            Rgb got{static_cast<int>(std::lround(mean[0])), static_cast<int>(std::lround(mean[1])),
                    static_cast<int>(std::lround(mean[2]))};
            // This goes back from the screen to the 640 x 480 picture: columns count twice and
            // rows 480 / 200 = 12 / 5 times. The point (80, 50) becomes (160, 120).
            Rgb wanted = quadrant(x * 2, y * 12 / 5);
            EXPECT_TRUE(near(got, wanted, 12)) << x << ", " << y << ": " << text(got) << ", expected " << text(wanted);
        }
    }
    EXPECT_EQ(read_bmp(out / "2.BMP").colour(160, 100), green);
}

TEST_F(SlideTools, TenSlidesAtMostAndFewerSaySoWhereTheShowStops)
{
    fs::path out = scratch / "out";
    std::vector<std::string> pictures;
    for (int n = 0; n < 12; ++n) {
        fs::path picture = scratch / ("p" + std::to_string(n) + ".png");
        // The red value marks the picture's place in the list, so a slide's colour tells which
        // picture it was made from. With twelve pictures it reaches 220.
        save_picture(picture, 8, 6, [n](int, int) { return Rgb{n * 20, 0, 0}; });
        pictures.push_back(picture.string());
    }
    std::vector<std::string> args = pictures;
    args.insert(args.end(), {"-o", out.string()});
    Outcome many = slides(args);
    ASSERT_EQ(many.status, 0) << many.err;
    EXPECT_NE(many.err.find("only the first ten"), std::string::npos) << many.err;
    // The expected red goes through `as_shown`, because not every multiple of 20 is a level of the
    // DAC: 180 is shown as 178.
    for (int n = 0; n < 10; ++n)  // in the order given
        EXPECT_EQ(read_bmp(out / (std::to_string(n) + ".BMP")).colour(160, 100), (Rgb{as_shown(n * 20), 0, 0})) << n;
    EXPECT_FALSE(fs::exists(out / "10.BMP"));

    // Three pictures into a folder of ten old slides: the old 3.BMP to 9.BMP stay, each named in
    // a warning, since the show would show them after the new ones.
    Outcome few = slides({pictures[0], pictures[1], pictures[2], "-o", out.string()});
    ASSERT_EQ(few.status, 0) << few.err;
    for (int n = 3; n < 10; ++n)
        EXPECT_NE(few.err.find(std::to_string(n) + ".BMP is left from before"), std::string::npos) << few.err;
    EXPECT_EQ(read_bmp(out / "9.BMP").colour(160, 100), (Rgb{as_shown(9 * 20), 0, 0}));
    fs::path fresh = scratch / "fresh";
    Outcome three = slides({pictures[0], pictures[1], pictures[2], "-o", fresh.string()});
    ASSERT_EQ(three.status, 0) << three.err;
    EXPECT_NE(three.out.find("Only 3 slides: the show stops with status 1 when it reaches 3.BMP"), std::string::npos) << three.out;
    // Making three slides succeeds with a note, but the check asks for a full set of ten and so
    // ends with status 1 on the same folder.
    Outcome check = slides({"--check", fresh.string()});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("3.BMP: missing"), std::string::npos) << check.out;
}

// A folder that cannot be made is named, with the reason and what to do, in one line.
TEST_F(SlideTools, DemoSlidesIntoAFolderThatCannotBeMadeSayWhy)
{
    std::ofstream(scratch / "a file") << "x";
    // The first folder is under /proc, where the kernel lets no user make folders, not even root,
    // so the case does not depend on who runs the tests.
    const std::pair<fs::path, std::string> cases[] = {
        {"/proc/sndshow", "cannot make the folder '/proc/sndshow': No such file or directory; name a folder you can write to"},
        {scratch / "a file", "cannot make the folder '" + (scratch / "a file").string() +
                                 "': a file of that name is in the way; name a folder you can write to"},
    };
    for (const auto& [folder, message] : cases) {
        Outcome made = run(scratch, {SNDSHOW_DEMO_SLIDES, folder.string()});
        EXPECT_EQ(made.status, 1) << folder;
        // The whole of the error output is compared, so a second line or a differently worded
        // reason fails too.
        EXPECT_EQ(made.err, "sndshow-demo-slides: " + message + "\n");
    }
}

TEST_F(SlideTools, DemoSlidesAreTenDistinctGoodPicturesEveryRunTheSame)
{
    fs::path first = scratch / "first", second = scratch / "second";
    ASSERT_EQ(run(scratch, {SNDSHOW_DEMO_SLIDES, first.string()}).status, 0);
    ASSERT_EQ(run(scratch, {SNDSHOW_DEMO_SLIDES, second.string()}).status, 0);
    Outcome check = slides({"--check", first.string()});
    EXPECT_EQ(check.status, 0) << check.out;

    std::set<std::vector<std::uint8_t>> pictures;
    for (int n = 0; n < 10; ++n) {
        std::string name = std::to_string(n) + ".BMP";
        Bmp bmp = read_bmp(first / name);
        // Two separate runs must agree in every byte, which rules out anything taken from the
        // clock or from unseeded random numbers.
        EXPECT_EQ(bmp.bytes, read_bytes(second / name)) << name;
        // Only the pixel data goes into the set, so two slides that differ in their colour tables
        // alone would count as one.
        pictures.insert(std::vector<std::uint8_t>(bmp.bytes.begin() + 1078, bmp.bytes.end()));
        std::set<int> used(bmp.bytes.begin() + 1078, bmp.bytes.end());
        EXPECT_GE(used.size(), 100u) << name << ": colours used";
        // The number, white, stands in the middle of the screen.
        int white_pixels = 0;
        // The window is 100 x 120 pixels around the centre, 12,000 in all, so the count asked for
        // below is an eighth of it.
        for (int y = 40; y < 160; ++y)
            for (int x = 110; x < 210; ++x)
                white_pixels += bmp.colour(x, y) == white;
        EXPECT_GT(white_pixels, 1500) << name;
    }
    EXPECT_EQ(pictures.size(), 10u);
}

}  // namespace
}  // namespace sndshow::testing

int main(int argc, char** argv)
{
    // Both picture libraries have to be started before a test uses them, which is why the program
    // has its own `main`. A failure to start libvips ends it before any test runs.
    Magick::InitializeMagick(argv[0]);
    if (VIPS_INIT(argv[0]) != 0)
        return 1;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
