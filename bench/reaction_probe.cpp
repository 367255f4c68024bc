// reaction_probe SOUND WINDOW CLAPS [SHOW-PID]: measures how long the show in the X window
// WINDOW takes to react to a clap. It plays silence in 1 ms pieces paced by the monotonic clock
// (48,000 frames a second, mono, signed 16-bit), and a clap whenever the window's picture has
// been still for a while. SOUND is "pulse:SINK", a PulseAudio sink to play into (the show
// listens to its monitor), or the path of a FIFO that a PulseAudio pipe source reads.
// A clap's time is the moment the server plays its first piece: when it is handed over, and
// then the latency the server reports for the stream (none for a pipe source). Its first change
// is the first look at the window that finds the picture changed; its whole paint is the last
// change before the picture is still again for the wait before the next clap. One line per
// clap, "clap N FIRST-MS WHOLE-MS HANDED-MS" (the last: the first change from the moment the clap
// was handed over), or "missed N".
// Given the show's process, it then ends the show with SIGTERM while the sound still flows: a
// capture stream that stops leaves the show waiting for its next sample.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int frames_per_piece = 48;  // 1 ms at 48 kHz
constexpr int clap_pieces = 2;
constexpr std::int64_t millisecond = 1'000'000;
constexpr std::int64_t still_before_clap = 300 * millisecond;
// A random wait on top, so that claps fall anywhere between two of the show's frames rather
// than at one place that the stillness, counted from the last frame, would lock them to.
constexpr std::int64_t longest_extra_wait = 100 * millisecond;
constexpr std::int64_t reaction_limit = 2000 * millisecond;
constexpr std::int64_t look_interval = millisecond / 4;

std::int64_t monotonic_now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

void sleep_until(std::int64_t moment)
{
    timespec until{static_cast<time_t>(moment / 1'000'000'000), static_cast<long>(moment % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// Where the sound goes: a FIFO that a pipe source reads, or a PulseAudio sink.
class SoundOut {
public:
    virtual ~SoundOut() = default;
    virtual void write(const std::vector<std::int16_t>& piece) = 0;
    // How long until the next piece written is played.
    virtual std::int64_t latency() = 0;
};

class FifoOut final : public SoundOut {
public:
    explicit FifoOut(const char* fifo) : fd_(open(fifo, O_WRONLY | O_CLOEXEC))
    {
        if (fd_ < 0) {
            std::fprintf(stderr, "reaction_probe: cannot open %s: %s\n", fifo, std::strerror(errno));
            std::exit(1);
        }
    }
    ~FifoOut() override { close(fd_); }
    void write(const std::vector<std::int16_t>& piece) override
    {
        if (::write(fd_, piece.data(), piece.size() * sizeof(std::int16_t)) < 0 && errno != EINTR) {
            std::fprintf(stderr, "reaction_probe: writing the sound failed: %s\n", std::strerror(errno));
            std::exit(1);
        }
    }
    // The pipe source reads what is written as it comes.
    std::int64_t latency() override { return 0; }

private:
    int fd_;
};

// A playback stream as a music player's: a long target buffer, so that it asks nothing of the
// sink's latency (the show's capture of the monitor sets that). It starts playing once 10 ms
// are queued: with less the sink runs dry between its blocks and drops what comes after.
class PulseOut final : public SoundOut {
public:
    explicit PulseOut(const char* sink)
    {
        pa_sample_spec format{PA_SAMPLE_S16LE, 48'000, 1};
        pa_buffer_attr buffer{};
        buffer.maxlength = static_cast<std::uint32_t>(-1);
        buffer.tlength = 48'000 * 2 / 5;  // 200 ms
        buffer.prebuf = frames_per_piece * 2 * 10;
        buffer.minreq = static_cast<std::uint32_t>(-1);
        buffer.fragsize = static_cast<std::uint32_t>(-1);
        int error = 0;
        stream_ = pa_simple_new(nullptr, "sndshow reaction probe", PA_STREAM_PLAYBACK, sink, "claps", &format, nullptr,
                                &buffer, &error);
        if (!stream_) {
            std::fprintf(stderr, "reaction_probe: cannot play into %s: %s\n", sink, pa_strerror(error));
            std::exit(1);
        }
    }
    ~PulseOut() override { pa_simple_free(stream_); }
    void write(const std::vector<std::int16_t>& piece) override
    {
        int error = 0;
        if (pa_simple_write(stream_, piece.data(), piece.size() * sizeof(std::int16_t), &error) < 0) {
            std::fprintf(stderr, "reaction_probe: playing the sound failed: %s\n", pa_strerror(error));
            std::exit(1);
        }
    }
    // The server's own account: what is queued in the stream and the sink's latency.
    std::int64_t latency() override
    {
        int error = 0;
        pa_usec_t usec = pa_simple_get_latency(stream_, &error);
        return usec == static_cast<pa_usec_t>(-1) ? 0 : static_cast<std::int64_t>(usec) * 1000;
    }

private:
    pa_simple* stream_ = nullptr;
};

// The sound: silence, and a full-scale clap when asked for; the time it went out is kept.
class Feeder {
public:
    explicit Feeder(const std::string& sound)
    {
        if (sound.starts_with("pulse:"))
            out_ = std::make_unique<PulseOut>(sound.c_str() + 6);
        else
            out_ = std::make_unique<FifoOut>(sound.c_str());
        thread_ = std::thread([this] { run(); });
    }
    ~Feeder()
    {
        stop_ = true;
        thread_.join();
    }

    // Returns at once; clap_time() is 0 until the clap has gone out. clap_played() is when the
    // server plays it: handed over, and then the latency it reported.
    void clap()
    {
        clap_time_ = 0;
        clap_wanted_ = true;
    }
    std::int64_t clap_time() const { return clap_time_; }
    std::int64_t clap_played() const { return clap_played_; }

private:
    void run()
    {
        std::vector<std::int16_t> silence(frames_per_piece, 0);
        std::vector<std::int16_t> loud(frames_per_piece, 32767);
        std::int64_t next = monotonic_now();
        int clap_left = 0;
        while (!stop_) {
            sleep_until(next);
            next += millisecond;
            if (clap_left == 0 && clap_wanted_.exchange(false))
                clap_left = clap_pieces;
            const auto& piece = clap_left > 0 ? loud : silence;
            std::int64_t latency = clap_left == clap_pieces ? out_->latency() : 0;
            std::int64_t sent = monotonic_now();
            out_->write(piece);
            if (clap_left == clap_pieces) {
                clap_played_ = sent + latency;
                clap_time_ = sent;
            }
            if (clap_left > 0)
                --clap_left;
        }
    }

    std::unique_ptr<SoundOut> out_;
    std::thread thread_;
    std::atomic<bool> stop_ = false;
    std::atomic<bool> clap_wanted_ = false;
    std::atomic<std::int64_t> clap_time_ = 0;
    std::atomic<std::int64_t> clap_played_ = 0;
};

// Three rows across the window, near the bottom, the middle and near the top: a new picture's
// colours reach every row at once, its first rows arrive at the bottom and its last at the top.
class Watcher {
public:
    Watcher(Display* display, Window window) : display_(display), window_(window)
    {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, window, &attributes)) {
            std::fprintf(stderr, "reaction_probe: no window 0x%lx\n", window);
            std::exit(1);
        }
        width_ = attributes.width;
        rows_ = {attributes.height * 19 / 20, attributes.height / 2, attributes.height / 100};
    }

    std::vector<std::uint32_t> look() const
    {
        std::vector<std::uint32_t> pixels;
        for (int row : rows_) {
            XImage* image = XGetImage(display_, window_, 0, row, width_, 1, AllPlanes, ZPixmap);
            if (!image)
                continue;
            for (int x = 0; x < width_; ++x)
                pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, 0)));
            XDestroyImage(image);
        }
        return pixels;
    }

