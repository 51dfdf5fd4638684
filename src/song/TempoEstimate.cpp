/*
 * Estimates a window's tempo from its log onset envelope in stages. windowAutocorrelation fills an
 * autocorrelation vector for frames [a, b), or refuses windows that are too short or lack clear
 * onsets. coarseTempo and pulseStrength read only that vector, while fineTempo goes back to the
 * envelope itself to score comb phases around a tempo. Every limit is read from
 * analysisParameters() on each call.
 */
#include "song/TempoEstimate.h"
#include "song/AnalysisKernels.h"
#include "song/AnalysisParameters.h"

#include <algorithm>
#include <cmath>

namespace vn
{
namespace
{
/** The autocorrelation at a fractional lag, 0 outside lags 1 to the last. */
double interpolatedAcf (const std::vector<double>& acf, double lag)
{
    // Linear interpolation between the two neighbouring lags: lag 10.25 gives 0.75 × acf[10] +
    // 0.25 × acf[11], and a lag whose upper neighbour would pass the last index gives 0.
    const int i = (int) lag, lmax = (int) acf.size() - 1;
    if (i < 1 || i + 1 > lmax)
        return 0.0;
    const double f = lag - i;
    return (1.0 - f) * acf[(size_t) i] + f * acf[(size_t) i + 1];
}
}

double tempoPreference (double bpm)
{
    // The distance from the preferred tempo, in units of preferenceOctaves: at preferredBpm ×
    // 2^preferenceOctaves this is 1, so the preference is exp(−0.5), about 0.61.
    const double octaves = std::log2 (bpm / analysisParameters().choice.preferredBpm) / analysisParameters().choice.preferenceOctaves;
    return std::exp (-0.5 * octaves * octaves);
}

double lessReadilyThanItsDouble (double bpm)
{
    return std::max (1.0, tempoPreference (2.0 * bpm) / tempoPreference (bpm));
}

bool windowAutocorrelation (const OnsetEnvelopes& env, int a, int b, std::vector<double>& acf)
{
    const double fps = env.framesPerSecond;
    const int n = b - a;
    if (n < (int) (analysisParameters().envelopes.shortestWindowSeconds * fps) || n < 3)
        return false;

    const float* x = env.logFlux.data() + a;
    double energy = 0.0;
    for (int i = 0; i < n; ++i)
        energy += (double) x[i] * x[i];
    energy /= n;
    if (! (onsetClarity (env, a, b) > analysisParameters().envelopes.leastOnsetClarity))
        return false;

    // Reaches two beat periods of autocorrelationReachBpm, so coarseTempo's two-beat lag stays
    // inside. At 100 frames per second and 40 BPM that is 2 × 150 + 2 = 302 lags, fewer when the
    // window is shorter.
    const int lmax = std::min (2 * (int) std::ceil (fps * 60.0 / analysisParameters().envelopes.autocorrelationReachBpm) + 2, n - 1);
    acf.assign ((size_t) lmax + 1, 0.0);
    acf[0] = energy;
    kernels::autocorrelation (x, n, lmax, acf);
    return true;
}

double coarseTempo (const OnsetEnvelopes& env, const std::vector<double>& acf)
{
    const auto& limits = analysisParameters().estimate;
    const double fps = env.framesPerSecond;
    double best = limits.lowestBpm, bestScore = -1.0e300;
    // The raster runs from lowestBpm to highestBpm inclusive, and the strict comparison below
    // keeps the slowest tempo on a tie.
    for (int j = 0, steps = (int) std::lround ((limits.highestBpm - limits.lowestBpm) / limits.coarseStepBpm); j <= steps; ++j)
    {
        const double t = limits.lowestBpm + limits.coarseStepBpm * j;
        const double lag = fps * 60.0 / t;
        const double score = (interpolatedAcf (acf, lag) + limits.twoBeatLagWeight * interpolatedAcf (acf, 2.0 * lag)) * tempoPreference (t);
        if (score > bestScore)
        {
            bestScore = score;
            best = t;
        }
    }
    return best;
}

double pulseStrength (const OnsetEnvelopes& env, const std::vector<double>& acf, double bpm)
{
    const double fps = env.framesPerSecond;
    const int lmax = (int) acf.size() - 1;
    const double energy = acf[0];
    const int from = (int) (fps * 60.0 / analysisParameters().estimate.highestBpm);
    double base = 0.0;
    // The baseline is the mean of the lags from the fastest tempo's beat period on. If that period
    // lies past the last lag, the baseline stays 0.
    if (from <= lmax)
    {
        for (int l = from; l <= lmax; ++l)
            base += acf[(size_t) l];
        base /= (lmax - from + 1);
    }
    const double peak = interpolatedAcf (acf, fps * 60.0 / bpm);
    return base < energy ? (peak - base) / (energy - base) : 0.0;
}

double fineTempo (const OnsetEnvelopes& env, int a, int b, double best)
{
    const auto& limits = analysisParameters().estimate;
    const double fps = env.framesPerSecond;
    std::vector<double> phaseScores;
    kernels::CombRoom room;
    const double lo = limits.fineSearchFrom * best, hi = limits.fineSearchTo * best;
    double result = lo, resultScore = -1.0e300;
    for (int j = 0;; ++j)
    {
        const double d = lo + limits.fineStepBpm * j;
        // The small tolerance keeps hi itself in the raster when the accumulated steps land a hair
        // above it.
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
