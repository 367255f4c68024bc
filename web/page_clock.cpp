#include "web/page_clock.h"

#include <emscripten.h>

#include <cmath>

namespace sndshow {
namespace {

// A simulated run gives the page a turn after this much work.
constexpr double simulated_slice_ms = 30;

}  // namespace

PageClock::PageClock(bool simulated)
    : simulated_(simulated), origin_ms_(emscripten_get_now()), last_yield_ms_(origin_ms_)
{
}

void PageClock::start_in(double milliseconds)
{
    origin_ms_ = emscripten_get_now() + milliseconds;
}

Nanoseconds PageClock::now() const
{
    if (simulated_)
        return simulated_now_;
    return static_cast<Nanoseconds>(std::floor((emscripten_get_now() - origin_ms_) * 1e6));
}

void PageClock::wait_until(Nanoseconds moment)
{
    if (simulated_) {
        if (moment > simulated_now_)
            simulated_now_ = moment;
        double page_now = emscripten_get_now();
        if (page_now - last_yield_ms_ >= simulated_slice_ms) {
            emscripten_sleep(0);
            last_yield_ms_ = emscripten_get_now();
        }
        return;
    }
    // The browser's timers are coarse (a few milliseconds): the show then catches up on the
    // conversions that fell due meanwhile, each still reading the input at its own moment.
    for (Nanoseconds ahead = moment - now(); ahead > 0; ahead = moment - now())
        emscripten_sleep(static_cast<unsigned>(std::ceil(static_cast<double>(ahead) / 1e6)));
}

}  // namespace sndshow
