#include "host/machine/clock.h"

#include <thread>

namespace sndshow {

Nanoseconds RealClock::now() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
}

void RealClock::wait_until(Nanoseconds moment)
{
    std::this_thread::sleep_until(start_ + std::chrono::nanoseconds(moment));
}

}  // namespace sndshow
