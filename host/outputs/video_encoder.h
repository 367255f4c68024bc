// The encoding of a video: the show's thread draws each picture and hands it on; a thread for
// the pictures and one for the sound encode them with FFmpeg's encoders, and the muxer writes
// both, in order, into a hidden file beside the video's that takes its name once it is whole.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "host/machine/vga.h"
#include "host/machine/whole_file.h"
#include "host/outputs/ffmpeg_handles.h"
#include "host/outputs/video_kinds.h"
#include "host/outputs/video_picture.h"
#include "host/outputs/video_settings.h"

namespace sndshow {

class VideoEncoder {
public:
    // Opens the encoders and a hidden file beside the video's, and starts the encoding
    // threads. Throws std::runtime_error with what it could not do.
    explicit VideoEncoder(const VideoSettings& settings);
    // Stops the threads; without finish(), the partly written file is removed.
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // The show's side: frame `frame` shows the screen (none: text mode), or repeats the frame
    // before. The picture is drawn here, on the show's thread, while the pictures' thread
    // encodes the ones before. Returns false when a live run's picture could not be taken in
    // time, and the frame repeats the one before.
    bool push_picture(std::uint64_t frame, const Screen* screen, bool repeat);

    // Frames at the sound rate, interleaved, in order.
    void push_sound(std::span<const std::int16_t> samples);

    // Ends the video after `frames` frames (the sound cut or padded to them), closes it and
    // puts it under its name. Throws what writing it failed with.
    void finish(std::uint64_t frames);

    std::uint64_t frames_written() const { return frames_written_.load(); }

private:
    // What the show's thread hands to the encoding threads, in show-time order: the pictures and
    // the end to the one, the sound and the end to the other.
    struct Picture {
        std::uint64_t frame;
        Frame image;  // drawn on the show's thread, or shared with the frame before
    };
    struct Sound {
        std::vector<std::int16_t> samples;
    };
    struct End {
        std::uint64_t frames;
    };
    using PictureJob = std::variant<Picture, End>;
    using SoundJob = std::variant<Sound, End>;

    std::string failure_prefix() const { return "cannot write the video " + settings_.file.string() + ": "; }

    void open();
    void open_video_encoder(const AVCodec* codec);
    void open_audio_encoder(const AVCodec* codec);
    void add_streams();
    void open_resampler();
    void write_header();
    void make_buffers();

    // A new picture of the screen (none: black), or the one before again, sharing its buffer.
    Frame picture_of(const Screen* screen, bool repeat);

    // Adds a job to a queue, unless encoding has failed.
    void enqueue(std::condition_variable& ready, const std::function<void()>& add);

    void close_file();
    void check_write(int result);

    // An encoding thread: takes its jobs in order until the end (or until stopped before it,
    // when the file is abandoned); what fails is kept for the show's thread to throw.
    template <typename Job, typename Take>
    void work(std::deque<Job>& jobs, std::condition_variable& ready, Take take);

    // The pictures' thread: false at the end.
    bool take(PictureJob& job);

    // The sound's thread: false at the end.
    bool take(SoundJob& job);

    void encode_picture(Picture& picture);

    // Resamples the tap's samples to the encoder's rate and encodes every whole block of them;
    // at the end, the rest too, as a short last block.
    void encode_sound(const std::vector<std::int16_t>& samples, bool last);

    // resampled_ holds frames of interleaved floats; the encoder takes them so, or a plane a
    // channel.
    void encode_sound_blocks(bool last);

    void end_pictures(std::uint64_t frames);
    void end_sound(std::uint64_t frames);

    // Sends a frame (none: the end) and writes every packet the encoder has ready. The muxer
    // takes the packets of both threads, one at a time, and puts them in order.
    void send(AVCodecContext& codec, AVStream* stream, AVPacket* packet, const AVFrame* frame);

    VideoSettings settings_;
    VideoKind kind_;
    std::optional<PartialFile> partial_;  // becomes the video once it is whole
    // The show's thread's: what it drew last.
    VideoPicture picture_;
    std::optional<Screen> shown_screen_;
    bool shown_black_ = false;
    Frame last_image_;
    // The pictures' thread's: the picture it sent last, and its packets.
    Frame last_sent_;
    Packet picture_packet_;

    AVFormatContext* format_ = nullptr;
    AVStream* video_stream_ = nullptr;
    AVStream* audio_stream_ = nullptr;
    CodecContext video_, audio_;
    Resampler resampler_;
    Frame sound_frame_;
    BufferPool pool_;
    int pitch_[3] = {};
    Packet sound_packet_;  // the sound's thread's, with the resampler and what it holds
    int audio_frame_size_ = 1024;
    std::int64_t audio_pts_offset_ = 0;
    std::int64_t sound_samples_ = 0;  // encoded so far
    std::vector<float> resampled_;    // resampled, not yet encoded
    int channels_ = 1;
    std::atomic<std::uint64_t> frames_written_ = 0;

    std::mutex mutex_;
    std::condition_variable picture_ready_, sound_ready_, space_;
    std::deque<PictureJob> picture_jobs_;
    std::deque<SoundJob> sound_jobs_;
    std::size_t pictures_ = 0;  // in picture_jobs_
    bool stop_ = false;
    std::exception_ptr failure_;
    std::mutex muxer_mutex_;
    std::thread picture_worker_, sound_worker_;
};

}  // namespace sndshow
