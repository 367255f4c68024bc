// File names as DOS compares them: regardless of case (0.bmp is 0.BMP).
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace sndshow {

inline bool same_name_ignoring_case(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::toupper(x) == std::toupper(y);
    });
}

}  // namespace sndshow
