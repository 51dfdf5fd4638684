#include "amp/AmpDspBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

/** Magnitude in dB of a biquad's response at freq. */
double responseDb (const Biquad& f, double rate, double freq)
{
    const auto z1 = std::polar (1.0, -2.0 * pi * freq / rate);
    const auto z2 = z1 * z1;
    const auto h = ((double) f.b0 + (double) f.b1 * z1 + (double) f.b2 * z2)
                 / (1.0 + (double) f.a1 * z1 + (double) f.a2 * z2);
    return 20.0 * std::log10 (std::abs (h));
}
}

// The designs against the cookbook's defining properties: where a response
// must be flat, cut, boosted or half-way, at both ends and at the corner.
TEST (AmpDspBlocks, FilterDesignsMeetTheCookbookResponses)
{
    constexpr double rate = 48000.0;
    struct Case
    {
        const char* name;
        std::function<void (Biquad&)> design;
        double freq, expectedDb, tolerance;
    };

    const Case cases[] = {
        { "high-pass DC is cut",         [] (Biquad& f) { makeHighPass (f, rate, 1000, 0.707); }, 1, -100, 1e9 },
        { "high-pass corner -3 dB",      [] (Biquad& f) { makeHighPass (f, rate, 1000, 0.70710678); }, 1000, -3.0103, 0.01 },
        { "high-pass Nyquist passes",    [] (Biquad& f) { makeHighPass (f, rate, 1000, 0.707); }, 24000, 0, 1e-4 },
        { "high-pass Q sets the corner", [] (Biquad& f) { makeHighPass (f, rate, 500, 2.0); }, 500, 20 * std::log10 (2.0), 0.01 },
        { "low-pass DC passes",          [] (Biquad& f) { makeLowPass (f, rate, 2000, 0.707); }, 0, 0, 1e-4 },
        { "low-pass corner -3 dB",       [] (Biquad& f) { makeLowPass (f, rate, 2000, 0.70710678); }, 2000, -3.0103, 0.01 },
        { "low-pass limited to 0.45 fs", [] (Biquad& f) { makeLowPass (f, rate, 30000, 0.70710678); }, 21600, -3.0103, 0.01 },
        { "peak centre gain",            [] (Biquad& f) { makePeak (f, rate, 750, 0.8, 4); }, 750, 4, 1e-3 },
        { "peak cut",                    [] (Biquad& f) { makePeak (f, rate, 420, 1, -3.5); }, 420, -3.5, 1e-3 },
        { "peak DC flat",                [] (Biquad& f) { makePeak (f, rate, 750, 0.8, 4); }, 0, 0, 1e-4 },
        { "peak limited to 0.45 fs",     [] (Biquad& f) { makePeak (f, rate, 40000, 1, 6); }, 21600, 6, 1e-3 },
        { "low shelf DC gain",           [] (Biquad& f) { makeLowShelf (f, rate, 120, -4); }, 0, -4, 0.01 },
        { "low shelf half at corner",    [] (Biquad& f) { makeLowShelf (f, rate, 120, -4); }, 120, -2, 1e-3 },
        { "low shelf Nyquist flat",      [] (Biquad& f) { makeLowShelf (f, rate, 120, -4); }, 24000, 0, 1e-3 },
        { "high shelf Nyquist gain",     [] (Biquad& f) { makeHighShelf (f, rate, 3000, 7); }, 24000, 7, 1e-3 },
        { "high shelf half at corner",   [] (Biquad& f) { makeHighShelf (f, rate, 3000, 7); }, 3000, 3.5, 1e-3 },
        { "high shelf DC flat",          [] (Biquad& f) { makeHighShelf (f, rate, 3000, 7); }, 0, 0, 1e-3 },
        { "high shelf limited",          [] (Biquad& f) { makeHighShelf (f, rate, 30000, 6); }, 21600, 3, 1e-3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Biquad f;
        c.design (f);
        const double db = responseDb (f, rate, c.freq);
        if (c.expectedDb <= -100)
        {
            EXPECT_LT (db, -100.0);
        }
        else
        {
            EXPECT_NEAR (db, c.expectedDb, c.tolerance);
        }
    }
}

TEST (AmpDspBlocks, DesignLimitsAndFlatPeak)
{
    Biquad peak;
    makePeak (peak, 48000, 1000, 0.7, 0);
    EXPECT_FLOAT_EQ (peak.b0, 1.0f);
    EXPECT_EQ (peak.b1, peak.a1);
    EXPECT_EQ (peak.b2, peak.a2);

    // Above 0.45 fs: shelves and peaks below are clamped, the low shelf and
    // the high-pass are designed where they are asked to be.
    auto same = [] (const Biquad& a, const Biquad& b)
    { return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2; };

    Biquad a, b;
    makeHighShelf (a, 48000, 23000, 5);
    makeHighShelf (b, 48000, 21600, 5);
    EXPECT_TRUE (same (a, b));
    makeLowShelf (a, 48000, 23000, 5);
    makeLowShelf (b, 48000, 21600, 5);
    EXPECT_FALSE (same (a, b));
    makeHighPass (a, 48000, 23000, 0.7);
    makeHighPass (b, 48000, 21600, 0.7);
    EXPECT_FALSE (same (a, b));

    // A new design keeps the state.
    Biquad f;
    f.process (1.0f);
    const float s1 = f.s1, s2 = f.s2;
    makeLowPass (f, 48000, 1000, 0.7);
    EXPECT_EQ (f.s1, s1);
    EXPECT_EQ (f.s2, s2);
}

TEST (AmpDspBlocks, SoftClipperKeepsSilenceSilentAndFollowsItsCurve)
{
    for (float bias : { 0.0f, 0.05f, 0.15f, 0.3f })
    {
        SCOPED_TRACE (bias);
        SoftClipper c;
        c.setBias (bias);
        c.process (0.7f);   // some history
        c.reset();
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (c.process (0.0f), 0.0f);

        // A held input takes the ill-conditioned branch: the curve at that point.
        c.process (0.5f);
        const double u = 0.5 + bias;
        EXPECT_NEAR (c.process (0.5f), u / std::sqrt (1.0 + u * u) - bias / std::sqrt (1.0 + bias * bias), 1e-6);
    }

    // A ramp through the clipper stays on the curve's average slope, bounded by 1.
    SoftClipper c;
    c.setBias (0.0f);
    c.reset();
    for (int i = -100; i <= 100; ++i)
    {
        const float y = c.process (i * 0.1f);
        ASSERT_LT (std::abs (y), 1.0f);
    }
}

TEST (AmpDspBlocks, LinearRampLandsExactly)
{
    LinearRamp r;
    r.setLength (1);
    r.setTarget (0.3f);
    EXPECT_EQ (r.next(), 0.3f);

    r.setLength (7);
    r.setTarget (1.0f);
    EXPECT_EQ (r.advance (3), 0.3f + 3.0f * ((1.0f - 0.3f) / 7.0f));
    EXPECT_EQ (r.advance (4), 1.0f);   // n == remaining lands on the target
    EXPECT_EQ (r.remaining, 0);

    r.setTarget (0.0f);
    r.next();
    const auto before = r;
    r.setTarget (0.0f);   // unchanged target: the running ramp goes on as it was
    EXPECT_EQ (r.remaining, before.remaining);
    EXPECT_EQ (r.step, before.step);
    for (int i = 0; i < 6; ++i)
        r.next();
    EXPECT_EQ (r.current, 0.0f);

    EXPECT_EQ (rampLength (0.03, 48000), 1440);
    EXPECT_EQ (rampLength (0.008, 48000), 384);
    EXPECT_EQ (rampLength (0.03, 60), 1);
}

TEST (AmpDspBlocks, OversamplerPassesDcAndTheAudioBand)
{
    Oversampler2x os;
    float y = 0.0f;
    for (int i = 0; i < 2000; ++i)
    {
        float even, odd;
        os.upsample (0.25f, even, odd);
        y = os.downsample (even, odd);
    }
    EXPECT_NEAR (y, 0.25f, 1e-6f);

    // A 1 kHz sine at 48 kHz keeps its amplitude through the round trip;
    // a tone just below the base Nyquist is still there too, only delayed.
    for (double freq : { 1000.0, 10000.0 })
    {
        SCOPED_TRACE (freq);
        os.reset();
        float peak = 0.0f;
        for (int i = 0; i < 48000; ++i)
        {
            float even, odd;
            os.upsample ((float) std::sin (2.0 * pi * freq * i / 48000.0), even, odd);
            const float v = os.downsample (even, odd);
            if (i > 4000)
                peak = std::max (peak, std::abs (v));
        }
        EXPECT_NEAR (peak, 1.0f, 0.01f);
    }

    os.reset();
    float even, odd;
    os.upsample (0.0f, even, odd);
    EXPECT_EQ (os.downsample (even, odd), 0.0f);
}

// The block clipper pairs samples for its square roots and divisions; every
// mix of well-apart and nearly equal neighbours, odd lengths, a bias and
// non-finite input must still give exactly what the per-sample clipper gives,
// and leave the same state behind for the next run.
TEST (AmpDspBlocks, BlockClipperMatchesThePerSampleClipperBitForBit)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::vector<float>> runs {
        { 0.3f },
        { 0.0f, 0.0f, 0.0f, -0.0f, 0.0f, 0.0f, 0.0f },
        { 0.5f, 0.5f, 0.7f, 0.7f, 0.7f, -1.2f, 3.0f, 3.0f + 1e-7f, 2.0f },
        { 1e-9f, 2e-9f, -1e-9f, 40.0f, -40.0f, 1e30f, -1e30f, 0.25f },
        { inf, 1.0f, -inf, nan, 0.5f, 0.5f, -0.25f },
    };

    for (float bias : { 0.0f, 0.15f })
    {
        SoftClipper single, block;
        single.setBias (bias);
        single.reset();
        block.setBias (bias);
        block.reset();

        std::vector<float> chunk;
        for (size_t r = 0; r < runs.size(); ++r)
        {
            chunk = runs[r];
            SCOPED_TRACE ("bias " + std::to_string (bias) + ", run " + std::to_string (r));
            const float gain = 1.7f;
            std::vector<float> expected;
            for (float x : chunk)
                expected.push_back (single.process (x * gain));
            processClipper (block, chunk.data(), (int) chunk.size(), gain);

            for (size_t i = 0; i < chunk.size(); ++i)
            {
                if (std::isnan (expected[i]))
                    EXPECT_TRUE (std::isnan (chunk[i])) << i;
                else
                    EXPECT_EQ (std::memcmp (&expected[i], &chunk[i], sizeof (float)), 0) << i << ": " << expected[i] << " vs " << chunk[i];
            }
        }

        std::vector<float> sine (maxClipBlock), expected;
        for (int i = 0; i < maxClipBlock; ++i)
            sine[(size_t) i] = 2.0f * (float) std::sin (0.3 * i);
        for (float x : sine)
            expected.push_back (single.process (x * 0.5f));
        processClipper (block, sine.data(), maxClipBlock, 0.5f);
        EXPECT_EQ (std::memcmp (expected.data(), sine.data(), sizeof (float) * sine.size()), 0);
        EXPECT_EQ (block.xPrev, single.xPrev);
        EXPECT_EQ (block.fPrev, single.fPrev);
    }
}
