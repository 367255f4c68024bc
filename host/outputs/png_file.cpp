#include "host/outputs/png_file.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "host/outputs/frame_folder.h"
#include "host/outputs/png_encoder.h"

namespace sndshow {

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
    std::error_code ignored;
    if (!std::filesystem::is_directory(folder, ignored)) {
        std::string why = std::filesystem::exists(folder, ignored) ? "a file has that name"
                          : error                                  ? error.message()
                                                                   : "it is not there";
        throw std::runtime_error("cannot make the frames folder '" + folder.string() + "': " + why);
    }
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
