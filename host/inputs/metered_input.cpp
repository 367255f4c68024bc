/*
 * Folds each reading's magnitude into a running peak that take_peak resets from any thread.
 */
#include "host/inputs/metered_input.h"

#include <cstdlib>

namespace sndshow {

std::int16_t MeteredInput::level_at(Nanoseconds moment)
{
    std::int16_t level = input_.level_at(moment);
    int magnitude = std::abs(int{level});
    int peak = peak_.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so magnitude is compared afresh after a concurrent reset.
    while (magnitude > peak && !peak_.compare_exchange_weak(peak, magnitude, std::memory_order_relaxed)) {
    }
    if (trace_)
        trace_->conversion(moment, level);
    return level;
}

}  // namespace sndshow
