// Keys come from another thread (the window's) while the show reads port 0x60 in its loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/fixtures.h"
#include "tests/test_machine.h"

namespace sndshow::testing {
namespace {

// Steady sound keeps the show on its second picture, sampling for ever; only Esc ends it. A tap
// that is lost fails the round after a few seconds: then the window's thread holds Esc itself.
TEST(KeyboardThreads, EscTappedFromAnotherThreadEndsTheShow)
{
    for (int round = 0; round < 20; ++round) {
        TemporaryFolder folder;
        write_test_slides(folder.path());
        SteadyInput steady(0);
        SimulatedClock clock;
        MemoryStream out, err;
        Console console(out.file(), err.file(), "");
        MachineSettings settings;
        settings.folder = folder.path();
        settings.disk_bytes_per_second = 0;
        ShowRun show(clock, console, {.input = &steady, .settings = settings});
        Machine& machine = show.machine();

        std::atomic<bool> tapped = false, ended = false, lost = false;
        std::thread window([&] {
            // Other keys first, then one tap of Esc: press and release before the show looks.
            for (std::uint8_t key : {0x1E, 0x1F, 0x20}) {
                machine.keyboard.press(key);
                machine.keyboard.release(key);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
            machine.keyboard.press(escape_scan_code);
            machine.keyboard.release(escape_scan_code);
            tapped = true;
            auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!ended && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!ended) {
                lost = true;
                machine.keyboard.hold_escape();
            }
        });
        int status = show.run();
        ended = true;
        window.join();
        EXPECT_TRUE(tapped);
        ASSERT_FALSE(lost) << "round " << round << ": the tap of Esc was lost";
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(machine.vga.in_graphics_mode());
    }
}

}  // namespace
}  // namespace sndshow::testing
