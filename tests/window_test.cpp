// The window drawn through SDL's dummy video driver, whose window surface is plain memory: what
// a window shows after a run of frames, each drawn in part over the one before, is what a new
// window shows for the last frame alone.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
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
    SDL_SetWindowSize(window.sdl_window(), 1000, 720);
    Screen fourth = recoloured;
    fourth.pixels[30000] = 1;
    window.show(fourth);
    Window resized(false);
    SDL_SetWindowSize(resized.sdl_window(), 1000, 720);
    resized.show(fourth);
    EXPECT_TRUE(pixels_of(window) == pixels_of(resized));
}

}  // namespace
}  // namespace sndshow::testing
