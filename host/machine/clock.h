// Show time in integer nanoseconds: simulated for a headless run, real for a live one.
#pragma once

#include <chrono>
#include <cstdint>

namespace sndshow {

using Nanoseconds = std::int64_t;
inline constexpr Nanoseconds nanoseconds_per_second = 1'000'000'000;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Nanoseconds now() const = 0;
    // Returns once show time has reached the moment.
    virtual void wait_until(Nanoseconds moment) = 0;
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

// Wall-clock time since the machine started; waits sleep.
class RealClock final : public Clock {
public:
    RealClock() : start_(std::chrono::steady_clock::now()) {}
    Nanoseconds now() const override;
    void wait_until(Nanoseconds moment) override;

private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace sndshow
