#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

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

/** The same conversion done a piece at a time, for a source that arrives in
    blocks (a song while it decodes): output samples are computed from a
    window of the source that holds at least the last historySamples()
    source samples before the new ones. Each output sample comes out
    exactly as resampleBuffer computes it. Safe to use from several threads
    at once once made. */
class StreamingResampler
{
public:
    StreamingResampler (double sourceRate, double destinationRate);

    /** Source samples before the newest ones that a window must still hold. */
    int historySamples() const noexcept { return design.tapsPerRow; }

    /** How many output samples from the start can be computed from the source
        samples before sourceEnd, when more source may follow. */
    juce::int64 outputsReady (juce::int64 sourceEnd) const noexcept;

    /** Output samples [begin, end) of one channel into out[begin - outOffset]
        onwards, from the source samples [windowStart, windowStart +
        windowLength) in window; every other source sample counts as 0.
        With a cancel flag it looks at it every cancelCheckOutputs output
        samples and, once it is set, stops; false then (the rest of the
        range is left as it was). */
    bool convert (const float* window, juce::int64 windowStart, int windowLength,
                  float* out, juce::int64 outOffset, juce::int64 begin, juce::int64 end,
                  const std::atomic<bool>* cancel = nullptr) const;

    /** The same for two channels of one window at once (each row of taps
        read once for both): each sample has the bits convert gives it. */
    bool convertPair (const float* left, const float* right, juce::int64 windowStart, int windowLength,
                      float* outLeft, float* outRight, juce::int64 outOffset, juce::int64 begin, juce::int64 end,
                      const std::atomic<bool>* cancel = nullptr) const;

    /** Output samples between two looks at the cancel flag: well under a
        millisecond of work at the usual ratios (40 taps a sample), tens of
        milliseconds at the longest filter a song load builds (2 MHz to
        8 kHz, about 8,500 taps a sample). */
    static constexpr juce::int64 cancelCheckOutputs = 1 << 12;

private:
    ResamplerDesign design;
    double ratio;
    std::vector<float> table;
};

/** Modified Bessel function of the first kind, order 0 (series sum). */
double besselI0 (double x);
}
