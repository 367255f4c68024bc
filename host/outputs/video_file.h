// The show recorded as a video file with its sound, through FFmpeg's libraries: the frames the
// VGA shows (a FrameSink) and the sound the card's input hears (a sound tap), each encoded on
// a thread of its own, and put under the file's name only once the file is whole.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "host/machine/clock.h"
#include "host/machine/timeline.h"
#include "host/outputs/video_kinds.h"
#include "host/outputs/video_settings.h"

namespace sndshow {

class VideoEncoder;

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
    void enqueue_frames_until(std::uint64_t vga_frame, const Screen* screen);
    VideoSettings settings_;
    std::unique_ptr<VideoEncoder> encoder_;
    std::uint64_t next_frame_ = 0;  // the next video frame to hand on
    std::uint64_t repeated_ = 0;
};

}  // namespace sndshow
