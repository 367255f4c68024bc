// Runs the sndshow program as a user would, and reads the PNGs it writes.
#pragma once

#include <png.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/machine/vga.h"
#include "tests/child_process.h"
#include "tests/files.h"

namespace sndshow::testing {

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

// Runs sndshow with the arguments in the folder, with no standard input and a minute to finish,
// the environment's settings added to the test's own; in_child prepares the child process just
// before the program starts (limits, signals).
inline ProgramRun run_sndshow(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                              const std::vector<std::string>& environment = {}, void (*in_child)() = nullptr)
{
    TemporaryFolder output;
    ChildProcess child(SNDSHOW_PROGRAM, arguments, folder, output.path(), environment, in_child);
    Finished finished = child.finish(std::chrono::seconds(60));
    return {finished.exited ? finished.status : 128 + finished.status, std::move(finished.out), std::move(finished.err)};
}

// Runs sndshow in the folder on a pseudo-terminal, as a user at a terminal would, with a minute to
// finish: its status and all it wrote to the terminal.
inline ProgramRun run_sndshow_on_terminal(std::vector<std::string> arguments, const std::filesystem::path& folder)
{
    arguments.insert(arguments.begin(), SNDSHOW_PROGRAM);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int terminal = -1;
    pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0)
        throw std::runtime_error("cannot make a pseudo-terminal");
    if (child == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        alarm(60);
        execv(SNDSHOW_PROGRAM, argv.data());
        _exit(127);
    }
    ProgramRun run;
    char buffer[4096];
    ssize_t n;
    while ((n = read(terminal, buffer, sizeof buffer)) > 0)
        run.out.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    waitpid(child, &status, 0);
    close(terminal);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// An indexed PNG as a screen: its pixels and its palette brought back to 6-bit components.
inline Screen read_screen_png(const std::filesystem::path& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw std::runtime_error("cannot read " + path.string());
    if (image.width != 320 || image.height != 200 || !(image.format & PNG_FORMAT_FLAG_COLORMAP))
        throw std::runtime_error(path.string() + " is no indexed 320 x 200 PNG");
    image.format = PNG_FORMAT_RGB_COLORMAP;
    Screen screen;
    std::vector<std::uint8_t> colours(256 * 3);
    if (!png_image_finish_read(&image, nullptr, screen.pixels.data(), 320, colours.data()))
        throw std::runtime_error("cannot decode " + path.string());
    for (int i = 0; i < 256 * 3; ++i)
        screen.dac[i] = colours[i] >> 2;
    return screen;
}

}  // namespace sndshow::testing
