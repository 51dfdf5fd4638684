/*
 * Runs a mono sample through the plate reverb each call: a pre-delay and input high-pass, a
 * one-pole bandwidth filter, four fixed all-pass diffusers, then two cross-coupled tank halves
 * whose wet output is summed from seven signed taps per side and high-passed. prepare() must come
 * before process(), since it sizes every line and sets every distance from the host rate. All
 * distances and excursions are the 29761 Hz lengths scaled by rate / 29761. DelayLine holds the
 * only per-sample memory apart from the filter, damping, feedback and LFO states, and reset()
 * zeroes all of it.
 */
#include "amp/PlateReverb.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

// Zero-fills and rewinds the line; newSize must be at least 1 for read and write to stay in range,
// and prepare never passes less than 4.
void DelayLine::resize (int newSize)
{
    buffer.assign ((size_t) newSize, 0.0f);
    size = newSize;
    writePos = 0;
}

namespace
{
constexpr double referenceRate = 29761.0;

// Fixed-distance all-pass: reading before writing makes distance n a delay of n samples; the
// output is the delayed value minus g times the value written.
float allpass (DelayLine& line, int distance, float in, float g) noexcept
{
    const float d = line.read (distance);
    const float v = in + g * d;
    line.write (v);
    return d - g * v;
}
}

void PlateReverb::prepare (double newRate)
{
    rate = newRate;
    const double s = rate / referenceRate;

    // Room for the scaled length plus a margin of 4; at 48000 Hz s is about 1.6128, so lineSize
    // (142) gives ceil (229.02) + 4 = 234, while distance (142) rounds to 229.
    auto lineSize = [s] (int k) { return std::max (4, (int) std::ceil (k * s) + 4); };
    auto distance = [this] (int k) { return std::max (1, (int) std::lround (rate * k / referenceRate)); };

    preDelay.resize (lineSize (357));
    diffuser1.resize (lineSize (142));
    diffuser2.resize (lineSize (107));
    diffuser3.resize (lineSize (379));
    diffuser4.resize (lineSize (277));
    tankL1.resize (lineSize (4453));
    tankL2.resize (lineSize (3720));
    tankR1.resize (lineSize (4217));
    tankR2.resize (lineSize (3163));
    decayDiffuserL.resize (lineSize (1800));
    decayDiffuserR.resize (lineSize (2656));
    // The modulated lines also hold the full LFO excursion: at 48000 Hz, 26 + 1084 + 6 = 1116
    // samples, against a largest read of 1084 + 1.
    modAllpassL.resize (std::max (4, (int) std::ceil (16 * s) + (int) std::ceil (672 * s) + 6));
    modAllpassR.resize (std::max (4, (int) std::ceil (16 * s) + (int) std::ceil (908 * s) + 6));

    // 12 ms of pre-delay, 576 samples at 48000 Hz; 357 / 29761 s is just under 12 ms, so lineSize
    // (357) (580 at 48000 Hz) always holds it.
    preDelaySamples = (int) std::lround (0.012 * rate);

    const int diffusers[4] { 142, 107, 379, 277 };
    for (int k = 0; k < 4; ++k)
        diffuserDelay[k] = distance (diffusers[k]);

    modDelayL = distance (672);
    modDelayR = distance (908);
    tankL1Delay = distance (4453);
    tankL2Delay = distance (3720);
    tankR1Delay = distance (4217);
    tankR2Delay = distance (3163);
    decayDiffuserLDelay = distance (1800);
    decayDiffuserRDelay = distance (2656);

    const int left[7] { 266, 2974, 1913, 1996, 1990, 187, 1066 };
    const int right[7] { 353, 3627, 1228, 2673, 2111, 335, 121 };
    for (int k = 0; k < 7; ++k)
    {
        tapsL[k] = distance (left[k]);
        tapsR[k] = distance (right[k]);
    }

    excursion = (float) (16.0 * s);
    // The LFO advances 0.8 cycles per second, one cycle every 60000 samples at 48000 Hz.
    lfoIncrement = (float) (0.8 / rate);

    makeHighPass (inputHighPass, rate, 180.0, 0.7);
    bandwidthCoef = onePoleCoefficient (7000.0, rate);
    dampingCoefL = dampingCoefR = onePoleCoefficient (5000.0, rate);
    makeHighPass (outputHighPassL, rate, 150.0, 0.7);
    // The right high-pass takes the left's design by assignment; reset() then clears the state of
    // both.
    outputHighPassR = outputHighPassL;

    // Clears the filter, feedback and LFO state, which resize alone leaves untouched.
    reset();
}

