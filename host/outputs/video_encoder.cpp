#include "host/outputs/video_encoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/macros.h>
#include <libavutil/opt.h>
}

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace sndshow {
namespace {

constexpr int audio_rate = 48000;  // what Opus takes, and AAC's usual rate
constexpr std::size_t waiting_pictures = 8;

unsigned usable_processors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

VideoEncoder::VideoEncoder(const VideoSettings& settings) : settings_(settings), picture_(settings.width, settings.height)
{
    // The encoders' statistics and notes are not for the user; their errors are.
    av_log_set_level(AV_LOG_ERROR);
    std::error_code ignored;
    if (std::filesystem::is_directory(settings.file, ignored))
        throw std::runtime_error("it is a folder; name a file in it, such as " + (settings.file / "show.mp4").string());
    kind_ = video_kind_of(settings.file);
    partial_.emplace(settings.file);  // removed again, with the members, if this throws
    try {
        open();
    } catch (...) {
        close_file();
        avformat_free_context(format_);  // no destructor runs for a constructor that throws
        throw;
    }
    picture_worker_ = std::thread([this] { work(picture_jobs_, picture_ready_, [this](PictureJob& job) { return take(job); }); });
    sound_worker_ = std::thread([this] { work(sound_jobs_, sound_ready_, [this](SoundJob& job) { return take(job); }); });
}

VideoEncoder::~VideoEncoder()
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
    close_file();  // and the partial file, unless put in place, goes with the members
    avformat_free_context(format_);
}

// The show's side: frame `frame` shows the screen (none: text mode), or repeats the frame
// before. The picture is drawn here, on the show's thread, while the pictures' thread
// encodes the ones before. Returns false when a live run's picture could not be taken in
// time, and the frame repeats the one before.
bool VideoEncoder::push_picture(std::uint64_t frame, const Screen* screen, bool repeat)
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

void VideoEncoder::push_sound(std::span<const std::int16_t> samples)
{
    Sound sound{{samples.begin(), samples.end()}};
    enqueue(sound_ready_, [&] { sound_jobs_.push_back(std::move(sound)); });
}

void VideoEncoder::finish(std::uint64_t frames)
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
    try {
        partial_->put_in_place();
    } catch (const std::system_error& error) {
        throw std::runtime_error(failure_prefix() + error.code().message());
    }
}

// The muxer and both encoders, the streams, the resampler, the file's header and the
// buffers, in that order; what fails throws, for the constructor to clean up after.
void VideoEncoder::open()
{
    const AVOutputFormat* muxer = av_guess_format(kind_.muxer, nullptr, nullptr);
    if (!muxer || avformat_alloc_output_context2(&format_, muxer, nullptr, partial_->path().c_str()) < 0)
        throw std::runtime_error(std::string("this FFmpeg cannot write ") + kind_.muxer + " files");
    const AVCodec* video_codec = avcodec_find_encoder_by_name(kind_.video_encoder);
    const AVCodec* audio_codec = avcodec_find_encoder_by_name(kind_.audio_encoder);
    if (!video_codec || !audio_codec)
        throw std::runtime_error(std::string("this FFmpeg has no ") + (video_codec ? kind_.audio_encoder : kind_.video_encoder) +
                                 " encoder");
    open_video_encoder(video_codec);
    open_audio_encoder(audio_codec);
    add_streams();
    open_resampler();
    write_header();
    make_buffers();
}

void VideoEncoder::open_video_encoder(const AVCodec* codec)
{
    unsigned threads = settings_.threads ? settings_.threads : usable_processors();
    video_.reset(avcodec_alloc_context3(codec));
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
    av_dict_set(&options, kind_.quality_option, kind_.quality_values[static_cast<std::size_t>(settings_.quality)], 0);
    int result = avcodec_open2(&v, codec, &options);
    av_dict_free(&options);
    if (result < 0)
        throw std::runtime_error(std::string("cannot start the ") + kind_.video_encoder + " encoder: " + av_message(result));
}

