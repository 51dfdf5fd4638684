#pragma once

#include "song/Biquad.h"

#include <cmath>

/*  The amp's per-sample building blocks: a biquad section with its cookbook
    designs, one-pole coefficient helpers, an anti-aliased soft clipper, the
    polyphase all-pass pair that doubles and halves the rate, and a linear
    ramp for settings.

    Plain value types owned by the amp's DSP chain and run on the audio
    thread. None of them allocates or locks; designs compute in double
    precision and store single-precision coefficients, and run only when a
    setting changes, never per sample.
*/

/** One second-order section in single precision (the program's one
    biquad). Designing new coefficients keeps the state. */
using Biquad = vn::Biquad<float>;

/** High-pass; the frequency is not limited. */
void makeHighPass (Biquad&, double rate, double freq, double q);
/** Low-pass; the frequency is limited to 0.45 of the rate. */
void makeLowPass (Biquad&, double rate, double freq, double q);
/** Peak; the frequency is limited to 0.45 of the rate. */
void makePeak (Biquad&, double rate, double freq, double q, double gainDb);
/** Low shelf with slope 1; the frequency is not limited. */
void makeLowShelf (Biquad&, double rate, double freq, double gainDb);
/** High shelf with slope 1; the frequency is limited to 0.45 of the rate. */
void makeHighShelf (Biquad&, double rate, double freq, double gainDb);

/** Coefficient k of a one-pole low-pass s += (x - s) * k at freq (limited
    to 0.49 of the rate). */
float onePoleCoefficient (double freq, double rate);
/** Coefficient of an exponential smoother with the given time constant. */
float timeCoefficient (double seconds, double rate);

/** Soft clipping on x / sqrt (1 + x^2) with first-order antiderivative
    anti-aliasing. The bias makes the curve asymmetric; the curve's value at
    the bias is removed again so that silence stays silence. */
struct SoftClipper
{
    double xPrev = 0.0;
    double fPrev = 1.0;
    float bias = 0.0f;
    float biasOut = 0.0f;

    void setBias (float b) noexcept;
    void reset() noexcept;

    /** Curve x / sqrt (1 + x^2) averaged between the last input and this one
        through its antiderivative sqrt (1 + x^2), in double precision. */
    float process (float x) noexcept
    {
        const double u = (double) x + bias;
        const double F = std::sqrt (1.0 + u * u);
        double y;

        if (std::abs (u - xPrev) > 1e-7)
        {
            y = (F - fPrev) / (u - xPrev);
        }
        else
        {
            // Ill-conditioned: the curve at the midpoint.
            const double m = (u + xPrev) * 0.5;
            y = m / std::sqrt (1.0 + m * m);
        }

        xPrev = u;
        fPrev = F;
        return (float) y - biasOut;
    }
};

/** Runs count samples in place through the given sections in order, as
    repeated Biquad::process calls would, with the sections' state held in
    registers for the whole run. [audio thread] */
template <int N>
inline void processBiquads (Biquad* const (&sections)[N], float* samples, int count) noexcept
{
    Biquad local[N];
    for (int k = 0; k < N; ++k)
        local[k] = *sections[k];

    for (int i = 0; i < count; ++i)
    {
        float x = samples[i];
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k)
            x = local[k].process (x);
        samples[i] = x;
    }

    for (int k = 0; k < N; ++k)
    {
        sections[k]->s1 = local[k].s1;
        sections[k]->s2 = local[k].s2;
    }
}

/** SoftClipper::process on count samples in place, each first multiplied by
    gain, with exactly the same operations per sample. The curve has no
    feedback, so the square roots and divisions of neighbouring samples are
    independent and run two at a time. count is at most maxClipBlock.
    [audio thread] */
constexpr int maxClipBlock = 64;
void processClipper (SoftClipper&, float* samples, int count, float gain) noexcept;

/** Three first-order all-pass sections in series. */
struct AllpassChain
{
    float coef[3] {};
    float xPrev[3] {};
    float yPrev[3] {};

    float process (float x) noexcept
    {
        for (int k = 0; k < 3; ++k)
        {
            const float y = coef[k] * (x - yPrev[k]) + xPrev[k];
            xPrev[k] = x;
            yPrev[k] = y;
            x = y;
        }
        return x;
    }

    void reset() noexcept;
};

/** Polyphase half-band IIR interpolator and decimator: each base-rate
    sample becomes two at twice the rate (even first), and two become one
    again. The small group delay it adds is not reported as latency. */
struct Oversampler2x
{
    Oversampler2x() noexcept;

    void upsample (float x, float& even, float& odd) noexcept
    {
        even = upA.process (x);
        odd = upB.process (x);
    }

    float downsample (float even, float odd) noexcept
    {
        const float a = downA.process (even);
        const float y = 0.5f * (a + oddHeld);
        oddHeld = downB.process (odd);
        return y;
    }

    void reset() noexcept;

    AllpassChain upA, upB, downA, downB;
    float oddHeld = 0.0f;
};

/** A value that glides linearly to its target over a fixed number of
    samples and lands on it exactly. */
struct LinearRamp
{
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int remaining = 0;
    int length = 1;

    /** Samples per ramp; callers pass seconds * rate truncated, 1 below 2. */
    void setLength (int samples) noexcept { length = samples; }

    /** Starts a glide to v, unless v already is the target. */
    void setTarget (float v) noexcept
    {
        if (v != target)
        {
            target = v;
            remaining = length;
            step = (v - current) / (float) length;
        }
    }

    void setImmediate (float v) noexcept
    {
        current = target = v;
        remaining = 0;
    }

    float next() noexcept
    {
        if (remaining > 0)
        {
            --remaining;
            current += step;
            if (remaining == 0)
                current = target;
        }
        return current;
    }

    /** Moves a whole chunk of n samples at once. */
    float advance (int n) noexcept
    {
        if (remaining > 0)
        {
            if (n < remaining)
            {
                remaining -= n;
                current += (float) n * step;
            }
            else
            {
                remaining = 0;
                current = target;
            }
        }
        return current;
    }
};

/** Ramp length for a time: the truncated product, 1 when below 2. */
int rampLength (double seconds, double rate) noexcept;
