// Keys from the window as the keyboard controller's port shows them: set 1 make and break
// codes, as the PC/AT keyboard documentation lists them.
#include <gtest/gtest.h>

#include "host/outputs/window_keys.h"

namespace sndshow {
namespace {

// Two table-driven tests pin down what set1_make_code returns for an SDL scancode: the first
// compares it with an expected byte, the second wants a result that tests false. They share no
// state and open no window, so they can run in either order.
TEST(WindowKeys, KnownKeysGiveTheirSetOneMakeCodes)
{
    struct Case {
        SDL_Scancode key;
        // Holds one byte with no room for an E0 prefix, so two keys may share a value: Return and
        // keypad Enter both expect 0x1C, left and right Ctrl both 0x1D.
        std::uint8_t make;
    };
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02},      {SDL_SCANCODE_0, 0x0B},
        {SDL_SCANCODE_Q, 0x10},      {SDL_SCANCODE_A, 0x1E},      {SDL_SCANCODE_Z, 0x2C},
        {SDL_SCANCODE_M, 0x32},      {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_SPACE, 0x39},
        {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_LCTRL, 0x1D},
        {SDL_SCANCODE_F1, 0x3B},     {SDL_SCANCODE_F10, 0x44},    {SDL_SCANCODE_F11, 0x57},
        {SDL_SCANCODE_F12, 0x58},    {SDL_SCANCODE_KP_7, 0x47},   {SDL_SCANCODE_KP_0, 0x52},
        {SDL_SCANCODE_KP_EQUALS, 0x59}, {SDL_SCANCODE_NONUSHASH, 0x2B},
        {SDL_SCANCODE_INTERNATIONAL1, 0x73}, {SDL_SCANCODE_INTERNATIONAL2, 0x70},
        {SDL_SCANCODE_INTERNATIONAL3, 0x7D}, {SDL_SCANCODE_INTERNATIONAL4, 0x79},
        {SDL_SCANCODE_INTERNATIONAL5, 0x7B},
        // Extended keys: the byte after E0.
        {SDL_SCANCODE_UP, 0x48},     {SDL_SCANCODE_RCTRL, 0x1D},  {SDL_SCANCODE_KP_ENTER, 0x1C},
        {SDL_SCANCODE_DELETE, 0x53}, {SDL_SCANCODE_RALT, 0x38},
    };
    // EXPECT_EQ doesn't stop the loop, so one run reports each mismatched row, identified by its
    // key's name.
    for (const Case& c : cases)
        EXPECT_EQ(set1_make_code(c.key), c.make) << SDL_GetScancodeName(c.key);
}

TEST(WindowKeys, KeysWithoutASetOneCodeGiveNothing)
{
    for (SDL_Scancode key : {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_PAUSE, SDL_SCANCODE_F13, SDL_SCANCODE_AUDIOPLAY})
        EXPECT_FALSE(set1_make_code(key)) << SDL_GetScancodeName(key);
}

}  // namespace
}  // namespace sndshow
