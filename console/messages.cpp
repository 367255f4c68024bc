/*
 * Sends console text to pc_write, which takes a byte count: print_text measures the fixed strings,
 * while the one formatted line uses the length snprintf returns.
 */
#include "console/messages.h"

#include "pc/clib.h"
#include "pc/pc.h"

// "サウンドボードのベースアドレスの指定が間違っています:"
const char wrong_length_message[] =
    "\x83\x54\x83\x45\x83\x93\x83\x68\x83\x7B\x81\x5B\x83\x68\x82\xCC\x83\x78\x81\x5B\x83\x58"
    "\x83\x41\x83\x68\x83\x8C\x83\x58\x82\xCC\x8E\x77\x92\xE8\x82\xAA\x8A\xD4\x88\xE1\x82\xC1"
    "\x82\xC4\x82\xA2\x82\xDC\x82\xB7:";

// "ファイルは開けませんでした。:"
const char cannot_open_message[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCD\x8A\x4A\x82\xAF\x82\xDC\x82\xB9\x82\xF1\x82\xC5"
    "\x82\xB5\x82\xBD\x81\x42:";

// "サウンドボードのベースアドレスの指定:%X\n"
static const char base_address_format[] =
    "\x83\x54\x83\x45\x83\x93\x83\x68\x83\x7B\x81\x5B\x83\x68\x82\xCC\x83\x78\x81\x5B\x83\x58"
    "\x83\x41\x83\x68\x83\x8C\x83\x58\x82\xCC\x8E\x77\x92\xE8:%X\n";

static const char board_ready_message[] = "Sound Board INIT O.K.\n";
static const char board_error_message[] = "Sound Board ERRROR(Can't INIT)";
static const char no_error_description[] = "Error 0";

void print_text(uint8_t stream, const char* text)
{
    // The terminating null is not sent, and the length must fit in 16 bits.
    pc_write(stream, text, (uint16_t)strlen(text));
}

void fail_with_name(const char* message, const char* name)
{
    print_text(standard_output, message);
    print_text(standard_output, name);
    // pc_exit must not return, because this function is declared noreturn and nothing follows the
    // call.
    pc_exit(show_failure_status);
}

void print_base_address(uint16_t address)
{
    // At most four hex digits replace the two characters of %X: FFFF gives sizeof + 1 characters
    // plus the null, so the line is never cut and length stays within the buffer.
    char line[sizeof base_address_format + 4];
    int length = snprintf(line, sizeof line, base_address_format, (unsigned)address);
    pc_write(standard_output, line, (uint16_t)length);
}

void print_board_ready()
{
    print_text(standard_output, board_ready_message);
}

void print_board_error()
{
    print_text(standard_error, board_error_message);
    print_text(standard_error, ": ");
    print_text(standard_error, no_error_description);
    print_text(standard_error, "\n");
}
