/*
 * Compresses the bass signal in place, one sample at a time. The level is measured on a 40 Hz
 * high-passed copy of the input and fed to a soft-knee gain computer in dB. Its result is smoothed
 * with an attack that depends on the amount and a release that lengthens after deep compression,
 * and an automatic make-up gain is then added back. prepare() must run first, because it sets the
 * rate-derived coefficients and the side-chain filter. The amount is a ramp, and threshold, ratio,
 * knee and attack are recomputed only when its value changes.
 */
#include "amp/AmpCompressor.h"

#include <algorithm>
#include <cmath>

void AmpCompressor::prepare (double newRate) noexcept
{
    rate = newRate;
    amount.current = amount.target = 0.0f;
    amount.remaining = 0;
    amount.setLength (rampLength (0.05, rate));
    releaseStateCoef = timeCoefficient (2.0, rate);
    makeupCoef = timeCoefficient (0.6, rate);
    envelopeCoef = timeCoefficient (0.05, rate);
    makeHighPass (sideChainHighPass, rate, 40.0, 0.707);
    lastAmount = -1.0f;   // re-derive the attack for the new rate
    reset();
}

void AmpCompressor::reset() noexcept
{
    gainDb = releaseState = makeupState = levelEnvelope = 0.0f;
    sideChainHighPass.reset();
    chunkGainReductionDb = 0.0f;
}

void AmpCompressor::process (float* samples, int count) noexcept
{
    float minGain = 0.0f;

    for (int i = 0; i < count; ++i)
    {
        const float c = amount.next();

        // Worked values: at c = 0.5, inv = 0.5, so the threshold is -10 - 0.75 * 20 = -25 dB, the
        // ratio is 1.6 + 5.4 * 0.25 = 2.95, the knee is 9 dB and the attack time is 8 ms; at c = 1
        // they are -30 dB, 7, 6 dB and 4 ms.
        if (c != lastAmount)
        {
            lastAmount = c;
            const float inv = 1.0f - c;
            thresholdDb = -10.0f - (1.0f - inv * inv) * 20.0f;
            ratio = 1.6f + 5.4f * c * c;
            kneeDb = 12.0f - 6.0f * c;
            attackCoef = (float) (1.0 - std::exp (-1.0 / ((0.012 - 0.008 * c) * rate)));
        }

        if (c <= 0.0f)
        {
            // Clear once when the amount comes back to 0, then pass untouched.
            if (gainDb != 0.0f || makeupState != 0.0f)
            {
                gainDb = releaseState = makeupState = levelEnvelope = 0.0f;
                sideChainHighPass.reset();
            }
            continue;
        }

        const float x = samples[i];
        // Only the detector sees the filtered signal; the output below is computed from the
        // unfiltered x.
        const float level = std::abs (sideChainHighPass.process (x));

        // Gain computer with a soft knee, never more than 18 dB of reduction.
        const float over = 20.0f * std::log10 (level + 1e-9f) - thresholdDb;
        const float knee = kneeDb;
        float t = 0.0f;

        // Below -knee/2 the gain stays at 0 dB, and inside the knee it blends in quadratically.
        // With knee 12 and ratio 1.6 the slope is -0.375, so over = 0 gives o = 6 and t = -0.375 *
        // 36 / 24 = -0.5625 dB, while over = 10 dB gives -3.75 dB.
        if (over > -knee * 0.5f)
        {
            const float slope = 1.0f / ratio - 1.0f;
            if (over < knee * 0.5f)
            {
                const float o = over + knee * 0.5f;
                t = slope * o * o / (2.0f * knee);
            }
            else
            {
                t = slope * over;
            }
        }
        t = std::max (t, -18.0f);

        // Attack when more reduction is needed; the release slows down after
        // sustained deep compression (0.08 s to 1.08 s).
        float d = t - gainDb;
        if (gainDb > t)
            d *= attackCoef;
        else
            d *= (float) (1.0 - std::exp (-1.0 / (((double) releaseState * releaseState + 0.08) * rate)));
        gainDb += d;

        levelEnvelope += (level - levelEnvelope) * envelopeCoef;
        releaseState += (std::min (-gainDb / 6.0f, 1.0f) - releaseState) * releaseStateCoef;

        // The make-up only learns while a signal is present.
        if (20.0f * std::log10 (levelEnvelope + 1e-9f) > thresholdDb - 20.0f)
            makeupState += (gainDb - makeupState) * makeupCoef;

        // Gives back 90 % of the slowly averaged reduction, capped at +15 dB. The whole change is
        // scaled by min(20c, 1), so below an amount of 0.05 it fades in linearly: at c = 0.025 the
        // applied dB are halved.
        const float applied = (std::min (-0.9f * makeupState, 15.0f) + gainDb) * std::min (20.0f * c, 1.0f);
        samples[i] = x * std::pow (10.0f, applied * 0.05f);

        minGain = std::min (minGain, gainDb);
    }

    // The deepest reduction of the chunk; it stays 0 when the amount rests at 0, because minGain
    // starts at 0.
    chunkGainReductionDb = minGain;
}
