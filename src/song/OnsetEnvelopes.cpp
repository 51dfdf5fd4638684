#include "song/OnsetEnvelopes.h"
#include "song/AnalysisKernels.h"
#include "song/BeatGrid.h"
#include "song/Cancel.h"
#include "song/TempoChoice.h"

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

/** The decisions the envelopes and the window's estimate make, each with
    its unit and the music it is for (the filter maths, the whitening's
    quarter second and the log's compression, are not among them).
    Margins on the beat benchmark's tuning half, each constant moved alone
    ("none": no song's tempo, grid or beats move anywhere in the range):

    | constant                | value | unit | tried: songs that change            |
    |-------------------------|-------|------|-------------------------------------|
    | highestOnsetHz          | 8000  | Hz   | 7600, 8400: 77 and 79 of the first  |
    |                         |       |      | 83 songs move (7600: 2 better, 1    |
    |                         |       |      | worse; 8400: 4 worse); 6400 to 9600 |
    |                         |       |      | every one of them                   |
    | lowBandTopHz            | 100   | Hz   | 86.2 to 107.6: none (the same FFT   |
    |                         |       |      | bins); 80 (a bin fewer): 22 (2      |
    |                         |       |      | better, 13 worse); 110 (a bin more):|
    |                         |       |      | 17 (3 better, 3 worse)              |
    | shortestWindowSeconds   | 4     | s    | 2 to 10: none                       |
    | autocorrelationReachBpm | 50    | BPM  | no range without a change: 45, 55:  |
    |                         |       |      | 2 each (a grid moves by under 0.03  |
    |                         |       |      | BPM, no verdict); 40: 3; 58: 2;     |
    |                         |       |      | 47.5, 52.5: none [first 79 songs]   |

    highestOnsetHz shapes every envelope the analysis reads, so any move
    of it moves every reading a little, as the filter maths would: it has
    no range without a change. The low band is whole bins of the 2048-point
    spectrum (21.5 Hz apart at 44.1 kHz): under 100 Hz lie the bins
    centred on 21.5, 43.1 and 64.6 Hz, and every value from 86.2 to 107.6
    Hz keeps them. The 4 s is the estimate's stated contract (no tempo
    for a shorter window; a test holds it at 3.99 s); the benchmark's
    windows are 12 s, so it never decides there. The reach sets the
    baseline a window's strength is measured against: any move of it
    moves the strength of every window a little (every analysis the song
    tests make moves at 45 and at 55), and with it a grid or two. */
struct EnvelopeLimits
{
    /** The spectrum the onsets are read over ends here, Hz: every hit of
        a drum kit, a strum, a bass's attack lies under it; above lie the
        hiss of cymbals and noise, which would blur the beats. */
    static constexpr double highestOnsetHz = 8000.0;
    /** The low band (kick and bass) lies under this, Hz: a kick's thump
        and a bass's low notes, without the snare's body or the low
        strings of a guitar (the bins under it, at the analysis rate up to
        about 75 Hz). */
    static constexpr double lowBandTopHz = 100.0;
    /** A window shorter than this, s, has no tempo: too few beats at the
        slowest tempo read (60 BPM) for its autocorrelation to repeat at
        two of them. */
    static constexpr double shortestWindowSeconds = 4.0;
    /** The autocorrelation reaches two beats of this tempo, BPM: below
        the slowest tempo read, so that the coarse search's two-beat lag
        at 60 BPM lies inside it; the strength of a window's pulse is
        measured against the mean of the lags from highestBpm's beat to
        this reach. */
    static constexpr double autocorrelationReachBpm = 50.0;
    /** The log envelope reads each bin as log (1 + logCompression |X|),
        |X| the bin's magnitude in the unnormalised transform of the
        frame's channel mean under its Hann window (full scale 1): a soft
        pluck or a ghost note rises almost as far as a loud hit, so that
        quiet playing keeps its beats, while the linear envelope keeps the
        loud hits' weight for the accents. Every window's envelope moves
        with it: at half or twice the value about half the songs of the
        beat benchmark's tuning half move their fine tempo by a step of the
        fine search, and no tempo's octave or relation moves. At 50 four
        are worse: three street-march trios without drums lose beats in
        the trio (one of them its whole grid), soft music whose beats
        wander loses some; one is better. At 200 two are worse: rock after
        8 bars of very soft late notes (-40 and -34 dBFS) follows the soft
        notes (F 1.0 -> 0.6); one trio is better. */
    static constexpr float logCompression = 100.0f;
};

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

/** The autocorrelation of the log envelope over [a, b) for lags 0 to twice
    the beat period of 50 BPM (plus 2), acf[0] being the energy; false for a
    window under 4 s or without onsets. */
