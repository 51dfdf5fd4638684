#pragma once

#include "song/WideInstructions.h"

#include <array>
#include <vector>

/*  The inner loops of the beat analysis, each in a plain twin (SSE2 where
    the build has it, plain C++ elsewhere) and a wide twin (AVX) that gives
    the same results to the bit: the same operations on each value in the
    same order, only more values side by side, and no fused multiply-add
    (AVX alone has none, and these sources are compiled without
    contraction). Callers name no width: each kernel then runs at the
    widest the processor and the switch (allowAnalysisAvx) allow, and notes
    the width it ran at. Tests name the width, to compare the twins. Pure
    functions of their arguments: any thread.
*/
namespace vn::kernels
{
//==============================================================================
// The transform of the onset spectra: a real 2048-point frame as 1024
// complex points (its even and odd samples), radix 2, split real and
// imaginary arrays.

constexpr int transformPoints = 1024;

/** The transform's bit-reversed order and twiddles, made once per analysis. */
struct TransformTables
{
    TransformTables();

    std::array<int, transformPoints> reversed {};
    /** The stage of half-size h reads its h twiddles from h - 1 on. */
    std::vector<float> twRe, twIm;
    /** exp (-2 pi i k / 2048) for k = 0 .. 1024: the real spectrum's split. */
    std::array<float, transformPoints + 1> splitRe {}, splitIm {};
};

/** Sample i of the 2048 is (a[i] + b[i]) * window[i], or a[i] * window[i]
    where b is null: its pairs of samples (as complex points) in bit-reversed
    order, through the two stages whose twiddles are 1 and -i, into re and
    im (transformPoints each). The portable twin is the plain C++ one that
    builds without SSE2 run. */
void transformFirstPass (const TransformTables& tables, const float* a, const float* b, const float* window,
                         float* re, float* im, Width width = widestAllowed());

/** The stages of half-size 4 to transformPoints / 2 on re and im, in place. */
void transformLaterStages (const TransformTables& tables, float* re, float* im, Width width = widestAllowed());

/** |X[k]| of the real frame whose even and odd samples' transform re and im
    hold, for k = 1 .. upper - 1, into mag (upper <= transformPoints):
    X[k] = E[k] + W^k O[k]. */
void realSpectrumSplit (const TransformTables& tables, const float* re, const float* im, float* mag, int upper,
                        Width width = widestAllowed());

//==============================================================================
/** The lags 1 .. lmax of x's autocorrelation over its n values, each lag's
    sum of products in double in the order of i, divided by the products'
    count, into acf[1 .. lmax] (acf holds lmax + 1 values; lmax < n). */
void autocorrelation (const float* x, int n, int lmax, std::vector<double>& acf, Width width = widestAllowed());

/** Room for phaseCombs's sums, kept by a caller that calls it often. */
struct CombRoom
{
    std::vector<double> sums;
    std::vector<int> counts;
};

/** combScore (e, period, a + phase, b) for every phase 0, phaseStep,
    2 phaseStep, ... under period, in that order, into scores. The wide twin
    takes the phases four at a time where 0 <= a, b <= e.size() and
    phaseStep is 1 or 0.5; elsewhere the plain twin runs. */
void phaseCombs (const std::vector<float>& e, double period, double phaseStep, int a, int b,
                 std::vector<double>& scores, CombRoom& room, Width width = widestAllowed());

/** The sums of a repeat measure over the frames from .. last: for each
    frame i, x = e[i] - mean and y = sampleEnvelope (e, i + lag) - mean (in
    double), product += x y, power += x x and laterPower += y y, one frame
    after another. */
void repeatSums (const std::vector<float>& e, int from, int last, double lag, double mean,
                 double& product, double& power, double& laterPower, Width width = widestAllowed());

/** The sum of the squares of n samples in double, in four running sums
    (lane l takes samples l, l + 4, ... in their order, those past the last
    four lane 0) added as (s0 + s1) + (s2 + s3). */
double sumOfSquares (const float* data, int n, Width width = widestAllowed());
}
