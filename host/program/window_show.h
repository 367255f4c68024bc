// The show on the desktop: a window on the main thread, the show on its own thread in real
// time, and live sound (capture, or a file or the demo beat played aloud).
#pragma once

#include "host/program/options.h"

namespace sndshow {

// Returns the show's exit status, or 1 when the machine cannot come up (no display, an input
// file that cannot be read, a capture device that cannot be opened by its name).
int show_in_window(const Options& options);

// --list-devices: prints the capture devices and how to choose one; returns the exit status.
int list_capture_devices();

}  // namespace sndshow
