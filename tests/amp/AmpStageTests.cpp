/*
 * Tests AmpStage instances that makeStage sets up at 96 kHz. It checks the reference values for
 * stage gains, power drive and makeup, and which emphasis and optional filter sections each of the
 * seven models turns on. It also checks that setGainAndTone redesigns only on a change unless
 * setModel ran first, that reset leads to exact silence, and that the makeup keeps a 440 Hz tone
 * within 12 dB across the gain range.
 */
#include "amp/AmpStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
// A biquad's DC gain is its response at z = 1, (b0 + b1 + b2) / (1 + a1 + a2), with a0 taken as 1,
// converted here to dB.
double dcGainDb (const Biquad& f)
{
    return 20.0 * std::log10 (((double) f.b0 + f.b1 + f.b2) / (1.0 + f.a1 + f.a2));
}

// The rate is set before setModel and setGainAndTone, so every coefficient is designed for 96 kHz.
AmpStage makeStage (const ModelSpec& spec, float gain, float tone)
{
    AmpStage s;
    s.rate = 96000.0;
    s.setModel (spec);
    s.setGainAndTone (gain, tone);
    return s;
}
}

TEST (AmpStage, ReferenceGainsDriveAndMakeup)
{
    struct Case
    {
        const char* name;
        const ModelSpec& spec;
        float gain;
        float stage1, stage2, drive, computed, makeup;
    };

    // A negative expected value switches that check off for the case, as with Studio's second
    // stage and the makeup of the last two cases.
    const Case cases[] = {
        { "British 0.55", guitarSpecs[0], 0.55f, 3.548f, 4.027f, 1.318f, 0.1183f, 0.1407f },
        { "British 0",    guitarSpecs[0], 0.0f,  1.0f,   1.0f,   0.7943f, 1.433f, -1.0f },
        { "Studio 0.2",   bassSpecs[1],   0.2f,  0.4169f, -1.0f, 0.3020f, 7.979f, -1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto s = makeStage (c.spec, c.gain, 0.5f);
        EXPECT_NEAR (s.stageGain[0], c.stage1, 5e-4f);
        if (c.stage2 > 0.0f)
        {
            EXPECT_NEAR (s.stageGain[1], c.stage2, 5e-4f);
        }
        EXPECT_NEAR (s.powerDrive, c.drive, 5e-4f);
        // The tolerance is relative because the computed makeup spans from about 0.12 to about 8
        // across the cases.
        EXPECT_NEAR (s.computeMakeupGain(), c.computed, c.computed * 5e-4f);
        if (c.makeup > 0.0f)
        {
            EXPECT_NEAR (s.makeup, c.makeup, 5e-4f);
        }
    }
}

TEST (AmpStage, EmphasisAndOptionalSectionsFollowTheModel)
{
    struct Case
    {
        const char* name;
        const ModelSpec& spec;
        double preDb, deDb;
        bool prePeak, postShelf, postPeak;
    };

    const Case cases[] = {
        { "British",  guitarSpecs[0], -4, 2, false, true, true },
        { "American", guitarSpecs[1], 0, 0, false, true, false },
        { "Chime",    guitarSpecs[2], 0, 0, false, true, false },
        { "Modern",   guitarSpecs[3], 0, 0, true, true, true },
        { "Vintage",  bassSpecs[0], -6, 3, false, false, true },
        { "Studio",   bassSpecs[1], 0, 0, false, false, false },
        { "Growl",    bassSpecs[2], 0, 0, true, false, false },
    };

    // A pass-through biquad has b0 equal to 1 and all other coefficients 0, so any other values
    // mean the section is in use.
    auto isUnity = [] (const Biquad& f) { return f.b0 == 1.0f && f.b1 == 0.0f && f.b2 == 0.0f && f.a1 == 0.0f && f.a2 == 0.0f; };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto s = makeStage (c.spec, 1.0f, 0.5f);
        // Float coefficients of a 110 Hz shelf at 96 kHz: about 0.01 dB of error at DC.
        EXPECT_NEAR (dcGainDb (s.preEmphasis), c.preDb, 0.02);
        EXPECT_NEAR (dcGainDb (s.deEmphasis), c.deDb, 0.02);
        // Pre-emphasis must be exact pass-through precisely when its expected DC gain is 0 dB. The
        // peak and shelf sections are checked only for being on or off.
        EXPECT_EQ (isUnity (s.preEmphasis), c.preDb == 0);
        EXPECT_EQ (! isUnity (s.prePeak), c.prePeak);
        EXPECT_EQ (! isUnity (s.postShelf), c.postShelf);
        EXPECT_EQ (! isUnity (s.postPeak), c.postPeak);
    }
}

// Writing marker values into toneMid.b0 and stageGain[0] shows that repeating the same gain and
// tone leaves both untouched. After setModel, the same values must force a redesign that
// overwrites them.
TEST (AmpStage, RedesignsOnlyOnChangeAndAlwaysAfterSetModel)
{
    auto s = makeStage (guitarSpecs[0], 0.4f, 0.6f);
    s.toneMid.b0 = 123.0f;
    s.stageGain[0] = 77.0f;
    s.setGainAndTone (0.4f, 0.6f);
    EXPECT_EQ (s.toneMid.b0, 123.0f);
    EXPECT_EQ (s.stageGain[0], 77.0f);

    s.setModel (guitarSpecs[0]);
    s.setGainAndTone (0.4f, 0.6f);
    EXPECT_NE (s.toneMid.b0, 123.0f);
    EXPECT_NE (s.stageGain[0], 77.0f);
}

// Models 0 to 3 are the guitar specs and 4 to 6 the bass specs. After real signal has passed,
// reset must clear all state so that zero input gives exactly 0, with no decaying tail.
TEST (AmpStage, SilenceAfterResetIsExactlyZeroForEveryModel)
{
    for (int m = 0; m < 7; ++m)
    {
        SCOPED_TRACE (m);
        auto s = makeStage (m < 4 ? guitarSpecs[m] : bassSpecs[m - 4], 0.8f, 0.5f);
        for (int i = 0; i < 500; ++i)
            s.processSample (0.5f * (float) std::sin (i * 0.05));
        s.reset();
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ (s.processSample (0.0f), 0.0f) << "sample " << i;
    }
}

TEST (AmpStage, MakeupKeepsATestToneNearItsLevelAcrossTheGainRange)
{
    // The level compensation keeps a mid-range tone within a few dB whatever
    // the gain knob; without it the gain knob would swing by 30 dB and more.
    for (int m = 0; m < 7; ++m)
    {
        SCOPED_TRACE (m);
        const auto& spec = m < 4 ? guitarSpecs[m] : bassSpecs[m - 4];
        double loudest = -1e9, softest = 1e9;
        for (float g : { 0.0f, 0.5f, 1.0f })
        {
            auto s = makeStage (spec, g, 0.5f);
            double sum = 0.0;
            // The loop runs one second at 96 kHz, and only the second half is summed so that
            // filter start-up is left out. The dB value is the mean-square level over those 48000
            // samples.
            for (int i = 0; i < 96000; ++i)
            {
                const float y = s.processSample (0.1f * (float) std::sin (2.0 * 3.14159265358979 * 440.0 * i / 96000.0));
                if (i >= 48000)
                    sum += (double) y * y;
            }
            const double db = 10.0 * std::log10 (sum / 48000.0);
            loudest = std::max (loudest, db);
            softest = std::min (softest, db);
        }
        // Across gains 0, 0.5 and 1, the loudest and softest levels must stay within 12 dB of each
        // other.
        EXPECT_LT (loudest - softest, 12.0);
    }
}
