// The small C library subset the show uses beyond the machine: formatting and string length.
// The DOS build provides its own (dos/clib.cpp); elsewhere it is the system's C library.
#ifndef SNDSHOW_PC_CLIB_H
#define SNDSHOW_PC_CLIB_H

#include <stddef.h>

#if defined(SNDSHOW_DOS)
extern "C" {
int snprintf(char* buffer, size_t size, const char* format, ...);
size_t strlen(const char* text);
}
#else
#include <stdio.h>
#include <string.h>
#endif

#endif
