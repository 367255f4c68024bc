/*
 * Keeps show time as a counter that moves only when wait_until is given a later moment, and ties
 * it to the browser's clock through origin_ms_. The sleeps in wait_until are what hand control to
 * the page.
 */
#include "web/page_clock.h"

#include <emscripten.h>

#include <cmath>

namespace sndshow {
namespace {

// However far behind, the show gives the page a turn after this much work.
constexpr double work_slice_ms = 30;

}  // namespace

PageClock::PageClock(bool real_time)
    : real_time_(real_time), origin_ms_(emscripten_get_now()), last_yield_ms_(origin_ms_)
{
}

void PageClock::start_in(double milliseconds)
{
    origin_ms_ = emscripten_get_now() + milliseconds;
}

Nanoseconds PageClock::page_now() const
{
    // Negative until show time 0 is reached.
    return static_cast<Nanoseconds>(std::floor((emscripten_get_now() - origin_ms_) * 1e6));
}

void PageClock::wait_until(Nanoseconds moment)
{
    if (moment > now_)
        now_ = moment;
    double page_ms = emscripten_get_now();
    if (real_time_) {
        double due_ms = origin_ms_ + static_cast<double>(now_) / 1e6;
        if (due_ms > page_ms) {
            // Sleeps take whole milliseconds, so 2.3 ms left becomes 3; the loop sleeps again if
            // it wakes early.
            do
                emscripten_sleep(static_cast<unsigned>(std::ceil(due_ms - page_ms)));
            while ((page_ms = emscripten_get_now()) < due_ms);
            last_yield_ms_ = page_ms;
            return;
        }
    }
    if (page_ms - last_yield_ms_ >= work_slice_ms) {
        emscripten_sleep(0);
        last_yield_ms_ = emscripten_get_now();
    }
}

}  // namespace sndshow
