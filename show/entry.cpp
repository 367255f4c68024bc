#include "console/messages.h"
#include "pc/clib.h"
#include "pc/pc.h"
#include "show/show.h"
#include "slides/slide_loader.h"
#include "sound/sound_board.h"

// The argument's three characters read as "hexadecimal" digits by subtracting '0' from each,
// unchecked: 220 gives 0x220, and a letter gives something else (2A0 gives 0x310).
static uint16_t base_from_argument(const char* argument)
{
    int16_t c0 = (signed char)argument[0];
    int16_t c1 = (signed char)argument[1];
    int16_t c2 = (signed char)argument[2];
    return (uint16_t)((c0 - 48) * 256 + (c1 - 48) * 16 + (c2 - 48));
}

int show_main(int argc, char** argv)
{
    reset_sound_board();
    reset_show_cycle();
    reset_slides();
    if (argc == 2) {
        if (strlen(argv[1]) != 3)
            fail_with_name(wrong_length_message, argv[1]);
        base_port = base_from_argument(argv[1]);
        print_base_address(base_port);
    }

    if (dsp_reset() == 0) {
        print_board_error();
        pc_exit(show_failure_status);
    }
    print_board_ready();

    run_show_cycle();
}
