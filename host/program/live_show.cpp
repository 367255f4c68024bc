#include "host/program/live_show.h"
#include "host/inputs/quiet_alsa.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "host/inputs/capture.h"
#include "host/inputs/demo_beat.h"
#include "host/inputs/metered_input.h"
#include "host/inputs/mixed_input.h"
#include "host/inputs/playback.h"
#include "host/inputs/sampled_input.h"
#include "host/machine/keyboard.h"
#include "host/outputs/live_frames.h"
#include "host/outputs/live_meter.h"
#include "host/outputs/show_video.h"
#include "host/outputs/window.h"
#include "host/outputs/window_keys.h"
#include "host/program/show_options.h"
#include "host/program/show_run.h"
#include "host/trace/live_trace.h"

namespace sndshow {
namespace {

constexpr int machine_failure = 1;
// Before a window opens, the thread looks at its events at least this often, frames or not.
constexpr auto event_interval = std::chrono::milliseconds(10);
constexpr Nanoseconds title_interval = 100'000'000;

void set_hints()
{
    // Signals hold Esc (see hold_escape_on_signals), rather than quit SDL's way.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1");
    SDL_SetHint(SDL_HINT_APP_NAME, "sndshow");
    quiet_alsa_errors();
}

struct SdlSession {
    ~SdlSession()
    {
        if (quit)
            SDL_Quit();
    }
    bool quit = true;  // false while one of SDL's threads cannot be stopped
};

// The descriptor of the window's connection to the display, where the window system has one
// that SDL lets us see (X11); -1 otherwise.
int display_descriptor(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return -1;
    return ConnectionNumber(info.info.x11.display);
}

// A capture device that closes in time normally takes one block.
constexpr auto capture_close_limit = std::chrono::milliseconds(500);

// The sound the card hears in a window run, and what it needs looking after.
struct LiveSound {
    std::optional<SampledSound> sampled;
    std::unique_ptr<PlaybackInput> playback;
    std::unique_ptr<CaptureInput> capture;
    std::optional<MixedInput> mixed;
    std::optional<MeteredInput> metered;
};

// The capture device asked for by name; none for the system's default input.
std::optional<std::string> named_device(const Options& options)
{
    if (options.device && *options.device != default_device_name)
        return options.device;
    return std::nullopt;
}

// The capture device, when the run asks for one: without it the card is absent, or with a sound
// played, hears only that. A device asked for by name must open.
void open_capture(LiveSound& sound, const Options& options, const Clock& clock, Trace* trace,
                  const std::optional<std::string>& audio_error)
{
    bool playing = sound.playback != nullptr;
    const char* without_capture = playing ? "the card hears only the sound played" : "the sound card is absent";
    if (audio_error) {
        if (named_device(options))
            throw std::runtime_error("no sound system to capture from '" + *options.device + "' (" + *audio_error + ")");
        std::fprintf(stderr, "sndshow: no sound system (%s): %s\n", audio_error->c_str(), without_capture);
        return;
    }
    try {
        sound.capture = std::make_unique<CaptureInput>(clock, named_device(options), trace);
        std::fprintf(stderr, "sndshow: listening to %s%s\n", sound.capture->description().c_str(),
                     playing ? ", mixed with the sound played" : "");
    } catch (const CaptureUnavailable& error) {
        if (named_device(options))
            throw std::runtime_error(std::string(error.what()) + " (sndshow --list-devices lists the devices)");
        std::fprintf(stderr, "sndshow: %s: %s\n", error.what(), without_capture);
    }
}

void open_sound(LiveSound& sound, const Options& options, const Clock& clock, Trace* trace)
{
    std::optional<std::string> audio_error;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        audio_error = SDL_GetError();
    bool playing = options.demo || options.input_file;
    if (playing) {
        sound.sampled = options.demo ? make_demo_beat() : read_audio_file(*options.input_file, true);
        if (!sound.sampled->warning.empty())
            std::fprintf(stderr, "sndshow: warning: %s\n", sound.sampled->warning.c_str());
        sound.playback = std::make_unique<PlaybackInput>(clock, *sound.sampled, options.loop);
        if (const auto& reason = sound.playback->silent_reason())
            std::fprintf(stderr, "sndshow: %s%s%s; playing the sound silently in real time\n", reason->c_str(),
                         audio_error ? ": " : "", audio_error.value_or("").c_str());
    }
    if (!playing || options.device)
        open_capture(sound, options, clock, trace, audio_error);

    SoundInput* input = nullptr;
    if (sound.playback && sound.capture)
        input = &sound.mixed.emplace(*sound.playback, *sound.capture);
    else if (sound.playback)
        input = sound.playback.get();
    else if (sound.capture)
        input = sound.capture.get();
    if (input)
        sound.metered.emplace(*input, trace);
}

// What the window's thread may reach of the machine that runs on the show's thread: the keys,
// the clock, and the mixer's gain as the card shows it (none without a card).
struct DeskMachine {
    KeyboardController& keyboard;
    const Clock& clock;
    std::function<std::optional<MixerGain>()> mixer_gain;
};

// The main thread while the show runs: the window, the keys, the sound devices' events.
class Desk {
public:
    Desk(const Options& options, DeskMachine machine, LiveFrames& frames, LiveSound& sound, Trace* trace)
        : options_(options), machine_(std::move(machine)), frames_(frames), sound_(sound), trace_(trace)
    {
    }