bool windowAutocorrelation (const OnsetEnvelopes& env, int a, int b, std::vector<double>& acf)
{
    const double fps = env.framesPerSecond;
    const int n = b - a;
    if (n < (int) (EnvelopeLimits::shortestWindowSeconds * fps) || n < 3)
        return false;

    const float* x = env.logFlux.data() + a;
    double mean = 0.0, energy = 0.0;
    for (int i = 0; i < n; ++i)
    {
        mean += x[i];
        energy += (double) x[i] * x[i];
    }
    mean /= n;
    energy /= n;
    if (! (mean > 1.0e-9))
        return false;

    const int lmax = std::min (2 * (int) std::ceil (fps * 60.0 / EnvelopeLimits::autocorrelationReachBpm) + 2, n - 1);
    acf.assign ((size_t) lmax + 1, 0.0);
    acf[0] = energy;
    kernels::autocorrelation (x, n, lmax, acf);
    return true;
}

/** The autocorrelation at a fractional lag, 0 outside lags 1 to the last. */
double interpolatedAcf (const std::vector<double>& acf, double lag)
{
    const int i = (int) lag, lmax = (int) acf.size() - 1;
    if (i < 1 || i + 1 > lmax)
        return 0.0;
    const double f = lag - i;
    return (1.0 - f) * acf[(size_t) i] + f * acf[(size_t) i + 1];
}

/** From a coarse tempo on: the choice among it and the tempos that share
    its beats, the strength, and the fine search within 3 %. */
double finishTempoEstimate (const OnsetEnvelopes& env, int a, int b, double best, bool related,
                            const std::vector<double>& acf, double* strength)
{
    const double fps = env.framesPerSecond;
    const int lmax = (int) acf.size() - 1;
    const double energy = acf[0];
    const auto acfAt = [&acf] (double lag) { return interpolatedAcf (acf, lag); };

    best = chooseTempo (env, a, b, best, related);

    if (strength != nullptr)
    {
        const int from = (int) (fps * 60.0 / TempoChoice::highestBpm);
        double base = 0.0;
        if (from <= lmax)
        {
            for (int l = from; l <= lmax; ++l)
                base += acf[(size_t) l];
            base /= (lmax - from + 1);
        }
        const double peak = acfAt (fps * 60.0 / best);
        *strength = base < energy ? (peak - base) / (energy - base) : 0.0;
    }

    // Fine search on a raster around the chosen tempo, over every whole-frame phase.
    std::vector<double> phaseScores;
    kernels::CombRoom room;
    const double lo = TempoChoice::fineSearchFrom * best, hi = TempoChoice::fineSearchTo * best;
    double result = lo, resultScore = -1.0e300;
    for (int j = 0;; ++j)
    {
        const double d = lo + TempoChoice::fineStepBpm * j;
        if (d > hi + 1.0e-9)
            break;
        const double q = fps * 60.0 / d;
        kernels::phaseCombs (env.logFlux, q, 1.0, a, b, phaseScores, room);
        for (double score : phaseScores)
            if (score > resultScore)
            {
                resultScore = score;
                result = d;
            }
    }
    return result;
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


    const int upper = std::min ((int) (EnvelopeLimits::highestOnsetHz / fs * fftSize), half);
    const int low = std::max ((int) (EnvelopeLimits::lowBandTopHz / fs * fftSize), 2);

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
            logArgs[(size_t) k] = 1.0f + EnvelopeLimits::logCompression * mags[(size_t) k];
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
    const int w = std::max (1, (int) std::lround (fps * 0.25));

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

double estimateTempo (const OnsetEnvelopes& env, juce::int32 a, juce::int32 b, double* strength)
{
    if (strength != nullptr)
        *strength = 0.0;

    const double fps = env.framesPerSecond;
    a = std::max (a, 0);
    b = std::min (b, (juce::int32) env.logFlux.size());
    std::vector<double> acf;
    if (! windowAutocorrelation (env, a, b, acf))
        return 0.0;
    const auto acfAt = [&acf] (double lag) { return interpolatedAcf (acf, lag); };

    // Coarse search, leaning towards the tempo a player taps.
    double best = TempoChoice::lowestBpm, bestScore = -1.0e300;
    for (int j = 0, steps = (int) std::lround ((TempoChoice::highestBpm - TempoChoice::lowestBpm) / TempoChoice::coarseStepBpm); j <= steps; ++j)
    {
        const double t = TempoChoice::lowestBpm + TempoChoice::coarseStepBpm * j;
        const double lag = fps * 60.0 / t;
        const double score = (acfAt (lag) + TempoChoice::twoBeatLagWeight * acfAt (2.0 * lag)) * tempoPreference (t);
        if (score > bestScore)
        {
            bestScore = score;
            best = t;
        }
    }

    return finishTempoEstimate (env, a, b, best, true, acf, strength);
}

double estimateTempoFrom (const OnsetEnvelopes& env, juce::int32 a, juce::int32 b, double coarse, double* strength)
{
    if (strength != nullptr)
        *strength = 0.0;
    a = std::max (a, 0);
    b = std::min (b, (juce::int32) env.logFlux.size());
    std::vector<double> acf;
    if (! windowAutocorrelation (env, a, b, acf) || ! (coarse > 0.0))
        return 0.0;
    return finishTempoEstimate (env, a, b, coarse, false, acf, strength);
}
}
