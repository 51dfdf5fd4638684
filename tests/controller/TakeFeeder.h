#pragma once

#include <stdint.h>

/*  What the take feeder plays at frame k: a value in -0.4 .. 0.4 that tells
    the frame apart from its neighbours, so that a recording can be matched
    to the frames it came from sample by sample. Shared by the feeder (C)
    and the tests that check what was recorded (C++). */
static inline float takeFeederValue (uint64_t k)
{
    // A full mix of the frame number: a plain multiplicative hash nearly
    // repeats its run of values at some distances, which a match would take
    // for the frames played.
    uint32_t h = (uint32_t) k;
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return (float) (h >> 16) / 65536.0f * 0.8f - 0.4f;
}
