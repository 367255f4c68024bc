// The command line: the machine's options and, among them, the show's own arguments.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/outputs/video_settings.h"

namespace sndshow {

// The name --device takes for the system's default input.
inline constexpr const char* default_device_name = "default";
// The name --slides takes for the demo's own pictures (a folder of that name is ./demo).
inline constexpr const char* demo_slides_name = "demo";

struct Options {
    std::optional<std::string> input_file;
    std::optional<std::string> device;
    bool list_devices = false;
    bool demo = false;
    bool loop = false;
    std::optional<double> gain_db;  // none: the automatic gain
    std::optional<double> pace_seconds;
    int rate = 2000;
    std::uint16_t card_base = 0x220;
    std::int64_t disk_rate = 1'000'000;
    std::optional<std::uint32_t> clock;
    std::filesystem::path slides_folder = ".";
    bool demo_slides = false;  // --slides demo: the demo's own pictures, whatever the input
    bool fullscreen = false;
    bool headless = false;
    std::optional<std::string> frames_folder;
    std::optional<std::string> screenshot;
    std::optional<std::string> trace_file;
    std::optional<std::string> video_file;
    int video_width = 1440, video_height = 1080;
    int video_fps = 60;
    VideoQuality video_quality = VideoQuality::normal;
    std::vector<std::string> show_arguments;  // the show's own command line, without a name
};

// What the command line asks for instead of a show: help, the version, or a usage error.
struct EarlyExit {
    int status;
    std::string message;  // for standard output when status is 0, standard error otherwise
};

std::variant<Options, EarlyExit> parse_options(const std::vector<std::string>& arguments);

std::string help_text();

}  // namespace sndshow
