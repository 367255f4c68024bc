// window_bench [PHASE] [FRAMES] [WIDTHxHEIGHT] [SERVER_PID]: what the window's thread spends on a
// frame of the show. Runs the built-in demo headless first, keeping FRAMES of its frames (default
// 200) from a phase: "circles" (the default), "noise" (the palette noise) or "pictures" (pictures
// painted); then shows them in the window (at its first size, or the size given) in turn, three
// times over, as fast as it takes them. Prints the CPU time of the window's thread and the wall
// time a frame costs; given the display server's process id, its CPU time a frame too (each frame
// waits for the server's copy, so all of that is the frames'). COLD=1 fills the caches with
// other data before each frame, as a live show on a busy machine finds them.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/inputs/demo_beat.h"
#include "host/machine/console.h"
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
        auto thread_seconds = [] {
            timespec now{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
            return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
        };
        double cpu = 0, wall = 0;
        std::size_t shown = 0;
        for (int round = 0; round < 3; ++round) {
            for (const Screen& screen : kept.kept) {
                for (std::size_t i = 0; i < other.size(); i += 64)
                    other[i] = static_cast<std::uint8_t>(other[i] + 1);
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
