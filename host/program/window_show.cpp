#include "host/program/window_show.h"
#include "host/inputs/quiet_alsa.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "host/inputs/capture.h"
#include "host/inputs/metered_input.h"
#include "host/inputs/playback.h"
#include "host/inputs/sampled_input.h"
#include "host/outputs/live_frames.h"
#include "host/outputs/show_video.h"
#include "host/program/desktop_files.h"
#include "host/program/exit_status.h"
#include "host/program/picture_folder.h"
#include "host/program/shell_quote.h"
#include "host/program/show_assembly.h"
#include "host/program/window_loop.h"
#include "host/trace/live_trace.h"

namespace sndshow {
namespace {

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

// A capture device that closes in time normally takes one block.
constexpr auto capture_close_limit = std::chrono::milliseconds(500);

// The window run's sound devices, which the window's thread looks after: the capture device
// (kept here, since a stalled one may have to be abandoned), and SDL's audio, when it came up.
struct SoundDevices {
    std::unique_ptr<CaptureInput> capture;
    std::optional<std::string> audio_error;  // why SDL's audio did not come up
};

// The capture device asked for by name; none for the system's default input.
std::optional<std::string> named_device(const std::optional<std::string>& device)
{
    if (device && *device != default_device_name)
        return device;
    return std::nullopt;
}

// The capture device, when the run asks for one: without it the card is absent, or with a sound
// played, hears only that. A device asked for by name must open.
std::optional<Capture> open_capture(SoundDevices& devices, const std::optional<std::string>& device, bool playing,
                                    const Clock& clock, Trace* trace)
{
    const char* without_capture = playing ? "the card hears only the sound played" : "the sound card is absent";
    if (devices.audio_error) {
        if (named_device(device))
            throw std::runtime_error("no sound system to capture from '" + *device + "' (" + *devices.audio_error + ")");
        std::fprintf(stderr, "sndshow: no sound system (%s): %s\n", devices.audio_error->c_str(), without_capture);
        return std::nullopt;
    }
    try {
        devices.capture = std::make_unique<CaptureInput>(clock, named_device(device), trace);
        std::fprintf(stderr, "sndshow: listening to %s%s\n", devices.capture->description().c_str(),
                     playing ? ", mixed with the sound played" : "");
    } catch (const CaptureUnavailable& error) {
        if (named_device(device))
            throw std::runtime_error(std::string(error.what()) + " (sndshow --list-devices lists the devices)");
        std::fprintf(stderr, "sndshow: %s: %s\n", error.what(), without_capture);
        return std::nullopt;
    }
    CaptureInput& capture = *devices.capture;
    return Capture{&capture, CaptureInput::frames_per_second, [&capture](SoundTap tap) { capture.set_tap(std::move(tap)); }};
}

// A file or the demo beat played aloud on the default output, or silently in real time.
std::unique_ptr<PlayedInput> play_aloud(const SoundDevices& devices, const Clock& clock, const SampledSound& sound, bool loop)
{
    auto playback = std::make_unique<PlaybackInput>(clock, sound, loop);
    if (const auto& reason = playback->silent_reason())
        std::fprintf(stderr, "sndshow: %s%s%s; playing the sound silently in real time\n", reason->c_str(),
                     devices.audio_error ? ": " : "", devices.audio_error.value_or("").c_str());
    return playback;
}

// Whether there is a display to open the window on; says why not.
bool display_ready()
{
    // Without a desktop SDL would fall back to drawing off screen; a window run needs one.
    // SDL_VIDEODRIVER names a driver explicitly (offscreen included).
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("SDL_VIDEODRIVER")) {
        std::fprintf(stderr, "sndshow: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                             "--headless runs the show without one\n");
        return false;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "sndshow: no display to open the window on (%s); --headless runs the show without one\n",
                     SDL_GetError());
        return false;
    }
    // A DISPLAY or WAYLAND_DISPLAY that no server answers on makes SDL fall back to drawing
    // off screen as well, where the show would play and listen unseen.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!std::getenv("SDL_VIDEODRIVER") && driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        SDL_Quit();
        std::string named;
        for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"})
            if (const char* value = std::getenv(variable))
                named += (named.empty() ? "" : " and ") + std::string(variable) + "=" + shell_quoted(value);
        std::fprintf(stderr, "sndshow: no display to open the window on (%s: no display server answers there); "
                             "--headless runs the show without one\n",
                     named.c_str());
        return false;
    }
    return true;
}

