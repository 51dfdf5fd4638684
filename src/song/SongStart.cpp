/*
 * Cuts the samples into 10 ms blocks and gives each block the largest RMS of its channels.
 * songStartOfBlocks then picks the start from those block values. A trailing part-block is not
 * measured.
 */
#include "song/SongStart.h"
#include "song/AnalysisKernels.h"

#include <algorithm>
#include <cmath>

namespace vn
{
double findSongStart (const juce::AudioBuffer<float>& samples, double sampleRate)
{
    // The block is at least one sample long; at 48000 Hz it is 480 samples.
    const int block = std::max (1, (int) (sampleRate * 0.01));
    const int numBlocks = samples.getNumSamples() / block;
    const int channels = samples.getNumChannels();

    if (numBlocks <= 0 || channels <= 0)
        return 0.0;

    std::vector<float> values ((size_t) numBlocks, 0.0f);

    for (int b = 0; b < numBlocks; ++b)
    {
        float value = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
        {
            const double sum = kernels::sumOfSquares (samples.getReadPointer (ch, b * block), block);
            value = std::max (value, (float) std::sqrt (sum / block));
        }
        values[(size_t) b] = value;
    }

    return songStartOfBlocks (values);
}

double songStartOfBlocks (const std::vector<float>& values)
{
    float loudest = 0.0f;
    for (const float v : values)
        loudest = std::max (loudest, v);

    // With the floor, a silent song whose loudest block is 0 matches no block and returns 0.
    const float threshold = std::max (0.01f * loudest, 0.0001f);

    for (size_t b = 0; b < values.size(); ++b)
        if (values[b] >= threshold)
            return std::max ((double) b * 0.01 - 0.01, 0.0);

    return 0.0;
}
}
