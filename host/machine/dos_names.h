// File names as DOS compares them and finds them: regardless of case (0.bmp is 0.BMP).
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>

namespace sndshow {

inline bool same_name_ignoring_case(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::toupper(x) == std::toupper(y);
    });
}

// The file the show's disk finds for `name` in `folder`: that exact name, or else the first of
// the folder's files whose name matches it regardless of case; only regular files count (DOS
// cannot open a directory, and a device is no picture).
std::optional<std::filesystem::path> find_dos_file(const std::filesystem::path& folder, const std::string& name);

}  // namespace sndshow
