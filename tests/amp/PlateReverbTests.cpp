/*
 * Checks the plate reverb's scaling of delay lengths with sample rate, that its tail is finite,
 * stereo and decaying, and that reset clears stored signal while keeping buffer positions. The
 * tests read internal fields such as sizes, delays, tap positions and write positions directly, so
 * renaming or resizing any of them breaks these expectations.
 */
#include "amp/PlateReverb.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (PlateReverb, DelayLengthsScaleFromTheReferenceRate)
{
    struct Case
    {
        double rate;
        int preDelay, tankL1Size, tankL1Delay, modLSize, modLDelay;
        float excursion;
        int firstLeftTap;
    };
    // 29761 Hz is the reference rate; at 48000 Hz each length scales by the rate ratio, e.g. 357 *
    // 48000 / 29761 ≈ 575.8, expected as 576, and excursion 16 becomes about 25.806.
    const Case cases[] = {
        { 29761.0, 357, 4457, 4453, 694, 672, 16.0f, 266 },
        { 48000.0, 576, 7187, 7182, 1116, 1084, 25.806f, 429 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        PlateReverb r;
        r.prepare (c.rate);
        EXPECT_EQ (r.preDelaySamples, c.preDelay);
        EXPECT_EQ (r.tankL1.size, c.tankL1Size);
        // The buffer is allocated to exactly the size field.
        EXPECT_EQ ((int) r.tankL1.buffer.size(), c.tankL1Size);
        EXPECT_EQ (r.tankL1Delay, c.tankL1Delay);
        EXPECT_EQ (r.modAllpassL.size, c.modLSize);
        EXPECT_EQ (r.modDelayL, c.modLDelay);
        EXPECT_NEAR (r.excursion, c.excursion, 1e-3f);
        EXPECT_EQ (r.tapsL[0], c.firstLeftTap);
        // The modulated read never needs the clamp.
        EXPECT_LE (r.modDelayL + 1, r.modAllpassL.size - 2);
        EXPECT_LE (r.modDelayR + 1, r.modAllpassR.size - 2);
    }
}

TEST (PlateReverb, TailIsStereoFiniteAndDecays)
{
    PlateReverb r;
    r.prepare (48000.0);
    // Decay is set explicitly so the energy assertions do not rest on the default.
    r.decay = 0.52f;

    double energyEarly = 0.0, energyLate = 0.0, difference = 0.0;
    for (int i = 0; i < 48000 * 4; ++i)
    {
        float l, rr;
        // An impulse of 64 samples at 0.5, then silence for four seconds.
        r.process (i < 64 ? 0.5f : 0.0f, l, rr);
        ASSERT_TRUE (std::isfinite (l) && std::isfinite (rr));
        if (i < 48000 / 2)
            energyEarly += (double) l * l;
        else if (i >= 48000 * 3)
            energyLate += (double) l * l;
        difference += std::abs (l - rr);
    }
    EXPECT_GT (energyEarly, 1e-4);
    // Energy in the last second must fall below a thousandth of the energy in the first
    // half-second.
    EXPECT_LT (energyLate, energyEarly * 1e-3);
    EXPECT_GT (difference, 1e-3);   // the two sides are different taps
}

TEST (PlateReverb, SilenceAfterResetIsExactlyZeroAndKeepsPositions)
{
    PlateReverb r;
    r.prepare (44100.0);
    for (int i = 0; i < 10000; ++i)
    {
        float l, rr;
        r.process ((float) std::sin (i * 0.3), l, rr);
    }
    const int pos = r.tankL1.writePos, size = r.tankL1.size;
    // reset must zero contents but keep write positions and sizes.
    r.reset();
    EXPECT_EQ (r.tankL1.writePos, pos);
    EXPECT_EQ (r.tankL1.size, size);

    for (int i = 0; i < 20000; ++i)
    {
        float l, rr;
        r.process (0.0f, l, rr);
        // Exact zeros, so no residue may survive the reset.
        ASSERT_EQ (l, 0.0f);
        ASSERT_EQ (rr, 0.0f);
    }
}
