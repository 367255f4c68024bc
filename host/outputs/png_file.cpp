#include "host/outputs/png_file.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace sndshow {
namespace {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

[[noreturn]] void png_failed(png_structp, png_const_charp message)
{
    // libpng must not return from its error handler; unwinding is safe in C++ code above it.
    throw std::runtime_error(message);
}

void append_bytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}

void flush_nothing(png_structp) {}

// The bytes, written beside the target and renamed into place, so that no half-written file
// is left.
std::filesystem::path partial_path(const std::filesystem::path& path)
{
    std::filesystem::path partial = path;
    partial += ".partial";
    return partial;
}

[[noreturn]] void cannot_write(const std::filesystem::path& path, int error)
{
    throw std::runtime_error("cannot write '" + path.string() + "': " + std::generic_category().message(error));
}

void write_partial(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::filesystem::path partial = partial_path(path);
    std::unique_ptr<std::FILE, CloseFile> file(std::fopen(partial.c_str(), "wb"));
    if (!file)
        cannot_write(path, errno);
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    int error = errno;
    if (std::fclose(file.release()) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        cannot_write(path, error);
    }
}

void put_partial_in_place(const std::filesystem::path& path)
{
    std::filesystem::rename(partial_path(path), path);
}

void remove_partial(const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::remove(partial_path(path), ignored);
}

}  // namespace

std::vector<std::uint8_t> encode_screen_png(const Screen& screen, PngSpeed speed)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(speed == PngSpeed::fast ? 32768 : 16384);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, nullptr);
    if (!png)
        throw std::runtime_error("out of memory for PNG");
    png_infop info = png_create_info_struct(png);
    struct Release {
        png_structp* png;
        png_infop* info;
        ~Release() { png_destroy_write_struct(png, info); }
    } release{&png, &info};
    if (!info)
        throw std::runtime_error("out of memory for PNG");

    png_set_write_fn(png, &bytes, append_bytes, flush_nothing);
    if (speed == PngSpeed::fast) {
        png_set_compression_level(png, 1);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    }
    png_set_IHDR(png, info, screen_columns, screen_rows, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::array<png_color, 256> palette{};
    for (int i = 0; i < 256; ++i)
        palette[i] = {dac_to_8bit(screen.dac[i * 3]), dac_to_8bit(screen.dac[i * 3 + 1]), dac_to_8bit(screen.dac[i * 3 + 2])};
    png_set_PLTE(png, info, palette.data(), 256);
    png_write_info(png, info);
    for (int y = 0; y < screen_rows; ++y)
        png_write_row(png, &screen.pixels[static_cast<std::size_t>(y) * screen_columns]);
    png_write_end(png, nullptr);
    return bytes;
}

void write_screen_png(const std::filesystem::path& path, const Screen& screen, PngSpeed speed)
{
    write_partial(path, encode_screen_png(screen, speed));
    put_partial_in_place(path);
}

// The show's thread gathers equal frames into runs and queues them; workers encode a run once,
// write its files beside their names, and take turns, in the order of the runs, to rename them
// into place. After a failure nothing more is put in place.
class PngFrameWriter::Pipeline {
public:
    Pipeline(std::filesystem::path folder, unsigned workers) : folder_(std::move(folder)), queue_limit_(2 * workers)
    {
        for (unsigned i = 0; i < workers; ++i)
            workers_.emplace_back([this] { work(); });
    }

    ~Pipeline()
    {
        try {
            submit_pending();
        } catch (...) {
            // The frames already failed; nothing more can be said from a destructor.
        }
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        workers_.clear();  // joins them, once they have emptied the queue
    }

    void show(std::uint64_t index, const Screen& screen)
    {
        if (failed_.load(std::memory_order_acquire))
            rethrow_failure();
        if (pending_ && index == pending_->first + pending_->count && pending_->count < longest_run &&
            *pending_->screen == screen) {
            ++pending_->count;
            return;
        }
        submit_pending();
        pending_ = Run{next_sequence_++, index, 1, std::make_unique<Screen>(screen)};
    }

    std::uint64_t finish()
    {
        submit_pending();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return committed_sequence_ == next_sequence_; });
        if (failure_)
            std::rethrow_exception(failure_);
        return written_;
    }

private:
    // Frames wait no longer than a second for a different one to end their run.
    static constexpr std::uint64_t longest_run = frames_per_second;

    struct Run {
        std::uint64_t sequence = 0;  // the turn at which it is put in place
        std::uint64_t first = 0;
        std::uint64_t count = 0;
        std::unique_ptr<Screen> screen;
    };

    std::filesystem::path frame_path(std::uint64_t index) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(index));
        return folder_ / name;
    }

    void rethrow_failure()
    {
        std::lock_guard lock(mutex_);
        std::rethrow_exception(failure_);
    }

    void submit_pending()
    {
        if (!pending_)
            return;
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return queue_.size() < queue_limit_; });
        queue_.push_back(std::move(*pending_));
        pending_.reset();
        lock.unlock();
        changed_.notify_all();
    }

    void work()
    {
        for (;;) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            Run run = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            changed_.notify_all();

            std::exception_ptr failure;
            std::uint64_t written = 0;
            if (!failed_.load(std::memory_order_acquire)) {
                try {
                    std::vector<std::uint8_t> bytes = encode_screen_png(*run.screen, PngSpeed::fast);
                    for (; written < run.count; ++written)
                        write_partial(frame_path(run.first + written), bytes);
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            run.screen.reset();

            lock.lock();
            changed_.wait(lock, [&] { return committed_sequence_ == run.sequence; });
            bool in_place = !failure_ && !failure;
            lock.unlock();
            // Only this worker's turn now: the renames need no lock.
            std::uint64_t renamed = 0;
            try {
                for (; in_place && renamed < written; ++renamed)
                    put_partial_in_place(frame_path(run.first + renamed));
            } catch (...) {
                failure = std::current_exception();
            }
            for (std::uint64_t i = renamed; i < written; ++i)
                remove_partial(frame_path(run.first + i));

            lock.lock();
            written_ += renamed;
            if (failure && !failure_) {
                failure_ = failure;
                failed_.store(true, std::memory_order_release);
            }
            ++committed_sequence_;
            lock.unlock();
            changed_.notify_all();
        }
    }

    std::filesystem::path folder_;
    std::size_t queue_limit_;

    // The show's side: the run still growing.
    std::optional<Run> pending_;
    std::uint64_t next_sequence_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Run> queue_;
    std::uint64_t committed_sequence_ = 0;  // the runs before it are in place, or failed
    std::uint64_t written_ = 0;
    std::exception_ptr failure_;
    std::atomic<bool> failed_ = false;
    bool closing_ = false;
    std::vector<std::jthread> workers_;  // last: they go first
};

namespace {

unsigned default_workers()
{
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

}  // namespace

PngFrameWriter::PngFrameWriter(std::filesystem::path folder, unsigned workers)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder))
        throw std::runtime_error("cannot make the frames folder '" + folder.string() + "'");
    pipeline_ = std::make_unique<Pipeline>(std::move(folder), workers ? workers : default_workers());
}

PngFrameWriter::~PngFrameWriter() = default;

void PngFrameWriter::show_frame(std::uint64_t index, const Screen& screen)
{
    pipeline_->show(index, screen);
}

std::uint64_t PngFrameWriter::frames_written() const
{
    return pipeline_->finish();
}

}  // namespace sndshow
