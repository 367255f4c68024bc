/*
 * Hands mode changes and pixel stores to the machine; the pixel at (160, 100) goes to offset
 * 32,160.
 */
#include "screen/video.h"

#include "pc/pc.h"

enum {
    graphics_mode = 0x13,
    text_mode = 0x03,
};

void set_graphics_mode()
{
    pc_set_video_mode(graphics_mode);
}

void set_text_mode()
{
    pc_set_video_mode(text_mode);
}

void put_pixel(int16_t x, int16_t y, uint8_t colour)
{
    pc_store_video((uint16_t)((uint16_t)y * screen_width + (uint16_t)x), colour);
}
