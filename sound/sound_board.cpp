/*
 * Port numbers are worked out from the shared base_port at each access, so a change to it takes
 * effect on the next one; take_sample sends one command byte through dsp_write, then collects its
 * answer with dsp_read.
 */
#include "sound/sound_board.h"

#include "pc/pc.h"

enum {
    dsp_reset_offset = 0x6,
    dsp_read_data_offset = 0xA,
    dsp_write_offset = 0xC,
    dsp_read_status_offset = 0xE,
    dsp_ready_bit = 0x80,
    dsp_reset_answer = 0xAA,
    dsp_direct_adc = 0x20,
};

enum { default_base_port = 0x220 };

uint16_t base_port = default_base_port;

void reset_sound_board()
{
    base_port = default_base_port;
}

uint16_t dsp_port(uint8_t offset)
{
    return (uint16_t)((base_port & 0xFF00) | ((base_port + offset) & 0xFF));
}

uint16_t dsp_reset()
{
    pc_out(dsp_port(dsp_reset_offset), 1);
    // The DSP wants its reset line held for a few microseconds; 256 turns of a busy loop.
    volatile uint8_t delay = 0;
    // The first decrement wraps 0 to 255, so testing at the bottom gives 256 turns; a test at the
    // top would give none.
    do {
        delay = (uint8_t)(delay - 1);
    } while (delay != 0);
    pc_out(dsp_port(dsp_reset_offset), 0);

    for (uint32_t poll = 0; poll < 65536; ++poll) {
        // A waiting byte other than 0xAA is read and dropped, and polling goes on.
        if (pc_in(dsp_port(dsp_read_status_offset)) & dsp_ready_bit) {
            if (pc_in(dsp_port(dsp_read_data_offset)) == dsp_reset_answer)
                return 255;
        }
    }
    return 0;
}

void dsp_write(uint8_t value)
{
    // Here the set bit means busy, the reverse of its sense on the read-status port.
    while (pc_in(dsp_port(dsp_write_offset)) & dsp_ready_bit) {
    }
    pc_out(dsp_port(dsp_write_offset), value);
}

uint8_t dsp_read()
{
    while (!(pc_in(dsp_port(dsp_read_status_offset)) & dsp_ready_bit)) {
    }
    return pc_in(dsp_port(dsp_read_data_offset));
}

uint8_t take_sample()
{
    dsp_write(dsp_direct_adc);
    return dsp_read();
}
