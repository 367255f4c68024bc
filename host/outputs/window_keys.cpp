#include "host/outputs/window_keys.h"

#include "host/machine/keyboard_keys.h"

namespace sndshow {

// SDL's scancodes are the USB HID keyboard page's usages.
static_assert(SDL_SCANCODE_A == 0x04 && SDL_SCANCODE_ESCAPE == 0x29 && SDL_SCANCODE_LCTRL == 0xE0);

std::optional<std::uint8_t> set1_make_code(SDL_Scancode scancode)
{
    return set1_make_code_of_usage(static_cast<int>(scancode));
}

}  // namespace sndshow
