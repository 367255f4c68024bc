// What a platform gives a show: the slots that the headless run, the window and the page each
// fill, and from which assemble (show_assembly.h) makes the run that the options ask for.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/inputs/played_input.h"
#include "host/machine/clock.h"
#include "host/machine/console.h"
#include "host/machine/sampled_sound.h"
#include "host/machine/sound_input.h"
#include "host/machine/timeline.h"
#include "host/machine/vga.h"
#include "host/outputs/video_recording.h"
#include "host/trace/live_trace.h"

namespace sndshow {

// A capture device's stream, as the platform opened it: the platform keeps it (it may have to
// abandon a stalled one), alive for as long as the show.
struct Capture {
    SoundInput* input = nullptr;
    int rate = 0;  // frames a second of the stream, as a tap hears them
    // Hands every block of the stream to a recording (none: stops); empty where it cannot.
    std::function<void(SoundTap)> set_tap;
};

// The files a platform can write for a run: the desktop's PNG frames, last screen and video.
class FileOutputs {
public:
    virtual ~FileOutputs() = default;
    // Throws std::runtime_error when the folder cannot take them.
    virtual std::unique_ptr<FrameSink> frames(const std::filesystem::path& folder) const = 0;
    // How many frames a sink that frames() made has put in place.
    virtual std::uint64_t frames_written(const FrameSink& frames) const = 0;
    virtual void screenshot(const std::filesystem::path& file, const Screen& screen) const = 0;
    virtual std::unique_ptr<VideoRecording> video(const VideoRequest& request) const = 0;
};

// Where a show without pictures of its own gets them: the desktop's demo draws its own when
// the folder holds none and says so; the page, whose folder holds only what its user gave,
// shows the demo's pictures for every input.
enum class OwnPictures { for_the_demo, for_every_input };

struct ShowPlatform {
    ShowPlatform(Clock& clock_, Console& console_, std::FILE* messages_) : clock(clock_), console(console_), messages(messages_) {}

    Clock& clock;
    Console& console;     // the show's own messages
    std::FILE* messages;  // the machine's: standard error, or the page's console
    // Reads an audio file, keeping its channels as well as their mean when asked to. Throws
    // std::runtime_error with a message for the user.
    std::function<SampledSound(const std::filesystem::path& file, bool keep_channels)> decode;
    // Plays a sound aloud, the card hearing what is played. None: the card hears the sound at
    // show time (headless, and the page, whose clock follows the sound it plays itself).
    std::function<std::unique_ptr<PlayedInput>(const SampledSound& sound, bool loop)> play_aloud;
    // Opens the capture device (none: the system's default input), played beside a sound or
    // alone; says why there is none, and returns none. Throws std::runtime_error when a device
    // asked for by name cannot be opened. None: the platform has no capture.
    std::function<std::optional<Capture>(const std::optional<std::string>& device, bool beside_played)> capture;
    std::vector<FrameSink*> frame_sinks;  // the platform's own screens, shown every frame first
    const FileOutputs* files = nullptr;   // none: the options' files cannot be written here
    Trace* trace = nullptr;               // the conversions, for a traced run
    bool meters_level = false;            // an input level is shown (level_title)
    bool real_time = false;               // a live run: the card keeps its rate, a video never waits
    bool signals_hold_escape = false;     // SIGINT and SIGTERM end the show its own way
    bool advises_after_failure = true;    // a failed show is explained in terms of the command line
    OwnPictures own_pictures = OwnPictures::for_the_demo;
    // Looks at the folder before the show: a folder of ordinary pictures without slides gets
    // slides made of them (the folder returned, to serve instead), slides it would show wrongly
    // a warning on messages. None: the folder is served as it is.
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& folder)> prepare_slides;
};

}  // namespace sndshow
