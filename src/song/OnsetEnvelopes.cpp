#include "song/OnsetEnvelopes.h"
#include "song/AnalysisKernels.h"
#include "song/AnalysisParameters.h"
#include "song/Cancel.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vn
{
namespace
{
constexpr int fftOrder = 11;
constexpr int fftSize = 1 << fftOrder;
constexpr int half = fftSize / 2;

/** Magnitude spectrum of a real 2048-point frame: a 1024-point complex FFT
    of the even and odd samples, then split into the real spectrum. Split
    real and imaginary arrays keep the butterfly loops vectorisable; this is
    the bulk of the analysis time. The frame is read once: the mean of the
    channels, its window, the bit-reversed order and the first two stages
    in one pass, then the remaining stages two at a time, so that each pass
    over the arrays does twice the work. Every butterfly computes what a
    plain radix-2 transform computes, operation for operation. */
class RealSpectrum
{
public:
    static_assert (kernels::transformPoints == fftSize / 2);

    /** Sample i of the 2048 is (a[i] + b[i]) * window[i], or a[i] * window[i]
        where b is null; mag receives |X[k]| for k = 1 .. upper - 1 (upper <= 1024). */
    void magnitudes (const float* a, const float* b, const float* window, float* mag, int upper) noexcept
    {
        kernels::transformFirstPass (tables, a, b, window, re.data(), im.data());
        kernels::transformLaterStages (tables, re.data(), im.data());
        kernels::realSpectrumSplit (tables, re.data(), im.data(), mag, upper);
    }

private:
    alignas (64) std::array<float, kernels::transformPoints> re {}, im {};
    const kernels::TransformTables tables;
};

/** std::log of n floats into out: the spectrum's bins taken in one pass
    of their own, apart from the sums of their rises. */
void logOfEach (const float* x, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = std::log (x[i]);
}

}

void combOfEveryPhase (const std::vector<float>& e, double q, double phaseStep, int a, int b, std::vector<double>& scores)
{
    kernels::CombRoom room;
    kernels::phaseCombs (e, q, phaseStep, a, b, scores, room);
}

bool computeOnsetEnvelopes (const juce::AudioBuffer<float>& samples, double fs, OnsetEnvelopes& out,
                            const std::atomic<bool>* cancel)
{
    const int hop = std::max (1, (int) std::lround (fs * analysisFrameSeconds));
    const int n = samples.getNumSamples();
    const int channels = samples.getNumChannels();
    const int frames = n / hop;

    out = {};
    out.framesPerSecond = fs / hop;
    out.numFrames = frames;


    const float logCompression = analysisParameters().envelopes.logCompression;
    const int upper = std::min ((int) (analysisParameters().envelopes.highestOnsetHz / fs * fftSize), half);
    const int low = std::max ((int) (analysisParameters().envelopes.lowBandTopHz / fs * fftSize), 2);

    std::vector<float> rawLog ((size_t) frames, 0.0f), rawLow ((size_t) frames, 0.0f), rawLin ((size_t) frames, 0.0f);
    std::vector<float> prevMag ((size_t) half + 1, 0.0f), prevLog ((size_t) half + 1, 0.0f);
    std::vector<float> data ((size_t) fftSize, 0.0f), mags ((size_t) half + 1, 0.0f);
    std::vector<float> logArgs ((size_t) half + 1, 0.0f), logs ((size_t) half + 1, 0.0f);
    auto spectrum = std::make_unique<RealSpectrum>();
    const float channelScale = channels > 0 ? 1.0f / (float) channels : 0.0f;

    // The Hann window with the mean's 1 / channels in it (each sample's sum
    // over the channels is multiplied by the product of the two).
    std::vector<float> scaledWindow ((size_t) fftSize);
    for (int i = 0; i < fftSize; ++i)
        scaledWindow[(size_t) i] = channelScale
                                   * (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (fftSize - 1)));

    for (int m = 0; m < frames; ++m)
    {
        if ((m & 255) == 0 && isCancelled (cancel))
        {
            out.logFlux.clear();
            out.lowFlux.clear();
            out.linearFlux.clear();
            return false;
        }

        // The mono mean of the 2048 samples centred on this frame, zero outside the song.
        const juce::int64 first = (juce::int64) m * hop - half;
        if (first >= 0 && first + fftSize <= n && (channels == 1 || channels == 2))
        {
            spectrum->magnitudes (samples.getReadPointer (0) + first,
                                  channels == 2 ? samples.getReadPointer (1) + first : nullptr,
                                  scaledWindow.data(), mags.data(), upper);
        }
        else
        {
            const int from = (int) std::max<juce::int64> (0, -first);
            const int to = (int) std::min<juce::int64> (fftSize, (juce::int64) n - first);
            std::fill (data.begin(), data.end(), 0.0f);
            for (int ch = 0; ch < channels; ++ch)
            {
                const float* src = samples.getReadPointer (ch) + first;
                if (ch == 0)
                    for (int i = from; i < to; ++i)
                        data[(size_t) i] = src[i];
                else
                    for (int i = from; i < to; ++i)
                        data[(size_t) i] += src[i];
            }
            spectrum->magnitudes (data.data(), nullptr, scaledWindow.data(), mags.data(), upper);
        }

        for (int k = 1; k < upper; ++k)
            logArgs[(size_t) k] = 1.0f + logCompression * mags[(size_t) k];
        logOfEach (logArgs.data() + 1, logs.data() + 1, upper - 1);

        // Each sum only ever grows from +0, so adding +0 where a bin fell
        // leaves it as skipping the bin would, without a branch that the
        // rise and fall of the bins makes unforeseeable.
        float sumLog = 0.0f, sumLow = 0.0f, sumLin = 0.0f;
        for (int k = 1; k < upper; ++k)
        {
            const float d = mags[(size_t) k] - prevMag[(size_t) k];
            const float rise = d > 0.0f ? d : 0.0f;
            sumLin += rise;
            if (k < low)
                sumLow += rise;
            const float dl = logs[(size_t) k] - prevLog[(size_t) k];
            sumLog += dl > 0.0f ? dl : 0.0f;
        }
        // This frame's bins 1 .. upper - 1 are the next one's previous; the
        // rest of either is never read.
        std::swap (prevMag, mags);
        std::swap (prevLog, logs);

        if (m > 0)
        {
            rawLog[(size_t) m] = sumLog;
            rawLow[(size_t) m] = sumLow;
            rawLin[(size_t) m] = sumLin;
        }
    }

    out.logFlux = whitenEnvelope (rawLog, out.framesPerSecond);
    out.lowFlux = whitenEnvelope (rawLow, out.framesPerSecond);
    out.linearFlux = whitenEnvelope (rawLin, out.framesPerSecond);
    return true;
}

