#include "slides/slide_loader.h"

#include "console/messages.h"
#include "pc/pc.h"
#include "screen/palette.h"
#include "screen/video.h"

enum {
    colour_table_offset = 54,
    colour_table_bytes = palette_entries * 4,
    last_row_offset = (screen_height - 1) * screen_width,
};

char slide_name[6] = "0.BMP";
// Static, so that entries a short file cannot supply keep the previous picture's colours.
static uint8_t colours[colour_table_bytes];

void reset_slides()
{
    slide_name[0] = '0';
    for (int i = 0; i < colour_table_bytes; ++i)
        colours[i] = 0;
}

void load_slide(const char* name)
{
    int16_t file = pc_open(name);
    if (file < 0)
        fail_with_name(cannot_open_message, name);

    pc_seek(file, colour_table_offset);
    // Entries are blue, green, red and a spare byte; the DAC takes 6-bit red, green, blue.
    pc_read(file, colours, colour_table_bytes);
    for (int n = 0; n < palette_entries; ++n) {
        palette_table[n * 3 + 0] = (uint8_t)(colours[n * 4 + 2] / 4);
        palette_table[n * 3 + 1] = (uint8_t)(colours[n * 4 + 1] / 4);
        palette_table[n * 3 + 2] = (uint8_t)(colours[n * 4 + 0] / 4);
    }
    upload_palette();

    // The first row in the file is the bottom row of the picture.
    for (int r = 0; r < screen_height; ++r)
        pc_read_video(file, (uint16_t)(last_row_offset - screen_width * r), screen_width);
    pc_close(file);
}
