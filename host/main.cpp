// sndshow: the show on a model of the PC it was written for.
#include <clocale>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/demo_beat.h"
#include "host/keyboard.h"
#include "host/live_frames.h"
#ifdef SNDSHOW_WINDOW
#include "host/live_show.h"
#endif
#include "host/machine.h"
#include "host/options.h"
#include "host/png_file.h"
#include "host/sampled_input.h"
#include "host/show_failure.h"
#include "host/video_file.h"
#include "tools/demo_slides.h"

namespace sndshow {
namespace {

constexpr int machine_failure = 1;

// The name stands first, as argv[0] does, with the show's own arguments after it.
std::vector<std::string> show_command_line(const Options& options)
{
    std::vector<std::string> command_line = {"SNDSHOW"};
    command_line.insert(command_line.end(), options.show_arguments.begin(), options.show_arguments.end());
    return command_line;
}

std::string slide_name(int number)
{
    return std::to_string(number) + ".BMP";
}

// The demo's own pictures, for the disk to serve in place of the folder's. Each takes about
// 25 ms to draw, so they are drawn side by side.
MemoryFiles demo_pictures()
{
    std::vector<std::future<std::vector<std::uint8_t>>> drawn;
    // The async policy gives each slide its own thread; the default one may put the work off until
    // get(), which would draw them one after another.
    for (int number = 0; number < 10; ++number)
        drawn.push_back(std::async(std::launch::async, [number] { return encode_slide_bmp(draw_demo_slide(number)); }));
    MemoryFiles pictures;
    // get() waits for each slide in turn and rethrows here whatever its drawing threw.
    for (int number = 0; number < 10; ++number)
        pictures[slide_name(number)] = drawn[static_cast<std::size_t>(number)].get();
    return pictures;
}

// The folder the disk serves, which must be one; a demo whose folder holds none of the pictures
// shows its own.
void choose_pictures(const Options& options, MachineSettings& settings)
{
    const std::filesystem::path& folder = options.slides_folder;
    std::error_code error;
    // The error_code overload returns false on a file system error instead of throwing, so such a
    // folder ends in the message below too.
    if (!std::filesystem::is_directory(folder, error))
        throw std::runtime_error("cannot take the slides from '" + folder.string() + "': " +
                                 (std::filesystem::exists(folder, error) ? "not a folder" : "no such folder"));
    settings.folder = folder;
    if (!options.demo)
        return;
    // A single picture is enough to keep the folder's own: with only 7.BMP there, the demo draws
    // nothing.
    for (int number = 0; number < 10; ++number)
        if (folder_holds_file(folder, slide_name(number)))
            return;
    std::string where = folder == "." ? std::string("the current folder") : "'" + folder.string() + "'";
    std::fprintf(stderr, "sndshow: %s holds none of 0.BMP to 9.BMP: the demo shows pictures of its own\n", where.c_str());
    settings.memory_files = demo_pictures();
}

// Turns the options into the machine's settings. It throws, by way of choose_pictures, when the
// slides folder is not a folder.
MachineSettings machine_settings(const Options& options)
{
    MachineSettings settings;
    settings.card.base = options.card_base;
    settings.card.conversions_per_second = options.rate;
    settings.card.gain_db = options.gain_db;
    settings.card.pace_seconds = options.pace_seconds.value_or(AutomaticGainLimits::default_pace_seconds);
    settings.disk_bytes_per_second = options.disk_rate;
    // Without a clock option the calendar starts at the host's present time, cut to 32 bits.
    settings.calendar_start = options.clock ? *options.clock : static_cast<std::uint32_t>(std::time(nullptr));
    choose_pictures(options, settings);
    return settings;
}

// Once the show has ended: what to do about its failure, the screenshot and the report of
// written frames.
void after_show(const Options& options, const Machine& machine, const PngFrameWriter* frames, int status)
{
    std::fputs(explain_show_failure(status, options, machine).c_str(), stderr);
    if (options.screenshot) {
        // A show that ended in text mode still has the screen saved when it left graphics mode;
        // there is none only if it never entered that mode.
        if (auto screen = machine.vga.last_graphics_screen())
            write_screen_png(*options.screenshot, *screen);
        else
            std::fprintf(stderr, "sndshow: the show never reached graphics mode; no screenshot written\n");
    }
    if (frames)
        std::fprintf(stderr, "sndshow: wrote %llu frames to %s\n", static_cast<unsigned long long>(frames->frames_written()),
                     options.frames_folder->c_str());
}

// Runs the show on simulated time, where a wait passes at once. The sound and the outputs are set
// up before the machine that uses them, and the video is finished before the screenshot and
// reports. The result is the show's own status.
int run_headless(const Options& options)
{
    // A video keeps the file's own channels for its sound.
    SampledSound sound = options.demo ? make_demo_beat() : read_audio_file(*options.input_file, options.video_file.has_value());
    if (!sound.warning.empty())
        std::fprintf(stderr, "sndshow: warning: %s\n", sound.warning.c_str());
    SampledInput input(sound, options.loop);
    // A video that cannot be written stops the run before anything else is said.
    std::unique_ptr<ShowVideo> video;
    if (options.video_file)
        video = std::make_unique<ShowVideo>(make_video_settings(options), sound, options.loop, input.length(), true);
    MachineSettings settings = machine_settings(options);
    std::unique_ptr<PngFrameWriter> frames;
    if (options.frames_folder)
        frames = std::make_unique<PngFrameWriter>(*options.frames_folder);
    // The fan-out is needed only when both writers are in use. Like them, it is declared before
    // the machine and so destroyed after it.
    std::optional<FrameFanOut> both;
    if (frames && video)
        both.emplace(std::vector<FrameSink*>{frames.get(), &video->frames()});
    // With both outputs the sink is the fan-out, with one it is that writer, and with neither it
    // is null, for which the timeline skips the frames.
    FrameSink* sink = both ? &*both : video ? &video->frames() : static_cast<FrameSink*>(frames.get());

    SimulatedClock clock;
    Console console(stdout, stderr);
    Machine machine(clock, &input, settings, console, sink);
    // An input of 90 s makes port 60h return the Esc code from show time 90 s on; one without a
    // length sets no such moment.
    if (auto length = input.length())
        machine.keyboard.hold_escape_from(*length);
    // From here a stop signal makes the show see Esc and end by itself, so the steps after the run
    // still take place.
    hold_escape_on_signals(machine.keyboard);
    int status = run_show_on(machine, show_command_line(options));
    // Later signals are ignored, so the video and the screenshot can be written to their end.
    stop_holding_escape_on_signals();

    // The end handed over is the simulated time the show reached, not the time the run took.
    if (video)
        video->finish(machine.clock.now());
    after_show(options, machine, frames.get(), status);
    return status;
}

// Chooses between an early exit, the device list, a live show and a headless one, and returns the
// program's exit status.
int run(const std::vector<std::string>& arguments)
{
    auto parsed = parse_options(arguments);
    if (auto* early = std::get_if<EarlyExit>(&parsed)) {
        // Status 0 means the text is what the user asked for, so it goes to stdout; with another
        // status it is an error message.
        std::fputs(early->message.c_str(), early->status == 0 ? stdout : stderr);
        return early->status;
    }
    const Options& options = std::get<Options>(parsed);
#ifdef SNDSHOW_WINDOW
    if (options.list_devices)
        return list_capture_devices();
    // The callback carries no options, so the lambda supplies them to after_show by reference;
    // they live in `parsed` until this function returns.
    if (!options.headless)
        return run_live(options, machine_settings(options), show_command_line(options),
                        [&](const Machine& machine, const PngFrameWriter* frames, int status) {
                            after_show(options, machine, frames, status);
                        });
#else
    // Only a headless run can go on in this build; the other requests end with status 1.
    if (options.list_devices || !options.headless) {
        std::fprintf(stderr, "sndshow: built without the window and live sound; use --headless with --input FILE or --demo\n");
        return machine_failure;
    }
#endif
    return run_headless(options);
}

}  // namespace
}  // namespace sndshow

int main(int argc, char** argv)
{
    // Comes before the options are parsed and files are read, so that a signal during that work
    // ends the program with status 0.
    sndshow::catch_stop_signals();
    std::setlocale(LC_ALL, "");
    try {
        return sndshow::run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        // stdout may still hold buffered text; flushing it first puts that text ahead of the error
        // message.
        std::fflush(stdout);
        std::fprintf(stderr, "sndshow: %s\n", error.what());
        return sndshow::machine_failure;
    }
}
