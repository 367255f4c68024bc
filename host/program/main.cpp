// sndshow: the show on a model of the PC it was written for.
#include <clocale>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "host/inputs/demo_beat.h"
#include "host/inputs/sampled_input.h"
#include "host/machine/keyboard.h"
#include "host/program/modules.h"
#include "host/program/options.h"
#include "host/program/show_options.h"
#include "host/program/show_run.h"

namespace sndshow {
namespace {

constexpr int machine_failure = 1;

int run_headless(const Options& options)
{
    // A video keeps the file's own channels for its sound. Without a video the demo beat is
    // made only where the card hears it.
    SampledSound sound;
    if (!options.demo)
        sound = audio_module().read_audio_file(*options.input_file, options.video_file.has_value());
    else if (options.video_file)
        sound = make_demo_beat();
    if (!sound.warning.empty())
        std::fprintf(stderr, "sndshow: warning: %s\n", sound.warning.c_str());
    std::unique_ptr<SoundInput> input;
    if (options.demo && !options.video_file)
        input = std::make_unique<DemoBeatInput>(options.loop);
    else
        input = std::make_unique<SampledInput>(sound, options.loop);
    // A video that cannot be written stops the run before anything else is said. It outlives
    // the show's machine.
    std::unique_ptr<VideoRecording> video;
    if (options.video_file)
        video = video_module().record(make_video_settings(options), sound, options.loop, input->length());
    SimulatedClock clock;
    Console console(stdout, stderr);
    ShowSetup setup;
    setup.input = input.get();
    setup.settings = machine_settings(options);
    setup.signals_hold_escape = true;
    add_outputs(options, setup);
    if (video)
        setup.frame_sinks.push_back(&video->frames());
    ShowRun show(clock, console, std::move(setup));
    int status = show.run(options.show_arguments);
    const Nanoseconds stopped_at = show.machine().clock.now();
    if (video && status != 0)
        video.reset();  // a show that failed leaves no video
    if (video)
        video->finish(stopped_at);
    after_show(options, show, status);
    // A video that a signal cut short is whole, of what was recorded; the status tells a script
    // that it is not all of the show, as a shell's would for a program the signal ended.
    if (int signal = stop_signal_during_show(); video && signal) {
        std::fprintf(stderr, "sndshow: %s\n", stopped_video_line(*options.video_file, stopped_at, input->length()).c_str());
        return 128 + signal;
    }
    return status;
}

int run(const std::vector<std::string>& arguments)
{
    auto parsed = parse_options(arguments);
    if (auto* early = std::get_if<EarlyExit>(&parsed)) {
        std::fputs(early->message.c_str(), early->status == 0 ? stdout : stderr);
        return early->status;
    }
    const Options& options = std::get<Options>(parsed);
#ifdef SNDSHOW_WINDOW
    if (options.list_devices)
        return live_module().list_capture_devices();
    if (!options.headless)
        return live_module().run_live(options);
#else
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
    sndshow::catch_stop_signals();
    std::setlocale(LC_ALL, "");
    try {
        return sndshow::run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "sndshow: %s\n", error.what());
        return sndshow::machine_failure;
    }
}
