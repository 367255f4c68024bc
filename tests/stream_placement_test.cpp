// The placement of a live stream in show time, on arrival patterns a device or a page gives:
// which frame the card hears at each moment, for a reader that waits for a missing frame (the
// desktop's capture) and for one that cannot (the page's microphone).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/inputs/stream_placement.h"

namespace sndshow {
namespace {

constexpr int rate = 48'000;
constexpr std::int64_t block = 480;  // 10 ms
constexpr Nanoseconds ms = 1'000'000;

struct Arrival {
    std::int64_t frames;
    Nanoseconds at;
};

// Blocks of 10 ms of the device's clock, which runs `period` a block of show time, each
// arriving `late` after its last frame was captured; blocks in `lost` never come.
std::vector<Arrival> blocks(int count, Nanoseconds period, Nanoseconds (*late)(int), std::vector<int> lost = {})
{
    std::vector<Arrival> arrivals;
    for (int k = 0; k < count; ++k) {
        if (std::find(lost.begin(), lost.end(), k) != lost.end())
            continue;
        Nanoseconds at = (k + 1) * period + late(k);
        arrivals.push_back({block, arrivals.empty() ? at : std::max(at, arrivals.back().at)});
    }
    return arrivals;
}

Nanoseconds on_time(int) { return ms; }
Nanoseconds jittered(int k)
{
    const Nanoseconds jitter[] = {0, 2 * ms, ms / 2, 3 * ms, 3 * ms / 2};
    return ms + (k < 100 ? jitter[k % 5] : 0);
}
// Blocks 10 to 13 held up, coming with block 14.
Nanoseconds stalled(int k) { return k >= 10 && k < 14 ? (14 - k) * 10 * ms + ms : ms; }
// The first blocks held up, coming with block 3.
Nanoseconds first_late(int k) { return k < 3 ? (3 - k) * 10 * ms + ms : ms; }

// The frame heard at `moment`, between `low` and `high`, for each reader.
struct Checkpoint {
    Nanoseconds moment;
    std::int64_t holding_low, holding_high;  // the reader that cannot wait
    std::int64_t waiting_low, waiting_high;  // the reader that waits for the next block
};
Checkpoint exactly(Nanoseconds moment, std::int64_t frame) { return {moment, frame, frame, frame, frame}; }

struct PatternCase {
    const char* name;
    std::vector<Arrival> arrivals;
    std::vector<Checkpoint> checkpoints;
};

// One block behind the stream as placed at `origin`: the frame heard at `moment`.
std::int64_t one_block_behind(Nanoseconds moment, Nanoseconds origin)
{
    return (moment - origin) * rate / 1'000'000'000 - block;
}

// The frames are numbered by their levels, so that what is heard shows where it came from.
std::int16_t level_of_frame(std::int64_t frame) { return static_cast<std::int16_t>(frame & 0x7fff); }

TEST(StreamPlacement, HearsWhereEachArrivalPatternPlacesTheStream)
{
    const PatternCase cases[] = {
        // Placed by the arrivals, 1 ms after each block's capture: 11 ms behind, at every moment.
        {"steady",
         blocks(200, 10 * ms, on_time),
         {exactly(11 * ms, 0), exactly(100 * ms, one_block_behind(100 * ms, ms)),
          exactly(1500 * ms, one_block_behind(1500 * ms, ms))}},
        // Late blocks move the stream later; the earliest bring it back; once the jitter ends,
        // the earliest arrivals place it exactly.
        {"jittered by up to 3 ms",
         blocks(200, 10 * ms, jittered),
         {{500 * ms, one_block_behind(500 * ms, 4 * ms), one_block_behind(500 * ms, ms),
           one_block_behind(500 * ms, 4 * ms), one_block_behind(500 * ms, ms)},
          exactly(1500 * ms, one_block_behind(1500 * ms, ms))}},
        // 40 ms without a block: the reader that cannot wait keeps the latest frame (4,799),
        // the other waits for the burst; both go on in place after it.
        {"a stall, then a burst",
         blocks(100, 10 * ms, stalled),
         {{130 * ms, 4799, 4799, one_block_behind(130 * ms, ms), one_block_behind(130 * ms, ms)},
          exactly(151 * ms, one_block_behind(151 * ms, ms)), exactly(300 * ms, one_block_behind(300 * ms, ms))}},
        // A device clock 1 % fast: the stream is placed earlier block by block, and the reads
        // keep up with it.
        {"a device clock 1 % fast",
         blocks(150, 9'900'000, on_time),
         {{1000 * ms, one_block_behind(1000 * ms, -9 * ms) - 1, one_block_behind(1000 * ms, -9 * ms),
           one_block_behind(1000 * ms, -9 * ms) - 1, one_block_behind(1000 * ms, -9 * ms)}}},
        // 1 % slow: each block comes later than the last placed it; the reads follow the
        // latest block (arrived at 990.8 ms, placing frame 0 at 10.8 ms), within the time
        // between two reads.
        {"a device clock 1 % slow",
         blocks(150, 10'100'000, on_time),
         {{1000 * ms, one_block_behind(1000 * ms, 10'800'000), one_block_behind(1000 * ms, 10'800'000) + 24,
           one_block_behind(1000 * ms, 10'800'000), one_block_behind(1000 * ms, 10'800'000) + 24}}},
        // Block 10 lost: the stream runs a block later from then on; the reads hold until the
        // new placement passes them, never going back.
        {"a block lost",
         blocks(100, 10 * ms, on_time, {10}),
         {exactly(121 * ms, 4800), exactly(300 * ms, one_block_behind(300 * ms, 11 * ms))}},
        // The first four blocks together, 30 ms late for the first: the latest of them places
        // the stream, and the four, taken for one delivery, are read behind until the device's
        // deliveries of one block outnumber them; the reads then catch up.
        {"the first blocks late",
         blocks(100, 10 * ms, first_late),
         {exactly(41 * ms, 0), exactly(200 * ms, one_block_behind(200 * ms, ms))}},
    };
    for (const PatternCase& pattern : cases) {
        for (bool waits : {false, true}) {
            SCOPED_TRACE(std::string(pattern.name) + (waits ? ", a reader that waits" : ", a reader that cannot wait"));
            StreamPlacement placement(rate);
            std::size_t next = 0;
            std::int64_t sent = 0;
            auto deliver_until = [&](Nanoseconds until) {
                for (; next < pattern.arrivals.size() && pattern.arrivals[next].at <= until; ++next) {
                    std::vector<std::int16_t> frames(static_cast<std::size_t>(pattern.arrivals[next].frames));
                    for (auto& frame : frames)
                        frame = level_of_frame(sent++);
                    placement.receive(frames, pattern.arrivals[next].at);
                }
            };
            std::size_t checkpoint = 0;
            std::int64_t last = -1;
            Nanoseconds end = pattern.arrivals.back().at;
            for (Nanoseconds moment = 0; moment <= end; moment += ms / 4) {
                deliver_until(moment);
                if (waits && placement.streaming() && !placement.arrived(moment)) {
                    placement.place_by_next_block();
                    if (next < pattern.arrivals.size())
                        deliver_until(pattern.arrivals[next].at);
                }
                auto heard = placement.read(moment);
                if (!heard) {
                    ASSERT_EQ(last, -1) << "nothing heard at " << moment << " after frame " << last;
                    continue;
                }
                ASSERT_LT(heard->frame, placement.received()) << "at " << moment;
                ASSERT_EQ(heard->level, level_of_frame(heard->frame)) << "at " << moment;
                ASSERT_GE(heard->frame, last) << "went back at " << moment;
                last = heard->frame;
                if (checkpoint < pattern.checkpoints.size() && pattern.checkpoints[checkpoint].moment == moment) {
                    const Checkpoint& expected = pattern.checkpoints[checkpoint++];
                    EXPECT_GE(heard->frame, waits ? expected.waiting_low : expected.holding_low) << "at " << moment;
                    EXPECT_LE(heard->frame, waits ? expected.waiting_high : expected.holding_high) << "at " << moment;
                }
            }
            EXPECT_EQ(checkpoint, pattern.checkpoints.size()) << "checkpoints not reached";
        }
    }
}

// A stream that stopped is silent, and the first block after it places the stream anew, the
// reads going there at once.
TEST(StreamPlacement, AStreamThatStoppedIsPlacedAnewByItsNextBlock)
{
    StreamPlacement placement(rate);
    std::vector<std::int16_t> frames(block);
    for (int k = 0; k < 10; ++k)
        placement.receive(frames, (k + 1) * 10 * ms + ms);
    ASSERT_TRUE(placement.read(100 * ms));
    placement.stop();
    EXPECT_FALSE(placement.read(101 * ms));
    // Again 2 s later, 5 ms after its capture: 4,800 frames so far, one more block.
    placement.receive(frames, 2005 * ms);
    auto heard = placement.read(2005 * ms);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->frame, 4800);
}

}  // namespace
}  // namespace sndshow
