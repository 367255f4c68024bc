// The seam over the real PC, in real mode: IN and OUT, the video BIOS, the video memory window
// through FS, and DOS's file, clock, console and exit services. The BIOS and DOS may use any
// general register, and some video BIOSes use BP without saving it, so each call names every
// register it may lose and keeps BP itself.
#include "pc/pc.h"

#include "dos/calendar.h"

namespace {

enum : uint16_t {
    video_segment = 0xA000,
};

struct DosResult {
    uint16_t ax;
    bool failed;  // the carry flag
};

DosResult call_dos(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx)
{
    bool carry;
    asm volatile("pushl %%ebp\n\t"
                 "int $0x21\n\t"
                 "popl %%ebp"
                 : "+a"(ax), "=@ccc"(carry), "+b"(bx), "+c"(cx), "+d"(dx)
                 :
                 : "esi", "edi", "memory");
    return {ax, carry};
}

// The pointer's value is its offset in the program's segment.
uint16_t offset_of(const void* pointer)
{
    return (uint16_t)(uintptr_t)pointer;
}

}  // namespace

uint8_t pc_in(uint16_t port)
{
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "d"(port));
    return value;
}

void pc_out(uint16_t port, uint8_t value)
{
    asm volatile("outb %b0, %w1" : : "a"(value), "d"(port));
}

void pc_set_video_mode(uint8_t mode)
{
    uint16_t ax = mode;  // AH = 00h
    asm volatile("pushl %%ebp\n\t"
                 "int $0x10\n\t"
                 "popl %%ebp"
                 : "+a"(ax)
                 :
                 : "ebx", "ecx", "edx", "esi", "edi", "memory", "cc");
}

void pc_load_dac(uint16_t first, uint16_t count, const uint8_t* rgb)
{
    // ES:DX is the table; ES already is the program's segment.
    uint16_t ax = 0x1012;
    uint16_t dx = offset_of(rgb);
    asm volatile("pushl %%ebp\n\t"
                 "int $0x10\n\t"
                 "popl %%ebp"
                 : "+a"(ax), "+b"(first), "+c"(count), "+d"(dx)
                 :
                 : "esi", "edi", "memory", "cc");
}

void pc_store_video(uint16_t offset, uint8_t value)
{
    asm volatile("movw %w2, %%fs\n\t"
                 "movb %b1, %%fs:(%%di)"
                 :
                 : "D"(offset), "q"(value), "r"((uint16_t)video_segment)
                 : "memory");
}

int16_t pc_open(const char* name)
{
    DosResult result = call_dos(0x3D00, 0, 0, offset_of(name));  // AL = 0: read only
    return result.failed ? (int16_t)-1 : (int16_t)result.ax;
}

void pc_seek(int16_t handle, uint32_t offset)
{
    // AL = 0: from the start; CX:DX is the offset.
    call_dos(0x4200, (uint16_t)handle, (uint16_t)(offset >> 16), (uint16_t)offset);
}

uint16_t pc_read(int16_t handle, void* buffer, uint16_t count)
{
    DosResult result = call_dos(0x3F00, (uint16_t)handle, count, offset_of(buffer));
    return result.failed ? 0 : result.ax;
}

uint16_t pc_read_video(int16_t handle, uint16_t offset, uint16_t count)
{
    // DOS reads into DS:DX, so DS is the video segment for the length of the call. Nothing in
    // between touches memory through DS: the operands are all in registers.
    uint16_t ax = 0x3F00;
    uint16_t bx = (uint16_t)handle;
    uint16_t si = video_segment;
    bool carry;
    asm volatile("pushl %%ebp\n\t"
                 "pushw %%ds\n\t"
                 "movw %%si, %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds\n\t"
                 "popl %%ebp"
                 : "+a"(ax), "=@ccc"(carry), "+b"(bx), "+c"(count), "+d"(offset), "+S"(si)
                 :
                 : "edi", "memory");
    return carry ? 0 : ax;
}

void pc_close(int16_t handle)
{
    call_dos(0x3E00, (uint16_t)handle, 0, 0);
}

namespace {

struct DosDate {
    uint16_t year;
    uint8_t month, day;
    bool operator==(const DosDate&) const = default;
};

DosDate dos_date()
{
    uint16_t ax = 0x2A00, cx, dx;
    asm volatile("int $0x21" : "+a"(ax), "=c"(cx), "=d"(dx) : : "cc");
    return {cx, (uint8_t)(dx >> 8), (uint8_t)dx};
}

}  // namespace

uint32_t pc_time()
{
    // The date is read again after the time, so that a midnight in between is not missed.
    DosDate date = dos_date();
    uint16_t cx, dx;
    for (;;) {
        uint16_t ax = 0x2C00;
        asm volatile("int $0x21" : "+a"(ax), "=c"(cx), "=d"(dx) : : "cc");
        DosDate after = dos_date();
        if (after == date)
            break;
        date = after;
    }
    return seconds_since_1970(date.year, date.month, date.day, (uint8_t)(cx >> 8), (uint8_t)cx, (uint8_t)(dx >> 8));
}

void pc_write(uint8_t stream, const char* bytes, uint16_t length)
{
    while (length > 0) {
        DosResult result = call_dos(0x4000, stream, length, offset_of(bytes));
        if (result.failed || result.ax == 0)
            return;  // a full disk or a closed handle: nothing more can be said
        bytes += result.ax;
        length = (uint16_t)(length - result.ax);
    }
}

void pc_exit(uint8_t status)
{
    uint16_t ax = (uint16_t)(0x4C00 | status);
    asm volatile("int $0x21" : : "a"(ax));
    __builtin_unreachable();
}
