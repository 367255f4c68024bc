// The window drawn through SDL's dummy video driver, whose window surface is plain memory: what
// a window shows after a run of frames, each drawn in part over the one before, is what a new
// window shows for the last frame alone.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "host/outputs/window.h"

namespace sndshow::testing {
namespace {

class DummyVideo : public ::testing::Test {
protected:
    void SetUp() override
    {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

    static std::vector<std::uint8_t> pixels_of(const Window& window)
    {
        SDL_Surface* surface = SDL_GetWindowSurface(window.sdl_window());
        const auto* first = static_cast<const std::uint8_t*>(surface->pixels);
        return {first, first + static_cast<std::size_t>(surface->pitch) * surface->h};
    }
};

Screen gradient()
{
    Screen screen;
    for (std::size_t i = 0; i < screen.pixels.size(); ++i)
        screen.pixels[i] = static_cast<std::uint8_t>(i % 251);
    for (std::size_t i = 0; i < screen.dac.size(); ++i)
        screen.dac[i] = static_cast<std::uint8_t>(i * 5 % 64);
    return screen;
}

TEST_F(DummyVideo, FramesDrawnInPartOverEachOtherShowTheLastFrame)
{
    Screen first = gradient();
    Screen second = first;  // a circle's worth of pixels changed
    for (int y = 40; y < 160; ++y)
        second.pixels[static_cast<std::size_t>(y) * screen_columns + 100 + y / 2] = 255;
    Screen third = second;  // one pixel at a corner
    third.pixels[0] = 7;
    Screen recoloured = third;
    recoloured.dac[7 * 3] = 63;

    Window window(false);
    for (const Screen* screen : {&first, &first, &second, &second, &third, &recoloured, &recoloured})
        window.show(*screen);
    Window fresh(false);
    fresh.show(recoloured);
    EXPECT_TRUE(pixels_of(window) == pixels_of(fresh));

    // After a resize, the whole window is drawn again, also when the picture keeps its size
    // (only the bars grew) on the new surface.
    SDL_SetWindowSize(window.sdl_window(), 700, 480);
    Screen fourth = recoloured;
    fourth.pixels[30000] = 1;
    window.show(fourth);
    Window resized(false);
    SDL_SetWindowSize(resized.sdl_window(), 700, 480);
    resized.show(fourth);
    EXPECT_TRUE(pixels_of(window) == pixels_of(resized));
}

// SDL's renderer (here its software one; a GPU's where there is one) shows the picture as the
// CPU's scaler does, but for rounding where blocks are blended.
TEST_F(DummyVideo, TheRendererShowsWhatTheCpuDraws)
{
    Screen screen = gradient();
    Window cpu(false, WindowScaling::cpu);
    Window rendered(false, WindowScaling::renderer);
    ASSERT_FALSE(cpu.rendered());
    ASSERT_TRUE(rendered.rendered());
    for (auto [width, height] : {std::pair{960, 720}, std::pair{1000, 700}}) {
        SCOPED_TRACE(::testing::Message() << width << " x " << height);
        SDL_SetWindowSize(cpu.sdl_window(), width, height);
        SDL_SetWindowSize(rendered.sdl_window(), width, height);
        // As the window's thread does on the size's change.
        cpu.redraw();
        rendered.redraw();
        rendered.show(screen);
        rendered.show(screen);  // alike: nothing new is presented
        cpu.show(screen);
        std::vector<std::uint8_t> drawn = pixels_of(cpu);
        std::vector<std::uint8_t> read(static_cast<std::size_t>(width) * height * 4);
        ASSERT_EQ(SDL_RenderReadPixels(SDL_GetRenderer(rendered.sdl_window()), nullptr, SDL_PIXELFORMAT_RGB888, read.data(),
                                       width * 4),
                  0)
            << SDL_GetError();
        SDL_Surface* surface = SDL_GetWindowSurface(cpu.sdl_window());
        ASSERT_EQ(surface->format->format, static_cast<Uint32>(SDL_PIXELFORMAT_RGB888));
        int worst = 0;
        std::size_t far = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width * 4; ++x) {
                if (x % 4 == 3)
                    continue;
                int difference = std::abs(drawn[static_cast<std::size_t>(y) * surface->pitch + x] - read[static_cast<std::size_t>(y) * width * 4 + x]);
                worst = std::max(worst, difference);
                far += difference > 8;
            }
        EXPECT_LE(far, drawn.size() / 100) << "worst " << worst;
    }
}

}  // namespace
}  // namespace sndshow::testing
