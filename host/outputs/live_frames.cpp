/*
 * Hands the newest screen from the show's thread to the window's through a single slot, so a slow
 * reader skips frames rather than hold the show up. State changes under the mutex and is announced
 * after its release, both on the condition variable and on an eventfd for a thread that polls.
 */
#include "host/outputs/live_frames.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace sndshow {

LiveFrames::LiveFrames() : wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void LiveFrames::show_frame(std::uint64_t index, const Screen& screen)
{
    {
        std::lock_guard lock(mutex_);
        // The window has this screen already, or is about to: nothing to hand over or wake for.
        if (graphics_ && latest_ == screen)
            return;
        latest_ = screen;
        index_ = index;
        graphics_ = true;
        fresh_ = true;
    }
    changed();
}

void LiveFrames::show_text_mode(std::uint64_t index)
{
    {
        std::lock_guard lock(mutex_);
        if (!graphics_)
            return;
        index_ = index;
        graphics_ = false;
        // A screen not yet taken is dropped, as the show has left graphics mode.
        fresh_ = false;
    }
    changed();
}

void LiveFrames::finish()
{
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed();
}

void LiveFrames::changed()
{
    changed_.notify_one();
    if (wake_.fd >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(wake_.fd, &one, sizeof one);  // full only after 2^64 - 1 wakes
    }
}

void LiveFrames::take_wakes()
{
    std::uint64_t count;
    // One read resets the counter however many wakes have added up; with none it returns at once,
    // as the descriptor is non-blocking.
    if (wake_.fd >= 0)
        [[maybe_unused]] ssize_t read_bytes = read(wake_.fd, &count, sizeof count);
}

LiveFrames::Update LiveFrames::wait(std::chrono::milliseconds timeout, Screen& screen)
{
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return fresh_ || finished_; });
    Update update{graphics_, fresh_, finished_, index_};
    if (fresh_) {
        screen = latest_;
        fresh_ = false;
    }
    return update;
}

}  // namespace sndshow
