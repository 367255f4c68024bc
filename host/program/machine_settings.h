// The machine as the options set it up: the card, its mixer, the disk with its pictures, and
// the clock.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#include "host/machine/machine.h"
#include "host/program/options.h"
#include "host/program/show_platform.h"

namespace sndshow {

// The folder the disk serves must be one; where it holds none of the pictures, the demo's own
// are served from memory instead, as own_pictures says (and the desktop says so on messages),
// as they are for --slides demo. Throws std::runtime_error when the folder is not one.
// prepare_slides, where given, looks at the folder first (ShowPlatform::prepare_slides).
MachineSettings machine_settings(const Options& options, OwnPictures own_pictures = OwnPictures::for_the_demo,
                                 std::FILE* messages = stderr,
                                 const std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)>&
                                     prepare_slides = {});

}  // namespace sndshow
