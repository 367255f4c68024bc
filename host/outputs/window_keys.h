// Keys from the window as the PC's keyboard controller reports them: SDL scancodes to scan code
// set 1, through the keyboard's one table (host/machine/keyboard_keys.h).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>

namespace sndshow {

// The make code; nothing for keys without one.
std::optional<std::uint8_t> set1_make_code(SDL_Scancode scancode);

}  // namespace sndshow
