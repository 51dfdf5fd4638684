#pragma once

#include <cstddef>
#include <vector>

/*  Reading an onset envelope between its frames: the tempo choice, the
    phase, the tracking and the analysis's kernels read it in their inner
    loops, so it is defined here, inline, below all of them.
*/
namespace vn
{
/** Linear interpolation into an envelope; 0 outside it. */
inline float sampleEnvelope (const std::vector<float>& envelope, double frame)
{
    // Past the last frame but one there is nothing to interpolate towards;
    // for a frame at or past 0, the integer part is its floor.
    if (! (frame >= 0.0) || frame >= (double) envelope.size() - 1.0)
        return 0.0f;
    const auto i = (std::size_t) frame;
    return envelope[i] + (float) (frame - (double) i) * (envelope[i + 1] - envelope[i]);
}

/** Mean of the envelope at start, start + period, ... below endFrame - 1. */
inline double combScore (const std::vector<float>& envelope, double period, double startFrame, double endFrame)
{
    // Written as "not below" so that a start or end that is no number
    // returns at once instead of stepping forever.
    const double last = endFrame - 1.0;
    if (! (startFrame < last))
        return 0.0;

    double sum = 0.0;
    sum += sampleEnvelope (envelope, startFrame);
    int count = 1;
    if (period > 0.0)
        for (int k = 1;; ++k)
        {
            const double frame = startFrame + k * period;
            if (! (frame < last))
                break;
            sum += sampleEnvelope (envelope, frame);
            ++count;
        }
    return sum / count;
}
}
