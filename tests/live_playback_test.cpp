// A file played aloud through a real sound server, recorded in a window run's video: run by
// live/with_sound_server.sh, which starts a PulseAudio server of its own (a null sink) as the
// default output. The video is judged by live/video_sync.sh, as a user would see it: the
// song's claps once each in its sound, each with the picture it brought.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <thread>

#include "host/inputs/playback.h"
#include "host/machine/timeline.h"
#include "host/outputs/show_video.h"
#include "tests/files.h"

namespace sndshow {
namespace {

// A quiet tone with two claps: 0.4 s of tone before each, 20 ms of nine tenths of full scale.
SampledSound song_of_two_claps()
{
    SampledSound sound;
    sound.rate = 44'100;
    auto tone = [&](double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * sound.rate); ++i)
            sound.samples.push_back(
                static_cast<std::int16_t>(655 * std::sin(2 * std::numbers::pi * 300 * i / sound.rate)));
    };
    auto clap = [&] { sound.samples.insert(sound.samples.end(), sound.rate / 50, 29'490); };
    tone(0.4);
    clap();
    tone(0.4);
    clap();
    tone(0.4);
    return sound;
}

class AudioSystem {
public:
    AudioSystem() { initialised_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }
    ~AudioSystem()
    {
        if (initialised_)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    bool initialised() const { return initialised_; }

private:
    bool initialised_ = false;
};

// A PulseAudio null sink takes a new stream's first block at once and the next only 1.6 s
// later, playing the sound from then on. Started straight after the device opens, before SDL's
// audio thread has fed the stream silence, the playback's first callback is that first block;
// the placement it suggests must not reach the video, which would hold the song's opening
// twice. The card hears the claps as the video has them: each flips the picture.
TEST(PlayedSoundOnAServer, IsInTheVideoOnceWhenTheServerTakesTheFirstBlockAtOnce)
{
    AudioSystem audio;
    ASSERT_TRUE(audio.initialised()) << SDL_GetError();
    const SampledSound sound = song_of_two_claps();
    RealClock clock;
    PlaybackInput played(clock, sound, false);
    ASSERT_FALSE(played.silent_reason()) << *played.silent_reason();
    played.start();

    testing::TemporaryFolder folder;
    VideoSettings settings;
    settings.file = folder.path() / "played.mkv";
    settings.width = 320;
    settings.height = 240;
    settings.live = true;
    ShowVideo video(settings, sound, false, std::nullopt, false, [&played] { return played.heard_from(); });
    Screen pictures[2];
    pictures[1].dac.fill(63);  // white, where the other is black

    // The card converts every millisecond, each conversion at its own moment however late this
    // thread wakes, and the VGA shows a frame every 1/70 s with what the conversions before its
    // moment brought, as the show's timeline does. The song lasts 1.24 s and the server holds
    // it back 1.6 s: ended well within 10 s.
    constexpr Nanoseconds conversion_interval = 1'000'000;
    const Nanoseconds give_up = clock.now() + 10 * nanoseconds_per_second;
    std::uint64_t frame = 0;
    int shown = 0;
    bool loud = false;
    Nanoseconds moment = clock.now();
    while (!played.ended(moment) && moment < give_up) {
        for (; moment <= clock.now(); moment += conversion_interval) {
            for (; Timeline::frame_time(frame) <= moment; ++frame)
                video.frames().show_frame(frame, pictures[shown]);
            bool was_loud = loud;
            loud = std::abs(played.level_at(moment)) > 16'000;
            if (loud && !was_loud)
                shown ^= 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(played.ended(moment)) << "the song never ended";
    video.finish(moment);

    std::string sync = std::string("'") + SNDSHOW_VIDEO_SYNC + "' '" + settings.file.string() + "' 2";
    EXPECT_EQ(std::system(sync.c_str()), 0) << "the video's sound and pictures: see above";
}

}  // namespace
}  // namespace sndshow
