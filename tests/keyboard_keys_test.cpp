// The keyboard's one table of keys, as the window (by USB HID usage) and the page (by the
// browser's KeyboardEvent.code) look keys up: set 1 make codes as the PC/AT documentation lists them.
#include <gtest/gtest.h>

#include "host/machine/keyboard_keys.h"

namespace sndshow {
namespace {

TEST(KeyboardKeys, AKeyByUsageAndByBrowserCodeGivesItsSetOneMakeCode)
{
    struct Case {
        int usage;
        const char* code;
        std::uint8_t make;
    };
    const Case cases[] = {
        {0x29, "Escape", 0x01},      {0x1E, "Digit1", 0x02},       {0x04, "KeyA", 0x1E},
        {0x2C, "Space", 0x39},       {0x28, "Enter", 0x1C},        {0x45, "F12", 0x58},
        {0x64, "IntlBackslash", 0x56}, {0x67, "NumpadEqual", 0x59},
        // The Japanese keyboard's own keys.
        {0x88, "KanaMode", 0x70},    {0x87, "IntlRo", 0x73},       {0x8A, "Convert", 0x79},
        {0x8B, "NonConvert", 0x7B},  {0x89, "IntlYen", 0x7D},
        // Extended keys: the byte after E0.
        {0x52, "ArrowUp", 0x48},     {0xE4, "ControlRight", 0x1D}, {0x58, "NumpadEnter", 0x1C},
        {0xE6, "AltRight", 0x38},    {0x65, "ContextMenu", 0x5D},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(set1_make_code_of_usage(c.usage), c.make) << c.code;
        EXPECT_EQ(set1_make_code_of_code(c.code), c.make) << c.code;
    }
}

TEST(KeyboardKeys, KeysWithoutASetOneCodeGiveNothing)
{
    for (int usage : {0x00, 0x48 /* Pause */, 0x68 /* F13 */, 0xFFFF})
        EXPECT_FALSE(set1_make_code_of_usage(usage)) << usage;
    for (const char* code : {"", "Pause", "F13", "keya", "Fn"})
        EXPECT_FALSE(set1_make_code_of_code(code)) << code;
}

}  // namespace
}  // namespace sndshow
