// sndshow-demo-slides DIR: draws the ten demo pictures 0.BMP to 9.BMP into DIR.
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <numbers>
#include <string>

#include "tools/slide_bmp.h"

namespace sndshow {
namespace {

// 5 x 7 digits, one row per byte, the leftmost column in bit 4.
constexpr std::uint8_t digit_font[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}};

// Colours 0 to 239 carry the picture's pattern, 240 to 255 its digit and outline.
constexpr int pattern_colours = 240;

double pattern(int number, double x, double y)
{
    using std::numbers::pi;
    double cx = x - 160, cy = (y - 100) * 1.2;  // screen pixels are 1.2 times as tall as wide
    double r = std::hypot(cx, cy);
    switch (number) {
    case 0: return std::sin(x / 16) + std::sin(y / 11) + std::sin((x + y) / 23) + std::sin(r / 9);
    case 1: return std::sin(r / 6);
    case 2: return std::sin(std::atan2(cy, cx) * 6 + r / 20);
    case 3: return ((static_cast<int>(x) / 20 + static_cast<int>(y * 1.2) / 20) % 2) * 1.5 + std::sin(r / 30) * 0.5;
    case 4: return std::sin(x / 9 + std::sin(y / 17) * 3);
    case 5: return y / 50.0 + std::sin(x / 25) * 0.4;
    case 6: return std::sin(cx * cy / 900);
    case 7: return std::cos(r / 12 - std::atan2(cy, cx) * 3);
    case 8: return std::sin(x / 13) * std::cos(y / 9) + std::sin(r / 17);
    default: return std::fmod(std::abs(cx) + std::abs(cy), 40) / 20;
    }
}

SlideColour hue(double t, double phase)
{
    using std::numbers::pi;
    auto channel = [&](double shift) {
        return static_cast<std::uint8_t>(std::lround(127.5 + 127.5 * std::sin(2 * pi * (t + phase + shift))));
    };
    return {channel(0), channel(1.0 / 3), channel(2.0 / 3)};
}

Slide draw_slide(int number)
{
    Slide slide;
    for (int i = 0; i < pattern_colours; ++i)
        slide.colours[i] = hue(static_cast<double>(i) / pattern_colours, number * 0.1);
    for (int i = pattern_colours; i < 256; ++i) {
        auto level = static_cast<std::uint8_t>((i - pattern_colours) * 17);
        slide.colours[i] = {level, level, level};
    }

    double low = 1e9, high = -1e9;
    static double values[slide_width * slide_height];
    for (int y = 0; y < slide_height; ++y)
        for (int x = 0; x < slide_width; ++x) {
            double v = pattern(number, x, y);
            values[y * slide_width + x] = v;
            low = std::min(low, v), high = std::max(high, v);
        }
    for (int i = 0; i < slide_width * slide_height; ++i) {
        double t = high > low ? (values[i] - low) / (high - low) : 0;
        slide.pixels[i] = static_cast<std::uint8_t>(std::min(pattern_colours - 1, static_cast<int>(t * pattern_colours)));
    }

    // The slide's number, large, white on a dark outline; 16 screen pixels a font column and
    // 14 a row, so the digit looks 5:7 on a 4:3 screen.
    constexpr int column = 16, row = 14, left = 160 - 5 * column / 2, top = 100 - 7 * row / 2;
    for (int y = top - 4; y < top + 7 * row + 4; ++y)
        for (int x = left - 4; x < left + 5 * column + 4; ++x) {
            auto lit = [&](int px, int py) {
                int fx = (px - left) / column, fy = (py - top) / row;
                return px >= left && py >= top && fx < 5 && fy < 7 && (digit_font[number][fy] >> (4 - fx) & 1);
            };
            if (lit(x, y))
                slide.pixels[y * slide_width + x] = 255;
            else if (lit(x - 4, y) || lit(x + 4, y) || lit(x, y - 4) || lit(x, y + 4))
                slide.pixels[y * slide_width + x] = pattern_colours;
        }
    return slide;
}

}  // namespace
}  // namespace sndshow

int main(int argc, char** argv)
{
    if (argc != 2 || std::string(argv[1]) == "--help") {
        std::fprintf(argc == 2 ? stdout : stderr, "Usage: sndshow-demo-slides DIR\nDraws the demo pictures 0.BMP to 9.BMP into DIR.\n");
        return argc == 2 ? 0 : 2;
    }
    try {
        std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        for (int number = 0; number < 10; ++number)
            sndshow::write_slide_bmp(folder / (std::to_string(number) + ".BMP"), sndshow::draw_slide(number));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sndshow-demo-slides: %s\n", error.what());
        return 1;
    }
    return 0;
}