    void run()
    {
        for (;;) {
            if (sleeps_on_display())
                frames_.take_wakes();  // before looking, so that a frame after the look still wakes
            auto update = frames_.wait(sleeps_on_display() ? std::chrono::milliseconds(0) : event_interval, incoming_);
            if (sleeps_on_display() && !update.fresh && !update.finished && update.graphics)
                sleep_on_display();
            SDL_Event event;
            while (SDL_PollEvent(&event))
                handle(event);
            if (update.finished)
                return;
            Nanoseconds now = machine_.clock.now();
            if (update.graphics && !window_) {
                window_.emplace(options_.fullscreen);
                display_ = display_descriptor(window_->sdl_window());
                title_.clear();
            } else if (!update.graphics && window_) {
                window_.reset();
                display_ = -1;
            }
            if (window_ && update.fresh) {
                window_->show(incoming_);  // draws nothing when the screen is as it was
                if (trace_)
                    trace_->present(machine_.clock.now(), update.index);
            }
            look_after_sound(now);
            if (window_ && now >= next_title_) {
                next_title_ = now + title_interval;
                std::string title = "sndshow  no sound card";
                if (auto gain = machine_.mixer_gain(); sound_.metered && gain)
                    title = level_title(sound_.metered->take_peak(), *gain);
                if (title != title_)
                    window_->set_title(title_ = title);
            }
        }
    }

private:
    // With a window on X11 the thread sleeps until the display or the show has something for it
    // (input, a new frame, the end) or the title is due, rather than looking every few
    // milliseconds; elsewhere it looks at least every event_interval.
    bool sleeps_on_display() const { return display_ >= 0 && frames_.wake_descriptor() >= 0; }

    void sleep_on_display()
    {
        // Xlib may hold events it read while the window drew; those never show on the socket.
        SDL_PumpEvents();
        if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT))
            return;
        Nanoseconds left = next_title_ - machine_.clock.now();
        int timeout = static_cast<int>(std::clamp<Nanoseconds>((left + 999'999) / 1'000'000, 1, title_interval / 1'000'000));
        pollfd descriptors[] = {{display_, POLLIN, 0}, {frames_.wake_descriptor(), POLLIN, 0}};
        poll(descriptors, 2, timeout);
    }

    void handle(const SDL_Event& event)
    {
        switch (event.type) {
        case SDL_QUIT:
            machine_.keyboard.hold_escape();
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                machine_.keyboard.hold_escape();
            else if (window_ && (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                                 event.window.event == SDL_WINDOWEVENT_EXPOSED))
                window_->redraw();
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            // The window's surface is fetched anew at each draw: drawing again is enough.
            if (window_)
                window_->redraw();
            break;
        case SDL_KEYDOWN:
            if (window_ && !event.key.repeat &&
                (event.key.keysym.scancode == SDL_SCANCODE_F11 ||
                 (event.key.keysym.scancode == SDL_SCANCODE_RETURN && (event.key.keysym.mod & KMOD_ALT))))
                window_->toggle_fullscreen();
            if (auto make = set1_make_code(event.key.keysym.scancode))
                machine_.keyboard.press(*make);  // a held key repeats its make code, as on a PC
            break;
        case SDL_KEYUP:
            if (auto make = set1_make_code(event.key.keysym.scancode))
                machine_.keyboard.release(*make);
            break;
        case SDL_AUDIODEVICEREMOVED:
            if (sound_.capture && event.adevice.iscapture)
                if (auto message = sound_.capture->device_removed(event.adevice.which))
                    std::fprintf(stderr, "sndshow: %s\n", message->c_str());
            break;
        default:
            break;
        }
    }

    void look_after_sound(Nanoseconds now)
    {
        if (sound_.capture)
            if (auto message = sound_.capture->reopen_if_lost(now))
                std::fprintf(stderr, "sndshow: %s\n", message->c_str());
    }

    const Options& options_;
    DeskMachine machine_;
    LiveFrames& frames_;
    LiveSound& sound_;
    Trace* trace_;
    std::optional<Window> window_;
    int display_ = -1;  // the window's connection to the display, where it has one to sleep on
    Screen incoming_;
    std::string title_;
    Nanoseconds next_title_ = 0;
};

}  // namespace

int run_live(const Options& options)
{
    MachineSettings settings = machine_settings(options);
    // In real time the card keeps its rate against the machine's late wake-ups.
    settings.card.keep_rate = true;
    set_hints();
    // Without a desktop SDL would fall back to drawing off screen; a window run needs one.
    // SDL_VIDEODRIVER names a driver explicitly (offscreen included).
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("SDL_VIDEODRIVER")) {
        std::fprintf(stderr, "sndshow: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                             "--headless runs the show without one\n");
        return machine_failure;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "sndshow: no display to open the window on (%s); --headless runs the show without one\n",
                     SDL_GetError());
        return machine_failure;
    }
    SdlSession session;

