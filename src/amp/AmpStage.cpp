/*
 * Holds each model's voicing constants and turns them into the stage's filters, clipper biases and
 * gains. setModel keeps only a pointer to the spec and reads rate, so the spec must outlive the
 * stage and the rate must be set first. It also marks gain and tone as unknown, so the next
 * setGainAndTone redesigns everything. After that, setGainAndTone redesigns only what changed.
 * processSample and processGainStages share one set of filter and clipper state, so they can be
 * alternated.
 */
#include "amp/AmpStage.h"

#include <cmath>
#include <initializer_list>

// Field order: input high-pass; pre peak Hz, Q, dB; emphasis Hz, dB per gain;
// stage count; three stages {dB min, dB max, bias, low-pass, high-pass};
// tone low Hz, dB min, dB max; tone mid Hz, Q, dB min, dB max; tone high Hz,
// dB min, dB max; power drive dB min, max; sag; post shelf Hz, dB; post peak
// Hz, dB; split Hz; output trim dB; seven cabinet sections.
const ModelSpec guitarSpecs[4] = {
    // British
    { 70, 0, 0.7f, 0, 120, -4, 2,
      { { 0, 20, 0.15f, 9000, 30 }, { 0, 22, 0.25f, 6500, 60 }, { 0, 0, 0, 0, 0 } },
      120, 2, -1, 750, 0.8f, -3, 4, 3000, -10, 7, -2, 6, 0.3f, 4500, 2, 90, 2, 0, 1.5f,
      { { 'h', 75, 0.9f, 0 }, { 'p', 110, 1.2f, 4 }, { 'p', 420, 1, -3.5f }, { 'p', 2400, 1.4f, 4 },
        { 'p', 3800, 2.5f, 2.5f }, { 'l', 5200, 0.75f, 0 }, { 'l', 6800, 0.6f, 0 } } },
    // American
    { 40, 0, 0.7f, 0, 0, 0, 2,
      { { -8, 14, 0.1f, 12000, 20 }, { -2, 8, 0.2f, 10000, 40 }, { 0, 0, 0, 0, 0 } },
      100, 3, 1, 450, 0.7f, -4, -7, 2800, -9, 7, -4, 4, 0.2f, 5000, 2, 0, 0, 0, 2.5f,
      { { 'h', 90, 0.7f, 0 }, { 'p', 140, 1, 2 }, { 'p', 650, 0.9f, -2.5f }, { 'p', 2200, 1.2f, 3 },
        { 'p', 3600, 2, 1.5f }, { 'l', 5800, 0.7f, 0 }, { 'l', 7500, 0.6f, 0 } } },
    // Chime
    { 60, 0, 0.7f, 0, 0, 0, 2,
      { { -2, 18, 0.3f, 14000, 30 }, { 0, 14, 0.3f, 11000, 50 }, { 0, 0, 0, 0, 0 } },
      120, 1, -1, 1200, 0.8f, -1, 3, 3000, -12, 7, 0, 9, 0.4f, 4000, 3, 0, 0, 0, 1.5f,
      { { 'h', 95, 0.7f, 0 }, { 'p', 150, 1, 1.5f }, { 'p', 800, 1, -2 }, { 'p', 2800, 1.1f, 4.5f },
        { 'p', 4500, 2, 2 }, { 'l', 6800, 0.7f, 0 }, { 'l', 8500, 0.6f, 0 } } },
    // Modern
    { 140, 720, 0.8f, 5, 0, 0, 3,
      { { 6, 22, 0.1f, 8000, 120 }, { 4, 18, 0.2f, 6500, 80 }, { 0, 12, 0.15f, 5500, 40 } },
      110, 3, 0, 650, 0.8f, 1, -6, 2800, -9, 7, -4, 2, 0.15f, 3800, 3, 85, 3, 0, 1.5f,
      { { 'h', 85, 1.1f, 0 }, { 'p', 105, 1.5f, 3.5f }, { 'p', 480, 0.9f, -4 }, { 'p', 2600, 1.3f, 3 },
        { 'p', 4200, 2.5f, 3 }, { 'l', 5600, 0.8f, 0 }, { 'l', 7000, 0.6f, 0 } } },
};

