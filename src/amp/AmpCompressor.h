#pragma once

#include "amp/AmpDspBlocks.h"

/*  The bass compressor, in front of the amp stage at the host rate.

    One control, the amount (0..1), sets threshold, ratio, knee and attack;
    the release adapts to how deep it has been compressing and an automatic
    make-up gain gives back most of the average reduction. Owned by the DSP
    chain and run on the audio thread, only while the bass is active.
*/
class AmpCompressor
{
public:
    /** Sets the rate and the rate-derived coefficients, rests the amount at
        0 and clears the state. Called from the chain's preparation. */
    void prepare (double newRate) noexcept;

    /** Clears the signal state; the amount and its derived values stay. */
    void reset() noexcept;

    /** Compresses count samples in place and sets chunkGainReductionDb.
        [audio thread] */
    void process (float* samples, int count) noexcept;

    double rate = 48000.0;
    LinearRamp amount;                   ///< set through setTarget / setImmediate
    float gainDb = 0.0f;                 ///< smoothed gain change, dB (<= 0)
    float releaseState = 0.0f;
    float makeupState = 0.0f;
    float levelEnvelope = 0.0f;
    float attackCoef = 0.01f;
    float kneeDb = 12.0f;
    float releaseStateCoef = 0.0001f, makeupCoef = 0.0001f, envelopeCoef = 0.001f;
    float chunkGainReductionDb = 0.0f;   ///< lowest gainDb of the last chunk
    float lastAmount = -1.0f;
    float thresholdDb = -10.0f;
    float ratio = 1.6f;
    Biquad sideChainHighPass;
};
