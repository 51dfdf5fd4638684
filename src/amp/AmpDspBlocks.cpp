/*
 * Building blocks for the amp. The filter helpers cap low-pass, peak and high-shelf frequencies at
 * 0.45 of the rate. There are also smoothing coefficients, ramp lengths, a soft clipper and the 2x
 * allpass oversampler. The clipper's output is the mean of x / sqrt(1 + x²) between consecutive
 * inputs, computed as the difference of the antiderivative sqrt(1 + x²) divided by the difference
 * of the inputs. Its last input and antiderivative carry over between calls, so reset() and
 * setBias() must keep them consistent with the bias.
 */
#include "amp/AmpDspBlocks.h"

#include <algorithm>
#include <cmath>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
}

void makeHighPass (Biquad& f, double rate, double freq, double q)
{
    f.setHighPass (rate, freq, q);
}

void makeLowPass (Biquad& f, double rate, double freq, double q)
{
    f.setLowPass (rate, std::min (freq, 0.45 * rate), q);
}

void makePeak (Biquad& f, double rate, double freq, double q, double gainDb)
{
    f.setPeak (rate, std::min (freq, 0.45 * rate), q, gainDb);
}

void makeLowShelf (Biquad& f, double rate, double freq, double gainDb)
{
    f.setLowShelf (rate, freq, gainDb);
}

void makeHighShelf (Biquad& f, double rate, double freq, double gainDb)
{
    f.setHighShelf (rate, std::min (freq, 0.45 * rate), gainDb);
}

float onePoleCoefficient (double freq, double rate)
{
    // For example 1000 Hz at 48 kHz gives 1 - exp(-0.1309) ≈ 0.123.
    return (float) (1.0 - std::exp (-twoPi * std::min (freq, 0.49 * rate) / rate));
}

float timeCoefficient (double seconds, double rate)
{
    // For example 0.05 s at 48 kHz gives 1 - exp(-1/2400) ≈ 0.000417.
    return (float) (1.0 - std::exp (-1.0 / (seconds * rate)));
}

int rampLength (double seconds, double rate) noexcept
{
    const int n = (int) (seconds * rate);
    // 0.03 s at 48 kHz gives 1440; any result below 2 becomes 1, so a ramp never has zero length.
    return n < 2 ? 1 : n;
}

//==============================================================================
void SoftClipper::setBias (float b) noexcept
{
    bias = b;
    // In double, as process() computes the curve, so that silence gives exact zeros.
    biasOut = (float) ((double) b / std::sqrt (1.0 + (double) b * b));
}

void SoftClipper::reset() noexcept
{
    xPrev = bias;
    // The antiderivative at the bias, paired with xPrev so that the first step after a reset is
    // consistent.
    fPrev = std::sqrt (1.0 + (double) bias * bias);
}

void processClipper (SoftClipper& clipper, float* samples, int count, float gain) noexcept
{
    // u[0] and F[0] carry the last input and antiderivative of the previous run.
    alignas (16) double u[maxClipBlock + 2];
    // u and F hold count + 1 values: the carried entry plus one per sample.
    alignas (16) double F[maxClipBlock + 2];
    u[0] = clipper.xPrev;
    F[0] = clipper.fPrev;
    const double bias = clipper.bias;

    for (int i = 0; i < count; ++i)
        u[i + 1] = (double) (samples[i] * gain) + bias;

    int i = 1;
#if defined (__SSE2__)
    const __m128d one = _mm_set1_pd (1.0);
    // Squares pairs of inputs with SSE2; the scalar loop below finishes an odd leftover, or all of
    // them without SSE2.
    for (; i + 1 <= count; i += 2)
    {
        const __m128d v = _mm_loadu_pd (u + i);
        _mm_storeu_pd (F + i, _mm_sqrt_pd (_mm_add_pd (one, _mm_mul_pd (v, v))));
    }
#endif
    for (; i <= count; ++i)
        F[i] = std::sqrt (1.0 + u[i] * u[i]);

    const float biasOut = clipper.biasOut;

    // The exact curve between the two inputs where they are far enough apart,
    // else (rarely, or in silence) the curve at their midpoint, as process() does.
    auto scalarStep = [&] (int k)
    {
        const double d = u[k] - u[k - 1];
        double y;
        if (std::abs (d) > 1e-7)
        {
            y = (F[k] - F[k - 1]) / d;
        }
        else
        {
            const double m = (u[k] + u[k - 1]) * 0.5;
            y = m / std::sqrt (1.0 + m * m);
        }
        samples[k - 1] = (float) y - biasOut;
    };

    i = 1;
#if defined (__SSE2__)
    const __m128d threshold = _mm_set1_pd (1e-7);
    const __m128d signMask = _mm_set1_pd (-0.0);
    for (; i + 1 <= count; i += 2)
    {
        const __m128d d = _mm_sub_pd (_mm_loadu_pd (u + i), _mm_loadu_pd (u + i - 1));
        // Takes |d| by clearing the sign bit. The vector division is used only when both lanes are
        // far enough apart; otherwise each lane goes through scalarStep.
        const __m128d wellApart = _mm_cmpgt_pd (_mm_andnot_pd (signMask, d), threshold);

        if (_mm_movemask_pd (wellApart) == 3)
        {
            const __m128d y = _mm_div_pd (_mm_sub_pd (_mm_loadu_pd (F + i), _mm_loadu_pd (F + i - 1)), d);
            alignas (16) double out[2];
            _mm_store_pd (out, y);
            samples[i - 1] = (float) out[0] - biasOut;
            samples[i] = (float) out[1] - biasOut;
        }
        else
        {
            scalarStep (i);
            scalarStep (i + 1);
        }
    }
#endif
    for (; i <= count; ++i)
        scalarStep (i);

    // Carries the last input and antiderivative into the next call.
    clipper.xPrev = u[count];
    clipper.fPrev = F[count];
}

//==============================================================================
void AllpassChain::reset() noexcept
{
    for (int k = 0; k < 3; ++k)
        xPrev[k] = yPrev[k] = 0.0f;
}

Oversampler2x::Oversampler2x() noexcept
{
    // One coefficient set per branch, three sections each; the up- and down-samplers share them.
    const float a[3] { 0.0542175248f, 0.383087337f, 0.748720944f };
    const float b[3] { 0.196797967f, 0.573136389f, 0.914293706f };

    for (int k = 0; k < 3; ++k)
    {
        upA.coef[k] = downA.coef[k] = a[k];
        upB.coef[k] = downB.coef[k] = b[k];
    }
}

void Oversampler2x::reset() noexcept
{
    upA.reset();
    upB.reset();
    downA.reset();
    downB.reset();
    // oddHeld is part of the down-sampler's state, so it is cleared with the chains.
    oddHeld = 0.0f;
}
