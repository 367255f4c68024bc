// What one frame costs the window on the CPU: the screen scaled sharply into a 32-bit surface,
// every pixel changed from the frame before, at the window's first size, at 960 x 720 and full
// screen on a 1920 x 1080 desktop.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "host/outputs/sharp_scaler.h"

namespace sndshow::bench {
namespace {

void scale_frame(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    std::array<std::array<std::uint8_t, screen_pixels>, 2> frames{};
    for (std::size_t i = 0; i < screen_pixels; ++i) {
        frames[0][i] = static_cast<std::uint8_t>(i * 7 + i / 320);
        frames[1][i] = static_cast<std::uint8_t>(frames[0][i] + 1);
    }
    std::array<std::uint32_t, 256> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x010307u);
    std::vector<std::uint32_t> surface(static_cast<std::size_t>(width) * height);
    SharpScaler scaler;
    scaler.resize(width, height);
    std::size_t frame = 0;
    for (auto _ : state) {
        scaler.draw(frames[frame++ % 2], colours, reinterpret_cast<std::uint8_t*>(surface.data()), width * 4u);
        benchmark::DoNotOptimize(surface.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(scale_frame)->Args({640, 480})->Args({960, 720})->Args({1440, 1080})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sndshow::bench

BENCHMARK_MAIN();
