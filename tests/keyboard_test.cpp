#include <gtest/gtest.h>

#include <vector>

#include "host/machine/keyboard.h"

namespace sndshow::testing {
namespace {

constexpr std::uint8_t a_key = 0x1E;
constexpr std::uint8_t b_key = 0x30;
constexpr std::uint8_t escape = escape_scan_code;

struct KeyEvent {
    bool press;
    std::uint8_t make_code;
};

TEST(Keyboard, TheDataPortKeepsATapUntilTheShowHasReadIt)
{
    struct Case {
        const char* what;
        std::vector<KeyEvent> events;
        std::vector<std::uint8_t> reads;
    };
    const Case cases[] = {
        {"nothing pressed", {}, {0, 0}},
        {"a key held", {{true, a_key}}, {a_key, a_key}},
        {"a tap before the show looks", {{true, escape}, {false, escape}}, {escape, escape | break_bit, escape | break_bit}},
        {"a newer press replaces an unread tap", {{true, a_key}, {false, a_key}, {true, b_key}}, {b_key, b_key}},
        {"another key's release comes first", {{true, a_key}, {false, b_key}}, {b_key | break_bit, b_key | break_bit}},
        {"a tap, then another key's release",
         {{true, a_key}, {false, a_key}, {false, b_key}},
         {b_key | break_bit, a_key | break_bit, a_key | break_bit}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedClock clock;
        Vga vga;
        Timeline timeline(clock, vga, nullptr);
        KeyboardController keyboard(timeline);
        for (KeyEvent event : c.events)
            event.press ? keyboard.press(event.make_code) : keyboard.release(event.make_code);
        std::vector<std::uint8_t> reads;
        for (std::size_t i = 0; i < c.reads.size(); ++i)
            reads.push_back(keyboard.read_port(keyboard_data_port));
        EXPECT_EQ(reads, c.reads);
    }
}

}  // namespace
}  // namespace sndshow::testing
