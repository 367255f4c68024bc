// sndshow-icon SCREEN.png DIR NAME SIZE...: the program's icon, made from one of its own screens.
//
// The middle square of the 4:3 screen (240 of the 320 columns, all 200 rows: a pixel is 1.2
// times as tall as wide) is resampled to SIZE x SIZE for each SIZE and written as
// DIR/SIZExSIZE/apps/NAME.png, the layout of the hicolor icon theme. Each icon pixel is the
// mean, in linear light, of the screen area it covers, so small icons keep the screen's
// brightness and large ones show its pixels sharp.
#include <png.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<float> linear;  // red, green, blue of each pixel, row by row, in linear light
};

float to_linear(std::uint8_t value)
{
    float c = static_cast<float>(value) / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

std::uint8_t to_srgb(float linear)
{
    float c = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1 / 2.4f) - 0.055f;
    return static_cast<std::uint8_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f));
}

Picture read_png(const std::filesystem::path& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw std::runtime_error("cannot read " + path.string() + ": " + image.message);
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr))
        throw std::runtime_error("cannot decode " + path.string() + ": " + image.message);
    Picture picture{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    picture.linear.reserve(bytes.size());
    for (std::uint8_t byte : bytes)
        picture.linear.push_back(to_linear(byte));
    return picture;
}

// How much of source cell i (from i to i + 1) lies within [from, to).
float overlap(int i, double from, double to)
{
    return static_cast<float>(std::max(0.0, std::min(to, i + 1.0) - std::max(from, static_cast<double>(i))));
}

std::vector<std::uint8_t> resample_square(const Picture& screen, double left, double width, int size)
{
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size) * size * 3);
    double column_step = width / size, row_step = static_cast<double>(screen.height) / size;
    for (int y = 0; y < size; ++y) {
        double top = y * row_step, bottom = top + row_step;
        for (int x = 0; x < size; ++x) {
            double from = left + x * column_step, to = from + column_step;
            float sum[3] = {0, 0, 0}, weight_sum = 0;
            for (int row = static_cast<int>(top); row < std::min(screen.height, static_cast<int>(std::ceil(bottom))); ++row) {
                float row_weight = overlap(row, top, bottom);
                for (int column = static_cast<int>(from); column < static_cast<int>(std::ceil(to)); ++column) {
                    float weight = row_weight * overlap(column, from, to);
                    const float* pixel = &screen.linear[(static_cast<std::size_t>(row) * screen.width + column) * 3];
                    for (int c = 0; c < 3; ++c)
                        sum[c] += weight * pixel[c];
                    weight_sum += weight;
                }
            }
            for (int c = 0; c < 3; ++c)
                rgb[(static_cast<std::size_t>(y) * size + x) * 3 + c] = to_srgb(sum[c] / weight_sum);
        }
    }
    return rgb;
}

void write_png(const std::filesystem::path& path, const std::vector<std::uint8_t>& rgb, int size)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGB;
    std::filesystem::create_directories(path.parent_path());
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr))
        throw std::runtime_error("cannot write " + path.string() + ": " + image.message);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "Usage: sndshow-icon SCREEN.png DIR NAME SIZE...\n");
        return 2;
    }
    try {
        Picture screen = read_png(argv[1]);
        // The screen fills a 4:3 picture, so its height in pixels, times 1.2, is the side of
        // the middle square in columns.
        double square_columns = screen.height * 1.2;
        if (screen.width < square_columns)
            throw std::runtime_error(std::string(argv[1]) + " is narrower than a 4:3 screen");
        double left = (screen.width - square_columns) / 2;
        for (int i = 4; i < argc; ++i) {
            std::string_view text = argv[i];
            int size = 0;
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
            if (error != std::errc() || end != text.data() + text.size() || size < 1 || size > 4096)
                throw std::runtime_error("bad icon size '" + std::string(text) + "': a whole number from 1 to 4096");
            std::string side = std::to_string(size);
            write_png(std::filesystem::path(argv[2]) / (side + "x" + side) / "apps" / (std::string(argv[3]) + ".png"),
                      resample_square(screen, left, square_columns, size), size);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sndshow-icon: %s\n", error.what());
        return 1;
    }
    return 0;
}
