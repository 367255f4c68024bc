// The show on the desktop: a window on the main thread, the show on its own thread in real
// time, and live sound (capture, or a file or the demo beat played aloud).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/machine.h"
#include "host/options.h"
#include "host/png_file.h"

namespace sndshow {

// What to do with a machine once its show has ended with a status (advice, screenshot, reports).
using AfterShow = std::function<void(const Machine&, const PngFrameWriter*, int status)>;

// Returns the show's exit status, or 1 when the machine cannot come up (no display, an input
// file that cannot be read, a capture device that cannot be opened by its name).
int run_live(const Options& options, const MachineSettings& settings, const std::vector<std::string>& show_command_line,
             const AfterShow& after_show);

// --list-devices: prints the capture devices and how to choose one; returns the exit status.
int list_capture_devices();

}  // namespace sndshow
