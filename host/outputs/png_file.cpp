#include "host/outputs/png_file.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <libdeflate.h>
#ifdef SNDSHOW_ISAL
#include <isa-l/igzip_lib.h>
#endif
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <span>
#include <thread>
#include <utility>

#include "host/machine/file_handles.h"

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

[[noreturn]] void cannot_write(const std::filesystem::path& path, int error)
{
    throw std::runtime_error("cannot write '" + path.string() + "': " + std::generic_category().message(error));
}

// The bytes, written beside the target and renamed into place, so that no half-written file
// is left.
std::filesystem::path partial_path(const std::filesystem::path& path)
{
    std::filesystem::path partial = path;
    partial += ".partial";
    return partial;
}

void write_partial(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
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

std::vector<std::uint8_t> encode_with_libpng(const Screen& screen)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(16384);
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

// A zlib stream of the rows at the fastest level: ISA-L's igzip where it is built in (twice
// libdeflate's speed at its level 1 on the show's screens, for a tenth more bytes), else
// libdeflate (itself faster and smaller than zlib at level 1). Either gives the same bytes for
// the same rows every time.
class Deflater {
public:
#ifdef SNDSHOW_ISAL
    Deflater() : level_buffer_(ISAL_DEF_LVL1_DEFAULT) {}

    // The bytes it writes at most for `length` bytes in.
    static std::size_t bound(std::size_t length) { return length + length / 8 + 1024; }

    // Returns the length written, 0 when it does not fit.
    std::size_t deflate(const std::uint8_t* in, std::size_t length, std::uint8_t* out, std::size_t room)
    {
        isal_zstream stream;
        isal_deflate_stateless_init(&stream);
        // The whole 32 KB window. isal_deflate_stateless_init leaves hist_bits as it finds it,
        // and whatever the stack held there (1 to 14) would shrink the window and change the bytes.
        stream.hist_bits = 0;
        stream.level = 1;
        stream.level_buf = level_buffer_.data();
        stream.level_buf_size = static_cast<std::uint32_t>(level_buffer_.size());
        stream.gzip_flag = IGZIP_ZLIB;
        stream.next_in = const_cast<std::uint8_t*>(in);
        stream.avail_in = static_cast<std::uint32_t>(length);
        stream.next_out = out;
        stream.avail_out = static_cast<std::uint32_t>(room);
        stream.end_of_stream = 1;
        stream.flush = NO_FLUSH;
        if (isal_deflate_stateless(&stream) != COMP_OK || stream.avail_in != 0)
            return 0;
        return stream.total_out;
    }

private:
    std::vector<std::uint8_t> level_buffer_;
#else
    Deflater() : compressor_(libdeflate_alloc_compressor(1))
    {
        if (!compressor_)
            throw std::runtime_error("out of memory for PNG");
    }

    static std::size_t bound(std::size_t length) { return libdeflate_zlib_compress_bound(nullptr, length); }

    std::size_t deflate(const std::uint8_t* in, std::size_t length, std::uint8_t* out, std::size_t room)
    {
        return libdeflate_zlib_compress(compressor_.get(), in, length, out, room);
    }

private:
    struct FreeCompressor {
        void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
    };
    std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor_;
#endif
};

// The fast PNG: its chunks laid out directly, the rows unfiltered and deflated at the fastest
// level.
class FastPngEncoder {
public:
    FastPngEncoder() { bytes_.resize(image_data_start + Deflater::bound(rows_.size()) + 12 + 12); }

    std::span<const std::uint8_t> encode(const Screen& screen)
    {
        for (std::size_t y = 0; y < screen_rows; ++y) {
            rows_[y * row_bytes] = 0;  // filter: none
            std::memcpy(&rows_[y * row_bytes + 1], &screen.pixels[y * screen_columns], screen_columns);
        }
        std::uint8_t* out = bytes_.data();
        static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        std::memcpy(out, signature, sizeof signature);
        std::uint8_t header[13] = {};
        put_u32(header, screen_columns);
        put_u32(header + 4, screen_rows);
        header[8] = 8;  // bits per index
        header[9] = 3;  // indexed colour
        put_chunk(out + 8, "IHDR", header, sizeof header);
        std::uint8_t* palette = out + palette_start + 8;
        for (std::size_t i = 0; i < screen.dac.size(); ++i)
            palette[i] = dac_to_8bit(screen.dac[i]);
        finish_chunk(out + palette_start, "PLTE", screen.dac.size());
        std::uint8_t* data = out + image_data_start;
        std::size_t room = bytes_.size() - image_data_start - 12 - 12;
        std::size_t deflated = deflater_.deflate(rows_.data(), rows_.size(), data + 8, room);
        if (deflated == 0)
            throw std::runtime_error("PNG image data does not fit");
        finish_chunk(data, "IDAT", deflated);
        std::uint8_t* end = data + 12 + deflated;
        put_chunk(end, "IEND", nullptr, 0);
        return {out, static_cast<std::size_t>(end + 12 - out)};
    }

private:
    static constexpr std::size_t row_bytes = 1 + screen_columns;
    static constexpr std::size_t palette_start = 8 + 12 + 13;
    static constexpr std::size_t image_data_start = palette_start + 12 + 768;

    static void put_u32(std::uint8_t* out, std::uint32_t value)
    {
        out[0] = static_cast<std::uint8_t>(value >> 24);
        out[1] = static_cast<std::uint8_t>(value >> 16);
        out[2] = static_cast<std::uint8_t>(value >> 8);
        out[3] = static_cast<std::uint8_t>(value);
    }

    // A chunk whose data already stands at out + 8: its length, type and check.
    static void finish_chunk(std::uint8_t* out, const char* type, std::size_t length)
    {
        put_u32(out, static_cast<std::uint32_t>(length));
        std::memcpy(out + 4, type, 4);
        put_u32(out + 8 + length, libdeflate_crc32(0, out + 4, 4 + length));
    }

    static void put_chunk(std::uint8_t* out, const char* type, const std::uint8_t* data, std::size_t length)
    {
        if (length)
            std::memcpy(out + 8, data, length);
        finish_chunk(out, type, length);
    }

    Deflater deflater_;
    std::array<std::uint8_t, row_bytes * screen_rows> rows_{};
    std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::vector<std::uint8_t> encode_screen_png(const Screen& screen, PngSpeed speed)
{
    if (speed == PngSpeed::small)
        return encode_with_libpng(screen);
    auto encoder = std::make_unique<FastPngEncoder>();
    std::span<const std::uint8_t> bytes = encoder->encode(screen);
    return {bytes.begin(), bytes.end()};
}

void write_screen_png(const std::filesystem::path& path, const Screen& screen, PngSpeed speed)
{
    write_partial(path, encode_screen_png(screen, speed));
    std::filesystem::rename(partial_path(path), path);
}

namespace {

bool write_all(int fd, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

// The frames' folder, and the frame files written there before they are put in place. Where
// the filesystem can, a frame is an unnamed file (O_TMPFILE) that is given its name by
// linkat: no name exists until the whole file does, and nothing is left behind if the
// program dies. Elsewhere it is a named partial file renamed into place.
class FrameFolder {
public:
    // A frame's file, written but not yet in place; dropping it removes it.
    class Written {
    public:
        Written(Written&& other) noexcept
            : folder_(other.folder_), name_(std::move(other.name_)), file_(std::move(other.file_)), named_(other.named_),
              counted_(other.counted_)
        {
            other.folder_ = nullptr;
        }
        Written& operator=(Written&&) = delete;
        ~Written()
        {
            if (folder_ && named_)
                ::unlinkat(folder_->fd_.fd, partial_name().c_str(), 0);
            if (folder_ && counted_)
                folder_->unnamed_open_.fetch_sub(1, std::memory_order_relaxed);
        }

        // Throws when it cannot be put in place.
        void put_in_place()
        {
            if (named_) {
                if (::renameat(folder_->fd_.fd, partial_name().c_str(), folder_->fd_.fd, name_.c_str()) != 0)
                    cannot_write(folder_->path_ / name_, errno);
                named_ = false;
                return;
            }
            int result = folder_->link(file_.fd, name_);
            if (result != 0 && errno == EEXIST) {
                // A frame of an earlier run: the new one takes its name, as a rename would.
                if (::unlinkat(folder_->fd_.fd, name_.c_str(), 0) != 0)
                    cannot_write(folder_->path_ / name_, errno);
                result = folder_->link(file_.fd, name_);
            }
            if (result != 0)
                cannot_write(folder_->path_ / name_, errno);
        }

    private:
        friend class FrameFolder;
        Written(const FrameFolder* folder, std::string name, int fd, bool named)
            : folder_(folder), name_(std::move(name)), file_(fd), named_(named), counted_(!named)
        {
        }
        std::string partial_name() const { return name_ + ".partial"; }

        const FrameFolder* folder_;
        std::string name_;
        CloseDescriptor file_;
        bool named_;    // a partial file not yet renamed
        bool counted_;  // among the unnamed files open
    };

    FrameFolder(std::filesystem::path path, FrameFiles files)
        : path_(std::move(path)), fd_(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (fd_.fd < 0)
            throw std::runtime_error("cannot open the frames folder '" + path_.string() + "': " +
                                     std::generic_category().message(errno));
        // Where the kernel does not let a file's opener link it directly, linkat needs the
        // file's /proc entry.
        unnamed_ = files == FrameFiles::unnamed_where_possible && ::access("/proc/self/fd", X_OK) == 0;
        rlimit limit{};
        if (unnamed_ && ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            std::error_code error;
            long in_use = std::distance(std::filesystem::directory_iterator("/proc/self/fd", error),
                                        std::filesystem::directory_iterator());
            // Some to spare for the rest of the program.
            unnamed_budget_ = static_cast<int>(std::clamp(static_cast<long>(limit.rlim_cur) - in_use - 16, 0L, 1L << 20));
        }
    }

    Written write(std::string name, std::span<const std::uint8_t> bytes) const
    {
        // An unnamed file keeps its descriptor until its turn: beyond the descriptors there
        // are to spare, a file is written under a partial name, which needs none once written.
        bool unnamed = unnamed_.load(std::memory_order_relaxed);
        if (unnamed && unnamed_open_.fetch_add(1, std::memory_order_relaxed) >= unnamed_budget_) {
            unnamed_open_.fetch_sub(1, std::memory_order_relaxed);
            unnamed = false;
        }
        if (unnamed) {
            int fd = ::openat(fd_.fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
            if (fd >= 0) {
                Written file(this, std::move(name), fd, false);  // counted open until it goes
                if (!write_all(fd, bytes))
                    cannot_write(path_ / file.name_, errno ? errno : EIO);
                return file;
            }
            int error = errno;
            unnamed_open_.fetch_sub(1, std::memory_order_relaxed);
            if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL)
                cannot_write(path_ / name, error);
            // This filesystem has no unnamed files: named partial files from now on.
            unnamed_.store(false, std::memory_order_relaxed);
        }
        std::string partial = name + ".partial";
        int fd = ::openat(fd_.fd, partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            cannot_write(path_ / name, errno);
        Written file(this, std::move(name), fd, true);
        if (!write_all(fd, bytes))
            cannot_write(path_ / file.name_, errno ? errno : EIO);
        int fd_closed = std::exchange(file.file_.fd, -1);
        if (::close(fd_closed) != 0)
            cannot_write(path_ / file.name_, errno);
        return file;
    }

private:
    // Gives an unnamed file its name: directly where the kernel lets the file's opener do so,
    // else through its /proc entry.
    int link(int fd, const std::string& name) const
    {
        if (link_directly_.load(std::memory_order_relaxed)) {
            if (::linkat(fd, "", fd_.fd, name.c_str(), AT_EMPTY_PATH) == 0)
                return 0;
            if (errno != ENOENT && errno != EPERM)
                return -1;
            link_directly_.store(false, std::memory_order_relaxed);
        }
        char entry[32];
        std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", fd);
        return ::linkat(AT_FDCWD, entry, fd_.fd, name.c_str(), AT_SYMLINK_FOLLOW);
    }

    std::filesystem::path path_;
    CloseDescriptor fd_;
    mutable std::atomic<bool> unnamed_ = false;
    mutable std::atomic<bool> link_directly_ = true;
    int unnamed_budget_ = 1 << 20;  // unnamed files open at once
    mutable std::atomic<int> unnamed_open_ = 0;
};

}  // namespace

// The show's thread gathers equal frames into runs and queues them; each worker, with its own
// encoder, encodes a run once and writes its files unseen. Whichever worker finds the next run
// in frame order written puts it and the written runs after it in place while the others go
// on encoding. After a failure nothing more is put in place.
class PngFrameWriter::Pipeline {
public:
    Pipeline(std::filesystem::path folder, unsigned workers, FrameFiles files)
        : folder_(std::move(folder), files), runs_limit_(3 * workers)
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
        work_queued_.notify_all();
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
        std::unique_ptr<Screen> copy = spare_screen();
        *copy = screen;
        pending_ = Run{next_sequence_++, index, 1, std::move(copy)};
    }

    std::uint64_t finish()
    {
        submit_pending();
        std::unique_lock lock(mutex_);
        put_in_place_.wait(lock, [&] { return committed_sequence_ == next_sequence_; });
        if (failure_)
            std::rethrow_exception(failure_);
        return written_;
    }

private:
    // Frames wait no longer than a second for a different one to end their run.
    static constexpr std::uint64_t longest_run = frames_per_second;
    // Written files wait open for their turn: a bound well within the usual 1,024 descriptors.
    static constexpr std::uint64_t frames_limit = 4 * longest_run;

    struct Run {
        std::uint64_t sequence = 0;  // the turn at which it is put in place
        std::uint64_t first = 0;
        std::uint64_t count = 0;
        std::unique_ptr<Screen> screen;
    };

    struct WrittenRun {
        std::uint64_t count = 0;
        std::vector<FrameFolder::Written> files;
        std::exception_ptr failure;
    };

    static std::string frame_name(std::uint64_t index)
    {
        char name[32];
        std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(index));
        return name;
    }

    void rethrow_failure()
    {
        std::lock_guard lock(mutex_);
        std::rethrow_exception(failure_);
    }

    std::unique_ptr<Screen> spare_screen()
    {
        std::lock_guard lock(mutex_);
        if (spare_screens_.empty())
            return std::make_unique<Screen>();
        std::unique_ptr<Screen> screen = std::move(spare_screens_.back());
        spare_screens_.pop_back();
        return screen;
    }

    void submit_pending()
    {
        if (!pending_)
            return;
        std::unique_lock lock(mutex_);
        put_in_place_.wait(lock, [&] {
            return next_sequence_ - 1 - committed_sequence_ < runs_limit_ &&
                   (frames_in_flight_ == 0 || frames_in_flight_ + pending_->count <= frames_limit);
        });
        frames_in_flight_ += pending_->count;
        queue_.push_back(std::move(*pending_));
        pending_.reset();
        lock.unlock();
        work_queued_.notify_one();
    }

    void work()
    {
        FastPngEncoder encoder;
        for (;;) {
            std::unique_lock lock(mutex_);
            work_queued_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            Run run = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();

            WrittenRun written{run.count, {}, {}};
            if (!failed_.load(std::memory_order_acquire)) {
                try {
                    std::span<const std::uint8_t> bytes = encoder.encode(*run.screen);
                    written.files.reserve(run.count);
                    for (std::uint64_t i = 0; i < run.count; ++i)
                        written.files.push_back(folder_.write(frame_name(run.first + i), bytes));
                } catch (...) {
                    written.failure = std::current_exception();
                }
            }

            lock.lock();
            spare_screens_.push_back(std::move(run.screen));
            written_runs_.emplace(run.sequence, std::move(written));
            if (!putting_in_place_)
                put_written_runs_in_place(lock);
        }
    }

    // Puts the written runs in place in order for as long as the next one is written. Called
    // and returns with the lock held; only one worker at a time does this.
    void put_written_runs_in_place(std::unique_lock<std::mutex>& lock)
    {
        putting_in_place_ = true;
        for (auto next = written_runs_.find(committed_sequence_); next != written_runs_.end();
             next = written_runs_.find(committed_sequence_)) {
            WrittenRun run = std::move(next->second);
            written_runs_.erase(next);
            bool in_place = !failure_ && !run.failure;
            lock.unlock();
            std::uint64_t put = 0;
            try {
                for (; in_place && put < run.files.size(); ++put)
                    run.files[put].put_in_place();
            } catch (...) {
                run.failure = std::current_exception();
            }
            run.files.clear();  // removes what was not put in place
            lock.lock();
            written_ += put;
            if (run.failure && !failure_) {
                failure_ = run.failure;
                failed_.store(true, std::memory_order_release);
            }
            frames_in_flight_ -= run.count;
            ++committed_sequence_;
            put_in_place_.notify_all();
        }
        putting_in_place_ = false;
    }

    FrameFolder folder_;
    std::uint64_t runs_limit_;

    // The show's side: the run still growing.
    std::optional<Run> pending_;
    std::uint64_t next_sequence_ = 0;

    std::mutex mutex_;
    std::condition_variable work_queued_;
    std::condition_variable put_in_place_;  // the show's thread waits on it, for room or the end
    std::deque<Run> queue_;
    std::vector<std::unique_ptr<Screen>> spare_screens_;
    std::map<std::uint64_t, WrittenRun> written_runs_;
    bool putting_in_place_ = false;
    std::uint64_t frames_in_flight_ = 0;  // queued, or written and waiting for their turn
    std::uint64_t committed_sequence_ = 0;  // the runs before it are in place, or failed
    std::uint64_t written_ = 0;
    std::exception_ptr failure_;
    std::atomic<bool> failed_ = false;
    bool closing_ = false;
    std::vector<std::jthread> workers_;  // last: they go first
};

namespace {

// The processors this process may run on, up to 4: encoding takes a fraction of each frame's
// time, and more workers creating files beside the one putting them in place slow it (on ext4,
// 4 workers wrote the demo's frames in two thirds of the time 8 took).
unsigned default_workers()
{
    cpu_set_t processors;
    unsigned count = sched_getaffinity(0, sizeof processors, &processors) == 0
                         ? static_cast<unsigned>(CPU_COUNT(&processors))
                         : std::thread::hardware_concurrency();
    return std::clamp(count, 1u, 4u);
}

}  // namespace

PngFrameWriter::PngFrameWriter(std::filesystem::path folder, unsigned workers, FrameFiles files)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder))
        throw std::runtime_error("cannot make the frames folder '" + folder.string() + "'");
    pipeline_ = std::make_unique<Pipeline>(std::move(folder), workers ? workers : default_workers(), files);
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
