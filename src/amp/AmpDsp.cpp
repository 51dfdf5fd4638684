/*
 * Runs the amp chain on chunks of at most 32 samples, which fills twice that many oversampled
 * values. setParameters() always stores the newest settings in pending. It then either applies
 * them at once or aims the ramps at them. An instrument or model change instead starts the fade to
 * 0, and process() finishes the swap when the fade reaches silence, then fades back in. Tone, gain
 * and level advance once per chunk, while cabinet blend, volume and fade step once per sample.
 */
#include "amp/AmpDsp.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{
// For example -6 dB gives about 0.501 and +12 dB about 3.98.
float dbToGain (float db) noexcept { return std::pow (10.0f, db * 0.05f); }
}

void AmpDsp::prepare (double newRate)
{
    rate = newRate;
    // The amp stage runs on the 2x oversampled signal.
    stage.rate = 2.0 * newRate;
    reverb.prepare (newRate);
    compressor.prepare (newRate);

    const int settle = rampLength (0.03, newRate);
    // At 48 kHz the settings glide over 1440 samples and the model fade over 384.
    for (auto* r : { &gainRamp, &toneRamp, &levelRamp, &cabRamp, &volumeRamp })
        r->setLength (settle);
    fade.setLength (rampLength (0.008, newRate));

    initialised = true;
}

void AmpDsp::setParameters (const AmpSettings& s, bool force) noexcept
{
    pending = s;

    if (force || ! initialised)
    {
        current = s;
        applyModel (current);
        applyGainToneLevel (current);
        reset();
        fade.setImmediate (1.0f);
        swapPending = false;
        return;
    }

    // During a pending swap, current keeps the old values, so the ramps below keep aiming at them.
    // The new settings reach current only when process() performs the swap.
    if (s.instrument != current.instrument || s.model != current.model)
    {
        swapPending = true;
        fade.setTarget (0.0f);
    }

    if (! swapPending)
        current = s;

    gainRamp.setTarget (current.gain);
    toneRamp.setTarget (current.tone);
    levelRamp.setTarget (current.reverbOrComp);
    volumeRamp.setTarget (dbToGain (current.volumeDb));
    cabRamp.setTarget (current.cab ? 1.0f : 0.0f);
    // The compressor is active only for bass; for guitar its amount glides to 0.
    compressor.amount.setTarget (current.instrument == 1 ? std::clamp (current.reverbOrComp, 0.0f, 1.0f) : 0.0f);
}

void AmpDsp::applyModel (const AmpSettings& s) noexcept
{
    // Out-of-range model indices are clamped: 0..2 for bass and 0..3 for guitar.
    const ModelSpec& spec = s.instrument == 1 ? bassSpecs[std::clamp (s.model, 0, 2)]
                                              : guitarSpecs[std::clamp (s.model, 0, 3)];

    stage.setModel (spec);
    stage.setGainAndTone (gainRamp.current, toneRamp.current);

    splitActive = s.instrument == 1 && spec.splitHz > 0.0f;

    // The crossover runs at twice the rate, like the stage it surrounds, so it is designed for R
    // rather than rate.
    if (splitActive)
    {
        // Two Butterworth sections each way: a Linkwitz-Riley pair at twice the rate.
        const double R = 2.0 * rate;
        makeLowPass (crossover[0], R, spec.splitHz, 0.70710678);
        makeLowPass (crossover[1], R, spec.splitHz, 0.70710678);
        makeHighPass (crossover[2], R, spec.splitHz, 0.70710678);
        makeHighPass (crossover[3], R, spec.splitHz, 0.70710678);
    }

    setCabinetSections (spec);
}

void AmpDsp::setCabinetSections (const ModelSpec& spec) noexcept
{
    // Each of the seven sections takes its type from the spec: 'h', 'l' or 'p'. Any other type
    // leaves that section at unity.
    for (int k = 0; k < 7; ++k)
    {
        const auto& c = spec.cabinet[k];

        switch (c.type)
        {
            case 'h': makeHighPass (cabinet[k], rate, c.freq, c.q); break;
            case 'l': makeLowPass (cabinet[k], rate, c.freq, c.q); break;
            case 'p': makePeak (cabinet[k], rate, c.freq, c.q, c.gainDb); break;
            default:  cabinet[k].setUnity(); break;
        }
    }
}

