#pragma once

#include "song/BeatAnalysis.h"
#include "song/ChipTempo.h"

#include <gtest/gtest.h>

namespace vn::test
{
/** Two analyses of one song alike in every result the program keeps or
    shows, to the bit: the tempo and its windows, the song's start, the
    beats, bar 1 and the chip's text. */
inline void expectTheSameAnalysis (const vn::BeatAnalysis& a, const vn::BeatAnalysis& b)
{
    EXPECT_EQ (a.tempo, b.tempo);
    EXPECT_EQ (a.songStart, b.songStart);
    EXPECT_EQ (a.stability, b.stability);
    EXPECT_EQ (a.strength, b.strength);
    EXPECT_EQ (a.windowTempos, b.windowTempos);
    EXPECT_EQ (a.windowStrengths, b.windowStrengths);
    EXPECT_EQ (a.grid.beats, b.grid.beats);
    EXPECT_EQ (a.grid.barOffset, b.grid.barOffset);
    EXPECT_EQ (vn::ChipTempo::storedText (a.grid), vn::ChipTempo::storedText (b.grid));
}
}
