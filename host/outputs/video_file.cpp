#include "host/outputs/video_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/macros.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>
#include <variant>

#include "host/outputs/video_picture.h"

namespace sndshow {
namespace {

// The encoders for each kind of file. H.264 at x264's fastest preset, which codes with CAVLC:
// at the 50 Mbit/s this content takes, CABAC cost a third of the encoder's time for a file 8 %
// smaller. A constant quantiser, 26 (and 2 lower for chroma, which evens the planes out), keeps
// the one-pixel detail of the circles above 37 dB PSNR in luma and chroma alike; CRF 16 spent
// more bits on the pictures that hold and fewer on the circles (37 dB there), and took a fifth
// more CPU time (its lookahead analyses every frame). VP9 at libvpx's fastest real-time speed, 9 ("speed"
// is the option's old name, which still takes 9 where "cpu-used" stops at 8), tuned for screen
// content (which keeps the file as small as at speed 8), with no frames held back, rows in
// parallel and as many tile columns as the width allows (libvpx clamps the 6 asked for: 4 at
// 1440).
struct VideoKind {
    const char* extension;
    const char* muxer;
    const char* video_encoder;
    const char* audio_encoder;
    std::vector<std::pair<const char*, const char*>> video_options;
    int audio_bit_rate;
};

const std::vector<VideoKind>& video_kind_table()
{
    using Options = std::vector<std::pair<const char*, const char*>>;
    static const Options x264 = {{"preset", "ultrafast"}, {"qp", "26"}, {"x264-params", "cabac=0:trellis=0:chroma-qp-offset=-2"}};
    static const Options vp9 = {{"deadline", "realtime"}, {"cpu-used", "8"},       {"speed", "9"},
                                {"tune-content", "1"},    {"lag-in-frames", "0"}, {"row-mt", "1"},
                                {"tile-columns", "6"},    {"crf", "24"},          {"b", "0"}};
    static const std::vector<VideoKind> kinds = {
        {".mp4", "mp4", "libx264", "aac", x264, 160'000},
        {".mkv", "matroska", "libx264", "aac", x264, 160'000},
        {".webm", "webm", "libvpx-vp9", "libopus", vp9, 128'000},
    };
    return kinds;
}

constexpr int audio_rate = 48000;  // what Opus takes, and AAC's usual rate
constexpr std::size_t waiting_pictures = 8;

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string av_message(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

unsigned usable_processors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct BufferPoolFree {
    void operator()(AVBufferPool* p) const { av_buffer_pool_uninit(&p); }  // once every buffer is back
};
struct ResamplerFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Resampler = std::unique_ptr<SwrContext, ResamplerFree>;
using BufferPool = std::unique_ptr<AVBufferPool, BufferPoolFree>;

// A new file beside the video, hidden, that becomes the video once it is whole.
std::filesystem::path create_partial_file(const std::filesystem::path& file)
{
    std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%06x.part", random() & 0xFFFFFF);
        std::filesystem::path partial = folder / ("." + file.filename().string() + suffix);
        int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return partial;
        }
        if (errno != EEXIST)
            throw std::runtime_error(std::strerror(errno));
    }
    throw std::runtime_error("no free name for a file beside it");
}

}  // namespace

std::string video_kinds()
{
    std::string text;
    for (const VideoKind& kind : video_kind_table())
        text += (text.empty() ? "" : ", ") + std::string(kind.extension);
    return text;
}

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

class VideoWriter::Encoder {
public:
    Encoder(const VideoSettings& settings) : settings_(settings), picture_(settings.width, settings.height)
    {
        // The encoders' statistics and notes are not for the user; their errors are.
        av_log_set_level(AV_LOG_ERROR);
        std::string extension = lower(settings.file.extension().string());
        const auto& kinds = video_kind_table();
        auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const VideoKind& k) { return extension == k.extension; });
        if (kind == kinds.end())
            throw std::runtime_error(
                (extension.empty() ? std::string("a video file needs an extension") : "unknown kind of video file '" + extension + "'") +
                " (sndshow writes " + video_kinds() + ")");
        kind_ = *kind;
        std::error_code ignored;
        if (std::filesystem::is_directory(settings.file, ignored))
            throw std::runtime_error("it is a folder");
        partial_ = create_partial_file(settings.file);
        try {
            open();
        } catch (...) {
            close_file();
            avformat_free_context(format_);  // no destructor runs for a constructor that throws
            std::error_code ignored;
            std::filesystem::remove(partial_, ignored);
            throw;
        }
        picture_worker_ = std::thread([this] { work(picture_jobs_, picture_ready_, [this](PictureJob& job) { return take(job); }); });
        sound_worker_ = std::thread([this] { work(sound_jobs_, sound_ready_, [this](SoundJob& job) { return take(job); }); });
    }

