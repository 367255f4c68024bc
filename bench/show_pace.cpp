// The pace of the show on real sounds: for each file, how often the slides change, how many
// whole cycles pass in its first 150 s, how long a slide stays, the fastest run of changes, and
// the gain the mixer settled on. With --timeline, also writes each frame's time, gain and picture
// (for plotting) and whether the circles are on. --echo adds to each input a copy of itself that
// many seconds late, as a microphone hears the speakers playing it.
//
//   sndshow_show_pace [--gain DB|auto] [--pace SECONDS] [--echo SECONDS] [--timeline FILE] FILE|--demo...
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/inputs/demo_beat.h"
#include "tests/show_watch.h"

using namespace sndshow;
using namespace sndshow::testing;

namespace {

// The sound and the same sound `seconds` later, added (clipped), as long as the sound.
void add_echo(SampledSound& sound, double seconds)
{
    auto delay = static_cast<std::size_t>(seconds * sound.rate);
    std::vector<std::int16_t> heard = sound.samples;
    for (std::size_t i = delay; i < heard.size(); ++i)
        heard[i] = static_cast<std::int16_t>(std::clamp(sound.samples[i] + sound.samples[i - delay], -32768, 32767));
    sound.samples = std::move(heard);
    sound.frames.clear();
    sound.channels = 1;
}

}  // namespace

int main(int argc, char** argv)
{
    SoundCardSettings card;
    card.gain_db.reset();
    std::string timeline;
    double echo_seconds = 0;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--gain" && i + 1 < argc) {
            std::string value = argv[++i];
            card.gain_db = value == "auto" ? std::nullopt : std::optional<double>(std::atof(value.c_str()));
        } else if (argument == "--pace" && i + 1 < argc) {
            card.pace_seconds = std::atof(argv[++i]);
            if (!AutomaticGainLimits::accepts_pace(card.pace_seconds)) {
                std::fprintf(stderr, "show_pace: --pace takes seconds from %g to %g\n", AutomaticGainLimits::min_pace_seconds,
                             AutomaticGainLimits::max_pace_seconds);
                return 2;
            }
        } else if (argument == "--echo" && i + 1 < argc) {
            echo_seconds = std::atof(argv[++i]);
        } else if (argument == "--timeline" && i + 1 < argc) {
            timeline = argv[++i];
        } else {
            inputs.push_back(argument);
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s [--gain DB|auto] [--pace SECONDS] [--echo SECONDS] [--timeline FILE] FILE|--demo...\n", argv[0]);
        return 2;
    }
    std::printf("%-28s %7s %8s %11s %10s %9s %19s\n", "input", "seconds", "changes", "cycles<150s", "median s",
                "fastest/s", "gain min/med/max dB");
    for (const std::string& name : inputs) {
        SampledSound sound = name == "--demo" ? make_demo_beat() : read_audio_file(name);
        if (echo_seconds > 0)
            add_echo(sound, echo_seconds);
        std::vector<WatchedFrame> frames = watch_show(sound, card);
        std::vector<WatchedFrame> early(frames.begin(), frames.begin() + std::min<std::size_t>(frames.size(), 150 * frames_per_second));
        ShowPace pace = pace_of(frames);
        std::vector<double> gains;
        for (const auto& frame : frames)
            gains.push_back(frame.gain_db);
        std::sort(gains.begin(), gains.end());
        std::string shown = name.substr(name.find_last_of('/') + 1);
        std::printf("%-28s %7.0f %8d %11d %10.2f %9.0f %7.1f %5.1f %5.1f\n", shown.substr(0, 28).c_str(),
                    static_cast<double>(sound.length()) / nanoseconds_per_second, pace.picture_changes,
                    pace_of(early).whole_cycles, pace.median_hold, pace.fastest_changes_per_second, gains.front(),
                    gains[gains.size() / 2], gains.back());
        if (!timeline.empty()) {
            std::ofstream out(timeline);
            out << "# seconds gain_db picture (-1: circles or palette noise) circles loud_sounds\n";
            for (std::size_t f = 0; f < frames.size(); ++f)
                out << static_cast<double>(f) / frames_per_second << ' ' << frames[f].gain_db << ' ' << frames[f].picture << ' ' << frames[f].circles << ' '
                    << frames[f].loud_sounds << '\n';
        }
    }
}