// Bass models run one or two stages, so their zero-filled stages are never processed. Every bass
// model has a zero post-shelf gain, which makes setModel set that filter to unity.
const ModelSpec bassSpecs[3] = {
    // Vintage
    { 25, 0, 0.7f, 0, 110, -6, 1,
      { { -4, 20, 0.2f, 8000, 20 }, { 0, 0, 0, 0, 0 }, { 0, 0, 0, 0, 0 } },
      70, 5, 2, 500, 0.7f, 2, -4, 2500, -8, 6, -2, 6, 0.35f, 0, 0, 60, 2, 0, 3,
      { { 'h', 42, 0.8f, 0 }, { 'p', 75, 1, 3 }, { 'p', 650, 0.8f, -2.5f }, { 'p', 2000, 1.2f, 2.5f },
        { 0, 0, 0, 0 }, { 'l', 4200, 0.7f, 0 }, { 'l', 5500, 0.6f, 0 } } },
    // Studio
    { 25, 0, 0.7f, 0, 0, 0, 1,
      { { -12, 10, 0.05f, 16000, 15 }, { 0, 0, 0, 0, 0 }, { 0, 0, 0, 0, 0 } },
      200, 5, -4, 800, 0.7f, 0, 0, 2000, -5, 5, -12, -4, 0, 0, 0, 0, 0, 0, 1.5f,
      { { 'h', 38, 0.8f, 0 }, { 'p', 65, 1, 2.5f }, { 'p', 400, 0.8f, -1 }, { 'p', 1500, 1, 1 },
        { 0, 0, 0, 0 }, { 'l', 3600, 0.7f, 0 }, { 'l', 4800, 0.6f, 0 } } },
    // Growl
    { 25, 1000, 0.8f, 4, 0, 0, 2,
      { { 10, 30, 0.15f, 7000, 30 }, { 0, 14, 0.2f, 6000, 40 }, { 0, 0, 0, 0, 0 } },
      80, 2, 2, 900, 1, -3, 5, 2800, -6, 6, -6, 0, 0.1f, 0, 0, 0, 0, 160, 0,
      { { 'h', 48, 0.8f, 0 }, { 'p', 90, 1, 2 }, { 'p', 1100, 1, 2 }, { 'p', 3000, 1.5f, 3 },
        { 0, 0, 0, 0 }, { 'l', 5000, 0.7f, 0 }, { 'l', 6500, 0.6f, 0 } } },
};

namespace
{
// A v of 0 gives lo and a v of 1 gives hi.
float lerp (float lo, float hi, float v) noexcept { return lo + (hi - lo) * v; }
// 20 dB gives 10; -6 dB gives about 0.5.
float dbToGain (float db) noexcept { return std::pow (10.0f, db * 0.05f); }

void resetClipper (SoftClipper& c) noexcept
{
    // The history rests at the bias, the clipper's point for silence. The next zero sample then
    // takes the midpoint branch and returns the curve at the bias, which the clipper removes, so
    // the output starts at zero.
    c.xPrev = c.bias;
    c.fPrev = std::sqrt (1.0 + (double) c.bias * c.bias);
}
}

AmpStage::AmpStage() noexcept = default;

void AmpStage::setModel (const ModelSpec& newSpec) noexcept
{
    spec = &newSpec;
    const auto& s = *spec;
    const double r = rate;

    makeHighPass (inputHighPass, r, s.inputHighPassHz, 0.707);

    // A pre-peak gain of 0 or less leaves unity; of the guitar models, only Modern designs this
    // peak.
    if (s.prePeakDb > 0.0f)
        makePeak (prePeak, r, s.prePeakHz, s.prePeakQ, s.prePeakDb);
    else
        prePeak.setUnity();

    for (int k = 0; k < 3; ++k)
    {
        clippers[k].setBias (s.stages[k].bias);
        resetClipper (clippers[k]);

        // Each clipper gets its bias and history, but coefficients are designed only for stages
        // that will run.
        if (k < s.stageCount)
        {
            lowPassCoef[k] = onePoleCoefficient (s.stages[k].lowPassHz, r);
            highPassCoef[k] = onePoleCoefficient (s.stages[k].highPassHz, r);
        }
    }

    powerClipper.bias = 0.0f;
    powerClipper.biasOut = 0.0f;
    powerClipper.xPrev = 0.0;
    powerClipper.fPrev = 1.0;

    if (s.postShelfDb > 0.0f)
        makeHighShelf (postShelf, r, s.postShelfHz, s.postShelfDb);
    else
        postShelf.setUnity();

    if (s.postPeakDb > 0.0f)
        makePeak (postPeak, r, s.postPeakHz, 1.0, s.postPeakDb);
    else
        postPeak.setUnity();

    dcCoef = onePoleCoefficient (12.0, r);
    sagAttackCoef = timeCoefficient (0.004, r);
    sagReleaseCoef = timeCoefficient (0.15, r);

    // Any non-negative gain or tone now differs from these values, so the next setGainAndTone
    // redesigns all of its filters and gains.
    lastGain = lastTone = -1.0f;
    reset();
}

