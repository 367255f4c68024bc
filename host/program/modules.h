// The parts of the program that bring many libraries with them, each in a module of its own
// installed beside the program and loaded only by a run that needs it: the window and live
// sound (SDL, ALSA, libsndfile and FFmpeg for what a window run may do) and, for a headless
// run, the audio file decoders (libsndfile, libmpg123) and the video writer (FFmpeg). A
// headless run of the demo without a video loads none of them.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "host/inputs/sampled_input.h"
#include "host/machine/timeline.h"
#include "host/outputs/show_video.h"
#include "host/program/options.h"

namespace sndshow {

// A headless run's video, as the video module makes it.
class VideoRecording {
public:
    virtual ~VideoRecording() = default;
    virtual FrameSink& frames() = 0;
    virtual void finish(Nanoseconds end) = 0;
};

// What each module provides, under the name that the loader looks up in it.
struct LiveModule {
    int (*run_live)(const Options& options);
    int (*list_capture_devices)();
};
struct AudioModule {
    SampledSound (*read_audio_file)(const std::filesystem::path& path, bool keep_channels);
};
struct VideoModule {
    std::unique_ptr<VideoRecording> (*record)(const VideoSettings& settings, const SampledSound& sound, bool loop,
                                              std::optional<Nanoseconds> length);
};

// Load the module on first use; throw std::runtime_error saying which file could not be
// loaded and why.
const AudioModule& audio_module();
const LiveModule& live_module();
const VideoModule& video_module();

// The folder the modules are loaded from: beside the program, at the same place relative to
// it in the build tree as when installed.
std::string module_folder();

}  // namespace sndshow
