/*
 * Builds the PC from its devices and forwards the seam's plain functions to whichever machine is
 * current. SeamScope sets and clears that one global pointer; enter_show holds a scope around
 * show_main, so the functions work only while a scope lives. Ending the program travels back as a
 * ProgramEnd exception, which enter_show turns into its return value.
 */
#include "host/machine/machine.h"

#include <stdexcept>
#include <string_view>

#include "pc/pc.h"

namespace sndshow {
namespace {

// The PC whose devices the seam reaches; one at a time.
Machine* seam_machine = nullptr;

[[noreturn, gnu::cold, gnu::noinline]] void no_machine()
{
    throw std::logic_error("the show ran with no machine");
}

// Every port access and every pixel comes through here: the check must stay cheap enough to
// inline, with its failure out of line.
inline Machine& machine()
{
    if (!seam_machine) [[unlikely]]
        no_machine();
    return *seam_machine;
}

}  // namespace

// Members are built in the order the class declares them: the VGA comes before the timeline that
// refers to it, and the timeline before the keyboard, disk and card.
Machine::Machine(Clock& clock_, SoundInput* input, const MachineSettings& settings, Console& console_,
                 FrameSink* frames)
    : clock(clock_),
      console(console_),
      timeline(clock_, vga, frames),
      keyboard(timeline),
      disk(timeline, vga, keyboard, settings.disk_bytes_per_second, settings.folder, settings.memory_files),
      calendar_start_(settings.calendar_start)
{
    bus.attach(keyboard, keyboard_data_port, 1);
    if (input) {
        card = std::make_unique<SoundCard>(timeline, *input, settings.card);
        bus.attach(*card, settings.card.base, SoundCard::decoded_ports);
    }
}

std::uint32_t Machine::calendar_time() const
{
    // The division drops the fraction: a start of 100 with 2.9 s on the clock reads 102.
    return calendar_start_ + static_cast<std::uint32_t>(clock.now() / nanoseconds_per_second);
}

SeamScope::SeamScope(Machine& m)
{
    // Throwing here leaves the first machine in place, since a destructor does not run for an
    // object whose constructor threw.
    if (seam_machine)
        throw std::logic_error("a machine is already running the show");
    seam_machine = &m;
}

SeamScope::~SeamScope()
{
    seam_machine->console.flush();
    seam_machine = nullptr;
}

int enter_show(Machine& m, const std::vector<std::string>& show_arguments)
{
    std::vector<std::string> arguments = show_arguments;
    std::vector<char*> argv;
    // By reference, so argv points into the local copies, which the show may write to and which
    // outlive the call.
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    SeamScope scope(m);
    try {
        show_main(static_cast<int>(arguments.size()), argv.data());
    } catch (const ProgramEnd& end) {
        return end.status;
    }
    return 0;
}

}  // namespace sndshow

using sndshow::machine;

uint8_t pc_in(uint16_t port)
{
    return machine().bus.read(port);
}

void pc_out(uint16_t port, uint8_t value)
{
    machine().bus.write(port, value);
}

void pc_set_video_mode(uint8_t mode)
{
    machine().vga.set_mode(mode);
}

void pc_load_dac(uint16_t first, uint16_t count, const uint8_t* rgb)
{
    machine().vga.load_dac(first, count, rgb);
}

void pc_store_video(uint16_t offset, uint8_t value)
{
    machine().vga.store(offset, value);
}

int16_t pc_open(const char* name)
{
    return machine().disk.open(name);
}

void pc_seek(int16_t handle, uint32_t offset)
{
    machine().disk.seek(handle, offset);
}

uint16_t pc_read(int16_t handle, void* buffer, uint16_t count)
{
    return machine().disk.read(handle, {static_cast<uint8_t*>(buffer), count});
}

uint16_t pc_read_video(int16_t handle, uint16_t offset, uint16_t count)
{
    return machine().disk.read_into_window(handle, offset, count);
}

void pc_close(int16_t handle)
{
    machine().disk.close(handle);
}

uint32_t pc_time()
{
    return machine().calendar_time();
}

void pc_write(uint8_t stream, const char* bytes, uint16_t length)
{
    machine().console.write(stream, std::string_view(bytes, length));
}

void pc_exit(uint8_t status)
{
    machine().console.flush();
    // Thrown rather than exiting the process, so destructors on the way to enter_show run, the
    // scope's among them.
    throw sndshow::ProgramEnd{status};
}
