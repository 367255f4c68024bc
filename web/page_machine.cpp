// The show in a web page: the show assembled on the page's slots, whose script feeds it sound
// and keys and draws its frames. One instance of the module runs one show, as one process would.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/content/slide_bmp.h"
#include "host/inputs/demo_beat.h"
#include "host/machine/keyboard_keys.h"
#include "host/machine/machine.h"
#include "host/machine/timeline.h"
#include "host/outputs/live_meter.h"
#include "host/program/exit_status.h"
#include "host/program/options.h"
#include "host/program/show_assembly.h"
#include "host/program/show_platform.h"
#include "web/page_capture.h"
#include "web/page_clock.h"

namespace sndshow {
namespace {

constexpr const char* slides_folder = "/slides";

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

// The RGBA the page draws of a screen: the DAC's colours in graphics mode, black in text mode.
void screen_to_rgba(const Screen& screen, bool graphics, std::span<std::uint8_t, screen_pixels * 4> rgba)
{
    for (int i = 0; i < screen_pixels; ++i) {
        const std::uint8_t* colour = &screen.dac[screen.pixels[i] * 3];
        for (int c = 0; c < 3; ++c)
            rgba[i * 4 + c] = graphics ? dac_to_8bit(colour[c]) : 0;
        rgba[i * 4 + 3] = 255;
    }
}

// The newest frame the VGA showed, for the page to draw at its own pace (the display's, often
// fewer frames a second than the VGA's 70); and while the page records, every new screen, for
// the video.
class PageFrames final : public FrameSink {
public:
    void show_frame(std::uint64_t index, const Screen& screen) override
    {
        // A picture held for seconds is drawn once.
        if (!graphics_ || screen != screen_) {
            screen_ = screen;
            graphics_ = true;
            note_change(index);
        }
        index_ = index;
    }
    void show_text_mode(std::uint64_t index) override
    {
        if (graphics_) {
            graphics_ = false;
            note_change(index);
        }
        index_ = index;
    }

    // The screen as RGBA, or null when nothing new came since the last call.
    const std::uint8_t* take_rgba()
    {
        if (!fresh_)
            return nullptr;
        fresh_ = false;
        screen_to_rgba(screen_, graphics_, rgba_);
        return rgba_.data();
    }
    std::uint64_t index() const { return index_; }
    // The frame that first showed the screen take_rgba() gives.
    std::uint64_t changed() const { return changed_; }

    // Keeping every new screen (while the page records) or not; either way none is kept now.
    void keep_screens(bool keep)
    {
        keeping_ = keep;
        kept_.clear();
        lost_ = 0;
    }
    std::size_t kept_count() const { return kept_.size(); }
    // A kept screen as RGBA, and the frame that first showed it.
    const std::uint8_t* kept_rgba(std::size_t n)
    {
        screen_to_rgba(kept_.at(n).screen, kept_.at(n).graphics, kept_rgba_);
        return kept_rgba_.data();
    }
    std::uint64_t kept_index(std::size_t n) const { return kept_.at(n).index; }
    // The oldest `count` kept screens, taken.
    void drop_kept(std::size_t count) { kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(std::min(count, kept_.size()))); }
    // Screens kept and lost since keeping began, the page having taken none for too long.
    std::uint64_t lost() const { return lost_; }

private:
    struct Kept {
        std::uint64_t index;
        bool graphics;
        Screen screen;
    };
    // Two seconds of frames (9 MB): a hidden tab's timers, which take them while it is not
    // drawn, run about once a second. A page that has taken none for longer loses the oldest.
    static constexpr std::size_t most_kept = 140;

    void note_change(std::uint64_t index)
    {
        fresh_ = true;
        changed_ = index;
        if (!keeping_)
            return;
        if (kept_.size() == most_kept) {
            kept_.pop_front();
            ++lost_;
        }
        kept_.push_back({index, graphics_, screen_});
    }

