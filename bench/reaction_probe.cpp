// reaction_probe FIFO WINDOW CLAPS: measures how long the show in the X window WINDOW takes to
// react to a clap. It feeds the sound server through FIFO (a PulseAudio pipe source: 48,000
// frames a second, mono, signed 16-bit), silence in 1 ms pieces paced by the monotonic clock,
// and a clap whenever the window's picture has been still for a while. A clap's time is the
// moment its first piece is handed to the server; its reaction is the first look at the window
// that finds the picture changed. One line per clap: "clap N MILLISECONDS", or "missed N".
// Given the show's process, it then ends the show with SIGTERM while the sound still flows: a
// capture stream that stops leaves the show waiting for its next sample.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The sound: silence, and a full-scale clap when asked for; the time it went out is kept.
class Feeder {
public:
    explicit Feeder(const char* fifo) : fd_(open(fifo, O_WRONLY | O_CLOEXEC))
    {
        if (fd_ < 0) {
            std::fprintf(stderr, "reaction_probe: cannot open %s: %s\n", fifo, std::strerror(errno));
            std::exit(1);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~Feeder()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }

    // Returns at once; clap_time() is 0 until the clap has gone out.
    void clap()
    {
        clap_time_ = 0;
        clap_wanted_ = true;
    }
    std::int64_t clap_time() const { return clap_time_; }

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
            std::int64_t sent = monotonic_now();
            if (write(fd_, piece.data(), piece.size() * sizeof(std::int16_t)) < 0 && errno != EINTR) {
                std::fprintf(stderr, "reaction_probe: writing the sound failed: %s\n", std::strerror(errno));
                std::exit(1);
            }
            if (clap_left == clap_pieces)
                clap_time_ = sent;
            if (clap_left > 0)
                --clap_left;
        }
    }

    int fd_;
    std::thread thread_;
    std::atomic<bool> stop_ = false;
    std::atomic<bool> clap_wanted_ = false;
    std::atomic<std::int64_t> clap_time_ = 0;
};

// Two rows across the window, the middle and near the bottom: a new picture's colours reach
// every row at once, and its first rows arrive at the bottom.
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
        rows_ = {attributes.height / 2, attributes.height * 19 / 20};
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

// Waits until the picture has not changed for `still`; false when it keeps changing.
bool wait_until_still(const Watcher& watcher, std::int64_t still, std::vector<std::uint32_t>& picture)
{
    picture = watcher.look();
    std::int64_t since = monotonic_now();
    std::int64_t give_up = since + 10 * still + 5000 * millisecond;
    while (monotonic_now() - since < still) {
        if (monotonic_now() > give_up)
            return false;
        sleep_until(monotonic_now() + look_interval);
        auto now = watcher.look();
        if (now != picture) {
            picture = std::move(now);
            since = monotonic_now();
        }
    }
    return true;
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

    for (int n = 1; n <= claps; ++n) {
        std::vector<std::uint32_t> before;
        if (!wait_until_still(watcher, still_before_clap, before)) {
            std::printf("restless %d\n", n);
            break;
        }
        sleep_until(monotonic_now() + static_cast<std::int64_t>(random() % longest_extra_wait));
        if (watcher.look() != before) {
            std::printf("restless %d\n", n);
            break;
        }
        feeder.clap();
        bool seen = false;
        for (;;) {
            sleep_until(monotonic_now() + look_interval);
            std::int64_t looked = monotonic_now();
            bool changed = watcher.look() != before;
            std::int64_t clapped = feeder.clap_time();
            if (changed && clapped == 0) {
                std::printf("restless %d\n", n);  // the picture moved before the clap went out
                break;
            }
            if (changed) {
                std::printf("clap %d %.2f\n", n, static_cast<double>(looked - clapped) / millisecond);
                seen = true;
                break;
            }
            if (clapped != 0 && looked - clapped > reaction_limit)
                break;
        }
        if (!seen)
            std::printf("missed %d\n", n);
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
