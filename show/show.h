// The show: its entry and its endless cycle of slides, circles and palette noise.
#ifndef SNDSHOW_SHOW_SHOW_H
#define SNDSHOW_SHOW_SHOW_H

#include <stdint.h>

// The program's entry, given the show's own command line (argv[0] is the program's name).
// Returns only by ending the program through the machine. The show's static data starts
// afresh here, as at a fresh load of the program under DOS.
int show_main(int argc, char** argv);

// The cycle's memory of the sample before, as a fresh load of the program holds it.
void reset_show_cycle();
[[noreturn]] void run_show();
void quit_check();
[[noreturn]] void quit_to_text();

// A sample is a trigger when it rises more than 80 above the one before it.
bool is_trigger(uint8_t sample, uint8_t previous);

#endif