    Screen screen_;
    bool graphics_ = false;
    bool fresh_ = false;
    std::uint64_t index_ = 0;
    std::uint64_t changed_ = 0;
    std::array<std::uint8_t, screen_pixels * 4> rgba_{};
    bool keeping_ = false;
    std::deque<Kept> kept_;
    std::uint64_t lost_ = 0;
    std::array<std::uint8_t, screen_pixels * 4> kept_rgba_{};
};

struct Page {
    std::vector<std::string> arguments;
    std::optional<SampledSound> sound;  // a file the page decoded, or the demo beat it plays
    std::unique_ptr<PageCapture> capture;
    double audio_delay_ms = 0;
    std::unique_ptr<PageClock> clock;
    std::unique_ptr<Console> console;
    PageFrames frames;
    std::optional<Options> options;
    std::unique_ptr<ShowPlatform> platform;
    std::unique_ptr<AssembledShow> show;
    Machine* machine = nullptr;  // the show's, once it runs
    Screen last_screen;
    std::string level;
    std::array<std::uint8_t, 768 + slide_width * slide_height> slide_room{};
};

Page page;

// The page's slots: its clock (following the sound it plays itself), its console, the sound
// it decoded, its microphone, its canvas. Its folder of slides holds what its user gave; the
// demo's pictures serve any show without them.
int show_in_page()
{
    auto parsed = parse_options(page.arguments);
    if (auto* early = std::get_if<EarlyExit>(&parsed)) {
        std::fputs(early->message.c_str(), early->status == 0 ? page_out() : page_err());
        return early->status;
    }
    Options& options = page.options.emplace(std::get<Options>(parsed));
    std::filesystem::create_directories(slides_folder);
    options.slides_folder = slides_folder;

    page.clock = std::make_unique<PageClock>(!options.headless);
    page.console = std::make_unique<Console>(page_out(), page_err(), "UTF-8");
    page.platform = std::make_unique<ShowPlatform>(*page.clock, *page.console, page_err());
    ShowPlatform& platform = *page.platform;
    platform.decode = [](const std::filesystem::path& file, bool) {
        if (!page.sound)
            throw std::runtime_error("no sound was given for " + file.string());
        return std::move(*page.sound);
    };
    platform.capture = [](const std::optional<std::string>&, bool) -> std::optional<Capture> {
        if (!page.capture) {
            std::fprintf(page_err(), "sndshow: no microphone: the sound card is absent\n");
            return std::nullopt;
        }
        return Capture{.input = page.capture.get()};
    };
    platform.frame_sinks = {&page.frames};
    platform.meters_level = true;
    platform.advises_after_failure = false;
    platform.own_pictures = OwnPictures::for_every_input;

    page.show = std::make_unique<AssembledShow>(options, platform);
    page.machine = &page.show->machine();
    page.clock->start_in(options.headless ? 0 : page.audio_delay_ms);
    int status = page.show->run();
    page.show->finish(status);
    return status;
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

// Room for one slide the page made of a picture: 256 colours (red, green, blue), then its
// 64,000 pixels, rows from the top.
EMSCRIPTEN_KEEPALIVE std::uint8_t* web_slide_buffer()
{
    return page.slide_room.data();
}

// The slide in that room written as /slides/N.BMP, in the one form the show reads; 1 once it is
// written, 0 when it cannot be.
EMSCRIPTEN_KEEPALIVE int web_write_slide(int number)
{
    sndshow::Slide slide;
    for (std::size_t n = 0; n < slide.colours.size(); ++n)
        slide.colours[n] = {page.slide_room[n * 3], page.slide_room[n * 3 + 1], page.slide_room[n * 3 + 2]};
    std::copy_n(page.slide_room.begin() + 768, slide.pixels.size(), slide.pixels.begin());
    try {
        std::filesystem::create_directories(sndshow::slides_folder);
        sndshow::write_slide_bmp(std::filesystem::path(sndshow::slides_folder) / sndshow::slide_file_name(number), slide);
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(sndshow::page_err(), "sndshow: %s\n", error.what());
        return 0;
    }
}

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
// Returns the show time (ms) at which the card hears the block's first sample, which the
// page's recorder places the block at; NaN when no microphone is in use.
EMSCRIPTEN_KEEPALIVE double web_capture_deliver(const float* samples, int count, int rate)
{
    if (!page.capture || !page.clock)
        return std::numeric_limits<double>::quiet_NaN();
    auto heard = page.capture->deliver(samples, count, rate, page.clock->page_now());
    return heard ? static_cast<double>(*heard) / 1e6 : std::numeric_limits<double>::quiet_NaN();
}

EMSCRIPTEN_KEEPALIVE void web_set_audio_delay(double milliseconds)
{
    page.audio_delay_ms = milliseconds;
}

// Runs the show; the page calls it asynchronously and gets its exit status.
EMSCRIPTEN_KEEPALIVE int web_run()
{
    try {
        return sndshow::show_in_page();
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
// While the page records: every screen the VGA showed since the page last took them.
EMSCRIPTEN_KEEPALIVE void web_keep_screens(int keep) { page.frames.keep_screens(keep != 0); }
EMSCRIPTEN_KEEPALIVE int web_kept_count() { return static_cast<int>(page.frames.kept_count()); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_kept_rgba(int n) { return page.frames.kept_rgba(static_cast<std::size_t>(n)); }
EMSCRIPTEN_KEEPALIVE double web_kept_time_ms(int n)
{
    return static_cast<double>(sndshow::Timeline::frame_time(page.frames.kept_index(static_cast<std::size_t>(n)))) / 1e6;
}
EMSCRIPTEN_KEEPALIVE void web_drop_kept(int count) { page.frames.drop_kept(static_cast<std::size_t>(count)); }
EMSCRIPTEN_KEEPALIVE double web_kept_lost() { return static_cast<double>(page.frames.lost()); }
EMSCRIPTEN_KEEPALIVE double web_frame_index() { return static_cast<double>(page.frames.index()); }
// The show time of the frame that first showed the screen web_frame_rgba() gave.
EMSCRIPTEN_KEEPALIVE double web_frame_time_ms()
{
    return static_cast<double>(sndshow::Timeline::frame_time(page.frames.changed())) / 1e6;
}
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
    if (!page.machine || !page.machine->card || !page.show->metered())
        page.level = "sndshow  no sound card";
    else
        page.level = sndshow::level_title(page.show->metered()->take_peak(), page.machine->card->mixer_gain());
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