private:
    Display* display_;
    Window window_;
    int width_ = 0;
    std::vector<int> rows_;
};

// Waits until the picture has not changed for `still`, and gives the time of its last change
// (or of the start, when it did not change); none when it keeps changing.
std::optional<std::int64_t> wait_until_still(const Watcher& watcher, std::int64_t still, std::vector<std::uint32_t>& picture)
{
    picture = watcher.look();
    std::int64_t since = monotonic_now();
    std::int64_t give_up = since + 10 * still + 5000 * millisecond;
    while (monotonic_now() - since < still) {
        if (monotonic_now() > give_up)
            return std::nullopt;
        sleep_until(monotonic_now() + look_interval);
        auto now = watcher.look();
        if (now != picture) {
            picture = std::move(now);
            since = monotonic_now();
        }
    }
    return since;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: reaction_probe FIFO WINDOW-ID CLAPS [SHOW-PID]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "reaction_probe: cannot open the display\n");
        return 1;
    }
    Window window = std::strtoul(argv[2], nullptr, 0);
    int claps = std::atoi(argv[3]);
    Watcher watcher(display, window);
    Feeder feeder(argv[1]);
    srandom(1);

    std::vector<std::uint32_t> before;
    if (!wait_until_still(watcher, still_before_clap, before)) {
        std::printf("restless 1\n");
        claps = 0;
    }
    for (int n = 1; n <= claps; ++n) {
        sleep_until(monotonic_now() + static_cast<std::int64_t>(random() % longest_extra_wait));
        if (watcher.look() != before) {
            std::printf("restless %d\n", n);
            break;
        }
        feeder.clap();
        std::int64_t clapped = 0;
        std::int64_t first = 0;
        for (;;) {
            sleep_until(monotonic_now() + look_interval);
            std::int64_t looked = monotonic_now();
            bool changed = watcher.look() != before;
            clapped = feeder.clap_time();
            if (changed && clapped == 0)
                break;  // the picture moved before the clap went out
            if (changed) {
                first = looked;
                break;
            }
            if (clapped != 0 && looked - clapped > reaction_limit)
                break;
        }
        if (first == 0) {
            std::printf(clapped == 0 ? "restless %d\n" : "missed %d\n", n);
            break;
        }
        // The picture is painted until it is still again; that wait is the one before the next
        // clap as well.
        auto last_change = wait_until_still(watcher, still_before_clap, before);
        if (!last_change) {
            std::printf("restless %d\n", n + 1);
            break;
        }
        std::int64_t played = feeder.clap_played();
        std::printf("clap %d %.2f %.2f %.2f\n", n, static_cast<double>(first - played) / millisecond,
                    static_cast<double>(*last_change - played) / millisecond, static_cast<double>(first - clapped) / millisecond);
        std::fflush(stdout);
    }
    XCloseDisplay(display);
    if (argc == 5) {
        pid_t show = static_cast<pid_t>(std::atoi(argv[4]));
        kill(show, SIGTERM);
        std::int64_t give_up = monotonic_now() + 10'000 * millisecond;
        while (kill(show, 0) == 0 && monotonic_now() < give_up)
            sleep_until(monotonic_now() + 10 * millisecond);
    }
    return 0;
}