    ~Encoder()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        picture_ready_.notify_all();
        sound_ready_.notify_all();
        for (std::thread* worker : {&picture_worker_, &sound_worker_})
            if (worker->joinable())
                worker->join();
        close_file();
        if (!finished_) {
            std::error_code ignored;
            std::filesystem::remove(partial_, ignored);
        }
        avformat_free_context(format_);
    }

    // The show's side: frame `frame` shows the screen (none: text mode), or repeats the frame
    // before. The picture is drawn here, on the show's thread, while the pictures' thread
    // encodes the ones before. Returns false when a live run's picture could not be taken in
    // time, and the frame repeats the one before.
    bool push_picture(std::uint64_t frame, const Screen* screen, bool repeat)
    {
        bool taken = true;
        {
            std::unique_lock lock(mutex_);
            if (settings_.live && pictures_ >= waiting_pictures && !failure_)
                taken = false;
            else
                space_.wait(lock, [&] { return pictures_ < waiting_pictures || failure_; });
            if (failure_)
                std::rethrow_exception(failure_);
        }
        Frame image = picture_of(screen, repeat || !taken);
        enqueue(picture_ready_, [&] {
            picture_jobs_.push_back(Picture{frame, std::move(image)});
            ++pictures_;
        });
        return taken;
    }

    void push_sound(Sound sound)
    {
        enqueue(sound_ready_, [&] { sound_jobs_.push_back(std::move(sound)); });
    }

    void finish(std::uint64_t frames)
    {
        enqueue(picture_ready_, [&] { picture_jobs_.push_back(End{frames}); });
        enqueue(sound_ready_, [&] { sound_jobs_.push_back(End{frames}); });
        picture_worker_.join();
        sound_worker_.join();
        if (failure_)
            std::rethrow_exception(failure_);
        try {
            check_write(av_write_trailer(format_));
            check_write(avio_closep(&format_->pb));
        } catch (const std::exception& error) {
            throw std::runtime_error(failure_prefix() + error.what());
        }
        close_file();
        std::error_code error;
        std::filesystem::rename(partial_, settings_.file, error);
        if (error)
            throw std::runtime_error(failure_prefix() + error.message());
        finished_ = true;
    }

    std::uint64_t frames_written() const { return frames_written_.load(); }

private:
    std::string failure_prefix() const { return "cannot write the video " + settings_.file.string() + ": "; }

