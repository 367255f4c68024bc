// The C library's classic linear congruential generator: 32-bit state, values 0 to 32,767.
#ifndef SNDSHOW_SCREEN_RANDOM_H
#define SNDSHOW_SCREEN_RANDOM_H

#include <stdint.h>

void seed_random(uint16_t seed);
uint16_t next_random();

#endif
