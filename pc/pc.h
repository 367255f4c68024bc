// The PC as the show sees it: the handful of machine services that a DOS program of this kind
// reaches directly. Each function stands for one PC service; a machine is these thirteen
// functions. The host model (host/) and the real PC (dos/) each provide them.
//
// The other direction: a machine enters the show at show_main, below.
#ifndef SNDSHOW_PC_PC_H
#define SNDSHOW_PC_PC_H

#include <stdint.h>

// I/O ports (IN / OUT instructions).
uint8_t pc_in(uint16_t port);
void pc_out(uint16_t port, uint8_t value);

// BIOS video service, INT 10h: AH = 00h (set mode), AX = 1012h (load a block of DAC registers,
// three 6-bit components each).
void pc_set_video_mode(uint8_t mode);
void pc_load_dac(uint16_t first, uint16_t count, const uint8_t* rgb);

// A byte store into the video memory window at segment A000h.
void pc_store_video(uint16_t offset, uint8_t value);

// DOS files, INT 21h: open for reading in binary mode (a handle, or -1 when the file cannot be
// opened), seek from the start, read into memory or straight into the video window, close.
// Reads return the number of bytes delivered, fewer at the end of the file.
int16_t pc_open(const char* name);
void pc_seek(int16_t handle, uint32_t offset);
uint16_t pc_read(int16_t handle, void* buffer, uint16_t count);
uint16_t pc_read_video(int16_t handle, uint16_t offset, uint16_t count);
void pc_close(int16_t handle);

// DOS clock: the calendar time in seconds.
uint32_t pc_time();

// DOS console: stream 1 is standard output, stream 2 standard error.
void pc_write(uint8_t stream, const char* bytes, uint16_t length);

// DOS process exit with a status. Does not return; on the host it may unwind (see show_main).
[[noreturn]] void pc_exit(uint8_t status);

// The status the show exits with when it fails (a base address argument of the wrong length, a
// card that does not answer, a picture that cannot be opened); Esc ends it with 0.
enum { show_failure_status = 1 };

// The show's entry, which the show provides and a machine calls: given the show's own command
// line (argv[0] is the program's name), once per load of the program; the show's static data
// starts afresh there. It never returns: the show ends through pc_exit. On the real PC that
// ends the process; on the host it unwinds the show's stack back to the machine that entered
// it (the show holds no resources that need releasing, so nothing is lost).
int show_main(int argc, char** argv);

#endif
