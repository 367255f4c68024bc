// Live sound as the card hears it. A sound played aloud: without a sound system it plays
// silently in real time, placed by the clock alone, which these tests drive. A capture stream:
// blocks handed to it as a device delivers them, read at the card's conversion moments.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "host/inputs/capture.h"
#include "host/inputs/playback.h"

namespace sndshow {
namespace {

// A second at 48 kHz whose samples count the milliseconds.
SampledSound counting_second()
{
    SampledSound sound;
    sound.rate = 48'000;
    for (int i = 0; i < 48'000; ++i)
        sound.samples.push_back(static_cast<std::int16_t>(i / 48));
    return sound;
}

// The window's thread asks whether the sound has ended at its own, later moment; the show's
// next conversion must still take the sample of its own moment.
TEST(PlayedSound, AskingWhetherItEndedMovesNothing)
{
    SampledSound sound = counting_second();
    SimulatedClock clock;
    PlaybackInput played(clock, sound, false);
    ASSERT_TRUE(played.silent_reason());
    played.start();
    EXPECT_FALSE(played.ended(999'000'000));
    EXPECT_TRUE(played.ended(2 * nanoseconds_per_second));
    EXPECT_EQ(played.level_at(500'000'000), 500);
    EXPECT_FALSE(played.ended(600'000'000));
    EXPECT_EQ(played.level_at(1'000'000'000), 0) << "silence after the end";
    EXPECT_TRUE(played.ended(1'000'000'000));
}

// An installation runs for weeks: a looped sound stays in place past the 53 hours at which a
// 64-bit product of nanoseconds and the rate would overflow.
TEST(PlayedSound, ALoopedSoundStaysInPlaceAfterDaysOfPlaying)
{
    SampledSound sound = counting_second();
    SimulatedClock clock;
    PlaybackInput played(clock, sound, true);
    played.start();
    constexpr Nanoseconds hour = 3600 * nanoseconds_per_second;
    for (Nanoseconds hours : {1, 60, 1000})
        EXPECT_EQ(played.level_at(hours * hour + 250'000'000), 250) << hours << " hours in";
    EXPECT_FALSE(played.ended(1000 * hour));
}

// A device's stream as it arrives: deliveries of `delivery` frames, each handed on in SDL's
// blocks of the size asked for, one straight after another, when its last frame has been
// captured (the first `late` of every `period` deliveries `lateness` later, and none before the
// one before it).
// The stream is silence with a 1 ms full-scale clap every 1,009 frames, so that claps fall at
// every place in a delivery and between two conversions.
struct DeviceCase {
    const char* name;
    int delivery;
    int late = 0;
    int period = 1 << 30;
    Nanoseconds lateness = 0;
};

constexpr int capture_rate = CaptureInput::frames_per_second;
constexpr int clap_frames = capture_rate / 1000;
constexpr int clap_spacing = 1009;
constexpr Nanoseconds conversion_period = nanoseconds_per_second / 2000;

// For each clap, the first conversion that hears it, after the clap's first frame was captured;
// none for a clap never heard.
std::vector<std::optional<Nanoseconds>> claps_heard(const DeviceCase& device, Nanoseconds length)
{
    const std::int64_t frames = frame_after(length, capture_rate);
    std::vector<std::int16_t> sound(static_cast<std::size_t>(frames));
    std::vector<std::int64_t> clap_starts;
    for (std::int64_t start = 2000; start + clap_frames < frames; start += clap_spacing) {
        clap_starts.push_back(start);
        std::fill_n(sound.begin() + start, clap_frames, std::int16_t{32767});
    }
    CaptureStream stream(capture_rate, nullptr);
    std::int64_t delivered = 0;
    Nanoseconds last_arrival = 0;
    int deliveries = 0;
    std::vector<std::optional<Nanoseconds>> heard(clap_starts.size());
    for (Nanoseconds moment = 0; moment < length; moment += conversion_period) {
        for (;;) {
            std::int64_t end = std::min(delivered + device.delivery, frames);
            Nanoseconds arrival = std::max(time_of_frame(end, capture_rate) + (deliveries % device.period < device.late ? device.lateness : 0),
                                           last_arrival);
            if (end == delivered || arrival > moment)
                break;
            for (std::int64_t block = delivered; block < end; block += CaptureInput::block_frames) {
                std::int64_t block_end = std::min(block + CaptureInput::block_frames, end);
                stream.receive({sound.data() + block, static_cast<std::size_t>(block_end - block)}, arrival);
            }
            delivered = end;
            last_arrival = arrival;
            ++deliveries;
        }
        if (stream.level_at(moment) < 16000)
            continue;
        for (std::size_t c = 0; c < clap_starts.size(); ++c) {
            Nanoseconds captured = time_of_frame(clap_starts[c], capture_rate);
            if (!heard[c] && moment >= captured && moment - captured < 50'000'000) {
                heard[c] = moment - captured;
                break;
            }
        }
    }
    return heard;
}

// However the device delivers its stream, every 1 ms clap is heard, and as soon as a card one
// delivery behind the stream can: within a delivery and a conversion of its capture.
TEST(CaptureStream, EveryShortClapIsHeardOneDeliveryLate)
{
    const DeviceCase devices[] = {
        {"blocks as asked for", CaptureInput::block_frames},
        {"larger pieces than asked for", 1024},
        {"a server's period of 2,048", 2048},
        {"pieces of 10 ms at 44.1 kHz, resampled", 441},
        {"its first second 6 ms late", CaptureInput::block_frames, 375, 1 << 30, 6'000'000},
    };
    std::vector<DeviceCase> cases(std::begin(devices), std::end(devices));
    // The stream placed 6 ms earlier at once, at 20 places between two claps: reads that
    // jumped there would step over some of them.
    for (int late = 380; late < 400; ++late)
        cases.push_back({"its first deliveries 6 ms late", CaptureInput::block_frames, late, 1 << 30, 6'000'000});
    for (const DeviceCase& device : cases) {
        auto heard = claps_heard(device, 3 * nanoseconds_per_second);
        Nanoseconds limit = time_of_frame(device.delivery, capture_rate) + conversion_period;
        for (std::size_t c = 0; c < heard.size(); ++c) {
            ASSERT_TRUE(heard[c]) << device.name << ": clap " << c << " never heard";
            if (device.late == 0)
                EXPECT_LE(*heard[c], limit) << device.name << ": clap " << c;
        }
    }
}

}  // namespace
}  // namespace sndshow
