// window_bench [PHASE] [FRAMES] [WIDTHxHEIGHT] [SERVER_PID]: what the window's thread spends on a
// frame of the show. Runs the built-in demo headless first, keeping FRAMES of its frames (default
// 200) from a phase: "circles" (the default), "noise" (the palette noise) or "pictures" (pictures
// painted); then shows them in the window (at its first size, or the size given) in turn, three
// times over, as fast as it takes them. Prints the CPU time of the window's thread and the wall
// time a frame costs; given the display server's process id, its CPU time a frame too (each frame
// waits for the server's copy, so all of that is the frames'). COLD=1 fills the caches with
// other data before each frame, as a live show on a busy machine finds them. PACE=1 shows the
// frames at the VGA's 70 a second, sleeping between them as a live show does.
// FLOOR=1 measures the least an X server can spend on these frames instead: only the window
// pixels that each frame's changed screen pixels reach, given as rectangles (each changed run of
// a screen row across the window rows it reaches), filled with one colour: the server's writes
// alone, with no pixels to read, scale or receive. FLOOR_JOIN=N joins runs of a row at most N screen
// pixels apart, which trades pixels written for rectangles.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "host/inputs/demo_beat.h"
#include "host/machine/console.h"
#include "host/machine/vga.h"
#include "host/outputs/sharp_scaler.h"
#include "host/outputs/window.h"
#include "host/program/machine_settings.h"
#include "host/program/options.h"
#include "host/program/show_run.h"

namespace {

using sndshow::Screen;

// The palette of the circles: four ramps of 64, black to red, blue, green and yellow.
std::array<std::uint8_t, 768> circles_palette()
{
    std::array<std::uint8_t, 768> dac{};
    for (int i = 0; i < 64; ++i) {
        auto level = static_cast<std::uint8_t>(i);
        dac[i * 3] = level;
        dac[(64 + i) * 3 + 2] = level;
        dac[(128 + i) * 3 + 1] = level;
        dac[(192 + i) * 3] = dac[(192 + i) * 3 + 1] = level;
    }
    return dac;
}

// Rows of the screen whose pixels differ.
int changed_rows(const Screen& before, const Screen& after)
{
    int rows = 0;
    for (int y = 0; y < sndshow::screen_rows; ++y) {
        auto row = static_cast<std::ptrdiff_t>(y) * sndshow::screen_columns;
        rows += !std::equal(before.pixels.begin() + row, before.pixels.begin() + row + sndshow::screen_columns,
                            after.pixels.begin() + row);
    }
    return rows;
}

// Frames of the demo that differ from the one before, in one phase: the pictures (a picture
// painted a few dozen rows a frame, or its palette set), the circles (pixels all over the screen
// moving, the palette as it is) or the palette noise (the same, the circles' palette changing).
class PhaseFrames final : public sndshow::FrameSink {
public:
    PhaseFrames(std::string phase, std::size_t count) : phase_(std::move(phase)), count_(count) {}

    void show_frame(std::uint64_t, const Screen& screen) override
    {
        if (before_ && *before_ != screen && kept.size() < count_) {
            bool all_over = changed_rows(*before_, screen) > sndshow::screen_rows / 2;
            bool circles_palette = std::equal(screen.dac.begin(), screen.dac.end(), circles_dac_.begin());
            const char* now = !all_over ? "pictures" : circles_palette ? "circles" : "noise";
            if (phase_ == now)
                kept.push_back(screen);
        }
        before_ = screen;
    }

