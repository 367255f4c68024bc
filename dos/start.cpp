// The show's command line from the program segment prefix: DOS hands over the text after the
// program's name (redirections already taken out), at most 127 bytes ended by a carriage return.
#include "pc/pc.h"

extern "C" const uint8_t psp_command_tail[128];  // at 80h, placed by the linker script

namespace {

enum {
    tail_capacity = 127,
    // argv[0], an argument in every other byte of the tail (64 at most), and the null
    max_arguments = 1 + (tail_capacity + 1) / 2 + 1,
};

char program_name[] = "SNDSHOW";
char arguments_text[tail_capacity + 1];
char* argument_vector[max_arguments];

bool is_separator(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

int split_command_tail()
{
    uint8_t length = psp_command_tail[0];
    if (length > tail_capacity)
        length = tail_capacity;

    int argc = 0;
    argument_vector[argc++] = program_name;
    bool in_argument = false;
    for (uint8_t i = 0; i < length; ++i) {
        char c = (char)psp_command_tail[1 + i];
        if (is_separator(c)) {
            arguments_text[i] = 0;
            in_argument = false;
        } else {
            arguments_text[i] = c;
            if (!in_argument)
                argument_vector[argc++] = &arguments_text[i];
            in_argument = true;
        }
    }
    arguments_text[length] = 0;
    argument_vector[argc] = nullptr;
    return argc;
}

}  // namespace

// Entered from start.S once the segment is set up.
extern "C" [[noreturn]] void dos_start()
{
    int argc = split_command_tail();
    int status = show_main(argc, argument_vector);
    pc_exit((uint8_t)status);
}
