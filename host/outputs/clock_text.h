// Show time as people read it on a clock: "1:52", "1:02:03".
#pragma once

#include <cstdio>
#include <string>

namespace sndshow {

inline std::string clock_text(double seconds)
{
    auto s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}  // namespace sndshow
