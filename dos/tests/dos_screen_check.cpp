// The DOS tests' picture side.
//   dos_screen_check fixtures DIR   writes 0.BMP and 1.BMP, two slides unlike each other
//   dos_screen_check compare BMP PNG
// checks a DOSBox screenshot (an indexed 320 x 200 PNG) against the slide it should show: every
// pixel's index from the BMP's rows, stored bottom-up, and every palette entry from the BMP's
// colour table cut to the DAC's 6 bits and widened again as DOSBox does, (c << 2) | (c >> 4).
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/content/slide_bmp.h"

namespace {

using sndshow::Slide;
using sndshow::slide_height;
using sndshow::slide_width;

constexpr std::size_t colour_table_offset = 54;
constexpr std::size_t pixel_offset = colour_table_offset + 256 * 4;

// 0.BMP: grey ramps in diagonal bands. 1.BMP: every colour index in use, components that are
// not multiples of 4 (so the cut to 6 bits shows), and no two rows alike (so a picture upside
// down or shifted shows).
Slide first_slide()
{
    Slide slide;
    for (int n = 0; n < 256; ++n)
        slide.colours[n] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n)};
    for (int y = 0; y < slide_height; ++y)
        for (int x = 0; x < slide_width; ++x)
            slide.pixels[y * slide_width + x] = static_cast<std::uint8_t>((x + y) / 4 * 16);
    return slide;
}

Slide second_slide()
{
    Slide slide;
    for (int n = 0; n < 256; ++n)
        slide.colours[n] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(255 - n),
                            static_cast<std::uint8_t>(n * 37 + 11)};
    for (int y = 0; y < slide_height; ++y)
        for (int x = 0; x < slide_width; ++x)
            slide.pixels[y * slide_width + x] = static_cast<std::uint8_t>(x * 7 + y * 13 + (x * y >> 5));
    return slide;
}

std::vector<std::uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct IndexedImage {
    png_uint_32 width = 0, height = 0;
    std::vector<png_color> palette;
    std::vector<std::uint8_t> pixels;
};

IndexedImage read_indexed_png(const std::string& path)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw std::runtime_error("out of memory reading " + path);
    }
    IndexedImage image;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error(path + " is not a readable PNG");
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    image.width = png_get_image_width(png, info);
    image.height = png_get_image_height(png, info);
    bool indexed = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8;
    png_colorp colours = nullptr;
    int colour_count = 0;
    if (indexed && png_get_PLTE(png, info, &colours, &colour_count))
        image.palette.assign(colours, colours + colour_count);
    if (indexed && image.width == slide_width && image.height == slide_height) {
        image.pixels.resize(image.width * image.height);
        std::vector<png_bytep> rows(image.height);
        for (png_uint_32 y = 0; y < image.height; ++y)
            rows[y] = &image.pixels[y * image.width];
        png_read_image(png, rows.data());
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!indexed)
        throw std::runtime_error(path + " is not an 8-bit indexed PNG");
    return image;
}

int widened(std::uint8_t eight_bit)
{
    int dac = eight_bit / 4;
    return (dac << 2) | (dac >> 4);
}

// Prints the first difference; true when there is none.
bool screen_matches(const std::vector<std::uint8_t>& bmp, const IndexedImage& shot)
{
    if (shot.width != slide_width || shot.height != slide_height) {
        std::printf("screenshot is %ux%u, not 320x200\n", shot.width, shot.height);
        return false;
    }
    if (shot.palette.size() < 256) {
        std::printf("screenshot palette has %zu entries, not 256\n", shot.palette.size());
        return false;
    }
    for (int n = 0; n < 256; ++n) {
        const std::uint8_t* entry = &bmp[colour_table_offset + n * 4];  // blue, green, red, spare
        int red = widened(entry[2]), green = widened(entry[1]), blue = widened(entry[0]);
        const png_color& got = shot.palette[n];
        if (got.red != red || got.green != green || got.blue != blue) {
            std::printf("palette entry %d is (%d, %d, %d), expected (%d, %d, %d)\n", n, got.red, got.green, got.blue,
                        red, green, blue);
            return false;
        }
    }
    for (int y = 0; y < slide_height; ++y)
        for (int x = 0; x < slide_width; ++x) {
            int expected = bmp[pixel_offset + (slide_height - 1 - y) * slide_width + x];
            int got = shot.pixels[y * slide_width + x];
            if (got != expected) {
                std::printf("pixel (%d, %d) has index %d, expected %d\n", x, y, got, expected);
                return false;
            }
        }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        std::string command = argc > 1 ? argv[1] : "";
        if (command == "fixtures" && argc == 3) {
            std::filesystem::path dir = argv[2];
            sndshow::write_slide_bmp(dir / "0.BMP", first_slide());
            sndshow::write_slide_bmp(dir / "1.BMP", second_slide());
            return 0;
        }
        if (command == "compare" && argc == 4) {
            std::vector<std::uint8_t> bmp = read_file(argv[2]);
            if (bmp.size() < pixel_offset + slide_width * slide_height)
                throw std::runtime_error(std::string(argv[2]) + " is too short for a 320x200 slide");
            return screen_matches(bmp, read_indexed_png(argv[3])) ? 0 : 1;
        }
        std::fprintf(stderr, "usage: %s fixtures DIR | compare BMP PNG\n", argv[0]);
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "dos_screen_check: %s\n", error.what());
        return 2;
    }
}