std::vector<float> whitenEnvelope (const std::vector<float>& e, double fps)
{
    const int n = (int) e.size();
    const int w = std::max (1, (int) std::lround (fps * analysisParameters().envelopes.whitenSeconds));

    std::vector<double> prefix ((size_t) n + 1, 0.0);
    for (int i = 0; i < n; ++i)
        prefix[(size_t) i + 1] = prefix[(size_t) i] + e[(size_t) i];

    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const int lo = std::max (i - w, 0), hi = std::min (i + w + 1, n);
        const double mean = (prefix[(size_t) hi] - prefix[(size_t) lo]) / (hi - lo);
        v[(size_t) i] = (float) std::max ((double) e[(size_t) i] - mean, 0.0);
    }

    static constexpr float taps[] = { 0.06f, 0.24f, 0.4f, 0.24f, 0.06f };
    std::vector<float> r ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        float sum = 0.0f;
        for (int t = -2; t <= 2; ++t)
            if (i + t >= 0 && i + t < n)
                sum += taps[t + 2] * v[(size_t) (i + t)];
        r[(size_t) i] = sum;
    }
    return r;
}

/** The envelope over [from, end) correlated with itself a fractional lag
    later (running past end where the envelope goes on), about its mean
    over [from, end), as a share of the power of the louder of the two
    stretches: 1 where it repeats exactly and never more. Shared by the
    window's own power alone, a quiet window whose lag reaches into louder
    music (soft notes before the drums come back) scored several times
    more than an exact repeat, and outweighed every steady window. */
double selfSimilarity (const std::vector<float>& e, int from, int end, double lag, RepeatReach reach)
{
    // The last frame whose later one is read: past end where the envelope
    // goes on, else the last whose later one still lies inside [from, end).
    const int last = reach == RepeatReach::pastTheEnd
                         ? std::min (end, (int) e.size() - (int) std::ceil (lag) - 1) - 1
                         : (int) std::floor ((double) (std::min (end, (int) e.size()) - 1) - lag);
    const int n = last + 1 - from;
    if (n < 2 || ! (lag > 0.0))
        return 0.0;
    double mean = 0.0;
    for (int i = from; i < end; ++i)
        mean += e[(size_t) i];
    mean /= (end - from);
    double product = 0.0, power = 0.0, laterPower = 0.0;
    kernels::repeatSums (e, from, last, lag, mean, product, power, laterPower);
    const double louder = std::max (power, laterPower);
    return louder > 0.0 ? product / louder : 0.0;
}

double onsetClarity (const OnsetEnvelopes& env, juce::int32 a, juce::int32 b)
{
    a = std::max (a, 0);
    b = std::min (b, (juce::int32) env.logFlux.size());
    const auto& parameters = analysisParameters().envelopes;
    const int parts = std::max (parameters.clarityParts, 1);
    const auto highFrames = (size_t) std::max (parameters.clarityHighFrames, 1);
    const int part = (b - a) / parts;
    if (part < 2)
        return 0.0;
    const double floor = parameters.onsetClarityFloor;
    std::vector<double> ratios ((size_t) parts);
    std::vector<float> frames;
    for (int q = 0; q < parts; ++q)
    {
        const auto from = env.logFlux.begin() + a + q * part;
        frames.assign (from, q == parts - 1 ? env.logFlux.begin() + b : from + part);
        const auto n = frames.size();
        std::nth_element (frames.begin(), frames.begin() + (long) (n / 2), frames.end());
        const double middle = frames[n / 2];
        std::nth_element (frames.begin(), frames.begin() + (long) (n - 1 - n / highFrames), frames.end());
        const double high = frames[n - 1 - n / highFrames];
        ratios[(size_t) q] = high / std::max (middle, floor);
    }
    std::sort (ratios.begin(), ratios.end());
    return ratios[(size_t) parts / 2];
}

}
