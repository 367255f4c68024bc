// Writing slides in the one form the show reads: a 320 x 200 BMP of 8 bits a pixel, 54 header
// bytes, a 256-entry colour table, and 64,000 bytes of rows stored bottom-up.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sndshow {

inline constexpr int slide_width = 320;
inline constexpr int slide_height = 200;

// The name the show opens slide `number` by (0.BMP to 9.BMP; the disk matches it regardless of case).
inline std::string slide_file_name(int number)
{
    return std::to_string(number) + ".BMP";
}

struct SlideColour {
    std::uint8_t red, green, blue;
};

struct Slide {
    std::array<SlideColour, 256> colours{};
    std::array<std::uint8_t, slide_width * slide_height> pixels{};  // row by row from the top
};

std::vector<std::uint8_t> encode_slide_bmp(const Slide& slide);
// Written to a temporary name and renamed, so that a failed write leaves nothing behind.
// Throws std::runtime_error when the file cannot be written.
void write_slide_bmp(const std::filesystem::path& path, const Slide& slide);

}  // namespace sndshow
