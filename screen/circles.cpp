#include "screen/circles.h"

#include "screen/video.h"
#include "show/random.h"

enum {
    centre_x = 160,
    centre_y = 100,
};

uint16_t square_table[256];
uint8_t root_table[root_table_size];

void build_tables()
{
    for (uint16_t n = 0; n < 256; ++n)
        square_table[n] = (uint16_t)(n * n);

    // Integer square roots: the root steps up by one each time i reaches the next square.
    uint16_t root = 0;
    for (uint16_t i = 0; i < root_table_size; ++i) {
        if ((uint16_t)(root + 1) * (uint16_t)(root + 1) <= i)
            ++root;
        root_table[i] = (uint8_t)root;
    }
}

void draw_circle(int16_t radius, uint8_t colour)
{
    for (int16_t i = radius; i > -radius; --i) {
        uint16_t distance = (uint16_t)(i < 0 ? -i : i);
        uint8_t height = root_table[square_table[radius] - square_table[distance]];
        put_pixel((int16_t)(centre_x + i), (int16_t)(centre_y - height), colour);
        put_pixel((int16_t)(centre_x + i), (int16_t)(centre_y + height), colour);
    }
}

void draw_sample_circles(uint8_t sample)
{
    draw_circle((int16_t)(largest_radius - sample % 128), sample);
    draw_circle((int16_t)(next_random() / 256), 0);
    draw_circle((int16_t)(next_random() / 256), 255);
}
