// Any bytes as an audio input file: read through libsndfile as the program reads --input, then
// converted by the sound card as the show drives it (command 0x20, status wait, data read)
// across the whole length of the sound, once and looped.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>

#include "fuzz/fuzz_folder.h"
#include "host/inputs/sampled_input.h"
#include "host/program/show_run.h"

using namespace sndshow;

namespace {

constexpr std::uint16_t base = 0x220;
constexpr std::int64_t most_conversions = 4096;

// Drives the card through the bus the way take_sample does, at evenly spread moments of the
// sound and just past its end.
void convert_across(const SampledSound& sound, bool loop, double gain_db)
{
    SampledInput input(sound, loop);
    SimulatedClock clock;
    Console console(fuzzing::null_stream(), fuzzing::null_stream(), "");
    MachineSettings settings;
    settings.card.gain_db = gain_db;
    ShowRun show(clock, console, {.input = &input, .settings = settings});
    Machine& machine = show.machine();

    Nanoseconds length = sound.length();
    if (!loop && input.level_at(length + nanoseconds_per_second) != 0)
        std::abort();  // silence after the end of a sound played once

    std::int64_t conversions = std::clamp<std::int64_t>(length / 500'000 + 2, 2, most_conversions);
    Nanoseconds step = std::max<Nanoseconds>(1, length / (conversions - 1));
    auto convert_at = [&](Nanoseconds moment) {
        clock.wait_until(moment);
        machine.bus.write(base + 0xC, 0x20);
        if (!(machine.bus.read(base + 0xE) & 0x80))
            std::abort();
        machine.bus.read(base + 0xA);
    };
    for (std::int64_t i = 0; i < conversions; ++i)
        convert_at(i * step);
    // A looped input plays for as long as the show runs: a live show may run for weeks. (The
    // card is not asked: its clock would show every frame in between.)
    if (loop)
        for (Nanoseconds hours : {1, 100, 10'000, 1'000'000})
            input.level_at(hours * 3600 * nanoseconds_per_second + length / 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::filesystem::path file = fuzzing::fuzz_folder().write("input", std::span(data, size));
    SampledSound sound;
    try {
        sound = read_audio_file(file);
    } catch (const std::runtime_error&) {
        return 0;  // not audio, or no sound in it: the program says so and stops
    }
    if (sound.samples.empty() || sound.rate < 1)
        std::abort();
    convert_across(sound, false, 0.0);
    convert_across(sound, true, 12.0);
    return 0;
}
