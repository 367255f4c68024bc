#include "host/program/show_assembly.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "host/inputs/demo_beat.h"
#include "host/inputs/sampled_input.h"
#include "host/machine/keyboard.h"
#include "host/machine/whole_file.h"
#include "host/outputs/clock_text.h"
#include "host/program/machine_settings.h"
#include "host/program/show_failure.h"

namespace sndshow {
namespace {

// What a video stopped early holds: "stopped at 0:17 of 1:52; out.mp4 holds the first 17 s".
std::string stopped_video_line(const std::string& file, Nanoseconds stopped_at, std::optional<Nanoseconds> length)
{
    const double seconds = static_cast<double>(stopped_at) / nanoseconds_per_second;
    std::string line = "stopped at " + clock_text(seconds);
    if (length)
        line += " of " + clock_text(static_cast<double>(*length) / nanoseconds_per_second);
    const auto whole_seconds = static_cast<long>(seconds + 0.5);
    return line + "; " + file + " holds the first " +
           (whole_seconds < 60 ? std::to_string(whole_seconds) + " s" : clock_text(seconds));
}

// Frame files (NNNNNN.png) numbered from `written` on: an earlier, longer run's, left in the
// folder this run wrote its frames to. How many, and the first.
struct EarlierFrames {
    std::uint64_t count = 0;
    std::uint64_t first = 0;
};
EarlierFrames frames_after(const std::filesystem::path& folder, std::uint64_t written)
{
    EarlierFrames earlier;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        const std::size_t digits = name.size() - 4;
        if (name.size() < 10 || name.compare(digits, 4, ".png") != 0 ||
            !std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(digits), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const std::uint64_t index = std::stoull(name.substr(0, digits));
        if (index < written)
            continue;
        if (earlier.count++ == 0 || index < earlier.first)
            earlier.first = index;
    }
    return earlier;
}

}  // namespace

AssembledShow::AssembledShow(const Options& options, ShowPlatform& platform) : options_(options), platform_(platform)
{
    choose_input();
    ShowSetup setup;
    setup.input = input_;
    setup.frame_sinks = platform_.frame_sinks;
    add_video(setup);
    setup.settings = machine_settings(options_, platform_.own_pictures, platform_.messages, platform_.prepare_slides);
    // In real time the card keeps its rate against the machine's late wake-ups.
    setup.settings.card.keep_rate = platform_.real_time;
    setup.signals_hold_escape = platform_.signals_hold_escape;
    add_files(setup);
    run_ = std::make_unique<ShowRun>(platform_.clock, platform_.console, std::move(setup));
}

AssembledShow::~AssembledShow()
{
    stop_tap();
}

// The input, chosen as the options and the platform have it: a file or the demo beat, played
// aloud where the platform plays sound, else heard at show time; the capture device alone, or
// beside the sound when --device asks for both (mixed as a card's mixer does); metered where
// the platform shows the level. Without any of them the machine has no sound card.
void AssembledShow::choose_input()
{
    const bool recorded = options_.video_file.has_value();
    const bool played_aloud = static_cast<bool>(platform_.play_aloud);
    // A sound played aloud or recorded is held whole, a file's own channels kept with it; the
    // demo beat heard only by the card is made as the card hears it.
    if (options_.input_file)
        sound_ = platform_.decode(*options_.input_file, recorded || played_aloud);
    else if (options_.demo && (recorded || played_aloud))
        sound_ = make_demo_beat();
    if (sound_ && !sound_->warning.empty())
        std::fprintf(platform_.messages, "sndshow: warning: %s\n", sound_->warning.c_str());

    SoundInput* sound = nullptr;
    if (sound_ && played_aloud)
        sound = (played_ = platform_.play_aloud(*sound_, options_.loop)).get();
    else if (sound_)
        sound = (heard_ = std::make_unique<SampledInput>(*sound_, options_.loop)).get();
    else if (options_.demo)
        sound = (heard_ = std::make_unique<DemoBeatInput>(options_.loop)).get();

    if ((!sound || options_.device) && platform_.capture)
        capture_ = platform_.capture(options_.device, sound != nullptr);
    SoundInput* captured = capture_ ? capture_->input : nullptr;

    if (sound && captured)
        input_ = &mixed_.emplace(*sound, *captured);
    else
        input_ = sound ? sound : captured;
    if (input_ && platform_.meters_level)
        input_ = &metered_.emplace(*input_, platform_.trace);
}

// The video: what the machine shows, with the sound the card hears: a file or the demo beat as
// the card hears it (from where a playback places its start), or the blocks the capture device
// delivers, placed where the card hears them.
void AssembledShow::add_video(ShowSetup& setup)
{
    if (!options_.video_file)
        return;
    if (!platform_.files)
        throw std::runtime_error("a video cannot be written here");
    VideoRequest request;
    request.settings.file = *options_.video_file;
    request.settings.width = options_.video_width;
    request.settings.height = options_.video_height;
    request.settings.frames_per_second = options_.video_fps;
    request.settings.quality = options_.video_quality;
    request.settings.live = platform_.real_time;
    request.loop = options_.loop;
    request.length = input_ ? input_->length() : std::nullopt;
    request.progress = !platform_.real_time;
    if (sound_) {
        request.sound = &*sound_;
        if (played_)
            request.heard_from = [&played = *played_] { return played.heard_from(); };
    } else if (capture_) {
        request.settings.sound_rate = capture_->rate;
    }
    video_ = platform_.files->video(request);
    setup.frame_sinks.push_back(&video_->frames());
    if (!sound_ && capture_ && capture_->set_tap)
        capture_->set_tap([&video = *video_](std::span<const std::int16_t> frames, Nanoseconds heard_at) {
            try {
                video.hear_at(frames, heard_at);
            } catch (const std::exception&) {
                // The failure ends the show at its next frame, and finish() reports it.
            }
        });
}

void AssembledShow::add_files(ShowSetup& setup)
{
    if ((options_.frames_folder || options_.screenshot) && !platform_.files)
        throw std::runtime_error("frames and screenshots cannot be written here");
    // The screenshot is written when the show ends: a place it cannot be written is told now,
    // not after the show, by making and removing a file beside it (unless it goes into a FIFO
    // or a device, such as /dev/stdout).
    if (options_.screenshot && !written_in_place(*options_.screenshot)) {
        const std::filesystem::path& file = *options_.screenshot;
        std::error_code ignored;
        if (std::filesystem::is_directory(file, ignored))
            throw std::runtime_error("cannot write '" + file.string() + "': Is a directory");
        try {
            PartialFile probe(file);
        } catch (const std::system_error& error) {
            throw std::runtime_error("cannot write '" + file.string() + "': " + error.code().message());
        }
    }
    if (options_.frames_folder) {
        setup.outputs.push_back(platform_.files->frames(*options_.frames_folder));
        frames_ = setup.outputs.back().get();
    }
}

int AssembledShow::run()
{
    if (played_)
        played_->start();
    return run_->run(options_.show_arguments);
}

// The tap goes before the video, however the run ends; the show's sound ends with the show.
void AssembledShow::stop_tap()
{
    if (video_ && capture_ && capture_->set_tap)
        capture_->set_tap(nullptr);
}

int AssembledShow::finish(int status)
{
    stop_tap();
    const Machine& machine = run_->machine();
    const Nanoseconds stopped_at = machine.clock.now();
    std::FILE* messages = platform_.messages;
    if (video_ && status != 0)
        video_.reset();  // a show that failed leaves no video
    if (video_) {
        video_->finish(stopped_at);
        if (auto repeated = video_->frames_repeated())
            std::fprintf(messages, "sndshow: the video encoder fell behind: %llu frames repeat the one before\n",
                         static_cast<unsigned long long>(repeated));
    }
    if (platform_.advises_after_failure)
        std::fputs(explain_show_failure(status, options_, machine).c_str(), messages);
    if (options_.screenshot) {
        if (auto screen = machine.vga.last_graphics_screen())
            platform_.files->screenshot(*options_.screenshot, *screen);
        else
            std::fprintf(messages, "sndshow: the show never reached graphics mode; no screenshot written\n");
    }
    if (frames_) {
        const std::uint64_t written = platform_.files->frames_written(*frames_);
        std::fprintf(messages, "sndshow: wrote %llu frames to %s\n", static_cast<unsigned long long>(written),
                     options_.frames_folder->c_str());
        // A longer run's frames after these would pass for this show's.
        if (EarlierFrames earlier = frames_after(*options_.frames_folder, written); earlier.count > 0)
            std::fprintf(messages,
                         "sndshow: warning: '%s' also holds %llu frames of an earlier run, from %06llu.png on; they are not this "
                         "show's: remove them, or write the frames into an empty folder\n",
                         options_.frames_folder->c_str(), static_cast<unsigned long long>(earlier.count),
                         static_cast<unsigned long long>(earlier.first));
    }
    // A headless run's video that a signal cut short is whole, of what was recorded; the status
    // tells a script that it is not all of the show, as a shell's would for a program the
    // signal ended.
    if (int signal = stop_signal_during_show(); video_ && signal && !platform_.real_time) {
        std::fprintf(messages, "sndshow: %s\n",
                     stopped_video_line(*options_.video_file, stopped_at, input_ ? input_->length() : std::nullopt).c_str());
        return 128 + signal;
    }
    return status;
}

}  // namespace sndshow
