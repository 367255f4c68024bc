#include <gtest/gtest.h>

#include <vector>

#include "host/machine/keyboard.h"

namespace sndshow::testing {
namespace {

constexpr std::uint8_t a_key = 0x1E;
constexpr std::uint8_t b_key = 0x30;
constexpr std::uint8_t escape = escape_scan_code;

// A key pressed or released from the window, or a read of port 0x60 by the show and what it
// must give.
struct Step {
    enum { press, release, read } kind;
    std::uint8_t code;
};

// The tap rule, in one table: the latest event shows, and a press stays until the show has read
// it once, so that a tap is never lost.
TEST(Keyboard, TheDataPortKeepsATapUntilTheShowHasReadIt)
{
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const auto press = Step::press, release = Step::release, read = Step::read;
    const Case cases[] = {
        {"nothing pressed", {{read, 0}, {read, 0}}},
        {"a key held", {{press, a_key}, {read, a_key}, {read, a_key}}},
        {"a tap before the show looks",
         {{press, escape}, {release, escape}, {read, escape}, {read, escape | break_bit}, {read, escape | break_bit}}},
        {"a press seen, then its release", {{press, a_key}, {read, a_key}, {release, a_key}, {read, a_key | break_bit}}},
        {"a newer press replaces an unread tap", {{press, a_key}, {release, a_key}, {press, b_key}, {read, b_key}, {read, b_key}}},
        {"another key's release comes first", {{press, a_key}, {release, b_key}, {read, b_key | break_bit}, {read, b_key | break_bit}}},
        {"a tap, then another key's release",
         {{press, a_key}, {release, a_key}, {release, b_key}, {read, b_key | break_bit}, {read, a_key | break_bit},
          {read, a_key | break_bit}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedClock clock;
        Vga vga;
        Timeline timeline(clock, vga, nullptr);
        KeyboardController keyboard(timeline);
        std::vector<std::uint8_t> reads, expected;
        for (const Step& step : c.steps) {
            if (step.kind == Step::press)
                keyboard.press(step.code);
            else if (step.kind == Step::release)
                keyboard.release(step.code);
            else {
                reads.push_back(keyboard.read_port(keyboard_data_port));
                expected.push_back(step.code);
            }
        }
        EXPECT_EQ(reads, expected);
    }
}

}  // namespace
}  // namespace sndshow::testing
