#pragma once

#include "amp/AmpDspBlocks.h"

/*  The amp stage: preamp, tone stack and power stage of one amp model, run
    at twice the host rate inside the amp's DSP chain (audio thread).

    What it does is fixed by a ModelSpec, a constant record per model; the
    same record carries the model's cabinet sections and, for bass, the
    crossover frequency, which the chain uses. The stage redesigns its
    filters only when the model or a knob value changes.
*/

/** One cabinet filter section: 'h' high-pass, 'l' low-pass, 'p' peak,
    anything else passes the signal. */
struct CabSection
{
    char type;
    float freq;
    float q;
    float gainDb;
};

struct GainStageSpec
{
    float gainDbMin;   ///< gain at knob 0
    float gainDbMax;   ///< gain at knob 1
    float bias;
    float lowPassHz;
    float highPassHz;
};

/** The constant sound of one amp model. */
struct ModelSpec
{
    float inputHighPassHz;
    float prePeakHz, prePeakQ, prePeakDb;           ///< used when prePeakDb > 0
    float emphasisHz, emphasisDbPerGain;            ///< used when emphasisDbPerGain < 0
    int stageCount;                                 ///< 1 to 3
    GainStageSpec stages[3];
    float toneLowHz, toneLowDbMin, toneLowDbMax;
    float toneMidHz, toneMidQ, toneMidDbMin, toneMidDbMax;
    float toneHighHz, toneHighDbMin, toneHighDbMax;
    float powerDriveDbMin, powerDriveDbMax;
    float sag;
    float postShelfHz, postShelfDb;                 ///< used when postShelfDb > 0
    float postPeakHz, postPeakDb;                   ///< Q 1; used when postPeakDb > 0
    float splitHz;                                  ///< bass crossover; used when > 0
    float outputTrimDb;
    CabSection cabinet[7];
};

/** British, American, Chime, Modern. */
extern const ModelSpec guitarSpecs[4];
/** Vintage, Studio, Growl. */
extern const ModelSpec bassSpecs[3];

class AmpStage
{
public:
    AmpStage() noexcept;

    /** Designs what depends on the model only, forgets the knob values and
        clears the state. Call setGainAndTone afterwards. */
    void setModel (const ModelSpec& newSpec) noexcept;

    /** Both 0..1; redesigns only what depends on a knob whose value changed. */
    void setGainAndTone (float gain, float tone) noexcept;

    /** One sample at the stage rate. [audio thread] */
    float processSample (float x) noexcept;

    /** The first half of processSample on count (at most maxClipBlock)
        samples in place: input filters and gain stages. Each sample then
        goes through processPowerStage, in order, which gives exactly what
        processSample gives. The chain interleaves that with its own
        per-sample work. [audio thread] */
    void processGainStages (float* samples, int count) noexcept;

    /** The second half of processSample: tone stack, power stage with its
        sag, post filters, DC blocker and make-up. [audio thread] */
#if defined (__GNUC__)
    __attribute__ ((always_inline))
#endif
    float processPowerStage (float y) noexcept
    {
        y = deEmphasis.process (y);
        y = toneLow.process (y);
        y = toneMid.process (y);
        y = toneHigh.process (y);

        // Power stage: its drive sags with its own output envelope.
        const float p = powerClipper.process (powerDrive / (spec->sag * sagEnvelope + 1.0f) * y);
        const float level = std::abs (p);
        sagEnvelope += (level - sagEnvelope) * (level > sagEnvelope ? sagAttackCoef : sagReleaseCoef);

        y = postShelf.process (p);
        y = postPeak.process (y);

        dcState += (y - dcState) * dcCoef;
        return (y - dcState) * makeup;
    }

    void reset() noexcept;

    /** Level compensation for the current stage gains and drive: a sine of
        amplitude 0.1 keeps its RMS through the clippers. */
    float computeMakeupGain() const noexcept;

    double rate = 96000.0;             ///< twice the host rate; set by the owner before setModel
    const ModelSpec* spec = &guitarSpecs[0];

    Biquad inputHighPass, prePeak, preEmphasis, deEmphasis, toneLow, toneMid, toneHigh,
           postShelf, postPeak;
    SoftClipper clippers[3];
    SoftClipper powerClipper;
    float lowPassCoef[3] {}, lowPassState[3] {};
    float highPassCoef[3] {}, highPassState[3] {};
    float dcCoef = 0.0f, dcState = 0.0f;
    float stageGain[3] { 1.0f, 1.0f, 1.0f };
    float powerDrive = 1.0f;
    float makeup = 1.0f;
    float lastGain = -1.0f, lastTone = -1.0f;
    float sagEnvelope = 0.0f;
    float sagAttackCoef = 0.0f, sagReleaseCoef = 0.0f;
};
