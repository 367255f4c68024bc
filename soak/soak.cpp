// A long headless show, watched: the machine runs the show as `sndshow --headless` does, on a
// long input, while every frame is classified by the colours it shows (a picture's own, the
// gradient of the circles, or palette noise). At the end it prints how often each phase came,
// the peak memory after the first cycle and at the end, and the times. It fails when the show
// does not end with status 0, when a phase came fewer times than asked, or when memory grew
// after the first cycle.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <stdlib.h>

#include "host/content/slide_bmp.h"
#include "host/inputs/sampled_input.h"
#include "host/program/show_run.h"

namespace sndshow {
namespace {

constexpr int synthesized_rate = 8000;

// Peak and current resident memory, in kB, from /proc/self/status.
struct Memory {
    long peak_kb = 0;
    long resident_kb = 0;
};

Memory memory_now()
{
    Memory memory;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            memory.peak_kb = std::stol(line.substr(6));
        else if (line.rfind("VmRSS:", 0) == 0)
            memory.resident_kb = std::stol(line.substr(6));
    }
    return memory;
}

// Varied sound, the same every time: silence, runs of claps, noise bursts, steady and swept
// tones, at many levels.
SampledSound synthesize(double seconds)
{
    SampledSound sound;
    sound.rate = synthesized_rate;
    auto total = static_cast<std::size_t>(seconds * synthesized_rate);
    sound.samples.reserve(total);
    std::mt19937 random(1987);
    auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    auto push = [&](double level) {
        if (sound.samples.size() < total)
            sound.samples.push_back(static_cast<std::int16_t>(std::clamp(level, -1.0, 1.0) * 32767));
    };
    while (sound.samples.size() < total) {
        auto length = static_cast<std::size_t>(uniform(0.3, 3.0) * synthesized_rate);
        switch (random() % 5) {
        case 0:  // silence, or a low hum
            for (std::size_t i = 0; i < length; ++i)
                push(0.02 * std::sin(i * 0.05));
            break;
        case 1: {  // claps: a loud crack that dies away
            int claps = 5 + static_cast<int>(random() % 30);
            double spacing = uniform(0.1, 0.6);
            for (int c = 0; c < claps; ++c)
                for (std::size_t i = 0; i < spacing * synthesized_rate; ++i)
                    push(uniform(-1, 1) * std::exp(-static_cast<double>(i) / 60.0));
            break;
        }
        case 2: {  // noise burst
            double level = uniform(0.05, 1.0);
            for (std::size_t i = 0; i < length; ++i)
                push(uniform(-level, level));
            break;
        }
        case 3: {  // a tone
            double frequency = uniform(40, 3000), level = uniform(0.05, 1.0);
            for (std::size_t i = 0; i < length; ++i)
                push(level * std::sin(2 * M_PI * frequency * i / synthesized_rate));
            break;
        }
        default: {  // a sweep
            double phase = 0, level = uniform(0.2, 1.0);
            for (std::size_t i = 0; i < length; ++i) {
                phase += 2 * M_PI * (50 + 3000.0 * i / length) / synthesized_rate;
                push(level * std::sin(phase));
            }
            break;
        }
        }
    }
    return sound;
}

std::array<std::uint8_t, dac_bytes> gradient_dac()
{
    std::array<std::uint8_t, dac_bytes> dac{};
    for (int i = 0; i < 64; ++i) {
        auto v = static_cast<std::uint8_t>(i);
        std::array<std::array<std::uint8_t, 3>, 4> ramps = {{{v, 0, 0}, {0, 0, v}, {0, v, 0}, {v, v, 0}}};
        for (int ramp = 0; ramp < 4; ++ramp)
            for (int c = 0; c < 3; ++c)
                dac[(ramp * 64 + i) * 3 + c] = ramps[ramp][c];
    }
    return dac;
}

// Ten pictures, each with colours of its own, so that a frame's DAC tells which one it shows.
std::vector<std::array<std::uint8_t, dac_bytes>> write_slides(const std::filesystem::path& folder)
{
    std::vector<std::array<std::uint8_t, dac_bytes>> dacs;
    for (int digit = 0; digit < 10; ++digit) {
        Slide slide;
        std::array<std::uint8_t, dac_bytes> dac{};
        for (int n = 0; n < 256; ++n) {
            slide.colours[n] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(digit * 25 + 3),
                                static_cast<std::uint8_t>(255 - n)};
            dac[n * 3 + 0] = slide.colours[n].red / 4;
            dac[n * 3 + 1] = slide.colours[n].green / 4;
            dac[n * 3 + 2] = slide.colours[n].blue / 4;
        }
        for (std::size_t i = 0; i < slide.pixels.size(); ++i)
            slide.pixels[i] = static_cast<std::uint8_t>((i % 320) / 4 + digit * 20 + i / 320);
        write_slide_bmp(folder / (std::to_string(digit) + ".BMP"), slide);
        dacs.push_back(dac);
    }
    return dacs;
}

enum class Phase { none, pictures, circles, noise };

// Tells the phases apart by the DAC of each frame, and notes the memory as each cycle begins.
class PhaseWatch final : public FrameSink {
public:
    explicit PhaseWatch(std::vector<std::array<std::uint8_t, dac_bytes>> slide_dacs)
        : slide_dacs_(std::move(slide_dacs)), gradient_(gradient_dac())
    {
    }

