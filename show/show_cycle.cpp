#include "pc/pc.h"
#include "screen/circles.h"
#include "screen/palette.h"
#include "screen/random.h"
#include "screen/video.h"
#include "show/show.h"
#include "slides/slide_loader.h"
#include "sound/sound_board.h"

enum {
    keyboard_data_port = 0x60,
    escape_make_code = 1,
    trigger_rise = 80,
    slide_count = 10,
    circle_triggers = 10,
    noise_passes = 10,
    // Palette noise writes every component of colours 1 to 254; 0 and 255 keep the gradient's.
    first_noise_byte = 3,
    end_of_noise_bytes = 765,
};

static uint8_t previous_sample = 0;

void reset_show_cycle()
{
    previous_sample = 0;
}

bool is_trigger(uint8_t sample, uint8_t previous)
{
    return (int16_t)(sample - previous) > trigger_rise;
}

void quit_to_text()
{
    set_text_mode();
    pc_exit(0);
}

// The keyboard controller holds the latest key event; Esc ends the show while it is held.
void quit_check()
{
    if (pc_in(keyboard_data_port) == escape_make_code)
        quit_to_text();
}

static uint8_t sampling_step()
{
    quit_check();
    return take_sample();
}

static void show_slides()
{
    for (int digit = 0; digit < slide_count; ++digit) {
        slide_name[0] = (char)('0' + digit);
        load_slide(slide_name);
        for (;;) {
            uint8_t sample = sampling_step();
            bool trigger = is_trigger(sample, previous_sample);
            previous_sample = sample;
            if (trigger)
                break;
        }
    }
}

static void show_circles()
{
    set_graphics_mode();
    build_gradient_palette();
    int triggers = 0;
    while (triggers < circle_triggers) {
        uint8_t sample = sampling_step();
        draw_sample_circles(sample);
        if (is_trigger(sample, previous_sample))
            ++triggers;
        previous_sample = sample;
    }
}

// Each pass writes samples into the palette until a trigger or the end of the table; the
// screen sees them only at the upload that ends the pass.
static void show_palette_noise()
{
    for (int pass = 0; pass < noise_passes; ++pass) {
        uint8_t sample = previous_sample;
        for (int k = first_noise_byte; k < end_of_noise_bytes; ++k) {
            sample = sampling_step();
            draw_sample_circles(sample);
            palette_table[k] = (uint8_t)(sample % 64);
            if (is_trigger(sample, previous_sample))
                break;
            previous_sample = sample;
        }
        previous_sample = sample;
        upload_palette();
    }
}

void run_show_cycle()
{
    build_tables();
    set_graphics_mode();
    build_gradient_palette();
    seed_random((uint16_t)(pc_time() & 0xFFFF));
    for (;;) {
        show_slides();
        show_circles();
        show_palette_noise();
    }
}
