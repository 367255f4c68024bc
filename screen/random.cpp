/*
 * Steps one shared state, so equal seeds repeat the sequence.
 */
#include "screen/random.h"

static uint32_t random_state = 1;

void seed_random(uint16_t seed)
{
    random_state = seed;
}

uint16_t next_random()
{
    random_state = random_state * 22695477u + 1u;
    // Seed 1 gives 346 first.
    return (uint16_t)((random_state >> 16) & 0x7FFF);
}
