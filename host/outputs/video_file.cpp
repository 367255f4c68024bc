/*
 * Thins the VGA's frames to the video's rate and hands them, with the sound, to the encoder.
 * Screens and text mode go through one loop that counts video frames in next_frame_, so an index
 * that does not rise adds nothing. The sound passes straight through, and the end is turned into a
 * count of frames.
 */
#include "host/outputs/video_file.h"

#include <algorithm>
#include <exception>
#include <new>
#include <stdexcept>

#include "host/outputs/video_encoder.h"

namespace sndshow {

VideoWriter::VideoWriter(const VideoSettings& settings) : settings_(settings)
{
    if (settings.frames_per_second < 1 || settings.frames_per_second > frames_per_second)
        throw std::invalid_argument("a video's frame rate is 1 to 70 frames a second");
    try {
        encoder_ = std::make_unique<VideoEncoder>(settings_);
    } catch (const std::bad_alloc&) {
        // Running out of memory keeps its own type; other failures get the file's name in front.
        throw;
    } catch (const std::exception& error) {
        throw std::runtime_error("cannot write the video " + settings.file.string() + ": " + error.what());
    }
}

// Defined here because the unique_ptr needs VideoEncoder complete to delete it.
VideoWriter::~VideoWriter() = default;

// Video frame k is the screen at show time k / fps: the VGA's frame floor(k * 70 / fps), the
// last one it showed by then.
void VideoWriter::enqueue_frames_until(std::uint64_t vga_frame, const Screen* screen)
{
    auto fps = static_cast<std::uint64_t>(settings_.frames_per_second);
    for (;;) {
        // At 60 a second, video frame 5 shows VGA frame 5 (350 / 60) and video frame 6 shows 7
        // (420 / 60): VGA frame 6 is passed over.
        std::uint64_t shown = next_frame_ * frames_per_second / fps;
        if (shown > vga_frame)
            return;
        // If the indices jump from 2 to 5, video frames due at 3 and 4 repeat the picture before;
        // a null screen without repeat is text mode.
        if (!encoder_->push_picture(next_frame_, shown == vga_frame ? screen : nullptr, shown < vga_frame))
            ++repeated_;
        ++next_frame_;
    }
}

void VideoWriter::show_frame(std::uint64_t index, const Screen& screen)
{
    enqueue_frames_until(index, &screen);
}

void VideoWriter::show_text_mode(std::uint64_t index)
{
    enqueue_frames_until(index, nullptr);
}

void VideoWriter::hear(std::span<const std::int16_t> samples)
{
    if (!samples.empty())
        encoder_->push_sound(samples);
}

void VideoWriter::finish(Nanoseconds end)
{
    auto fps = static_cast<std::uint64_t>(settings_.frames_per_second);
    // Rounds up: 1.01 s at 60 is 60.6, so 61 frames. A negative end counts as 0, which still gives
    // one frame.
    auto frames = (static_cast<std::uint64_t>(std::max<Nanoseconds>(end, 0)) * fps + nanoseconds_per_second - 1) /
                  nanoseconds_per_second;
    encoder_->finish(std::max<std::uint64_t>(frames, 1));
}

std::uint64_t VideoWriter::frames_written() const
{
    return encoder_->frames_written();
}

}  // namespace sndshow
