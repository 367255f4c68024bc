// From the command line's options to the machine a show runs on, and what the program says and
// writes once the show has ended.
#pragma once

#include "host/machine/machine.h"
#include "host/outputs/show_video.h"
#include "host/program/options.h"
#include "host/program/show_run.h"

namespace sndshow {

// The machine's settings the options ask for. Throws std::runtime_error when the folder of
// slides is not one.
MachineSettings machine_settings(const Options& options);

// The video the command line asks for.
VideoSettings make_video_settings(const Options& options);

// The outputs the options ask for, added to the setup: PNG frames. Throws std::runtime_error
// when one cannot be made.
void add_outputs(const Options& options, ShowSetup& setup);

// Once the show has ended with a status: the advice on its failure, the screenshot and the
// report of written frames.
void after_show(const Options& options, const ShowRun& show, int status);

}  // namespace sndshow
