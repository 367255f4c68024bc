// The PC keyboard's keys as its controller reports them, for every front end: a key named by its
// USB HID usage (what SDL's scancodes are) or by the browser's KeyboardEvent.code gives its scan
// code set 1 make code. One table, so the window and the page cannot differ.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sndshow {

// The make code (the break code is make | 0x80). For the extended keys (arrows, the right Ctrl
// and Alt, the navigation block, keypad Enter and /) it is the byte after the E0 prefix, which
// is what the data port holds once the key's bytes have passed. Keys that have no set 1 code,
// and Pause (whose bytes include no break), give nothing.
std::optional<std::uint8_t> set1_make_code_of_usage(int usage);
std::optional<std::uint8_t> set1_make_code_of_code(std::string_view code);

}  // namespace sndshow