    void open()
    {
        const AVOutputFormat* muxer = av_guess_format(kind_.muxer, nullptr, nullptr);
        if (!muxer || avformat_alloc_output_context2(&format_, muxer, nullptr, partial_.c_str()) < 0)
            throw std::runtime_error(std::string("this FFmpeg cannot write ") + kind_.muxer + " files");
        const AVCodec* video_codec = avcodec_find_encoder_by_name(kind_.video_encoder);
        const AVCodec* audio_codec = avcodec_find_encoder_by_name(kind_.audio_encoder);
        if (!video_codec || !audio_codec)
            throw std::runtime_error(std::string("this FFmpeg has no ") + (video_codec ? kind_.audio_encoder : kind_.video_encoder) +
                                     " encoder");
        unsigned threads = settings_.threads ? settings_.threads : usable_processors();

        video_.reset(avcodec_alloc_context3(video_codec));
        AVCodecContext& v = *video_;
        v.width = settings_.width;
        v.height = settings_.height;
        v.pix_fmt = AV_PIX_FMT_YUV420P;
        v.time_base = {1, settings_.frames_per_second};
        v.framerate = {settings_.frames_per_second, 1};
        v.sample_aspect_ratio = {1, 1};
        v.color_range = AVCOL_RANGE_MPEG;
        v.colorspace = AVCOL_SPC_SMPTE170M;
        v.color_primaries = AVCOL_PRI_SMPTE170M;
        v.color_trc = AVCOL_TRC_SMPTE170M;
        v.gop_size = settings_.frames_per_second * 2;  // a key frame every 2 s, to seek to
        v.thread_count = static_cast<int>(threads);
        if (format_->oformat->flags & AVFMT_GLOBALHEADER)
            v.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        for (auto [name, value] : kind_.video_options)
            av_dict_set(&options, name, value, 0);
        int result = avcodec_open2(&v, video_codec, &options);
        av_dict_free(&options);
        if (result < 0)
            throw std::runtime_error(std::string("cannot start the ") + kind_.video_encoder + " encoder: " + av_message(result));

        audio_.reset(avcodec_alloc_context3(audio_codec));
        AVCodecContext& a = *audio_;
        a.sample_rate = audio_rate;
        channels_ = settings_.sound_channels == 2 ? 2 : 1;
        av_channel_layout_default(&a.ch_layout, channels_);
        a.sample_fmt = audio_codec->sample_fmts ? audio_codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        for (const AVSampleFormat* f = audio_codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == AV_SAMPLE_FMT_FLT || *f == AV_SAMPLE_FMT_FLTP)
                a.sample_fmt = *f;  // floats, interleaved or a plane a channel
        a.bit_rate = kind_.audio_bit_rate;
        a.time_base = {1, audio_rate};
        if (format_->oformat->flags & AVFMT_GLOBALHEADER)
            a.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if ((result = avcodec_open2(&a, audio_codec, nullptr)) < 0)
            throw std::runtime_error(std::string("cannot start the ") + kind_.audio_encoder + " encoder: " + av_message(result));
        if (a.sample_fmt != AV_SAMPLE_FMT_FLT && a.sample_fmt != AV_SAMPLE_FMT_FLTP)
            throw std::runtime_error(std::string("the ") + kind_.audio_encoder + " encoder takes no floats");
        audio_frame_size_ = a.frame_size > 0 ? a.frame_size : 1024;
        // Opus starts with samples the decoder drops; starting the timestamps after them puts
        // the sound at show time 0 (an MP4's edit list does that for AAC by itself).
        audio_pts_offset_ = a.codec_id == AV_CODEC_ID_OPUS ? a.initial_padding : 0;

        video_stream_ = avformat_new_stream(format_, nullptr);
        audio_stream_ = avformat_new_stream(format_, nullptr);
        if (!video_stream_ || !audio_stream_)
            throw std::bad_alloc();
        avcodec_parameters_from_context(video_stream_->codecpar, &v);
        video_stream_->time_base = v.time_base;
        video_stream_->avg_frame_rate = v.framerate;
        avcodec_parameters_from_context(audio_stream_->codecpar, &a);
        audio_stream_->time_base = a.time_base;

        AVChannelLayout layout;
        av_channel_layout_default(&layout, channels_);
        SwrContext* resampler = nullptr;
        if (swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_FLT, audio_rate, &layout, AV_SAMPLE_FMT_S16,
                                settings_.sound_rate, 0, nullptr) < 0 ||
            swr_init(resampler) < 0) {
            swr_free(&resampler);
            throw std::runtime_error("cannot resample the sound");
        }
        resampler_.reset(resampler);

        if ((result = avio_open(&format_->pb, partial_.c_str(), AVIO_FLAG_WRITE)) < 0)
            throw std::runtime_error(av_message(result));
        AVDictionary* muxer_options = nullptr;
        if (std::strcmp(kind_.muxer, "mp4") == 0)
            av_dict_set(&muxer_options, "movflags", "+faststart", 0);
        result = avformat_write_header(format_, &muxer_options);
        av_dict_free(&muxer_options);
        check_write(result);

