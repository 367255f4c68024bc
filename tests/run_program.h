// Runs the sndshow program as a user would, and reads the PNGs it writes.
#pragma once

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/vga.h"

namespace sndshow::testing {

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs sndshow with the arguments in the folder, with no standard input and a minute to finish;
// in_child prepares the child process just before the program starts (limits, signals).
inline ProgramRun run_sndshow(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                              const std::vector<std::string>& environment = {}, void (*in_child)() = nullptr)
{
    std::filesystem::path out = folder / ".stdout", err = folder / ".stderr";
    pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        std::freopen("/dev/null", "r", stdin);
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(err.c_str(), "w", stderr);
        for (const std::string& setting : environment)
            putenv(const_cast<char*>(setting.c_str()));
        alarm(60);
        if (in_child)
            in_child();
        std::vector<char*> argv = {const_cast<char*>(SNDSHOW_PROGRAM)};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(SNDSHOW_PROGRAM, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ProgramRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = read_file(out);
    run.err = read_file(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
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
