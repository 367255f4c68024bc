// A sound played aloud, as the card hears it: without a sound system it plays silently in real
// time, placed by the clock alone, which these tests drive.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace sndshow