void AmpDsp::applyGainToneLevel (const AmpSettings& s) noexcept
{
    gainRamp.setImmediate (s.gain);
    toneRamp.setImmediate (s.tone);
    levelRamp.setImmediate (s.reverbOrComp);
    volumeRamp.setImmediate (dbToGain (s.volumeDb));
    cabRamp.setImmediate (s.cab ? 1.0f : 0.0f);
    compressor.amount.setImmediate (s.instrument == 1 ? s.reverbOrComp : 0.0f);
    stage.setGainAndTone (s.gain, s.tone);
}

void AmpDsp::reset() noexcept
{
    stage.reset();
    oversampler.reset();
    for (auto& f : crossover)
        f.reset();
    for (auto& f : cabinet)
        f.reset();
    reverb.reset();
    compressor.reset();
}

void AmpDsp::process (float* left, float* right, int n) noexcept
{
    // advance (n) moves these ramps a whole chunk at once, so the stage sees one gain and tone per
    // chunk.
    const float tone = toneRamp.advance (n);
    const float gain = gainRamp.advance (n);
    stage.setGainAndTone (gain, tone);

    const float level = levelRamp.advance (n);
    const bool guitar = current.instrument == 0;
    // The wet level rises faster than linearly: level 1 gives 0.24, and level 0.5 gives about
    // 0.406 * 0.24 ≈ 0.097.
    const float wet = guitar ? std::pow (level, 1.3f) * 0.24f : 0.0f;
    // The reverb's lines are sized by prepare(); an unprepared chain runs dry.
    const bool runReverb = initialised && guitar && (wet > 0.0f || ! reverbIdle);
    // The decay runs from 0.3 at level 0 to 0.52 at level 1.
    reverb.decay = 0.3f + 0.22f * std::clamp (level, 0.0f, 1.0f);

    if (! guitar)
        compressor.process (left, n);

    // Twice the rate: even and odd samples in time order.
    float over[2 * 32];
    {
        // Works on local copies of both allpass branches and writes them back after the loop.
        AllpassChain upA = oversampler.upA, upB = oversampler.upB;
        for (int i = 0; i < n; ++i)
        {
            over[2 * i] = upA.process (left[i]);
            over[2 * i + 1] = upB.process (left[i]);
        }
        oversampler.upA = upA;
        oversampler.upB = upB;
    }

    // The band below the split bypasses the amp stage.
    float low[2 * 32];
    if (splitActive)
    {
        // The low band is copied out before over is high-passed in place, so each band gets its
        // own filter pair from the same input.
        for (int j = 0; j < 2 * n; ++j)
            low[j] = over[j];
        processBiquads ({ &crossover[0], &crossover[1] }, low, 2 * n);
        processBiquads ({ &crossover[2], &crossover[3] }, over, 2 * n);
    }

    stage.processGainStages (over, 2 * n);

    // The rest sample by sample: the power stage's sag makes it one long
    // chain of dependent steps, and the down-sampler, cabinet and reverb of
    // each sample run in its shadow.
    float peak = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        float wEven = stage.processPowerStage (over[2 * i]);
        float wOdd = stage.processPowerStage (over[2 * i + 1]);
        if (splitActive)
        {
            // The low band skips both the gain and the power stages and is added back before
            // down-sampling.
            wEven = wEven + low[2 * i];
            wOdd = wOdd + low[2 * i + 1];
        }

        const float y = oversampler.downsample (wEven, wOdd);

        float c = y;
        for (auto& section : cabinet)
            c = section.process (c);
        const float k = cabRamp.next();
        // Blends the dry and cabinet signals: k = 0.5 gives the midpoint, and k = 0 bypasses the
        // cabinet.
        const float e = y + (c - y) * k;

        float L = e, R = e;
        if (runReverb)
        {
            float rl, rr;
            reverb.process (e, rl, rr);
            peak = std::max (peak, std::abs (rl * wet));
            L = rl * wet + e;
            R = rr * wet + e;
        }

        const float v = volumeRamp.next();
        const float f = fade.next();
        left[i] = v * f * L;
        if (right != nullptr)
            right[i] = v * f * R;
    }

    reverbPeak = peak;
    reverbIdle = wet <= 0.0f && peak < 1e-6f;

    // The swap waits until the fade has fully reached 0 with no steps left. reset() runs before
    // applyModel() so that the new filters start from cleared state. applyGainToneLevel() then
    // sets the ramps straight to the new values.
    if (swapPending && fade.current <= 0.0f && fade.remaining <= 0)
    {
        current = pending;
        reset();
        applyModel (current);
        applyGainToneLevel (current);
        swapPending = false;
        fade.setTarget (1.0f);
    }
}
