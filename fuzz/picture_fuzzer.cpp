// Any bytes as the picture file 0.BMP, read by the show's slide loader through the real disk
// and VGA of the machine. A file that is short, long or garbage must load without a fault and
// leave the DAC holding 6-bit components.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz/fuzz_folder.h"
#include "host/program/show_run.h"
#include "screen/video.h"
#include "slides/slide_loader.h"

using namespace sndshow;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::FuzzFolder& folder = fuzzing::fuzz_folder();
    folder.write("0.BMP", std::span(data, size));

    SimulatedClock clock;
    Console console(fuzzing::null_stream(), fuzzing::null_stream(), "");
    MachineSettings settings;
    settings.folder = folder.path();
    ShowRun show(clock, console, {.settings = settings});
    Machine& machine = show.machine();
    {
        SeamScope scope(machine);
        try {
            set_graphics_mode();
            load_slide("0.BMP");
        } catch (const ProgramEnd&) {
            // The show ends the program when the file cannot be opened; it always can here.
            std::abort();
        }
    }
    for (std::uint8_t component : machine.vga.dac())
        if (component > 63)
            std::abort();
    // 65,078 bytes fill the colour table and every row, 65,024 bytes read at a microsecond
    // each; later bytes are never read.
    if (size >= 65078 && clock.now() != Nanoseconds(65024) * 1000)
        std::abort();
    return 0;
}
