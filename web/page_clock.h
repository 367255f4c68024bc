// Show time in the page. In real time the show runs ahead of the page's clock and waits by
// yielding to the browser, so the page draws and takes keys and sound between its bursts; in
// simulated time (a headless run) time jumps as on the desktop, and the show still yields now
// and then so that the page stays responsive.
#pragma once

#include "host/clock.h"

namespace sndshow {

class PageClock final : public Clock {
public:
    explicit PageClock(bool simulated);

    Nanoseconds now() const override;
    void wait_until(Nanoseconds moment) override;

    // Show time 0 comes this many milliseconds from now (when the sound played aloud is heard).
    void start_in(double milliseconds);

private:
    bool simulated_;
    Nanoseconds simulated_now_ = 0;
    double origin_ms_;        // page time of show time 0
    double last_yield_ms_;    // page time of the last yield in a simulated run
};

}  // namespace sndshow
