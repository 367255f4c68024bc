#include "host/machine/vga.h"

#include <algorithm>

namespace sndshow {
namespace {

// The BIOS's mode 13h colours: the 16 text colours, 16 greys, then a 24-hue wheel at three
// intensities and three saturations, and 8 blacks.
std::array<std::uint8_t, dac_bytes> default_palette()
{
    static constexpr std::uint8_t text_colours[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    static constexpr std::uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    static constexpr std::uint8_t levels[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
    // Each hue as indices into a row of levels: blue to magenta to red to yellow to green to cyan.
    static constexpr std::uint8_t wheel[24][3] = {
        {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
        {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
        {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};

    std::array<std::uint8_t, dac_bytes> palette{};
    auto* entry = palette.data();
    for (const auto& colour : text_colours)
        entry = std::copy(std::begin(colour), std::end(colour), entry);
    for (std::uint8_t grey : greys)
        entry = std::fill_n(entry, 3, grey);
    for (const auto& row : levels)
        for (const auto& hue : wheel)
            for (std::uint8_t index : hue)
                *entry++ = row[index];
    return palette;  // the last 8 colours stay black
}

}  // namespace

Vga::Vga() : dac_(default_palette()) {}

void Vga::set_mode(std::uint8_t mode)
{
    if (in_graphics_mode() && mode != graphics_mode) {
        left_graphics_.emplace();
        copy_screen(*left_graphics_);
    }
    mode_ = mode;
    if (mode == graphics_mode) {
        window_.fill(0);
        dac_ = default_palette();
    }
}

void Vga::load_dac(std::uint16_t first, std::uint16_t count, const std::uint8_t* rgb)
{
    // The DAC has 256 registers of 6-bit components; a block past the last register stops there.
    for (std::uint32_t i = 0; i < count && first + i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            dac_[(first + i) * 3 + c] = rgb[i * 3 + c] & 0x3F;
}

void Vga::copy_screen(Screen& screen) const
{
    std::copy_n(window_.begin(), screen_pixels, screen.pixels.begin());
    screen.dac = dac_;
}

std::optional<Screen> Vga::last_graphics_screen() const
{
    if (!in_graphics_mode())
        return left_graphics_;
    Screen screen;
    copy_screen(screen);
    return screen;
}

}  // namespace sndshow
