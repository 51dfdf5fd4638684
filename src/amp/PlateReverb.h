#pragma once

#include "amp/AmpDspBlocks.h"

#include <cstddef>
#include <vector>

/*  The guitar's plate reverb, after the cabinet: a Dattorro-style plate
    (input diffusion into a figure-eight tank of two cross-coupled halves
    with modulated all-passes and fourteen output taps), its lengths given
    at 29761 Hz and scaled to the host rate. Mono in, wet left and right out.

    Owned by the DSP chain. prepare() allocates (message thread); process()
    runs on the audio thread and allocates nothing.
*/

/** A ring buffer of floats. Reading N back before a write gives the value
    N samples old; after a write it gives the one N - 1 samples older than
    the newest. */
struct DelayLine
{
    std::vector<float> buffer = std::vector<float> (1, 0.0f);
    int writePos = 0;
    int size = 1;

    void resize (int newSize);

    float read (int n) const noexcept
    {
        int i = writePos - n;
        if (i < 0)
            i += size;
        return buffer[(std::size_t) i];
    }

    void write (float v) noexcept
    {
        buffer[(std::size_t) writePos] = v;
        if (++writePos >= size)
            writePos = 0;
    }
};

class PlateReverb
{
public:
    /** Sizes the lines for the rate, sets distances and filters, clears. */
    void prepare (double newRate);

    /** Zero-fills the lines (sizes and write positions stay) and clears the
        filter, feedback and modulation state. */
    void reset() noexcept;

    /** One mono sample in, one wet sample per side out. [audio thread] */
    void process (float x, float& outL, float& outR) noexcept;

    /** The fractional all-pass step of a modulated line. */
    static float processAllpass (DelayLine& line, float in, float delay, float coef) noexcept;

    double rate = 48000.0;
    DelayLine preDelay, diffuser1, diffuser2, diffuser3, diffuser4, modAllpassL, modAllpassR,
              tankL1, tankL2, tankR1, tankR2, decayDiffuserL, decayDiffuserR;

    int preDelaySamples = 1;
    int diffuserDelay[4] { 1, 1, 1, 1 };
    int modDelayL = 1, modDelayR = 1;
    int tankL1Delay = 1, tankL2Delay = 1, tankR1Delay = 1, tankR2Delay = 1;
    int decayDiffuserLDelay = 1, decayDiffuserRDelay = 1;
    int tapsL[7] { 1, 1, 1, 1, 1, 1, 1 };   ///< published lengths 266, 2974, 1913, 1996, 1990, 187, 1066
    int tapsR[7] { 1, 1, 1, 1, 1, 1, 1 };   ///< published lengths 353, 3627, 1228, 2673, 2111, 335, 121

    float excursion = 0.0f;
    float lfoPhase = 0.0f, lfoIncrement = 0.0f;
    float feedbackL = 0.0f, feedbackR = 0.0f;
    float decay = 0.5f;                     ///< written by the owner between samples

    Biquad inputHighPass, outputHighPassL, outputHighPassR;
    float bandwidthCoef = 0.0f, bandwidthState = 0.0f;
    float dampingCoefL = 0.0f, dampingStateL = 0.0f, dampingCoefR = 0.0f, dampingStateR = 0.0f;
};