void AmpStage::setGainAndTone (float g, float t) noexcept
{
    const auto& s = *spec;
    const double r = rate;

    // British stage 1 spans 0 to 20 dB, so a g of 0.5 gives 10 dB, a gain of about 3.16.
    if (g != lastGain)
    {
        lastGain = g;

        for (int k = 0; k < s.stageCount; ++k)
            stageGain[k] = dbToGain (lerp (s.stages[k].gainDbMin, s.stages[k].gainDbMax, g));

        powerDrive = dbToGain (lerp (s.powerDriveDbMin, s.powerDriveDbMax, g));

        // Only a negative slope designs the emphasis: British at a g of 1 cuts 4 dB at 120 Hz.
        if (s.emphasisDbPerGain < 0.0f)
        {
            makeLowShelf (preEmphasis, r, s.emphasisHz, s.emphasisDbPerGain * g);
            // The de-emphasis gives back half of the cut.
            makeLowShelf (deEmphasis, r, s.emphasisHz, s.emphasisDbPerGain * -0.5f * g);
        }
        else
        {
            preEmphasis.setUnity();
            deEmphasis.setUnity();
        }

        // Makeup depends on the stage gains and power drive just set, so it must follow them.
        makeup = computeMakeupGain() * std::pow (10.0f, s.outputTrimDb * 0.05f);
    }

    if (t != lastTone)
    {
        lastTone = t;
        makeLowShelf (toneLow, r, s.toneLowHz, lerp (s.toneLowDbMin, s.toneLowDbMax, t));
        makePeak (toneMid, r, s.toneMidHz, s.toneMidQ, lerp (s.toneMidDbMin, s.toneMidDbMax, t));
        makeHighShelf (toneHigh, r, s.toneHighHz, lerp (s.toneHighDbMin, s.toneHighDbMax, t));
    }
}

float AmpStage::computeMakeupGain() const noexcept
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    const auto& s = *spec;
    double sum = 0.0;

    // A 64-point sine of amplitude 0.1 runs through the static curves only, with no filters and no
    // anti-aliasing.
    for (int i = 0; i < 64; ++i)
    {
        double v = 0.1 * std::sin (twoPi * (i + 0.5) / 64.0);

        for (int k = 0; k < s.stageCount; ++k)
        {
            const double b = s.stages[k].bias;
            const double u = v * stageGain[k] + b;
            v = u / std::sqrt (1.0 + u * u) - b / std::sqrt (1.0 + b * b);
        }

        double w = powerDrive * v;
        w = w / std::sqrt (1.0 + w * w);
        sum += w * w;
    }

    // Target RMS over measured RMS: the input's RMS is about 0.0707, so an output RMS of 0.0354
    // gives 2. The 1e-20 keeps silence finite.
    return (float) ((0.1 / std::sqrt (2.0)) / std::sqrt (sum / 64.0 + 1e-20));
}

float AmpStage::processSample (float x) noexcept
{
    const auto& s = *spec;

    float y = inputHighPass.process (x);
    y = prePeak.process (y);
    y = preEmphasis.process (y);

    for (int k = 0; k < s.stageCount; ++k)
    {
        const float c = clippers[k].process (y * stageGain[k]);
        // The difference of two cascaded one-poles removes content below the high-pass corner,
        // leaving a band-pass.
        lowPassState[k] += (c - lowPassState[k]) * lowPassCoef[k];
        highPassState[k] += (lowPassState[k] - highPassState[k]) * highPassCoef[k];
        y = lowPassState[k] - highPassState[k];
    }

    // This per-sample path includes the power stage; processGainStages stops before it.
    return processPowerStage (y);
}

void AmpStage::processGainStages (float* x, int n) noexcept
{
    const auto& s = *spec;

    processBiquads ({ &inputHighPass, &prePeak, &preEmphasis }, x, n);

    // The gain stages one after the other over the whole block: each clipper
    // runs its square roots and divisions side by side, only the one-pole
    // filters after it are sample by sample.
    for (int k = 0; k < s.stageCount; ++k)
    {
        // processClipper takes at most maxClipBlock samples, so n must not exceed 64 here.
        processClipper (clippers[k], x, n, stageGain[k]);

        // State moves to locals and back, so the next block or processSample continues from it.
        float lp = lowPassState[k], hp = highPassState[k];
        const float lpc = lowPassCoef[k], hpc = highPassCoef[k];
        for (int i = 0; i < n; ++i)
        {
            lp += (x[i] - lp) * lpc;
            hp += (lp - hp) * hpc;
            x[i] = lp - hp;
        }
        lowPassState[k] = lp;
        highPassState[k] = hp;
    }
}

void AmpStage::reset() noexcept
{
    for (auto* f : { &inputHighPass, &prePeak, &preEmphasis, &deEmphasis, &toneLow, &toneMid,
                     &toneHigh, &postShelf, &postPeak })
        f->reset();

    for (int k = 0; k < 3; ++k)
    {
        lowPassState[k] = highPassState[k] = 0.0f;
        // Histories return to the biases rather than to zero, so silence after reset produces no
        // step.
        resetClipper (clippers[k]);
    }

    resetClipper (powerClipper);
    dcState = 0.0f;
    sagEnvelope = 0.0f;
}
