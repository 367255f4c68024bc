#include "host/outputs/live_frames.h"

namespace sndshow {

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

void LiveFrames::set_waker(std::function<void()> wake)
{
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

void LiveFrames::changed()
{
    changed_.notify_one();
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        wake = wake_;
    }
    if (wake)
        wake();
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