void PlateReverb::reset() noexcept
{
    for (auto* line : { &preDelay, &diffuser1, &diffuser2, &diffuser3, &diffuser4, &modAllpassL,
                        &modAllpassR, &tankL1, &tankL2, &tankR1, &tankR2, &decayDiffuserL,
                        &decayDiffuserR })
        std::fill (line->buffer.begin(), line->buffer.end(), 0.0f);

    inputHighPass.reset();
    outputHighPassL.reset();
    outputHighPassR.reset();
    bandwidthState = dampingStateL = dampingStateR = 0.0f;
    feedbackL = feedbackR = 0.0f;
    lfoPhase = 0.0f;
}

float PlateReverb::processAllpass (DelayLine& line, float in, float delay, float g) noexcept
{
    // The clamp keeps n + 1 within the line; a delay of 1083.4 reads taps 1083 and 1084 and mixes
    // them 0.6 and 0.4.
    delay = std::clamp (delay, 1.0f, (float) (line.size - 2));
    const int n = (int) delay;
    const float f = delay - (float) n;
    const float e0 = line.read (n);
    const float e1 = line.read (n + 1);
    const float e = e0 + (e1 - e0) * f;
    const float v = e * g + in;
    line.write (v);
    return e - v * g;
}

void PlateReverb::process (float x, float& outL, float& outR) noexcept
{
    constexpr float twoPi = 6.28318530717958647692f;

    const float p = preDelay.read (preDelaySamples);
    preDelay.write (inputHighPass.process (x));

    bandwidthState += (p - bandwidthState) * bandwidthCoef;
    float a = bandwidthState;

    a = allpass (diffuser1, diffuserDelay[0], a, 0.75f);
    a = allpass (diffuser2, diffuserDelay[1], a, 0.75f);
    a = allpass (diffuser3, diffuserDelay[2], a, 0.625f);
    a = allpass (diffuser4, diffuserDelay[3], a, 0.625f);

    lfoPhase += lfoIncrement;
    if (lfoPhase >= 1.0f)
        lfoPhase -= 1.0f;
    const float theta = twoPi * lfoPhase;
    // Sine and cosine put the two sides a quarter cycle apart, each swinging between 0 and the
    // full excursion below the base distance.
    const float mL = (0.5f + 0.5f * std::sin (theta)) * excursion;
    const float mR = (0.5f + 0.5f * std::cos (theta)) * excursion;

    // Left half of the tank, fed by the right half's last output.
    {
        const float m = processAllpass (modAllpassL, a + decay * feedbackR, (float) modDelayL - mL, -0.7f);
        tankL1.write (m);
        // Read after the write, so tankL1Delay counts the newest sample as 1: the effective delay
        // is one less than the distance.
        dampingStateL += (tankL1.read (tankL1Delay) - dampingStateL) * dampingCoefL;
        const float d = decayDiffuserL.read (decayDiffuserLDelay);
        const float v = decay * dampingStateL + 0.5f * d;
        decayDiffuserL.write (v);
        tankL2.write (d - 0.5f * v);
    }
    const float leftOut = tankL2.read (tankL2Delay);

    // Right half, fed by the left half's output of the previous sample.
    {
        const float m = processAllpass (modAllpassR, a + decay * feedbackL, (float) modDelayR - mR, -0.7f);
        tankR1.write (m);
        dampingStateR += (tankR1.read (tankR1Delay) - dampingStateR) * dampingCoefR;
        const float d = decayDiffuserR.read (decayDiffuserRDelay);
        const float v = decay * dampingStateR + 0.5f * d;
        decayDiffuserR.write (v);
        tankR2.write (d - 0.5f * v);
    }
    const float rightOut = tankR2.read (tankR2Delay);

    // Stored only after both halves ran, so the right half also saw the left half's output of the
    // previous sample.
    feedbackL = leftOut;
    feedbackR = rightOut;

    // Taps are read after every write of this sample, from both halves, with fixed signs.
    const float left = tankR1.read (tapsL[0]) + tankR1.read (tapsL[1]) - decayDiffuserR.read (tapsL[2])
                     + tankR2.read (tapsL[3]) - tankL1.read (tapsL[4]) - decayDiffuserL.read (tapsL[5])
                     - tankL2.read (tapsL[6]);
    const float right = tankL1.read (tapsR[0]) + tankL1.read (tapsR[1]) - decayDiffuserL.read (tapsR[2])
                      + tankL2.read (tapsR[3]) - tankR1.read (tapsR[4]) - decayDiffuserR.read (tapsR[5])
                      - tankR2.read (tapsR[6]);

    outL = outputHighPassL.process (left);
    outR = outputHighPassR.process (right);
}
