#include "screen/circles.h"

#include "pc/pc.h"
#include "screen/random.h"
#include "screen/video.h"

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

// Column centre + i for i from radius down to -radius + 1, a pixel above and below the centre
// row at the height of the circle there: the root of radius^2 - i^2, rounded down. Every pixel
// of a circle has the same colour, so the order of the stores does not matter: columns i and
// -i share their height and are drawn together. The height only falls as i grows, so each is
// found by stepping down from the one before (the root table's values, without reaching into
// it), and the rows at that height move with it. Column radius has height 0 (one pixel, stored
// twice before) and column -radius is not drawn.
void draw_circle(int16_t radius, uint8_t colour)
{
    if (radius <= 0)
        return;
    uint16_t rest = square_table[radius];  // radius^2 - i^2
    uint16_t height_square = rest;
    uint8_t height = (uint8_t)radius;
    // put_pixel's offsets, (y * 320 + x) modulo 65,536, of the centre column in the rows above
    // and below the centre row at that height.
    uint16_t above = (uint16_t)((uint16_t)(centre_y - radius) * screen_width + centre_x);
    uint16_t below = (uint16_t)((uint16_t)(centre_y + radius) * screen_width + centre_x);
    for (uint16_t i = 1; i < (uint16_t)radius; ++i) {
        rest = (uint16_t)(rest - (2 * i - 1));
        while (height_square > rest) {
            height_square = (uint16_t)(height_square - (2 * height - 1));
            --height;
            above = (uint16_t)(above + screen_width);
            below = (uint16_t)(below - screen_width);
        }
        pc_store_video((uint16_t)(above + i), colour);
        pc_store_video((uint16_t)(below + i), colour);
        pc_store_video((uint16_t)(above - i), colour);
        pc_store_video((uint16_t)(below - i), colour);
    }
    put_pixel((int16_t)(centre_x + radius), centre_y, colour);
    put_pixel(centre_x, (int16_t)(centre_y - radius), colour);
    put_pixel(centre_x, (int16_t)(centre_y + radius), colour);
}

void draw_sample_circles(uint8_t sample)
{
    draw_circle((int16_t)(largest_radius - sample % 128), sample);
    draw_circle((int16_t)(next_random() / 256), 0);
    draw_circle((int16_t)(next_random() / 256), 255);
}
