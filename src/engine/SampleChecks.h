#pragma once

/*  Checks on sample data that must catch every NaN and infinity.

    A test that goes through magnitudes or min/max comparisons can lose a NaN
    (every comparison with it is false), so these multiply each sample by zero:
    that gives 0 for a finite sample and NaN for an infinite or NaN one, and
    the sum stays NaN once it has seen one. Safe on the audio thread.
*/
namespace vn
{
/** True when any of the n samples is infinite or not a number. [any thread] */
inline bool containsInvalidSamples (const float* data, int n) noexcept
{
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum += data[i] * 0.0f;
    return sum != 0.0f || sum != sum;
}
}
