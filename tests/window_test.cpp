// The window drawn through SDL's dummy video driver, whose window surface is plain memory: what
// a window shows after a run of frames, each drawn in part over the one before, is what a new
// window shows for the last frame alone.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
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

// The X server stretches the rows at every usual height, each window row from its own source
// row (or blend) by its nearest rule; not where a screen row is less than two window rows.
TEST(RowStretch, ReachesEachWindowRowsSourceAtTheUsualHeights)
{
    for (int height : {240, 480, 600, 720, 768, 800, 1050, 1080, 1200, 1440, 1600, 2160, 4320}) {
        SCOPED_TRACE(height);
        auto taps = SharpScaler::taps(screen_rows, height);
        auto stretch = row_stretch(taps);
        ASSERT_TRUE(stretch);
        for (int y = 0; y < height; ++y) {
            auto tap = taps[static_cast<std::size_t>(y)];
            std::int64_t offset = tap.next_weight ? stretch->blends_offset : stretch->rows_offset;
            std::int64_t source = ((2 * y + 1) * std::int64_t{stretch->scale} / 2 + offset) >> 16;
            ASSERT_EQ(source, tap.first + (tap.next_weight ? screen_rows : 0)) << y;
        }
    }
    EXPECT_FALSE(row_stretch(SharpScaler::taps(screen_rows, 150)));
}

// A window on a real X server, Xvfb started by the test: the CPU draws into memory shared with
// the server, and the server copies only the parts each frame changed. What the server then
// holds in the window is the last frame, scaled, in its black bars.
class X11Video : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::system("command -v Xvfb >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "Xvfb is not installed";
        int pipe_ends[2];
        ASSERT_EQ(pipe(pipe_ends), 0);
        server_ = fork();
        ASSERT_GE(server_, 0);
        if (server_ == 0) {
            dup2(pipe_ends[1], 3);
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset", nullptr);
            _exit(127);
        }
        close(pipe_ends[1]);
        // The server writes its display's number once it listens.
        std::string number;
        pollfd readable{pipe_ends[0], POLLIN, 0};
        char c = 0;
        while (poll(&readable, 1, 10'000) == 1 && read(pipe_ends[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(pipe_ends[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        if (const char* display = std::getenv("DISPLAY"))
            old_display_ = display;
        setenv("DISPLAY", (":" + number).c_str(), 1);
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        video_ = true;
    }
    void TearDown() override
    {
        if (video_)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
        if (old_display_)
            setenv("DISPLAY", old_display_->c_str(), 1);
        else
            unsetenv("DISPLAY");
    }

    // What the X server shows in the window, as 0xRRGGBB.
    static std::vector<std::uint32_t> shown(const Window& window, int& width, int& height)
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window.sdl_window(), &info))
            return {};
        SDL_GetWindowSize(window.sdl_window(), &width, &height);
        XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!image)
            return {};
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
        XDestroyImage(image);
        return pixels;
    }

    // The screen as a window of that size should show it.
    static std::vector<std::uint32_t> expected(const Screen& screen, int width, int height)
    {
        std::array<std::uint32_t, 256> colours;
        for (std::size_t i = 0; i < colours.size(); ++i)
            colours[i] = std::uint32_t{dac_to_8bit(screen.dac[i * 3])} << 16 | std::uint32_t{dac_to_8bit(screen.dac[i * 3 + 1])} << 8 |
                         dac_to_8bit(screen.dac[i * 3 + 2]);
        SDL_Rect area = Window::picture_area(width, height);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0);
        SharpScaler scaler;
        scaler.resize(area.w, area.h);
        scaler.draw(screen.pixels, colours, reinterpret_cast<std::uint8_t*>(&pixels[static_cast<std::size_t>(area.y) * width + area.x]),
                    static_cast<std::size_t>(width) * 4);
        return pixels;
    }

    pid_t server_ = -1;
    bool video_ = false;
    std::optional<std::string> old_display_;
};

// Both ways the CPU shares the picture: the whole window's pixels, which the server copies, or
// the screen's rows at the window's width, which the server stretches to its height; and the
// way chosen by itself, which changes with the size. At the first size, another with bars at
// the sides, full screen on a 1920 x 1080 desktop, and the first size again.
TEST_F(X11Video, TheServerShowsTheLastFrameAfterFramesOfParts)
{
    for (WindowScaling scaling : {WindowScaling::cpu, WindowScaling::server_rows, WindowScaling::automatic}) {
        SCOPED_TRACE(scaling == WindowScaling::cpu ? "the CPU scales" : scaling == WindowScaling::server_rows ? "the server stretches rows" : "either");
        Window window(false, scaling);
        if (window.rendered())
            continue;  // a GPU's renderer: not this test's
        ASSERT_TRUE(window.shares_picture());
        Screen screen = gradient();
        std::uint32_t random = 99;
        auto next = [&] { return random = random * 1103515245u + 12345u, random >> 16; };
        bool first = true;
        for (auto [width, height] : {std::pair{640, 480}, std::pair{700, 480}, std::pair{1920, 1080}, std::pair{640, 480}}) {
            SCOPED_TRACE(::testing::Message() << width << " x " << height);
            if (!std::exchange(first, false)) {
                // All of it on the screen, where the server keeps its pixels.
                SDL_SetWindowPosition(window.sdl_window(), 0, 0);
                SDL_SetWindowSize(window.sdl_window(), width, height);
                SDL_PumpEvents();
                window.redraw();
            }
            // Frames of scattered pixels, a recoloured one, a row of the screen changed whole.
            for (int frame = 0; frame < 12; ++frame) {
                for (int k = 0; k < 300; ++k)
                    screen.pixels[next() % screen_pixels] = static_cast<std::uint8_t>(next());
                if (frame == 4)
                    screen.dac[7 * 3] ^= 21;
                if (frame == 8)
                    std::fill_n(&screen.pixels[static_cast<std::size_t>(next() % screen_rows) * screen_columns], screen_columns, 9);
                window.show(screen);
            }
            EXPECT_EQ(window.server_stretched(), scaling == WindowScaling::server_rows || (scaling == WindowScaling::automatic && height == 1080));
            int shown_width = 0, shown_height = 0;
            std::vector<std::uint32_t> pixels = shown(window, shown_width, shown_height);
            ASSERT_EQ(shown_width, width);
            ASSERT_EQ(pixels.size(), static_cast<std::size_t>(width) * height);
            std::vector<std::uint32_t> wanted = expected(screen, width, height);
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < pixels.size(); ++i)
                wrong += pixels[i] != wanted[i];
            EXPECT_EQ(wrong, 0u);
        }
    }
}

}  // namespace
}  // namespace sndshow::testing
