// Live sound as the card hears it. A sound played aloud: without a sound system it plays
// silently in real time, placed by the clock alone, which these tests drive. A capture stream:
// blocks handed to it as a device delivers them, read at the card's conversion moments.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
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
struct DeviceCase {
    const char* name;
    int delivery;
    int late = 0;
    int period = 1 << 30;
    Nanoseconds lateness = 0;
};

constexpr int capture_rate = CaptureInput::frames_per_second;
constexpr Nanoseconds conversion_period = nanoseconds_per_second / 2000;

// Silence with a loud 1 ms clap every 1,009 frames, so that claps fall at every place in a
// delivery and between two conversions, each at a level of its own; and, for each clap, how
// long after its capture the first conversion heard it.
class ClapListening {
public:
    explicit ClapListening(Nanoseconds length) : sound_(static_cast<std::size_t>(frame_after(length, capture_rate)))
    {
        constexpr std::int64_t clap_frames = capture_rate / 1000;
        for (std::int64_t start = 2000; start + clap_frames < std::ssize(sound_); start += 1009) {
            std::fill_n(sound_.begin() + start, clap_frames, static_cast<std::int16_t>(first_level + std::ssize(starts_)));
            starts_.push_back(start);
        }
        heard_.resize(starts_.size());
    }

    std::int64_t frames() const { return std::ssize(sound_); }

    // Delivery `index` of the device ends at `end`; it arrives then, or later.
    static Nanoseconds arrival(const DeviceCase& device, int index, std::int64_t end, Nanoseconds last)
    {
        bool late = index % device.period < device.late;
        return std::max(time_of_frame(end, capture_rate) + (late ? device.lateness : 0), last);
    }

    void deliver(CaptureStream& stream, std::int64_t from, std::int64_t end, Nanoseconds now) const
    {
        for (std::int64_t block = from; block < end; block += CaptureInput::block_frames) {
            std::int64_t block_end = std::min<std::int64_t>(block + CaptureInput::block_frames, end);
            stream.receive({sound_.data() + block, static_cast<std::size_t>(block_end - block)}, now);
        }
    }

    void convert(CaptureStream& stream, Nanoseconds moment)
    {
        std::int16_t level = stream.level_at(moment);
        if (level < first_level)
            return;
        auto c = static_cast<std::size_t>(level - first_level);
        if (!heard_[c])
            heard_[c] = moment - time_of_frame(starts_[c], capture_rate);
    }

    // The claps captured at least 100 ms before the end.
    std::vector<std::optional<Nanoseconds>> heard() const
    {
        std::vector<std::optional<Nanoseconds>> heard;
        for (std::size_t c = 0; c < starts_.size() && starts_[c] + capture_rate / 10 < frames(); ++c)
            heard.push_back(heard_[c]);
        return heard;
    }

private:
    static constexpr std::int16_t first_level = 16'384;
    std::vector<std::int16_t> sound_;
    std::vector<std::int64_t> starts_;
    std::vector<std::optional<Nanoseconds>> heard_;
};

// However the device delivers its stream, every 1 ms clap is heard, and as soon as a card one
// delivery behind the stream can: within a delivery and a conversion of its capture. The
// device's thread and the card's are played in turn, the device's first.
TEST(CaptureStream, EveryShortClapIsHeardOneDeliveryLate)
{
    const DeviceCase devices[] = {
        {"blocks as asked for", CaptureInput::block_frames},
        {"larger pieces than asked for", 1024},
        {"a server's period of 2,048", 2048},
        {"pieces of 10 ms at 44.1 kHz, resampled", 441},
        {"its first second 6 ms late", CaptureInput::block_frames, 375, 1 << 30, 6'000'000},
    };
    for (const DeviceCase& device : devices) {
        constexpr Nanoseconds length = 3 * nanoseconds_per_second;
        ClapListening listening(length);
        CaptureStream stream(capture_rate, nullptr);
        std::int64_t delivered = 0;
        Nanoseconds last = 0;
        int index = 0;
        for (Nanoseconds moment = 0; moment < length; moment += conversion_period) {
            for (;; ++index) {
                std::int64_t end = std::min<std::int64_t>(delivered + device.delivery, listening.frames());
                Nanoseconds arrival = ClapListening::arrival(device, index, end, last);
                if (end == delivered || arrival > moment)
                    break;
                listening.deliver(stream, delivered, end, arrival);
                delivered = end;
                last = arrival;
            }
            listening.convert(stream, moment);
        }
        Nanoseconds limit = time_of_frame(device.delivery, capture_rate) + conversion_period;
        auto heard = listening.heard();
        for (std::size_t c = 0; c < heard.size(); ++c) {
            ASSERT_TRUE(heard[c]) << device.name << ": clap " << c << " never heard";
            if (device.late == 0)
                EXPECT_LE(*heard[c], limit) << device.name << ": clap " << c;
        }
    }
}

