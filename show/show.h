// The show: its endless cycle of slides, circles and palette noise.
#ifndef SNDSHOW_SHOW_SHOW_H
#define SNDSHOW_SHOW_SHOW_H

#include <stdint.h>

// The cycle's memory of the sample before, as a fresh load of the program holds it.
void reset_show_cycle();
[[noreturn]] void run_show_cycle();
void quit_check();
[[noreturn]] void quit_to_text();

// A sample is a trigger when it rises more than 80 above the one before it.
bool is_trigger(uint8_t sample, uint8_t previous);

#endif
