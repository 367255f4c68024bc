// Circle outlines centred on the screen, drawn from a table of squares so that nothing but
// lookups, additions and comparisons happens while the show runs; their heights are the
// table of square roots' values.
#ifndef SNDSHOW_SCREEN_CIRCLES_H
#define SNDSHOW_SCREEN_CIRCLES_H

#include <stdint.h>

enum {
    largest_radius = 128,
    root_table_size = largest_radius * largest_radius + 1,
};

extern uint16_t square_table[256];
extern uint8_t root_table[root_table_size];

void build_tables();
// radius 0 to 128; draws the 2 * radius columns from 160 + radius down to 160 - radius + 1.
void draw_circle(int16_t radius, uint8_t colour);
// One circle that follows the sample, then two of random size in colours 0 and 255.
void draw_sample_circles(uint8_t sample);

#endif
