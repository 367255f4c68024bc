// Whether the show can put a slide file on the screen as it is meant to look. The show reads
// 1,024 colour bytes at offset 54 and 64,000 pixel bytes at offset 1,078 without looking at the
// header, so a file in any other form shows wrong colours, a shifted or upside-down picture, or
// garbage; this names what differs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sndshow {

inline constexpr std::uint32_t slide_file_bytes = 65'078;
inline constexpr std::uint32_t slide_pixel_offset = 1'078;

// The problems found in a file's first bytes and its size; empty when the show shows it right.
// `start` holds up to the first 1,078 bytes of the file.
std::vector<std::string> slide_problems(std::span<const std::uint8_t> start, std::uintmax_t file_size);

struct SlideFinding {
    std::string name;                           // "0.BMP"
    std::optional<std::filesystem::path> file;  // absent: missing
    std::vector<std::string> problems;          // empty and file present: good
};

// One finding for each of 0.BMP to 9.BMP. Throws std::runtime_error when the folder cannot be read.
std::vector<SlideFinding> check_slide_folder(const std::filesystem::path& folder);

}  // namespace sndshow
