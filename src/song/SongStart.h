#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/*  Where a song's music begins, read from its samples' loudness. Read by
    the song's load and by the analysis samples made while a file decodes;
    it knows nothing of either.
*/
namespace vn
{
/** Seconds at which the music begins: one 10 ms block before the first block
    whose RMS reaches 1 % of the loudest block (and at least 0.0001). */
double findSongStart (const juce::AudioBuffer<float>& samples, double sampleRate);

/** The same from the blocks' values (each block's largest channel RMS). */
double songStartOfBlocks (const std::vector<float>& blockValues);
}
