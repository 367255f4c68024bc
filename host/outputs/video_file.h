// The show recorded as a video file with its sound, through FFmpeg's libraries: the frames the
// VGA shows (a FrameSink) and the sound the card's input hears (a sound tap), each encoded on
// a thread of its own, and put under the file's name only once the file is whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/machine/clock.h"
#include "host/machine/sampled_sound.h"
#include "host/machine/timeline.h"

namespace sndshow {

struct VideoSettings {
    std::filesystem::path file;            // its extension chooses the container and codecs
    int width = 1440, height = 1080;       // both even; the 4:3 picture is centred in them
    int frames_per_second = 60;            // 1 to 70: each frame is the screen at its moment
    int sound_rate = 48000;                // frames a second that the sound tap hears
    int sound_channels = 1;                // 1 or 2, interleaved
    unsigned threads = 0;                  // encoder threads; 0: the processors this process may use
    // A live run never waits for the encoder: a frame it cannot take in time repeats the one
    // before, and is counted.
    bool live = false;
};

// The kinds of file it writes, by extension, for the help and for messages.
std::string video_kinds();

class VideoWriter final : public FrameSink {
public:
    // Opens the encoders and a hidden file beside the video's. Throws std::runtime_error with
    // a message for the user when it cannot (an unknown extension, a folder that is missing).
    explicit VideoWriter(const VideoSettings& settings);
    // Without finish(), the partly written file is removed.
    ~VideoWriter() override;
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Throw what encoding or writing failed with.
    void show_frame(std::uint64_t index, const Screen& screen) override;
    void show_text_mode(std::uint64_t index) override;
    // The sound tap: frames at the sound rate (interleaved samples of its channels), in order,
    // the first at show time 0.
    void hear(std::span<const std::int16_t> samples);

    // Ends the video at show time `end` (the sound cut or padded with silence to the last
    // frame), closes it and puts it under its name. Throws what writing it failed with.
    void finish(Nanoseconds end);

    std::uint64_t frames_written() const;
    std::uint64_t frames_repeated() const { return repeated_; }  // in a live run, frames the encoder was too slow for
    const VideoSettings& settings() const { return settings_; }

private:
    class Encoder;
    void enqueue_frames_until(std::uint64_t vga_frame, const Screen* screen);
    VideoSettings settings_;
    std::unique_ptr<Encoder> encoder_;
    std::uint64_t next_frame_ = 0;  // the next video frame to hand on
    std::uint64_t repeated_ = 0;
};

// The show time at which a sampled input's first sample is heard, once it is known: 0 in a
// headless run, where the playback places it in a window run.
using HeardFrom = std::function<std::optional<Nanoseconds>()>;

// The sound of a sampled input for a video: on every VGA frame, the tap hears the input's
// samples up to that frame's moment (looped, or silence after its end, as the card hears it),
// then the frame goes on to the writer. A playback's place in time wavers by a few
// milliseconds: the sound moves with it only when it is more than 10 ms off, so that it is
// neither cut nor repeated for a wobble.
class SampledSoundFeed final : public FrameSink {
public:
    // The writer takes the sound's own channels when it has two (see VideoSettings), else its
    // mono mix.
    SampledSoundFeed(VideoWriter& writer, const SampledSound& sound, bool loop, HeardFrom heard_from = {})
        : writer_(writer), samples_(sound.samples), frames_(sound.frames), loop_(loop), heard_from_(std::move(heard_from))
    {
    }
    void show_frame(std::uint64_t index, const Screen& screen) override;
    void show_text_mode(std::uint64_t index) override;

private:
    void hear_until(std::uint64_t index);
    VideoWriter& writer_;
    std::span<const std::int16_t> samples_, frames_;
    bool loop_;
    HeardFrom heard_from_;
    std::optional<std::int64_t> offset_;  // samples of show time before the input's first
    std::uint64_t heard_ = 0;
    std::vector<std::int16_t> block_;
};

// A progress line on standard error while a headless run writes a video, when standard error
// is a terminal: the share of the input done, the speed in times real time, the time left.
class VideoProgress final : public FrameSink {
public:
    // length: the show time the input lasts, when it ends at all.
    VideoProgress(FrameSink& next, std::optional<Nanoseconds> length);
    ~VideoProgress() override;  // clears the line
    void show_frame(std::uint64_t index, const Screen& screen) override;
    void show_text_mode(std::uint64_t index) override;

    // The line for a moment of the show, after `elapsed` of real time.
    static std::string line(Nanoseconds show_time, std::optional<Nanoseconds> length, double elapsed_seconds);

private:
    void update(std::uint64_t index);
    FrameSink& next_;
    std::optional<Nanoseconds> length_;
    bool terminal_;
    std::int64_t start_ns_;
    std::int64_t next_update_ns_ = 0;
    bool shown_ = false;
};

// The video of a show, with its sound: from a sampled input (a file or the demo beat), fed
// frame by frame with, on a terminal, the progress line; or heard live, through hear_at.
class ShowVideo {
public:
    ShowVideo(const VideoSettings& settings, const SampledSound& sound, bool loop, std::optional<Nanoseconds> length,
              bool progress, HeardFrom heard_from = {});
    explicit ShowVideo(const VideoSettings& settings);

    FrameSink& frames();
    // A live sound tap: a block of samples at the sound rate and the show time at which its
    // first one was heard. Blocks come in order from one thread; they are placed by their
    // time: silence before the first, and where the stream jumps (a device lost and back) by
    // more than 10 ms, silence or a cut.
    void hear_at(std::span<const std::int16_t> samples, Nanoseconds heard_at);
    void finish(Nanoseconds end);
    const VideoWriter& writer() const { return writer_; }

private:
    VideoWriter writer_;
    std::optional<SampledSoundFeed> feed_;
    std::optional<VideoProgress> progress_;
    std::int64_t heard_ = 0;  // samples handed to the writer by hear_at
    std::vector<std::int16_t> silence_;
};

}  // namespace sndshow
