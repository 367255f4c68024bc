// The parts of the program that bring many libraries with them, each in a module of its own
// installed beside the program and loaded only by a run that needs it: the window and live
// sound (SDL, ALSA, libsndfile and FFmpeg for what a window run may do) and, for a headless
// run, the audio file decoders (libsndfile, libmpg123) and the video writer (FFmpeg); for a
// folder of pictures without slides, any run, the picture decoders (ImageMagick, libvips). A
// headless run of the demo without a video loads none of them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/machine/sampled_sound.h"
#include "host/outputs/video_recording.h"
#include "host/program/options.h"

namespace sndshow {

// What each module provides, under the name that the loader looks up in it.
struct LiveModule {
    int (*show_in_window)(const Options& options);
    int (*list_capture_devices)();
};
struct AudioModule {
    SampledSound (*read_audio_file)(const std::filesystem::path& path, bool keep_channels);
};
// A picture that could not be read, and why.
struct LeftOutPicture {
    std::filesystem::path picture;
    std::string reason;
};
struct PicturesModule {
    // Makes the slides 0.BMP to 9.BMP in `folder` from the pictures, in turn (again from the
    // first when fewer than ten), as sndshow-slides makes them. Returns each picture that could
    // not be read, and was left out; throws std::runtime_error when none could.
    std::vector<LeftOutPicture> (*make_slides)(const std::vector<std::filesystem::path>& pictures,
                                               const std::filesystem::path& folder);
};
struct VideoModule {
    std::unique_ptr<VideoRecording> (*record)(const VideoRequest& request);
};

// Load the module on first use; throw std::runtime_error saying which file could not be
// loaded and why.
const AudioModule& audio_module();
const LiveModule& live_module();
const VideoModule& video_module();
const PicturesModule& pictures_module();

// The folder the modules are loaded from: beside the program, at the same place relative to
// it in the build tree as when installed.
std::string module_folder();

}  // namespace sndshow