// A card that fetches the server's pieces itself, once a frame as the show's thread wakes,
// takes several deliveries at a time, placed by when it looked: it still reads one delivery
// (as the server promised it) behind the stream, so that every 1 ms clap is heard within the
// server's largest piece and a conversion of its capture once the stream is placed (the looks,
// a little late at random, fall at every moment of a piece in time), and it waits for the
// server only
// where a piece comes later than the one promised. The server sends regular pieces, or what it
// sends of a null sink's monitor: 83 frames, then 45 and 127 together.
TEST(CaptureStream, ACardFetchingOnceAFrameHearsEveryClapOneDeliveryLate)
{
    struct ServerCase {
        const char* name;
        std::vector<std::vector<int>> events;  // the pieces sent together, in turn
        int largest;                           // frames sent at once, at most
    };
    const ServerCase servers[] = {
        {"pieces as asked for", {{CaptureInput::block_frames}}, CaptureInput::block_frames},
        {"a monitor's uneven pieces", {{83}, {45, 127}}, 172},
    };
    constexpr Nanoseconds frame_period = nanoseconds_per_second / 70;
    constexpr Nanoseconds length = 4 * nanoseconds_per_second;
    // The looks' moments against the pieces' arrivals place the stream within this time.
    constexpr Nanoseconds placed_after = 3 * nanoseconds_per_second / 2;
    for (const ServerCase& server : servers) {
        ClapListening listening(length);
        CaptureStream stream(capture_rate, nullptr);
        std::int64_t sent = 0;
        std::size_t event = 0;
        Nanoseconds now = 0;
        // Sends what the server has sent by `moment`, or, waiting, its next event.
        auto fetch = [&](Nanoseconds moment, bool wait) {
            for (bool first = true;; first = false) {
                const auto& pieces = server.events[event % server.events.size()];
                std::int64_t end = sent;
                for (int piece : pieces)
                    end += piece;
                Nanoseconds arrival = time_of_frame(end, capture_rate);
                if (end > listening.frames() || (arrival > moment && !(wait && first)))
                    return;
                now = std::max(now, arrival);
                for (int piece : pieces) {
                    listening.deliver(stream, sent, sent + piece, now);
                    sent += piece;
                }
                ++event;
            }
        };
        int waits = 0;
        stream.set_fetch([&](Nanoseconds) {
            if (now >= placed_after)
                ++waits;
            fetch(now, true);
        });
        stream.set_delivery(CaptureInput::block_frames);
        Nanoseconds moment = 0;
        std::uint32_t seed = 1;
        for (Nanoseconds frame = frame_period; frame < length; frame += frame_period) {
            // The thread wakes up to 1 ms late, as a busy machine wakes it.
            seed = seed * 1'664'525 + 1'013'904'223;
            Nanoseconds wake = frame + seed % 1'000'000;
            now = std::max(now, wake);
            fetch(now, false);
            for (; moment <= wake; moment += conversion_period)
                listening.convert(stream, moment);
        }
        // (and a nanosecond, as frames' times round)
        Nanoseconds limit = time_of_frame(server.largest, capture_rate) + conversion_period + 1;
        auto heard = listening.heard();
        for (std::size_t c = 0; c < heard.size(); ++c) {
            ASSERT_TRUE(heard[c]) << server.name << ": clap " << c << " never heard";
            if (time_of_frame(1009 * static_cast<std::int64_t>(c) + 2000, capture_rate) > placed_after)
                EXPECT_LE(*heard[c], limit) << server.name << ": clap " << c;
        }
        if (server.largest == CaptureInput::block_frames)
            EXPECT_EQ(waits, 0) << server.name;
    }
}

// A device late now and then by less than a delivery: the card waits for the late one and
// reads behind it, until the next places the stream earlier again; no clap is stepped over.
// In real time, the device's deliveries on a thread of their own.
TEST(CaptureStream, ShortClapsAreHeardWhenTheDeviceIsLateNowAndThen)
{
    const DeviceCase device{"every seventh delivery 2 ms late", CaptureInput::block_frames, 1, 7, 2'000'000};
    constexpr Nanoseconds length = nanoseconds_per_second;
    ClapListening listening(length);
    CaptureStream stream(capture_rate, nullptr);
    auto start = std::chrono::steady_clock::now();
    auto now = [&] { return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count(); };
    auto sleep_until = [&](Nanoseconds moment) { std::this_thread::sleep_until(start + std::chrono::nanoseconds(moment)); };
    std::thread device_thread([&] {
        Nanoseconds last = 0;
        for (std::int64_t delivered = 0, index = 0; delivered < listening.frames(); ++index) {
            std::int64_t end = std::min<std::int64_t>(delivered + device.delivery, listening.frames());
            last = ClapListening::arrival(device, static_cast<int>(index), end, last);
            sleep_until(last);
            listening.deliver(stream, delivered, end, now());
            delivered = end;
        }
    });
    for (Nanoseconds moment = 0; moment < length; moment += conversion_period) {
        sleep_until(moment);
        listening.convert(stream, moment);
    }
    device_thread.join();
    auto heard = listening.heard();
    for (std::size_t c = 0; c < heard.size(); ++c)
        EXPECT_TRUE(heard[c]) << device.name << ": clap " << c << " never heard";
}

}  // namespace
}  // namespace sndshow
