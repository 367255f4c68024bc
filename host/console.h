// The DOS console: the show's bytes to standard output and standard error. Its Japanese
// messages are Shift-JIS; they are written in the locale's encoding where that can hold them,
// and as the original bytes where the locale is Shift-JIS or cannot (the C locale).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace sndshow {

class Console {
public:
    // The encoding is taken from the current locale's character set (call setlocale first).
    Console(std::FILE* out, std::FILE* err);
    Console(std::FILE* out, std::FILE* err, std::string target_encoding);

    void write(int stream, std::string_view bytes);
    void flush();
    // Whether the last bytes written, on either stream, left a line without its line break.
    bool line_open() const { return line_open_; }

private:
    std::FILE* out_;
    std::FILE* err_;
    std::string target_encoding_;  // empty: write the bytes as they are
    bool line_open_ = false;
};

// Shift-JIS bytes in another encoding; empty when they cannot be converted.
std::string convert_from_shift_jis(std::string_view bytes, const std::string& target_encoding);

}  // namespace sndshow
