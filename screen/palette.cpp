/*
 * Fills the shared palette table with the gradient and sends the table, whoever wrote it last, to
 * the DAC in one block.
 */
#include "screen/palette.h"

#include "pc/pc.h"

uint8_t palette_table[palette_bytes];

void upload_palette()
{
    pc_load_dac(0, palette_entries, palette_table);
}

void build_gradient_palette()
{
    // One i fills the same step of all four ramps: i = 36 sets entry 100 (64 + 36) to 0, 0, 36.
    for (int i = 0; i < 64; ++i) {
        uint8_t* red_ramp = &palette_table[i * 3];
        uint8_t* blue_ramp = &palette_table[(64 + i) * 3];
        uint8_t* green_ramp = &palette_table[(128 + i) * 3];
        uint8_t* yellow_ramp = &palette_table[(192 + i) * 3];
        red_ramp[0] = (uint8_t)i, red_ramp[1] = 0, red_ramp[2] = 0;
        blue_ramp[0] = 0, blue_ramp[1] = 0, blue_ramp[2] = (uint8_t)i;
        green_ramp[0] = 0, green_ramp[1] = (uint8_t)i, green_ramp[2] = 0;
        yellow_ramp[0] = (uint8_t)i, yellow_ramp[1] = (uint8_t)i, yellow_ramp[2] = 0;
    }
    upload_palette();
}
