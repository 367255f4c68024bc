// Keys come from another thread (the window's) while the show reads port 0x60 in its loop.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/fixtures.h"
#include "tests/test_machine.h"

namespace sndshow::testing {
namespace {

// Steady sound keeps the show on its second picture, sampling for ever; only Esc ends it.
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

        std::atomic<bool> tapped = false;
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
        });
        int status = show.run();
        window.join();
        EXPECT_TRUE(tapped);
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(machine.vga.in_graphics_mode());
    }
}

}  // namespace
}  // namespace sndshow::testing