        sound_frame_.reset(av_frame_alloc());
        picture_packet_.reset(av_packet_alloc());
        sound_packet_.reset(av_packet_alloc());
        if (!sound_frame_ || !picture_packet_ || !sound_packet_)
            throw std::bad_alloc();
        // Rows aligned for the encoders' vector code, with room after the last for their reads.
        pitch_[0] = FFALIGN(settings_.width, 64);
        pitch_[1] = pitch_[2] = FFALIGN(settings_.width / 2, 64);
        auto bytes = static_cast<std::size_t>(pitch_[0]) * static_cast<std::size_t>(settings_.height) +
                     2 * static_cast<std::size_t>(pitch_[1]) * static_cast<std::size_t>(settings_.height / 2) + 256;
        pool_.reset(av_buffer_pool_init(bytes, nullptr));
        if (!pool_)
            throw std::bad_alloc();
    }

    // A new picture of the screen (none: black), or the one before again, sharing its buffer.
    Frame picture_of(const Screen* screen, bool repeat)
    {
        bool same = repeat || (screen ? shown_screen_ && *shown_screen_ == *screen : shown_black_);
        if (same && last_image_) {
            Frame image(av_frame_clone(last_image_.get()));
            if (!image)
                throw std::bad_alloc();
            return image;
        }
        Frame image(av_frame_alloc());
        if (!image)
            throw std::bad_alloc();
        image->format = AV_PIX_FMT_YUV420P;
        image->width = settings_.width;
        image->height = settings_.height;
        image->color_range = AVCOL_RANGE_MPEG;
        image->colorspace = AVCOL_SPC_SMPTE170M;
        image->color_primaries = AVCOL_PRI_SMPTE170M;
        image->color_trc = AVCOL_TRC_SMPTE170M;
        // Pictures come from a pool: a fresh 2 MB buffer for each would cost the kernel more
        // than drawing it.
        image->buf[0] = av_buffer_pool_get(pool_.get());
        if (!image->buf[0])
            throw std::bad_alloc();
        image->data[0] = image->buf[0]->data;
        image->data[1] = image->data[0] + static_cast<std::ptrdiff_t>(pitch_[0]) * settings_.height;
        image->data[2] = image->data[1] + static_cast<std::ptrdiff_t>(pitch_[1]) * (settings_.height / 2);
        for (int p = 0; p < 3; ++p)
            image->linesize[p] = pitch_[p];
        YuvPlanes planes{{image->data[0], image->data[1], image->data[2]},
                         {image->linesize[0], image->linesize[1], image->linesize[2]}};
        if (!screen || !picture_.fills_frame())
            picture_.draw_black(planes);
        if (screen)
            picture_.draw(*screen, planes);
        shown_black_ = !screen;
        if (screen)
            shown_screen_ = *screen;
        else
            shown_screen_.reset();
        last_image_.reset(av_frame_clone(image.get()));
        if (!last_image_)
            throw std::bad_alloc();
        return image;
    }

    // Adds a job to a queue, unless encoding has failed.
    void enqueue(std::condition_variable& ready, const std::function<void()>& add)
    {
        std::unique_lock lock(mutex_);
        if (failure_)
            std::rethrow_exception(failure_);
        add();
        lock.unlock();
        ready.notify_one();
    }

    void close_file()
    {
        if (format_ && format_->pb)
            avio_closep(&format_->pb);
    }

    void check_write(int result)
    {
        if (result >= 0 && format_->pb && format_->pb->error < 0)
            result = format_->pb->error;
        if (result < 0)
            throw std::runtime_error(av_message(result));
    }

    // An encoding thread: takes its jobs in order until the end (or until stopped before it,
    // when the file is abandoned); what fails is kept for the show's thread to throw.
    template <typename Job, typename Take>
    void work(std::deque<Job>& jobs, std::condition_variable& ready, Take take)
    {
        try {
            for (;;) {
                Job job;
                {
                    std::unique_lock lock(mutex_);
                    ready.wait(lock, [&] { return stop_ || !jobs.empty(); });
                    if (jobs.empty())
                        return;
                    job = std::move(jobs.front());
                    jobs.pop_front();
                }
                if (!take(job))
                    return;
            }
        } catch (const std::exception& error) {
            std::lock_guard lock(mutex_);
            if (!failure_)
                failure_ = std::make_exception_ptr(std::runtime_error(failure_prefix() + error.what()));
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!failure_)
                failure_ = std::current_exception();
        }
        space_.notify_all();
    }

    // The pictures' thread: false at the end.
    bool take(PictureJob& job)
    {
        if (auto* picture = std::get_if<Picture>(&job)) {
            encode_picture(*picture);
            {
                std::lock_guard lock(mutex_);
                --pictures_;
            }
            space_.notify_one();
            return true;
        }
        end_pictures(std::get<End>(job).frames);
        return false;
    }

    // The sound's thread: false at the end.
    bool take(SoundJob& job)
    {
        if (auto* sound = std::get_if<Sound>(&job)) {
            encode_sound(sound->samples, false);
            return true;
        }
        end_sound(std::get<End>(job).frames);
        return false;
    }

    void encode_picture(Picture& picture)
    {
        picture.image->pts = static_cast<std::int64_t>(picture.frame);
        send(*video_, video_stream_, picture_packet_.get(), picture.image.get());
        last_sent_ = std::move(picture.image);
        ++frames_written_;
    }

    // Resamples the tap's samples to the encoder's rate and encodes every whole block of them;
    // at the end, the rest too, as a short last block.
    void encode_sound(const std::vector<std::int16_t>& samples, bool last)
    {
        const auto channels = static_cast<std::size_t>(channels_);
        int count = static_cast<int>(samples.size() / channels);
        int room = swr_get_out_samples(resampler_.get(), count);
        std::size_t held = resampled_.size();
        resampled_.resize(held + static_cast<std::size_t>(std::max(room, 0)) * channels);
        auto* out = reinterpret_cast<std::uint8_t*>(resampled_.data() + held);
        const auto* in = reinterpret_cast<const std::uint8_t*>(samples.data());
        int made = swr_convert(resampler_.get(), &out, room, last && samples.empty() ? nullptr : &in, count);
        if (made < 0)
            throw std::runtime_error("cannot resample the sound");
        resampled_.resize(held + static_cast<std::size_t>(made) * channels);
        if (!last)
            encode_sound_blocks(false);
    }

    // resampled_ holds frames of interleaved floats; the encoder takes them so, or a plane a
    // channel.
    void encode_sound_blocks(bool last)
    {
        const auto channels = static_cast<std::size_t>(channels_);
        const std::size_t frames = resampled_.size() / channels;
        std::size_t used = 0;
        auto block = static_cast<std::size_t>(audio_frame_size_);
        while (frames - used >= block || (last && used < frames)) {
            std::size_t count = std::min(block, frames - used);
            AVFrame* f = sound_frame_.get();
            av_frame_unref(f);
            f->format = audio_->sample_fmt;
            f->sample_rate = audio_rate;
            if (av_channel_layout_copy(&f->ch_layout, &audio_->ch_layout) < 0)
                throw std::bad_alloc();
            f->nb_samples = static_cast<int>(count);
            if (av_frame_get_buffer(f, 0) < 0)
                throw std::bad_alloc();
            const float* from = resampled_.data() + used * channels;
            if (audio_->sample_fmt == AV_SAMPLE_FMT_FLT || channels == 1) {
                std::memcpy(f->data[0], from, count * channels * sizeof(float));
            } else {
                for (std::size_t c = 0; c < channels; ++c) {
                    auto* plane = reinterpret_cast<float*>(f->extended_data[c]);
                    for (std::size_t i = 0; i < count; ++i)
                        plane[i] = from[i * channels + c];
                }
            }
            f->pts = audio_pts_offset_ + sound_samples_;
            sound_samples_ += static_cast<std::int64_t>(count);
            used += count;
            send(*audio_, audio_stream_, sound_packet_.get(), f);
        }
        resampled_.erase(resampled_.begin(), resampled_.begin() + static_cast<std::ptrdiff_t>(used * channels));
    }

    void end_pictures(std::uint64_t frames)
    {
        // Frames up to the end that the show did not show (it had ended) hold its last picture.
        while (frames_written_ < frames) {
            Picture picture{frames_written_, last_sent_ ? Frame(av_frame_clone(last_sent_.get())) : picture_of(nullptr, false)};
            if (!picture.image)
                throw std::bad_alloc();
            encode_picture(picture);
        }
        send(*video_, video_stream_, picture_packet_.get(), nullptr);
    }

    void end_sound(std::uint64_t frames)
    {
        encode_sound({}, true);
        // The sound lasts as long as the pictures: cut, or padded with silence.
        auto wanted = static_cast<std::int64_t>(frames * audio_rate / static_cast<std::uint64_t>(settings_.frames_per_second));
        const auto channels = static_cast<std::int64_t>(channels_);
        auto held = static_cast<std::int64_t>(resampled_.size()) / channels;
        std::int64_t have = sound_samples_ + held;
        if (have > wanted)
            resampled_.resize(static_cast<std::size_t>(std::max<std::int64_t>(held - (have - wanted), 0) * channels));
        else
            resampled_.resize(static_cast<std::size_t>((held + wanted - have) * channels), 0.0f);
        encode_sound_blocks(true);
        send(*audio_, audio_stream_, sound_packet_.get(), nullptr);
    }

    // Sends a frame (none: the end) and writes every packet the encoder has ready. The muxer
    // takes the packets of both threads, one at a time, and puts them in order.
    void send(AVCodecContext& codec, AVStream* stream, AVPacket* packet, const AVFrame* frame)
    {
        int result = avcodec_send_frame(&codec, frame);
        if (result < 0)
            throw std::runtime_error("encoding failed: " + av_message(result));
        for (;;) {
            result = avcodec_receive_packet(&codec, packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return;
            if (result < 0)
                throw std::runtime_error("encoding failed: " + av_message(result));
            av_packet_rescale_ts(packet, codec.time_base, stream->time_base);
            packet->stream_index = stream->index;
            std::lock_guard lock(muxer_mutex_);
            check_write(av_interleaved_write_frame(format_, packet));
        }
    }

    VideoSettings settings_;
    VideoKind kind_;
    std::filesystem::path partial_;
    bool finished_ = false;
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

VideoWriter::VideoWriter(const VideoSettings& settings) : settings_(settings)
{
    if (settings.frames_per_second < 1 || settings.frames_per_second > frames_per_second)
        throw std::invalid_argument("a video's frame rate is 1 to 70 frames a second");
    try {
        encoder_ = std::make_unique<Encoder>(settings_);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        throw std::runtime_error("cannot write the video " + settings.file.string() + ": " + error.what());
    }
}

VideoWriter::~VideoWriter() = default;

// Video frame k is the screen at show time k / fps: the VGA's frame floor(k * 70 / fps), the
// last one it showed by then.
void VideoWriter::enqueue_frames_until(std::uint64_t vga_frame, const Screen* screen)
{
    auto fps = static_cast<std::uint64_t>(settings_.frames_per_second);
    for (;;) {
        std::uint64_t shown = next_frame_ * frames_per_second / fps;
        if (shown > vga_frame)
            return;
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
        encoder_->push_sound(Sound{{samples.begin(), samples.end()}});
}

void VideoWriter::finish(Nanoseconds end)
{
    auto fps = static_cast<std::uint64_t>(settings_.frames_per_second);
    auto frames = (static_cast<std::uint64_t>(std::max<Nanoseconds>(end, 0)) * fps + nanoseconds_per_second - 1) /
                  nanoseconds_per_second;
    encoder_->finish(std::max<std::uint64_t>(frames, 1));
}

std::uint64_t VideoWriter::frames_written() const
{
    return encoder_->frames_written();
}

void SampledSoundFeed::hear_until(std::uint64_t index)
{
    std::optional<Nanoseconds> start = heard_from_ ? heard_from_() : Nanoseconds{0};
    if (!start)
        return;  // not placed yet: a later frame hears up to its own moment
    // The sample heard at a moment is number floor((moment - start) * rate), as the card takes it.
    const int rate = writer_.settings().sound_rate;
    auto until = static_cast<std::uint64_t>(static_cast<__int128>(Timeline::frame_time(index + 1)) * rate / nanoseconds_per_second);
    auto placed = static_cast<std::int64_t>(static_cast<__int128>(*start) * rate / nanoseconds_per_second);
    if (!offset_ || std::abs(placed - *offset_) > rate / 100)
        offset_ = placed;
    const std::int64_t offset = *offset_;
    block_.clear();
    const auto channels = static_cast<std::size_t>(writer_.settings().sound_channels);
    const bool own_channels = channels > 1;
    const std::size_t size = samples_.size();
    for (; heard_ < until; ++heard_) {
        std::int64_t position = static_cast<std::int64_t>(heard_) - offset;
        bool sounding = position >= 0 && size > 0 && (loop_ || static_cast<std::uint64_t>(position) < size);
        auto index = sounding ? static_cast<std::size_t>(position) % size : 0;
        if (own_channels) {
            for (std::size_t c = 0; c < channels; ++c)
                block_.push_back(sounding ? frames_[index * channels + c] : std::int16_t{0});
        } else {
            block_.push_back(sounding ? samples_[index] : std::int16_t{0});
        }
    }
    writer_.hear(block_);
}

void SampledSoundFeed::show_frame(std::uint64_t index, const Screen& screen)
{
    writer_.show_frame(index, screen);
    hear_until(index);
}

void SampledSoundFeed::show_text_mode(std::uint64_t index)
{
    writer_.show_text_mode(index);
    hear_until(index);
}

namespace {

std::int64_t steady_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string clock_text(double seconds)
{
    auto s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

constexpr std::int64_t progress_interval_ns = 250'000'000;

}  // namespace

VideoProgress::VideoProgress(FrameSink& next, std::optional<Nanoseconds> length)
    : next_(next), length_(length), terminal_(isatty(STDERR_FILENO) == 1), start_ns_(steady_ns())
{
}

VideoProgress::~VideoProgress()
{
    if (shown_)
        std::fputs("\r\033[K", stderr);
}

std::string VideoProgress::line(Nanoseconds show_time, std::optional<Nanoseconds> length, double elapsed_seconds)
{
    double done = static_cast<double>(show_time) / nanoseconds_per_second;
    double speed = elapsed_seconds > 0 ? done / elapsed_seconds : 0;
    char text[160];
    if (length && *length > 0) {
        double share = std::min(1.0, static_cast<double>(show_time) / static_cast<double>(*length));
        double left = speed > 0 ? (static_cast<double>(*length) / nanoseconds_per_second - done) / speed : 0;
        std::snprintf(text, sizeof text, "sndshow: video %3.0f%% of %s, %.1fx real time, %s left", share * 100,
                      clock_text(static_cast<double>(*length) / nanoseconds_per_second).c_str(), speed,
                      clock_text(std::max(0.0, left)).c_str());
    } else {
        std::snprintf(text, sizeof text, "sndshow: video %s, %.1fx real time", clock_text(done).c_str(), speed);
    }
    return text;
}

void VideoProgress::update(std::uint64_t index)
{
    if (!terminal_)
        return;
    std::int64_t now = steady_ns();
    if (now < next_update_ns_)
        return;
    next_update_ns_ = now + progress_interval_ns;
    std::string text = line(Timeline::frame_time(index), length_, static_cast<double>(now - start_ns_) / 1e9);
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    shown_ = true;
}

void VideoProgress::show_frame(std::uint64_t index, const Screen& screen)
{
    next_.show_frame(index, screen);
    update(index);
}

void VideoProgress::show_text_mode(std::uint64_t index)
{
    next_.show_text_mode(index);
    update(index);
}

namespace {

// A stereo file keeps its two channels; the demo, a mono file, and one of more than two
// channels (their mix) have one.
VideoSettings at_rate(VideoSettings settings, const SampledSound& sound)
{
    settings.sound_rate = sound.rate;
    settings.sound_channels = !sound.frames.empty() && sound.channels == 2 ? 2 : 1;
    return settings;
}

}  // namespace

ShowVideo::ShowVideo(const VideoSettings& settings, const SampledSound& sound, bool loop, std::optional<Nanoseconds> length,
                     bool progress, HeardFrom heard_from)
    : writer_(at_rate(settings, sound))
{
    feed_.emplace(writer_, sound, loop, std::move(heard_from));
    if (progress)
        progress_.emplace(*feed_, length);
}

ShowVideo::ShowVideo(const VideoSettings& settings) : writer_(settings) {}

FrameSink& ShowVideo::frames()
{
    if (progress_)
        return *progress_;
    if (feed_)
        return *feed_;
    return writer_;
}

void ShowVideo::hear_at(std::span<const std::int16_t> samples, Nanoseconds heard_at)
{
    const int rate = writer_.settings().sound_rate;
    const std::int64_t slack = rate / 100;
    auto expected = static_cast<std::int64_t>(static_cast<__int128>(heard_at) * rate / nanoseconds_per_second);
    if (expected > heard_ + slack) {
        silence_.assign(static_cast<std::size_t>(expected - heard_), 0);
        writer_.hear(silence_);
        heard_ = expected;
    } else if (expected + slack < heard_) {
        auto cut = static_cast<std::size_t>(std::min<std::int64_t>(heard_ - expected, static_cast<std::int64_t>(samples.size())));
        samples = samples.subspan(cut);
    }
    writer_.hear(samples);
    heard_ += static_cast<std::int64_t>(samples.size());
}

void ShowVideo::finish(Nanoseconds end)
{
    progress_.reset();
    writer_.finish(end);
}

}  // namespace sndshow
