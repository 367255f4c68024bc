// Keys as the PC's keyboard controller reports them: SDL scancodes to scan code set 1.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>

namespace sndshow {

// The make code (the break code is make | 0x80). For the extended keys (arrows, the right Ctrl
// and Alt, the navigation block, keypad Enter and /) it is the byte after the E0 prefix, which
// is what the data port holds once the key's bytes have passed. Keys that have no set 1 code,
// and Pause (whose bytes include no break), give nothing.
std::optional<std::uint8_t> set1_make_code(SDL_Scancode scancode);

}  // namespace sndshow
