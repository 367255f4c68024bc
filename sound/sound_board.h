// The Sound Blaster DSP, driven by polling its I/O ports: reset and detection, and single
// samples in direct ADC mode.
#ifndef SNDSHOW_SOUND_SOUND_BOARD_H
#define SNDSHOW_SOUND_SOUND_BOARD_H

#include <stdint.h>

extern uint16_t base_port;
// The default card address, as a fresh load of the program holds it.
void reset_sound_board();

// The port at base_port + offset. The offset is added to the low byte only, so ports wrap
// within the base's 256-port page (base 0x2F8 puts read status at 0x206).
uint16_t dsp_port(uint8_t offset);

uint16_t dsp_reset();  // 255 when a DSP answered, 0 when none did
void dsp_write(uint8_t value);
uint8_t dsp_read();
uint8_t take_sample();

#endif
