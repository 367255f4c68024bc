/*
 * Turns a run's options into the settings and outputs its machine is built with, and reports once
 * the show has ended. The slides folder is checked first, and only a demo whose folder has no
 * slides gets drawn pictures in memory. The PNG writer added to the setup is found again by its
 * type after the show, so both steps need the same options.
 */
#include "host/program/show_options.h"

#include "host/program/machine_settings.h"

#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/content/demo_slides.h"
#include "host/outputs/png_file.h"
#include "host/program/show_failure.h"

namespace sndshow {
namespace {

std::string slide_name(int number)
{
    return std::to_string(number) + ".BMP";
}

// The demo's own pictures, for the disk to serve in place of the folder's. Each takes about
// 25 ms to draw, so they are drawn side by side.
MemoryFiles demo_pictures()
{
    std::vector<std::future<std::vector<std::uint8_t>>> drawn;
    // The async policy gives each picture its own thread; the default one may defer the work until
    // get(), which would draw them one after another.
    for (int number = 0; number < 10; ++number)
        drawn.push_back(std::async(std::launch::async, [number] { return encode_slide_bmp(draw_demo_slide(number)); }));
    MemoryFiles pictures;
    // Waits for the drawings in order of number and rethrows what one threw, so the map is
    // returned only with all ten.
    for (int number = 0; number < 10; ++number)
        pictures[slide_name(number)] = drawn[static_cast<std::size_t>(number)].get();
    return pictures;
}

// The folder the disk serves, which must be one; a demo whose folder holds none of the pictures
// shows its own.
void choose_pictures(const Options& options, MachineSettings& settings)
{
    const std::filesystem::path& folder = options.slides_folder;
    // Through the error code, a lookup that fails counts as no folder instead of throwing a
    // filesystem_error, and the user gets the message below.
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        throw std::runtime_error("cannot take the slides from '" + folder.string() + "': " +
                                 (std::filesystem::exists(folder, error) ? "not a folder" : "no such folder"));
    settings.folder = folder;
    if (!options.demo)
        return;
    // One slide is enough to keep the folder: with only 3.BMP there, this returns at number 3 and
    // nothing is drawn.
    for (int number = 0; number < 10; ++number)
        if (folder_holds_file(folder, slide_name(number)))
            return;
    std::string where = folder == "." ? std::string("the current folder") : "'" + folder.string() + "'";
    std::fprintf(stderr, "sndshow: %s holds none of 0.BMP to 9.BMP: the demo shows pictures of its own\n", where.c_str());
    settings.memory_files = demo_pictures();
}

}  // namespace

MachineSettings machine_settings(const Options& options)
{
    MachineSettings settings = machine_settings_without_pictures(options);
    choose_pictures(options, settings);
    return settings;
}

VideoSettings make_video_settings(const Options& options)
{
    VideoSettings settings;
    settings.file = options.video_file.value_or("");
    settings.width = options.video_width;
    settings.height = options.video_height;
    settings.frames_per_second = options.video_fps;
    return settings;
}

void add_outputs(const Options& options, ShowSetup& setup)
{
    if (options.frames_folder)
        setup.outputs.push_back(std::make_unique<PngFrameWriter>(*options.frames_folder));
}

void after_show(const Options& options, const ShowRun& show, int status)
{
    const Machine& machine = show.machine();
    // Null when the run has no PNG writer; when it has one, frames_folder must be set, since the
    // report below dereferences it.
    const PngFrameWriter* frames = show.output<PngFrameWriter>();
    std::fputs(explain_show_failure(status, options, machine).c_str(), stderr);
    if (options.screenshot) {
        if (auto screen = machine.vga.last_graphics_screen())
            write_screen_png(*options.screenshot, *screen);
        else
            std::fprintf(stderr, "sndshow: the show never reached graphics mode; no screenshot written\n");
    }
    if (frames)
        std::fprintf(stderr, "sndshow: wrote %llu frames to %s\n", static_cast<unsigned long long>(frames->frames_written()),
                     options.frames_folder->c_str());
}

}  // namespace sndshow
