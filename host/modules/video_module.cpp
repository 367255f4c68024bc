// The video writer, loaded by the program for a headless run with --video.
#include "host/outputs/show_video.h"
#include "host/program/modules.h"

extern "C" __attribute__((visibility("default"))) const sndshow::VideoModule sndshow_video_module = {sndshow::record_video};
