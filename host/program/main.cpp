// sndshow: the show on a model of the PC it was written for.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "host/machine/keyboard.h"
#include "host/program/desktop_files.h"
#include "host/program/exit_status.h"
#include "host/program/picture_folder.h"
#include "host/program/modules.h"
#include "host/program/options.h"
#include "host/program/show_assembly.h"

namespace sndshow {
namespace {

// Headless: simulated time, as fast as the CPU allows; files decoded and videos written by
// the modules, loaded only when the run asks for them.
int show_headless(const Options& options)
{
    // A person at a terminal who asked for no output is told where the show went; a script
    // that runs it for its status is left in peace.
    if (!options.video_file && !options.frames_folder && !options.screenshot && isatty(STDERR_FILENO) == 1)
        std::fprintf(stderr, "sndshow: --headless shows no window and writes nothing without --video FILE, --frames DIR or "
                             "--screenshot FILE: only the show's words and its exit status come out\n");
    SimulatedClock clock;
    Console console(stdout, stderr);
    DesktopFiles files([](const VideoRequest& request) { return video_module().record(request); });
    ShowPlatform platform(clock, console, stderr);
    platform.decode = [](const std::filesystem::path& file, bool keep_channels) {
        return audio_module().read_audio_file(file, keep_channels);
    };
    platform.files = &files;
    platform.signals_hold_escape = true;
    platform.prepare_slides = prepare_slides;
    AssembledShow show(options, platform);
    return show.finish(show.run());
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
        return live_module().show_in_window(options);
#else
    if (options.list_devices || !options.headless) {
        std::fprintf(stderr, "sndshow: built without the window and live sound; use --headless with --input FILE or --demo\n");
        return machine_failure;
    }
#endif
    return show_headless(options);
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
