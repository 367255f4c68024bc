// A live stream placed in show time, and the frame of it the card hears at each moment: the
// rules every live input follows, the desktop's capture devices and the page's microphone.
// Blocks arrive when their last frame has been captured, or later, never earlier: the earliest
// arrivals place the stream. The card reads one delivery of the device behind the moment, as
// the device usually delivers. Holds no lock and never waits: an input read from another thread
// than the one its blocks arrive on locks around it, and decides what to do while the frame
// heard at a moment has not arrived (the desktop waits for it; the page, which cannot wait,
// reads the latest it has).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "host/machine/clock.h"

namespace sndshow {

// A block that comes later than this after the one before is taken for a stream that stopped.
inline constexpr Nanoseconds stream_stall_limit = 50'000'000;

class StreamPlacement {
public:
    // Frames kept: 1.4 s at 48 kHz.
    static constexpr std::int64_t ring_frames = 1 << 16;

    explicit StreamPlacement(int frames_per_second) : rate_(frames_per_second) {}

    int rate() const { return rate_; }

    // A block arrived at `now`. Returns the show time at which the card hears its first frame.
    Nanoseconds receive(std::span<const std::int16_t> frames, Nanoseconds now);
    // The stream stopped: nothing is heard until blocks flow again, and the first of them
    // places the stream anew.
    void stop() { streaming_ = false; }
    bool streaming() const { return streaming_; }
    // Frames received so far.
    std::int64_t received() const { return received_; }
    // The device's delivery as its sound server promises it, instead of as the arrivals show
    // it: for a reader that fetches the blocks itself, taking several deliveries at a time.
    void promise_delivery(std::int64_t frames);

    // Whether the frame heard at the moment has arrived.
    bool arrived(Nanoseconds moment) const { return frame_at(moment) < received_; }
    // The stream runs later than the earliest arrivals placed it: the next block places it.
    void place_by_next_block() { placed_by_next_ = true; }

    struct Heard {
        std::int64_t frame;
        std::int16_t level;
    };
    // What the card hears at the moment; nothing while no stream flows or before its first
    // frame. Reads move on in order (next_read_frame): they catch up with a stream placed
    // earlier, and hold their frame for one placed later.
    // A frame that has not arrived: the latest frame stands in for it, the reading keeps its
    // place, and the next block places the stream (place_by_next_block).
    std::optional<Heard> read(Nanoseconds moment);

private:
    std::int64_t frame_at(Nanoseconds moment) const;
    void note_delivery(std::int64_t frames, Nanoseconds now);
    std::int16_t level_of(std::int64_t frame) const
    {
        return ring_[static_cast<std::size_t>(frame & (ring_frames - 1))];
    }

    const int rate_;
    std::vector<std::int16_t> ring_ = std::vector<std::int16_t>(ring_frames);
    std::int64_t received_ = 0;
    bool streaming_ = false;          // blocks arrive and origin_ places them in time
    Nanoseconds origin_ = 0;          // show time at which frame 0 was captured, as placed
    bool placed_by_next_ = false;     // a read found its frame missing since the last block
    std::int64_t block_frames_ = 0;   // read behind by this many frames
    std::optional<std::int64_t> promised_delivery_;
    Nanoseconds last_arrival_ = 0;
    std::array<std::int64_t, 31> recent_deliveries_{};  // frames of the latest deliveries
    std::size_t deliveries_ = 0;                         // since the stream began to flow
    bool reading_ = false;            // reads since the stream began to flow
    std::int64_t last_read_ = 0;
    Nanoseconds last_read_at_ = 0;
};

}  // namespace sndshow
