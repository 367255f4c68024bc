// The one place that turns what a run asks for (the options, or the page's choices) into a
// running show on a platform: its pictures, its input (a file, the demo, capture, both mixed,
// metered), its outputs (the platform's screens, PNG frames, a video, a screenshot) and what
// is said once it has ended. The headless run, the window and the page only fill their slots
// (show_platform.h).
#pragma once

#include <memory>
#include <optional>

#include "host/inputs/metered_input.h"
#include "host/inputs/mixed_input.h"
#include "host/inputs/played_input.h"
#include "host/machine/machine.h"
#include "host/machine/sampled_sound.h"
#include "host/outputs/video_recording.h"
#include "host/program/options.h"
#include "host/program/show_platform.h"
#include "host/program/show_run.h"

namespace sndshow {

class AssembledShow {
public:
    // The parts in the order a run meets them: the sound (its warning said), the input, the
    // video (one that cannot be written stops the run before anything else is said), the
    // machine with its pictures, the files. Throws std::runtime_error with a message for the
    // user when one cannot be made.
    AssembledShow(const Options& options, ShowPlatform& platform);
    ~AssembledShow();
    AssembledShow(const AssembledShow&) = delete;
    AssembledShow& operator=(const AssembledShow&) = delete;

    // Starts a sound played aloud, runs the show until it ends the program, and returns its
    // status. What the machine throws passes through.
    int run();
    // Once the show has ended with a status: the video finished (or, for a show that failed,
    // removed), the failure explained, the screenshot written, the frames counted. Returns the
    // program's exit status. Throws what writing the video failed with.
    int finish(int status);

    Machine& machine() { return run_->machine(); }
    // The input as the card hears it, watched for its level where the platform shows one.
    MeteredInput* metered() { return metered_ ? &*metered_ : nullptr; }

private:
    void choose_input();
    void add_video(ShowSetup& setup);
    void add_files(ShowSetup& setup);
    void stop_tap();

    const Options& options_;
    ShowPlatform& platform_;
    std::optional<SampledSound> sound_;
    std::unique_ptr<SoundInput> heard_;     // the sound as heard at show time
    std::unique_ptr<PlayedInput> played_;   // or as played aloud
    std::optional<Capture> capture_;
    std::optional<MixedInput> mixed_;
    std::optional<MeteredInput> metered_;
    SoundInput* input_ = nullptr;           // what the card hears; none: no card
    // Declared before the run, whose machine shows it frames: it outlives the machine.
    std::unique_ptr<VideoRecording> video_;
    FrameSink* frames_ = nullptr;           // the file outputs' PNG frames, when asked for
    std::unique_ptr<ShowRun> run_;
};

}  // namespace sndshow
