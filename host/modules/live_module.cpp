// The window and live sound, loaded by the program for a run in a window and --list-devices.
#include "host/program/window_show.h"
#include "host/program/modules.h"

extern "C" __attribute__((visibility("default"))) const sndshow::LiveModule sndshow_live_module = {
    sndshow::show_in_window,
    sndshow::list_capture_devices,
};
