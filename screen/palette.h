// The 256-colour palette: red, green, blue per entry, each 0 to 63 as the VGA DAC takes them.
// Writing the table changes nothing on the screen until the next upload.
#ifndef SNDSHOW_SCREEN_PALETTE_H
#define SNDSHOW_SCREEN_PALETTE_H

#include <stdint.h>

enum {
    palette_entries = 256,
    palette_bytes = palette_entries * 3,
};

extern uint8_t palette_table[palette_bytes];

void upload_palette();
// Four ramps of 64: black to red, to blue, to green, to yellow; then uploaded.
void build_gradient_palette();

#endif
