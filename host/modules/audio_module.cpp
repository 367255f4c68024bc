// The audio file decoders, loaded by the program for a headless run of a file.
#include "host/inputs/sampled_input.h"
#include "host/program/modules.h"

extern "C" __attribute__((visibility("default"))) const sndshow::AudioModule sndshow_audio_module = {
    sndshow::read_audio_file,
};
