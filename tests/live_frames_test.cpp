// Frames handed from the show's thread to the window's.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>

#include "host/outputs/live_frames.h"

namespace sndshow::testing {
namespace {

constexpr auto no_wait = std::chrono::milliseconds(0);

Screen screen_of(std::uint8_t value)
{
    Screen screen;
    screen.pixels.fill(value);
    screen.dac.fill(static_cast<std::uint8_t>(value % 64));
    return screen;
}

TEST(LiveFrames, AScreenAlikeTheOneBeforeIsNotHandedOverAgain)
{
    LiveFrames frames;
    Screen taken;
    frames.show_frame(0, screen_of(1));
    auto update = frames.wait(no_wait, taken);
    EXPECT_TRUE(update.fresh);
    EXPECT_EQ(taken, screen_of(1));

    // The same screen for a while: the window keeps what it has, still in graphics mode.
    for (std::uint64_t index = 1; index < 5; ++index)
        frames.show_frame(index, screen_of(1));
    taken = screen_of(9);
    update = frames.wait(no_wait, taken);
    EXPECT_FALSE(update.fresh);
    EXPECT_TRUE(update.graphics);
    EXPECT_EQ(taken, screen_of(9));

    // One pixel changed is a new screen.
    Screen changed = screen_of(1);
    changed.pixels[12345] = 2;
    frames.show_frame(5, changed);
    update = frames.wait(no_wait, taken);
    EXPECT_TRUE(update.fresh);
    EXPECT_EQ(update.index, 5u);
    EXPECT_EQ(taken, changed);
}

TEST(LiveFrames, AfterTextModeTheSameScreenIsHandedOverForTheNewWindow)
{
    LiveFrames frames;
    Screen taken;
    frames.show_frame(0, screen_of(3));
    frames.wait(no_wait, taken);
    frames.show_text_mode(1);
    auto update = frames.wait(no_wait, taken);
    EXPECT_FALSE(update.graphics);

    taken = screen_of(0);
    frames.show_frame(2, screen_of(3));
    update = frames.wait(no_wait, taken);
    EXPECT_TRUE(update.graphics);
    EXPECT_TRUE(update.fresh);
    EXPECT_EQ(update.index, 2u);
    EXPECT_EQ(taken, screen_of(3));
}

bool woken(const LiveFrames& frames, int timeout_ms = 0)
{
    pollfd descriptor{frames.wake_descriptor(), POLLIN, 0};
    return poll(&descriptor, 1, timeout_ms) == 1;
}

// The window's thread sleeps on the descriptor: whatever wait() would report wakes it, a screen
// alike the one shown does not, and a wake taken before a look is never lost after it.
TEST(LiveFrames, TheWakeDescriptorWakesForWhatIsNew)
{
    LiveFrames frames;
    ASSERT_GE(frames.wake_descriptor(), 0);
    Screen taken;
    EXPECT_FALSE(woken(frames));
    frames.show_frame(0, screen_of(1));
    EXPECT_TRUE(woken(frames));
    frames.take_wakes();
    EXPECT_FALSE(woken(frames));
    frames.wait(no_wait, taken);

    frames.show_frame(1, screen_of(1));
    EXPECT_FALSE(woken(frames)) << "the same screen again";
    frames.show_text_mode(2);
    EXPECT_TRUE(woken(frames)) << "text mode";
    frames.take_wakes();

    // A frame from another thread while this one sleeps.
    std::thread show([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        frames.show_frame(3, screen_of(2));
    });
    EXPECT_TRUE(woken(frames, 5000));
    show.join();
    frames.take_wakes();
    EXPECT_TRUE(frames.wait(no_wait, taken).fresh);
    frames.finish();
    EXPECT_TRUE(woken(frames)) << "the end";
}

}  // namespace
}  // namespace sndshow::testing
