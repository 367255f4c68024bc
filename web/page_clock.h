// Show time in the page, counted exactly as in a headless run: a conversion, a file read or a
// frame takes its own time, no more. In real time the show is held back to the page's clock:
// when it reaches a moment that has not come yet, it yields to the browser until it has, and
// then works through whatever fell due meanwhile without yielding (the browser's timers are
// coarse, a few milliseconds). Show time therefore trails real time by a few milliseconds and
// every conversion still comes 1/rate after the last. In simulated time (a headless run) the
// show never waits, but still yields now and then so that the page stays responsive.
#pragma once

#include "host/clock.h"

namespace sndshow {

class PageClock final : public Clock {
public:
    explicit PageClock(bool real_time);

    Nanoseconds now() const override { return now_; }
    void wait_until(Nanoseconds moment) override;

    // Show time 0 comes this many milliseconds from now (when the sound played aloud is heard).
    void start_in(double milliseconds);
    // The page's clock in show time: where a real-time show is due to be.
    Nanoseconds page_now() const;

private:
    bool real_time_;
    Nanoseconds now_ = 0;
    double origin_ms_;      // page time of show time 0
    double last_yield_ms_;  // page time of the last yield
};

}  // namespace sndshow
