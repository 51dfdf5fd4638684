#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/*  Sample-rate conversion of a whole song: a polyphase Kaiser-windowed sinc
    interpolator. Runs on the loading job's thread and spreads the work over
    short-lived threads that are joined before it returns.
*/
namespace vn
{
/** The filter design chosen for a pair of rates. */
struct ResamplerDesign
{
    int phases = 1024;         ///< P: filter rows, one per fractional position
    double cutoff = 0.94;      ///< c: fraction of the source's Nyquist frequency
    int tapsPerSide = 18;      ///< v
    int tapsPerRow = 40;       ///< T: 2v rounded up to a multiple of 8
};

ResamplerDesign designResampler (double sourceRate, double destinationRate);

/** Output length for n source samples per channel: max (floor (n / r) - 4, 16)
    with r = sourceRate / destinationRate. */
int resampledLength (int sourceSamples, double sourceRate, double destinationRate);

/** Converts source to destinationRate into destination, which is resized to
    the source's channel count and resampledLength samples (old content
    dropped). Output sample 0 lies on source sample 0. maxThreads 0 means the
    hardware's thread count; at most 8 threads are used either way. */
void resampleBuffer (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                     double sourceRate, double destinationRate, int maxThreads = 0);

/** Modified Bessel function of the first kind, order 0 (series sum). */
double besselI0 (double x);
}