    void show_frame(std::uint64_t, const Screen& screen) override
    {
        Phase phase = Phase::noise;
        int slide = -1;
        if (screen.dac == gradient_) {
            phase = Phase::circles;
        } else {
            for (int d = 0; d < 10; ++d)
                if (screen.dac == slide_dacs_[d]) {
                    phase = Phase::pictures;
                    slide = d;
                }
        }
        if (phase == Phase::pictures && slide != last_slide_)
            ++pictures_shown;
        if (phase != phase_) {
            if (phase == Phase::pictures)
                ++picture_phases;
            else if (phase == Phase::circles)
                ++circle_phases;
            else if (phase_ == Phase::circles)
                ++noise_phases;
            if (phase == Phase::pictures && phase_ != Phase::none) {
                ++cycles;
                at_last_cycle = memory_now();
                if (cycles == 1)
                    after_first_cycle = at_last_cycle;
            }
        }
        phase_ = phase;
        last_slide_ = slide;
    }

    long cycles = 0;  // completed: pictures, circles and noise, then pictures again
    long picture_phases = 0, circle_phases = 0, noise_phases = 0, pictures_shown = 0;
    std::optional<Memory> after_first_cycle;
    std::optional<Memory> at_last_cycle;  // as the last cycle began

private:
    std::vector<std::array<std::uint8_t, dac_bytes>> slide_dacs_;
    std::array<std::uint8_t, dac_bytes> gradient_;
    Phase phase_ = Phase::none;
    int last_slide_ = -1;
};

int usage()
{
    std::fprintf(stderr,
                 "usage: sndshow-soak (--input FILE | --synthesize SECONDS) [--min-cycles N] [--max-growth-kb N]\n");
    return 2;
}

int soak(int argc, char** argv)
{
    std::optional<std::string> input_file;
    double synthesized_seconds = 0;
    long min_cycles = 1, max_growth_kb = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--input")
            input_file = argv[i + 1];
        else if (option == "--synthesize")
            synthesized_seconds = std::atof(argv[i + 1]);
        else if (option == "--min-cycles")
            min_cycles = std::atol(argv[i + 1]);
        else if (option == "--max-growth-kb")
            max_growth_kb = std::atol(argv[i + 1]);
        else
            return usage();
    }
    if (argc % 2 == 0 || (!input_file && synthesized_seconds <= 0))
        return usage();

    std::string folder_pattern = (std::filesystem::temp_directory_path() / "sndshow-soak-XXXXXX").string();
    if (!::mkdtemp(folder_pattern.data()))
        return usage();
    std::filesystem::path folder = folder_pattern;
    PhaseWatch watch(write_slides(folder));

    SampledSound sound = input_file ? read_audio_file(*input_file) : synthesize(synthesized_seconds);
    SampledInput input(sound, false);
    SimulatedClock clock;
    Console console(stdout, stderr);
    MachineSettings settings;
    settings.folder = folder;
    settings.calendar_start = 0;
    settings.card.gain_db.reset();  // the mixer sets the gain, as it does by default

    auto started = std::chrono::steady_clock::now();
    Memory at_start = memory_now();
    int status;
    {
        ShowRun show(clock, console, {.input = &input, .settings = settings, .frame_sinks = {&watch}});
        status = show.run();
    }
    Memory at_end = memory_now();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::filesystem::remove_all(folder);

    // The end of the show unwinds (the first exception of the run), which costs a few pages
    // once; growth is measured between the first and the last cycle's start.
    Memory first = watch.after_first_cycle.value_or(at_end);
    Memory last = watch.at_last_cycle.value_or(at_end);
    long growth = last.peak_kb - first.peak_kb;
    std::printf("show time %.1f s, wall time %.1f s, status %d\n", clock.now() / 1e9, wall, status);
    std::printf("cycles %ld; phases: pictures %ld (pictures shown %ld), circles %ld, palette noise %ld\n",
                watch.cycles, watch.picture_phases, watch.pictures_shown, watch.circle_phases, watch.noise_phases);
    std::printf("peak memory (VmHWM): %ld kB before the show, %ld kB after the first cycle, %ld kB as the last "
                "cycle began (growth %ld kB), %ld kB after the end\n",
                at_start.peak_kb, first.peak_kb, last.peak_kb, growth, at_end.peak_kb);
    std::printf("resident memory (VmRSS): %ld kB after the first cycle, %ld kB as the last cycle began\n",
                first.resident_kb, last.resident_kb);

    bool failed = false;
    if (status != 0) {
        std::printf("FAILED: the show ended with status %d\n", status);
        failed = true;
    }
    if (watch.cycles < min_cycles || watch.noise_phases < min_cycles) {
        std::printf("FAILED: fewer than %ld whole cycles\n", min_cycles);
        failed = true;
    }
    if (growth > max_growth_kb) {
        std::printf("FAILED: peak memory grew by %ld kB after the first cycle (allowed %ld kB)\n", growth, max_growth_kb);
        failed = true;
    }
    return failed ? 1 : 0;
}

}  // namespace
}  // namespace sndshow

int main(int argc, char** argv)
{
    try {
        return sndshow::soak(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sndshow-soak: %s\n", error.what());
        return 1;
    }
}