void VideoEncoder::open_audio_encoder(const AVCodec* codec)
{
    audio_.reset(avcodec_alloc_context3(codec));
    AVCodecContext& a = *audio_;
    a.sample_rate = audio_rate;
    channels_ = settings_.sound_channels == 2 ? 2 : 1;
    av_channel_layout_default(&a.ch_layout, channels_);
    a.sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_FLT || *f == AV_SAMPLE_FMT_FLTP)
            a.sample_fmt = *f;  // floats, interleaved or a plane a channel
    a.bit_rate = kind_.audio_bit_rate;
    a.time_base = {1, audio_rate};
    if (format_->oformat->flags & AVFMT_GLOBALHEADER)
        a.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int result = avcodec_open2(&a, codec, nullptr); result < 0)
        throw std::runtime_error(std::string("cannot start the ") + kind_.audio_encoder + " encoder: " + av_message(result));
    if (a.sample_fmt != AV_SAMPLE_FMT_FLT && a.sample_fmt != AV_SAMPLE_FMT_FLTP)
        throw std::runtime_error(std::string("the ") + kind_.audio_encoder + " encoder takes no floats");
    audio_frame_size_ = a.frame_size > 0 ? a.frame_size : 1024;
    // Opus starts with samples the decoder drops; starting the timestamps after them puts
    // the sound at show time 0 (an MP4's edit list does that for AAC by itself).
    audio_pts_offset_ = a.codec_id == AV_CODEC_ID_OPUS ? a.initial_padding : 0;
}

void VideoEncoder::add_streams()
{
    video_stream_ = avformat_new_stream(format_, nullptr);
    audio_stream_ = avformat_new_stream(format_, nullptr);
    if (!video_stream_ || !audio_stream_)
        throw std::bad_alloc();
    avcodec_parameters_from_context(video_stream_->codecpar, video_.get());
    video_stream_->time_base = video_->time_base;
    video_stream_->avg_frame_rate = video_->framerate;
    avcodec_parameters_from_context(audio_stream_->codecpar, audio_.get());
    audio_stream_->time_base = audio_->time_base;
}

// From the tap's 16-bit samples at the sound rate to the encoder's floats at its own.
void VideoEncoder::open_resampler()
{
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
}

void VideoEncoder::write_header()
{
    if (int result = avio_open(&format_->pb, partial_->path().c_str(), AVIO_FLAG_WRITE); result < 0)
        throw std::runtime_error(av_message(result));
    AVDictionary* muxer_options = nullptr;
    if (std::strcmp(kind_.muxer, "mp4") == 0)
        av_dict_set(&muxer_options, "movflags", "+faststart", 0);
    int result = avformat_write_header(format_, &muxer_options);
    av_dict_free(&muxer_options);
    check_write(result);
}

void VideoEncoder::make_buffers()
{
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
Frame VideoEncoder::picture_of(const Screen* screen, bool repeat)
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
void VideoEncoder::enqueue(std::condition_variable& ready, const std::function<void()>& add)
{
    std::unique_lock lock(mutex_);
    if (failure_)
        std::rethrow_exception(failure_);
    add();
    lock.unlock();
    ready.notify_one();
}

void VideoEncoder::close_file()
{
    if (format_ && format_->pb)
        avio_closep(&format_->pb);
}

void VideoEncoder::check_write(int result)
{
    if (result >= 0 && format_->pb && format_->pb->error < 0)
        result = format_->pb->error;
    if (result < 0)
        throw std::runtime_error(av_message(result));
}

// An encoding thread: takes its jobs in order until the end (or until stopped before it,
// when the file is abandoned); what fails is kept for the show's thread to throw.
template <typename Job, typename Take>
void VideoEncoder::work(std::deque<Job>& jobs, std::condition_variable& ready, Take take)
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
bool VideoEncoder::take(PictureJob& job)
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
bool VideoEncoder::take(SoundJob& job)
{
    if (auto* sound = std::get_if<Sound>(&job)) {
        encode_sound(sound->samples, false);
        return true;
    }
    end_sound(std::get<End>(job).frames);
    return false;
}

void VideoEncoder::encode_picture(Picture& picture)
{
    picture.image->pts = static_cast<std::int64_t>(picture.frame);
    send(*video_, video_stream_, picture_packet_.get(), picture.image.get());
    last_sent_ = std::move(picture.image);
    ++frames_written_;
}

// Resamples the tap's samples to the encoder's rate and encodes every whole block of them;
// at the end, the rest too, as a short last block.
void VideoEncoder::encode_sound(const std::vector<std::int16_t>& samples, bool last)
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
void VideoEncoder::encode_sound_blocks(bool last)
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

void VideoEncoder::end_pictures(std::uint64_t frames)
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

void VideoEncoder::end_sound(std::uint64_t frames)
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
void VideoEncoder::send(AVCodecContext& codec, AVStream* stream, AVPacket* packet, const AVFrame* frame)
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

}  // namespace sndshow