    std::vector<Screen> kept;

private:
    std::string phase_;
    std::size_t count_;
    std::array<std::uint8_t, 768> circles_dac_ = circles_palette();
    std::optional<Screen> before_;
};

// Nanoseconds a process has run, all its threads, by the scheduler's account.
double run_ns(const std::string& pid)
{
    std::ifstream sched("/proc/" + pid + "/sched");
    std::string line;
    while (std::getline(sched, line))
        if (line.starts_with("se.sum_exec_runtime"))
            return std::stod(line.substr(line.find(':') + 1)) * 1e6;
    return 0;
}

double thread_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// Runs [begin, end) of window columns.
using Runs = std::vector<std::pair<int, int>>;

// The window columns [begin, end) that screen pixels [from, to) reach, by the scaler's taps.
struct Reach {
    std::vector<int> begin, end;
    explicit Reach(int width)
    {
        auto taps = sndshow::SharpScaler::taps(sndshow::screen_columns, width);
        begin.assign(sndshow::screen_columns + 1, width);
        end.assign(sndshow::screen_columns + 1, 0);
        for (int x = width - 1; x >= 0; --x) {
            int first = taps[x].first, last = first + (taps[x].next_weight ? 1 : 0);
            for (int source = first; source <= last; ++source)
                begin[source] = x;
        }
        for (int x = 0; x < width; ++x) {
            int first = taps[x].first, last = first + (taps[x].next_weight ? 1 : 0);
            for (int source = first; source <= last; ++source)
                end[source] = x + 1;
        }
    }
};

// The window columns each run of changed screen pixels of a row reaches, runs at most `join`
// screen pixels apart as one.
Runs changed_columns(const std::uint8_t* before, const std::uint8_t* after, const Reach& reach, int join)
{
    Runs runs;
    for (int x = 0; x < sndshow::screen_columns;) {
        if (before[x] == after[x]) {
            ++x;
            continue;
        }
        int end = x + 1;
        for (int gap = 0; end < sndshow::screen_columns && gap <= join; ++end)
            gap = before[end] == after[end] ? gap + 1 : 0;
        while (before[end - 1] == after[end - 1])
            --end;
        int left = reach.begin[x], right = reach.end[end - 1];
        if (!runs.empty() && left <= runs.back().second)
            runs.back().second = std::max(runs.back().second, right);
        else
            runs.emplace_back(left, right);
        x = end;
    }
    return runs;
}

Runs merged(const Runs& a, const Runs& b)
{
    Runs all(a);
    all.insert(all.end(), b.begin(), b.end());
    std::sort(all.begin(), all.end());
    Runs out;
    for (auto run : all) {
        if (!out.empty() && run.first <= out.back().second)
            out.back().second = std::max(out.back().second, run.second);
        else
            out.push_back(run);
    }
    return out;
}

struct FloorFrame {
    std::vector<XRectangle> clip;  // YX-banded, in window coordinates
    long pixels = 0;
};

// The window's clip for a frame: each window row takes the runs of the screen rows it shows
// (two where it blends them), and rows with the same runs are one band.
FloorFrame floor_frame(const Screen& before, const Screen& after, SDL_Rect area, int join)
{
    std::vector<Runs> rows(sndshow::screen_rows);
    Reach reach(area.w);
    for (int y = 0; y < sndshow::screen_rows; ++y)
        rows[y] = changed_columns(&before.pixels[y * sndshow::screen_columns], &after.pixels[y * sndshow::screen_columns], reach, join);
    auto row_taps = sndshow::SharpScaler::taps(sndshow::screen_rows, area.h);
    FloorFrame frame;
    Runs band;
    int band_top = 0;
    auto end_band = [&](int bottom) {
        for (auto [left, right] : band) {
            frame.clip.push_back({static_cast<short>(area.x + left), static_cast<short>(area.y + band_top),
                                  static_cast<unsigned short>(right - left), static_cast<unsigned short>(bottom - band_top)});
            frame.pixels += static_cast<long>(right - left) * (bottom - band_top);
        }
    };
    for (int y = 0; y < area.h; ++y) {
        // The screen row a window row shows, or the two it blends.
        auto tap = row_taps[static_cast<std::size_t>(y)];
        Runs now = tap.next_weight ? merged(rows[tap.first], rows[tap.first + 1u]) : rows[tap.first];
        if (now != band) {
            end_band(y);
            band = now;
            band_top = y;
        }
    }
    end_band(area.h);
    return frame;
}

int floor_run(const std::vector<Screen>& frames, int width, int height, const std::string& server, bool paced)
{
    if (width <= 0)
        width = 640, height = 480;
    SDL_Window* window = SDL_CreateWindow("window_bench", 0, 0, width, height, 0);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        std::fprintf(stderr, "window_bench: FLOOR=1 needs an X11 window\n");
        return 1;
    }
    Display* display = info.info.x11.display;
    ::Window x_window = info.info.x11.window;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    SDL_Rect area = sndshow::Window::picture_area(width, height);
    const char* join_text = std::getenv("FLOOR_JOIN");
    int join = join_text ? std::atoi(join_text) : 0;
    std::vector<FloorFrame> changes;
    double rectangles = 0, pixels = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        changes.push_back(floor_frame(frames[i == 0 ? frames.size() - 1 : i - 1], frames[i], area, join));
        rectangles += changes.back().clip.size(), pixels += changes.back().pixels;
    }
    XGCValues values{};
    values.graphics_exposures = False;
    GC gc = XCreateGC(display, x_window, GCGraphicsExposures, &values);
    XSync(display, False);
    double server_start = server.empty() ? 0 : run_ns(server);
    auto next_frame = std::chrono::steady_clock::now();
    double cpu = 0;
    std::size_t shown = 0;
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (paced) {
                next_frame += std::chrono::microseconds(1'000'000 / 70);
                std::this_thread::sleep_until(next_frame);
            }
            double cpu_start = thread_seconds();
            std::vector<XRectangle>& rects = changes[i].clip;
            if (!rects.empty()) {
                XSetForeground(display, gc, static_cast<unsigned long>(shown * 0x010203u & 0xFFFFFFu));
                XFillRectangles(display, x_window, gc, rects.data(), static_cast<int>(rects.size()));
            }
            XSync(display, False);
            ++shown;
            cpu += thread_seconds() - cpu_start;
        }
    }
    double server_cpu = server.empty() ? 0 : (run_ns(server) - server_start) * 1e-9;
    std::printf("the X server's floor at %d x %d: each of %zu frames' changed window pixels filled with a colour (%.0f rectangles, "
                "%.0f pixels a frame; runs joined %d screen pixels apart)%s\n",
                width, height, frames.size(), rectangles / frames.size(), pixels / frames.size(), join, paced ? ", 70 frames a second" : "");
    std::printf("  the client's requests: %.3f ms CPU a frame; at 70 frames a second %.2f %% of one core\n", cpu * 1000 / shown,
                cpu / shown * 70 * 100);
    if (!server.empty())
        std::printf("  the display server: %.3f ms CPU a frame; at 70 frames a second %.2f %% of one core\n",
                    server_cpu * 1000 / shown, server_cpu / shown * 70 * 100);
    XFreeGC(display, gc);
    XSync(display, False);
    SDL_DestroyWindow(window);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string phase = argc > 1 ? argv[1] : "circles";
    std::size_t frames = argc > 2 ? std::stoul(argv[2]) : 200;
    int width = 0, height = 0;
    if (argc > 3 && std::sscanf(argv[3], "%dx%d", &width, &height) != 2)
        width = -1;
    std::string server = argc > 4 ? argv[4] : "";
    if ((phase != "circles" && phase != "noise" && phase != "pictures") || width < 0) {
        std::fprintf(stderr, "usage: window_bench [circles|noise|pictures] [FRAMES] [WIDTHxHEIGHT] [SERVER_PID]\n");
        return 2;
    }
    PhaseFrames kept(phase, frames);
    {
        auto parsed = sndshow::parse_options({"sndshow", "--headless", "--demo", "--clock", "0"});
        const auto& options = std::get<sndshow::Options>(parsed);
        sndshow::DemoBeatInput input(false);
        sndshow::SimulatedClock clock;
        std::FILE* quiet = std::fopen("/dev/null", "w");
        sndshow::Console console(quiet ? quiet : stdout, stderr);
        sndshow::ShowSetup setup;
        setup.input = &input;
        setup.settings = sndshow::machine_settings(options);
        setup.frame_sinks.push_back(&kept);
        sndshow::ShowRun show(clock, console, std::move(setup));
        show.run();
        if (quiet)
            std::fclose(quiet);
    }
    if (kept.kept.empty()) {
        std::fprintf(stderr, "window_bench: the demo showed no frames of that phase\n");
        return 1;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "window_bench: %s\n", SDL_GetError());
        return 1;
    }
    if (std::getenv("FLOOR")) {
        int result = floor_run(kept.kept, width, height, server, std::getenv("PACE") != nullptr);
        SDL_Quit();
        return result;
    }
    {
        sndshow::Window window(false);
        SDL_Event event;
        if (width > 0) {
            SDL_SetWindowSize(window.sdl_window(), width, height);
            while (SDL_PollEvent(&event)) {
            }
            window.redraw();
        }
        while (SDL_PollEvent(&event)) {
        }
        double server_start = server.empty() ? 0 : run_ns(server);
        // With COLD=1, the caches are filled with other data before each frame, as a live show's
        // 14 ms between frames on a busy machine leave them; only the frames are timed.
        bool cold = std::getenv("COLD") != nullptr;
        std::vector<std::uint8_t> other(cold ? 64u << 20 : 0);
        bool paced = std::getenv("PACE") != nullptr;
        auto next_frame = std::chrono::steady_clock::now();
        double cpu = 0, wall = 0;
        std::size_t shown = 0;
        for (int round = 0; round < 3; ++round) {
            for (const sndshow::Screen& screen : kept.kept) {
                for (std::size_t i = 0; i < other.size(); i += 64)
                    other[i] = static_cast<std::uint8_t>(other[i] + 1);
                if (paced) {
                    next_frame += std::chrono::microseconds(1'000'000 / 70);
                    std::this_thread::sleep_until(next_frame);
                }
                double cpu_start = thread_seconds();
                auto wall_start = std::chrono::steady_clock::now();
                window.show(screen);
                ++shown;
                while (SDL_PollEvent(&event)) {
                }
                cpu += thread_seconds() - cpu_start;
                wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
            }
        }
        double server_cpu = server.empty() ? 0 : (run_ns(server) - server_start) * 1e-9;
        SDL_GetWindowSize(window.sdl_window(), &width, &height);
        std::printf("%s, %zu frames of the demo shown 3 times in a %d x %d window on %s: %.3f ms CPU and %.3f ms wall a "
                    "frame; at 70 frames a second %.2f %% of one core\n",
                    phase.c_str(), kept.kept.size(), width, height, SDL_GetCurrentVideoDriver(), cpu * 1000 / shown,
                    wall * 1000 / shown, cpu / shown * 70 * 100);
        if (!server.empty())
            std::printf("  the display server: %.3f ms CPU a frame; at 70 frames a second %.2f %% of one core\n",
                        server_cpu * 1000 / shown, server_cpu / shown * 70 * 100);
    }
    SDL_Quit();
    return 0;
}
