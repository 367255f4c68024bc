// Show time in integer nanoseconds: simulated for a headless run, real for a live one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace sndshow {

using Nanoseconds = std::int64_t;
inline constexpr Nanoseconds nanoseconds_per_second = 1'000'000'000;

class Clock {
public:
    virtual ~Clock() = default;
    // The time as it passes, on any thread: live devices place their blocks by it.
    virtual Nanoseconds now() const = 0;
    // The moment the show is at, on the show's thread: what its devices see (a conversion reads
    // its input then). The same as now() unless the clock lets the show trail real time.
    virtual Nanoseconds show_time() const { return now(); }
    // The show's thread: returns once show time has reached the moment.
    virtual void wait_until(Nanoseconds moment) = 0;
    // The same, where the clock would sleep on past the moment: not past `latest` (when a frame
    // falls due, which must not come late).
    virtual void wait_until(Nanoseconds moment, Nanoseconds /*latest*/) { wait_until(moment); }
};

// Time passes only when the show waits, and then at once.
class SimulatedClock final : public Clock {
public:
    Nanoseconds now() const override { return now_; }
    void wait_until(Nanoseconds moment) override
    {
        if (moment > now_)
            now_ = moment;
    }

private:
    Nanoseconds now_ = 0;
};

// Where a live clock reads the time and how it sleeps: the steady clock since it was made, or a
// test's stand-in.
class WallTime {
public:
    virtual ~WallTime() = default;
    virtual Nanoseconds now() const = 0;
    virtual void sleep_until(Nanoseconds moment) = 0;
};

class SteadyTime final : public WallTime {
public:
    SteadyTime() : start_(std::chrono::steady_clock::now()) {}
    Nanoseconds now() const override;
    void sleep_until(Nanoseconds moment) override;

private:
    std::chrono::steady_clock::time_point start_;
};

// Real time, with the show let to trail it by up to a frame, so that its thread wakes about
// once a frame rather than at every conversion. A wait for a moment still ahead sleeps until the
// next frame falls due (the latest a wait may end: pictures must appear on time), or at most a
// wake granularity past the moment; then every moment that has come by then is reached at once,
// and show time is the moment last waited for, not the time of the wake-up. So each conversion
// still reads its input at its own moment, one conversion apart, and nothing between two
// wake-ups is missed. What the conversions before a frame change is seen in that frame, as when
// the show woke for each of them: the screen reaches the window no later, and nothing else of
// the show is seen between frames. A show that falls further behind (busy, or woken late) trails
// by at most `greatest_lag`, and skips ahead rather than catch up on more.
class RealClock final : public Clock {
public:
    static constexpr Nanoseconds wake_granularity = 15'000'000;  // a little more than a frame
    static constexpr Nanoseconds greatest_lag = 2 * wake_granularity;

    RealClock() : wall_(steady_) {}
    // The wall time must outlive the clock.
    explicit RealClock(WallTime& wall) : wall_(wall) {}

    Nanoseconds now() const override { return wall_.now(); }
    Nanoseconds show_time() const override;
    void wait_until(Nanoseconds moment) override;
    void wait_until(Nanoseconds moment, Nanoseconds latest) override;

private:
    SteadyTime steady_;
    WallTime& wall_;
    std::atomic<Nanoseconds> reached_ = 0;  // the latest moment waited for
};

}  // namespace sndshow
