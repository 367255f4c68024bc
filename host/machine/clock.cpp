/*
 * Measures wall time from a start point and derives from it a show time at most 30 ms behind.
 */
#include "host/machine/clock.h"

#include <algorithm>
#include <thread>

namespace sndshow {

Nanoseconds SteadyTime::now() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
}

void SteadyTime::sleep_until(Nanoseconds moment)
{
    std::this_thread::sleep_until(start_ + std::chrono::nanoseconds(moment));
}

Nanoseconds RealClock::show_time() const
{
    return std::max(reached_.load(std::memory_order_relaxed), wall_.now() - greatest_lag);
}

void RealClock::wait_until(Nanoseconds moment)
{
    wait_until(moment, moment + wake_granularity);
}

void RealClock::wait_until(Nanoseconds moment, Nanoseconds latest)
{
    // For a moment of 100 ms, a latest of 105 ms ends the sleep at 105 ms, and one of 130 ms is
    // cut to 115 ms.
    if (moment > wall_.now())
        wall_.sleep_until(std::clamp(latest, moment, moment + wake_granularity));
    // A wait for a moment already passed must not move show time back.
    if (moment > reached_.load(std::memory_order_relaxed))
        reached_.store(moment, std::memory_order_relaxed);
}

}  // namespace sndshow
