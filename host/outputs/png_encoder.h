// Screens as indexed 8-bit 320 x 200 PNG files whose palette is the DAC: small, through
// libpng, or fast, laid out directly.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "host/machine/vga.h"
#include "host/outputs/png_deflater.h"

namespace sndshow {

enum class PngSpeed { small, fast };

// The whole PNG file of a screen. The same screen and speed always give the same bytes.
std::vector<std::uint8_t> encode_screen_png(const Screen& screen, PngSpeed speed = PngSpeed::small);

// Throws std::runtime_error when the file cannot be written; a file is either whole or absent.
void write_screen_png(const std::filesystem::path& path, const Screen& screen, PngSpeed speed = PngSpeed::small);

// The fast PNG: its chunks laid out directly, the rows unfiltered and deflated at the fastest
// level. One encoder a thread; its bytes last until the next encode.
class FastPngEncoder {
public:
    FastPngEncoder();
    std::span<const std::uint8_t> encode(const Screen& screen);

private:
    static constexpr std::size_t row_bytes = 1 + screen_columns;
    static constexpr std::size_t palette_start = 8 + 12 + 13;
    static constexpr std::size_t image_data_start = palette_start + 12 + 768;

    Deflater deflater_;
    std::array<std::uint8_t, row_bytes * screen_rows> rows_{};
    std::vector<std::uint8_t> bytes_;
};

}  // namespace sndshow
