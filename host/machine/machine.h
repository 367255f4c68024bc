// The PC that the show runs on: its devices, wired as the show expects them, and the seam's
// functions directed at it while it runs the show.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/machine/bus.h"
#include "host/machine/clock.h"
#include "host/machine/console.h"
#include "host/machine/disk.h"
#include "host/machine/keyboard.h"
#include "host/machine/sound_card.h"
#include "host/machine/sound_input.h"
#include "host/machine/timeline.h"
#include "host/machine/vga.h"

namespace sndshow {

struct MachineSettings {
    SoundCardSettings card;
    std::int64_t disk_bytes_per_second = 1'000'000;
    std::uint32_t calendar_start = 0;  // seconds, as the PC's clock reads at the start
    std::filesystem::path folder = ".";
    MemoryFiles memory_files;  // served by the disk before the folder's files
};

class Machine {
public:
    // Without an input there is no sound card: its ports read as open bus.
    Machine(Clock& clock, SoundInput* input, const MachineSettings& settings, Console& console,
            FrameSink* frames = nullptr);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    std::uint32_t calendar_time() const;

    Clock& clock;
    Console& console;
    Vga vga;
    Timeline timeline;
    Bus bus;
    KeyboardController keyboard;
    Disk disk;
    std::unique_ptr<SoundCard> card;

private:
    std::uint32_t calendar_start_;
};

// Enters the show at show_main with its own command line (the program's name comes first) on
// the machine, and returns the status the show ended the program with.
int enter_show(Machine& machine, const std::vector<std::string>& show_arguments);

// Directs the seam at a machine for as long as it lives (for tests that call the show's
// procedures one by one).
class SeamScope {
public:
    explicit SeamScope(Machine& machine);
    ~SeamScope();
    SeamScope(const SeamScope&) = delete;
    SeamScope& operator=(const SeamScope&) = delete;
};

// What ending the program through the seam throws on the host, to unwind to enter_show.
struct ProgramEnd {
    int status;
};

}  // namespace sndshow
