// VGA mode 13h: 320 x 200 pixels, one byte each, in the 65,536-byte window at A000h.
#ifndef SNDSHOW_SCREEN_VIDEO_H
#define SNDSHOW_SCREEN_VIDEO_H

#include <stdint.h>

enum {
    screen_width = 320,
    screen_height = 200,
};

void set_graphics_mode();
void set_text_mode();

// Writes at (y * 320 + x) modulo 65,536; nothing is clipped, so rows off the screen wrap
// around the window.
void put_pixel(int16_t x, int16_t y, uint8_t colour);

#endif
