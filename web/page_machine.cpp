// The show in a web page: the host's machine (bus, sound card with its mixer, keyboard
// controller, VGA, disk, timeline) assembled for the page, whose script feeds it sound and keys
// and draws its frames. One instance of the module runs one show, as one process would.
#include <emscripten.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/content/demo_slides.h"
#include "host/inputs/demo_beat.h"
#include "host/inputs/metered_input.h"
#include "host/inputs/sampled_input.h"
#include "host/machine/keyboard_keys.h"
#include "host/machine/machine.h"
#include "host/outputs/live_meter.h"
#include "host/program/machine_settings.h"
#include "host/program/options.h"
#include "host/program/show_run.h"
#include "web/page_capture.h"
#include "web/page_clock.h"

namespace sndshow {
namespace {

constexpr int machine_failure = 1;
constexpr const char* demo_folder = "/demo";

// The console's bytes go to the page as they are written; it decodes them as UTF-8.
EM_JS(void, page_console_write, (int stream, const char* bytes, int length), {
    Module.onConsole(stream, HEAPU8.slice(bytes, bytes + length));
});

ssize_t write_out(void*, const char* bytes, size_t length)
{
    page_console_write(1, bytes, static_cast<int>(length));
    return static_cast<ssize_t>(length);
}

ssize_t write_err(void*, const char* bytes, size_t length)
{
    page_console_write(2, bytes, static_cast<int>(length));
    return static_cast<ssize_t>(length);
}

std::FILE* console_stream(ssize_t (*write)(void*, const char*, size_t))
{
    cookie_io_functions_t functions{};
    functions.write = write;
    std::FILE* stream = fopencookie(nullptr, "w", functions);
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

// The page's console streams, for the show's messages and the machine's own.
std::FILE* page_out()
{
    static std::FILE* stream = console_stream(write_out);
    return stream;
}
std::FILE* page_err()
{
    static std::FILE* stream = console_stream(write_err);
    return stream;
}

// The newest frame the VGA showed, for the page to draw at its own pace.
class PageFrames final : public FrameSink {
public:
    void show_frame(std::uint64_t index, const Screen& screen) override
    {
        // A picture held for seconds is drawn once.
        if (!graphics_ || screen != screen_) {
            screen_ = screen;
            fresh_ = true;
        }
        graphics_ = true;
        index_ = index;
    }
    void show_text_mode(std::uint64_t index) override
    {
        if (graphics_)
            fresh_ = true;
        graphics_ = false;
        index_ = index;
    }

    // The screen as RGBA, or null when nothing new came since the last call.
    const std::uint8_t* take_rgba()
    {
        if (!fresh_)
            return nullptr;
        fresh_ = false;
        for (int i = 0; i < screen_pixels; ++i) {
            const std::uint8_t* colour = &screen_.dac[screen_.pixels[i] * 3];
            for (int c = 0; c < 3; ++c)
                rgba_[i * 4 + c] = graphics_ ? dac_to_8bit(colour[c]) : 0;
            rgba_[i * 4 + 3] = 255;
        }
        return rgba_.data();
    }
    std::uint64_t index() const { return index_; }

private:
    Screen screen_;
    bool graphics_ = false;
    bool fresh_ = false;
    std::uint64_t index_ = 0;
    std::array<std::uint8_t, screen_pixels * 4> rgba_{};
};

struct Page {
    std::vector<std::string> arguments;
    std::optional<SampledSound> sound;  // a file the page decoded, or the demo beat
    std::unique_ptr<PageCapture> capture;
    double audio_delay_ms = 0;
    std::unique_ptr<PageClock> clock;
    std::unique_ptr<SampledInput> sampled;
    std::unique_ptr<MeteredInput> metered;
    std::unique_ptr<Console> console;
    PageFrames frames;
    std::unique_ptr<ShowRun> show;
    Machine* machine = nullptr;  // the show's, once it runs
    std::optional<Options> options;
    Screen last_screen;
    std::string level;
};

Page page;

void write_demo_slides()
{
    std::filesystem::create_directories(demo_folder);
    for (int number = 0; number < 10; ++number)
        write_slide_bmp(std::filesystem::path(demo_folder) / (std::to_string(number) + ".BMP"), draw_demo_slide(number));
}

int run_page_show()
{
    auto parsed = parse_options(page.arguments);
    if (auto* early = std::get_if<EarlyExit>(&parsed)) {
        std::fputs(early->message.c_str(), early->status == 0 ? page_out() : page_err());
        return early->status;
    }
    const Options& options = page.options.emplace(std::get<Options>(parsed));

    MachineSettings settings = machine_settings_without_pictures(options);
    if (!std::filesystem::exists("/slides/0.BMP") && !std::filesystem::exists("/slides/0.bmp"))
        write_demo_slides();
    settings.folder = std::filesystem::exists("/slides") ? "/slides" : demo_folder;

    SoundInput* input = nullptr;
    if (options.demo)
        page.sound = make_demo_beat();
    if (options.demo || options.input_file) {
        if (!page.sound) {
            std::fprintf(sndshow::page_err(), "sndshow: no sound was given for %s\n", options.input_file->c_str());
            return machine_failure;
        }
        page.sampled = std::make_unique<SampledInput>(*page.sound, options.loop);
        input = page.sampled.get();
    } else if (page.capture) {
        input = page.capture.get();
    } else {
        std::fprintf(sndshow::page_err(), "sndshow: no microphone: the sound card is absent\n");
    }
    if (input)
        page.metered = std::make_unique<MeteredInput>(*input, nullptr);

    page.clock = std::make_unique<PageClock>(!options.headless);
    page.console = std::make_unique<Console>(page_out(), page_err(), "UTF-8");
    ShowSetup setup;
    setup.input = page.metered.get();
    setup.settings = std::move(settings);
    setup.frame_sinks = {&page.frames};
    page.show = std::make_unique<ShowRun>(*page.clock, *page.console, std::move(setup));
    page.machine = &page.show->machine();
    page.clock->start_in(options.headless ? 0 : page.audio_delay_ms);

    return page.show->run(options.show_arguments);
}

}  // namespace
}  // namespace sndshow

using sndshow::page;

extern "C" {

EMSCRIPTEN_KEEPALIVE void web_add_argument(const char* argument)
{
    page.arguments.emplace_back(argument);
}

// Room for a decoded sound of `count` mono samples; the page fills it, then the show may start.
EMSCRIPTEN_KEEPALIVE std::int16_t* web_sound_buffer(int count, int rate)
{
    page.sound.emplace();
    page.sound->samples.resize(static_cast<std::size_t>(count));
    page.sound->rate = rate;
    return page.sound->samples.data();
}

// The demo beat, for the page to play aloud: its samples, count and rate.
EMSCRIPTEN_KEEPALIVE const std::int16_t* web_demo_beat()
{
    page.sound = sndshow::make_demo_beat();
    return page.sound->samples.data();
}
EMSCRIPTEN_KEEPALIVE int web_sound_count() { return page.sound ? static_cast<int>(page.sound->samples.size()) : 0; }
EMSCRIPTEN_KEEPALIVE int web_sound_rate() { return page.sound ? page.sound->rate : 0; }

EMSCRIPTEN_KEEPALIVE void web_use_microphone()
{
    page.capture = std::make_unique<sndshow::PageCapture>();
}

// Scratch room for one block of microphone samples, then its delivery.
EMSCRIPTEN_KEEPALIVE float* web_capture_block(int count)
{
    static std::vector<float> block;
    block.resize(static_cast<std::size_t>(count));
    return block.data();
}
EMSCRIPTEN_KEEPALIVE void web_capture_deliver(const float* samples, int count, int rate)
{
    if (page.capture && page.clock)
        page.capture->deliver(samples, count, rate, page.clock->page_now());
}

EMSCRIPTEN_KEEPALIVE void web_set_audio_delay(double milliseconds)
{
    page.audio_delay_ms = milliseconds;
}

// Runs the show; the page calls it asynchronously and gets its exit status.
EMSCRIPTEN_KEEPALIVE int web_run()
{
    try {
        return sndshow::run_page_show();
    } catch (const std::exception& error) {
        std::fprintf(sndshow::page_err(), "sndshow: %s\n", error.what());
        return sndshow::machine_failure;
    }
}

// The scan code set 1 make code of the key the browser names `code` (KeyboardEvent.code), from
// the keyboard's one table; 0 for a key the PC keyboard lacks.
EMSCRIPTEN_KEEPALIVE int web_key_make(const char* code)
{
    return sndshow::set1_make_code_of_code(code).value_or(0);
}

EMSCRIPTEN_KEEPALIVE void web_key(int make_code, int down)
{
    if (!page.machine)
        return;
    if (down)
        page.machine->keyboard.press(static_cast<std::uint8_t>(make_code));
    else
        page.machine->keyboard.release(static_cast<std::uint8_t>(make_code));
}

// The page is going away or the user stopped the show: Esc held, the show ends its own way.
EMSCRIPTEN_KEEPALIVE void web_stop()
{
    if (page.machine)
        page.machine->keyboard.hold_escape();
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_frame_rgba() { return page.frames.take_rgba(); }
EMSCRIPTEN_KEEPALIVE double web_frame_index() { return static_cast<double>(page.frames.index()); }
EMSCRIPTEN_KEEPALIVE double web_show_time_ms()
{
    return page.clock ? static_cast<double>(page.clock->now()) / 1e6 : 0;
}
// Where a real-time show is due to be now, in show time (before show time 0: negative).
EMSCRIPTEN_KEEPALIVE double web_page_time_ms()
{
    return page.clock ? static_cast<double>(page.clock->page_now()) / 1e6 : 0;
}

// The level meter and the mixer's gain, as the desktop window's title has them.
EMSCRIPTEN_KEEPALIVE const char* web_level()
{
    if (!page.machine || !page.machine->card || !page.metered)
        page.level = "sndshow  no sound card";
    else
        page.level = sndshow::level_title(page.metered->take_peak(),
                                          page.machine->card->mixer_gain());
    return page.level.c_str();
}

// For tests: the machine's screen now (or the last one graphics mode showed), 64,000 pixels
// then 768 DAC components; null before graphics mode.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_machine_screen()
{
    if (!page.machine)
        return nullptr;
    auto screen = page.machine->vga.last_graphics_screen();
    if (!screen)
        return nullptr;
    page.last_screen = *screen;
    return page.last_screen.pixels.data();
}

}  // extern "C"