// The show on its own thread, the window's loop on this one until the show ends; then what
// follows the show's end, next to the show's own last words. Returns the exit status; what
// either thread threw passes on.
int run_beside_window(AssembledShow& show, const Options& options, LiveFrames& frames, CaptureInput* capture, Trace* trace)
{
    Machine& machine = show.machine();
    int status = 0;
    std::exception_ptr show_failure, window_failure;
    std::thread show_thread([&] {
        try {
            status = show.run();
        } catch (...) {
            show_failure = std::current_exception();
        }
        frames.finish();
    });
    try {
        const SoundCard* card = machine.card.get();
        WindowReach reach{machine.keyboard, machine.clock,
                          [card]() -> std::optional<MixerGain> { return card ? std::optional(card->mixer_gain()) : std::nullopt; }};
        WindowLoop(options, std::move(reach), frames, show.metered(), capture, trace).run();
    } catch (...) {
        window_failure = std::current_exception();
        machine.keyboard.hold_escape();
    }
    show_thread.join();
    if (window_failure)
        std::rethrow_exception(window_failure);
    if (show_failure)
        std::rethrow_exception(show_failure);
    return show.finish(status);
}

// A capture device that closes in time goes with the run. SDL's capture thread may still wait
// for a stalled stream and call back into the input: then the input stays for the rest of the
// process, reachable, and SDL is left to the process's end, since SDL_Quit would wait for that
// thread.
void close_capture(SoundDevices& devices, SdlSession& session)
{
    if (!devices.capture || devices.capture->close_within(capture_close_limit))
        return;
    std::fprintf(stderr, "sndshow: the capture stream %s; ending without waiting for it\n",
                 devices.capture->delivered() ? "had stopped delivering" : "had delivered nothing yet");
    static std::atomic<CaptureInput*> abandoned_capture = nullptr;
    abandoned_capture.store(devices.capture.release());
    session.quit = false;
}

}  // namespace

// The window's slots: real time, the sound played aloud and captured through SDL, the window's
// frames, the files a desktop writes, the video linked into this module.
int show_in_window(const Options& options)
{
    set_hints();
    if (!display_ready())
        return machine_failure;
    SdlSession session;
    RealClock clock;
    std::unique_ptr<Trace> trace;
    if (options.trace_file)
        trace = std::make_unique<Trace>(*options.trace_file);
    SoundDevices devices;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        devices.audio_error = SDL_GetError();
    // The capture device is let go however the run ends, once its show is gone.
    struct CaptureClosing {
        SoundDevices& devices;
        SdlSession& session;
        ~CaptureClosing() { close_capture(devices, session); }
    } capture_closing{devices, session};

    LiveFrames live_frames;
    Console console(stdout, stderr);
    DesktopFiles files(record_video);
    ShowPlatform platform(clock, console, stderr);
    platform.decode = read_audio_file;
    platform.play_aloud = [&](const SampledSound& sound, bool loop) { return play_aloud(devices, clock, sound, loop); };
    platform.capture = [&](const std::optional<std::string>& device, bool beside_played) {
        return open_capture(devices, device, beside_played, clock, trace.get());
    };
    platform.frame_sinks = {&live_frames};
    platform.files = &files;
    platform.trace = trace.get();
    platform.meters_level = true;
    platform.real_time = true;
    platform.signals_hold_escape = true;
    platform.prepare_slides = prepare_slides;
    AssembledShow show(options, platform);
    return run_beside_window(show, options, live_frames, devices.capture.get(), trace.get());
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