    RealClock clock;
    std::unique_ptr<Trace> trace;
    if (options.trace_file)
        trace = std::make_unique<Trace>(*options.trace_file);
    LiveSound sound;
    open_sound(sound, options, clock, trace.get());

    LiveFrames live_frames;
    Console console(stdout, stderr);
    ShowSetup setup;
    setup.input = sound.metered ? &*sound.metered : nullptr;
    setup.settings = std::move(settings);
    setup.frame_sinks = {&live_frames};
    setup.signals_hold_escape = true;
    add_outputs(options, setup);
    // The video of a window run: what the window shows, with the sound the file input or the
    // demo plays, or the capture input hears. It outlives the show's machine.
    std::unique_ptr<ShowVideo> video;
    if (options.video_file) {
        VideoSettings video_settings = make_video_settings(options);
        video_settings.live = true;
        if (sound.playback) {
            // The file as the card hears it, from where the playback places its start.
            video = std::make_unique<ShowVideo>(video_settings, *sound.sampled, options.loop, std::nullopt, false,
                                                [&playback = *sound.playback] { return playback.heard_from(); });
        } else {
            // The blocks the device captures, placed where the card hears them.
            video_settings.sound_rate = CaptureInput::frames_per_second;
            video = std::make_unique<ShowVideo>(video_settings);
        }
        setup.frame_sinks.push_back(&video->frames());
    }
    // The tap goes before the video, however the run ends.
    struct TapRemoval {
        CaptureInput* capture = nullptr;
        void remove()
        {
            if (capture)
                capture->set_tap(nullptr);
        }
        ~TapRemoval() { remove(); }
    } tap{video ? sound.capture.get() : nullptr};
    if (tap.capture)
        tap.capture->set_tap([&video = *video](std::span<const std::int16_t> frames, Nanoseconds heard_at) {
            try {
                video.hear_at(frames, heard_at);
            } catch (const std::exception&) {
                // The failure ends the show at its next frame, and finish() reports it.
            }
        });
    ShowRun run(clock, console, std::move(setup));
    Machine& machine = run.machine();
    if (sound.playback)
        sound.playback->start();

    int status = 0;
    std::exception_ptr show_failure;
    std::thread show([&] {
        try {
            status = run.run(options.show_arguments);
        } catch (...) {
            show_failure = std::current_exception();
        }
        live_frames.finish();
    });
    std::exception_ptr desk_failure;
    try {
        const SoundCard* card = machine.card.get();
        DeskMachine reach{machine.keyboard, machine.clock,
                          [card]() -> std::optional<MixerGain> { return card ? std::optional(card->mixer_gain()) : std::nullopt; }};
        Desk(options, std::move(reach), live_frames, sound, trace.get()).run();
    } catch (...) {
        desk_failure = std::current_exception();
        machine.keyboard.hold_escape();
    }
    show.join();
    tap.remove();  // the show's sound ends with it
    // What follows the show's end comes first, next to the show's own last words.
    if (!desk_failure && !show_failure) {
        if (video) {
            video->finish(machine.clock.now());
            if (auto repeated = video->writer().frames_repeated())
                std::fprintf(stderr, "sndshow: the video encoder fell behind: %llu frames repeat the one before\n",
                             static_cast<unsigned long long>(repeated));
        }
        after_show(options, run, status);
    }
    if (sound.capture && !sound.capture->close_within(capture_close_limit)) {
        // SDL's capture thread still waits for the stalled stream and may call back into the
        // input: it stays for the rest of the process, reachable, and SDL is left to the
        // process's end, since SDL_Quit would wait for that thread.
        std::fprintf(stderr, "sndshow: the capture stream %s; ending without waiting for it\n",
                     sound.capture->delivered() ? "had stopped delivering" : "had delivered nothing yet");
        static std::atomic<CaptureInput*> abandoned_capture = nullptr;
        abandoned_capture.store(sound.capture.release());
        session.quit = false;
    }
    if (desk_failure)
        std::rethrow_exception(desk_failure);
    if (show_failure)
        std::rethrow_exception(show_failure);
    return status;
}

int list_capture_devices()
{
    set_hints();
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "sndshow: no sound system: %s\n", SDL_GetError());
        return machine_failure;
    }
    SdlSession session;
    auto names = capture_device_names();
    auto default_name = default_capture_device_name();
    if (names.empty()) {
        std::printf("No capture devices found (sound system: %s).\n", SDL_GetCurrentAudioDriver());
        return 0;
    }
    std::printf("Capture devices (a \"Monitor of\" device hears what the computer plays):\n");
    for (const std::string& name : names)
        std::printf("  %s%s\n", name.c_str(), default_name && name == *default_name ? "    (the default input)" : "");
    std::printf("Without --device, sndshow listens to the system's default input.\n"
                "To listen to another, give its name as listed: sndshow --device 'NAME'\n");
    return 0;
}

}  // namespace sndshow
