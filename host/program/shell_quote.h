// A word as a POSIX shell reads it back, for a command line the program suggests: in single
// quotes, each ' within written as '\''.
#pragma once

#include <string>

namespace sndshow {

inline std::string shell_quoted(const std::string& text)
{
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

}  // namespace sndshow
