/*
 * Sits between the source of the frames and the next sink, and rewrites one line on standard error
 * as they pass. Each frame goes to the next sink first, so the line reports only frames it has
 * taken without throwing. Drawing is held to about four times a second, and does not happen at all
 * when standard error is not a terminal.
 */
#include "host/outputs/video_progress.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "host/outputs/clock_text.h"

namespace sndshow {
namespace {

// The steady clock, so that setting the system's time disturbs neither the speed nor the interval.
std::int64_t steady_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr std::int64_t progress_interval_ns = 250'000'000;

}  // namespace

VideoProgress::VideoProgress(FrameSink& next, std::optional<Nanoseconds> length)
    : next_(next), length_(length), terminal_(isatty(STDERR_FILENO) == 1), start_ns_(steady_ns())
{
}

VideoProgress::~VideoProgress()
{
    // Clears only a line that was drawn, so redirected output gets no escape codes.
    if (shown_)
        std::fputs("\r\033[K", stderr);
}

std::string VideoProgress::line(Nanoseconds show_time, std::optional<Nanoseconds> length, double elapsed_seconds)
{
    double done = static_cast<double>(show_time) / nanoseconds_per_second;
    // With 30 s of 120 s done after 10 s, the speed is 3.0x, the share 25 % and the time left (120
    // - 30) / 3 = 30 s. No elapsed time gives speed 0, which the time left tests before dividing.
    double speed = elapsed_seconds > 0 ? done / elapsed_seconds : 0;
    char text[160];
    if (length && *length > 0) {
        // The show may run past the input's length: the share stops at 100 % and the time left,
        // below, at 0.
        double share = std::min(1.0, static_cast<double>(show_time) / static_cast<double>(*length));
        double left = speed > 0 ? (static_cast<double>(*length) / nanoseconds_per_second - done) / speed : 0;
        std::snprintf(text, sizeof text, "sndshow: video %3.0f%% of %s, %.1fx real time, %s left", share * 100,
                      clock_text(static_cast<double>(*length) / nanoseconds_per_second).c_str(), speed,
                      clock_text(std::max(0.0, left)).c_str());
    } else {
        std::snprintf(text, sizeof text, "sndshow: video %s, %.1fx real time", clock_text(done).c_str(), speed);
    }
    return text;
}

void VideoProgress::update(std::uint64_t index)
{
    if (!terminal_)
        return;
    std::int64_t now = steady_ns();
    if (now < next_update_ns_)
        return;
    // Counted from now, not from when the update was due, so a stall is not followed by a burst of
    // updates.
    next_update_ns_ = now + progress_interval_ns;
    std::string text = line(Timeline::frame_time(index), length_, static_cast<double>(now - start_ns_) / 1e9);
    // The return goes back to the line's start, and the escape code wipes what a longer line
    // before left at its end.
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    shown_ = true;
}

void VideoProgress::show_frame(std::uint64_t index, const Screen& screen)
{
    next_.show_frame(index, screen);
    update(index);
}

void VideoProgress::show_text_mode(std::uint64_t index)
{
    next_.show_text_mode(index);
    update(index);
}

}  // namespace sndshow
