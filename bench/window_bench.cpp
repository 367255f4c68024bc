// window_bench [FRAMES]: shows FRAMES different screens in the window as fast as it can take
// them and prints the CPU time (all threads) and the wall time a frame costs.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "host/outputs/window.h"

int main(int argc, char** argv)
{
    int frames = argc > 1 ? std::stoi(argv[1]) : 300;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "window_bench: %s\n", SDL_GetError());
        return 1;
    }
    {
        sndshow::Window window(false);
        sndshow::Screen screen;
        for (int i = 0; i < 256; ++i)
            screen.dac[i * 3] = screen.dac[i * 3 + 1] = static_cast<std::uint8_t>(i / 4);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
        std::clock_t cpu_start = std::clock();
        auto wall_start = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f) {
            for (int p = 0; p < sndshow::screen_pixels; ++p)
                screen.pixels[p] = static_cast<std::uint8_t>(p + f);
            window.show(screen);
            while (SDL_PollEvent(&event)) {
            }
        }
        double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
        std::printf("window surface on %s: %.2f ms CPU and %.2f ms wall a frame; at 70 frames a second %.0f %% of one core\n",
                    SDL_GetCurrentVideoDriver(), cpu * 1000 / frames, wall * 1000 / frames, cpu / frames * 70 * 100);
    }
    SDL_Quit();
    return 0;
}
