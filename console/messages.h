// The show's console messages. The Japanese ones are Shift-JIS byte strings.
#ifndef SNDSHOW_CONSOLE_MESSAGES_H
#define SNDSHOW_CONSOLE_MESSAGES_H

#include <stdint.h>

enum {
    standard_output = 1,
    standard_error = 2,
};

// Each of these is followed by a name, with no line break after it.
extern const char wrong_length_message[];
extern const char cannot_open_message[];

void print_text(uint8_t stream, const char* text);
// Prints the message and the name on standard output and ends the program with show_failure_status.
[[noreturn]] void fail_with_name(const char* message, const char* name);
void print_base_address(uint16_t address);
void print_board_ready();
// Written as perror writes its argument; no error number has been set, so it reads "Error 0".
void print_board_error();

#endif
