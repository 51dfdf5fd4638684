/*
 * Tests the amp compressor through its public state after process() calls. makeCompressor prepares
 * one at a rate and sets its amount immediately. runSine feeds a sine in 32-sample blocks and
 * measures the level of the last 0.1 s. The tests check how amount maps to threshold, ratio, knee
 * and attack, that amount zero passes audio bit for bit and clears gain state, how far loud input
 * is reduced and made up, and that DC and silence leave the gain and make-up alone.
 */
#include "amp/AmpCompressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

AmpCompressor makeCompressor (float amount, double rate = 48000.0)
{
    AmpCompressor c;
    c.prepare (rate);
    c.amount.setImmediate (amount);
    return c;
}

/** Runs a sine of the given peak for seconds; returns the RMS of the last 0.1 s. */
double runSine (AmpCompressor& c, float peak, double seconds, double freq = 220.0)
{
    // Example: 0.5 s at 48 kHz gives total 24000 and tail 4800, so 750 full blocks; a shorter last
    // block would be trimmed by n. seconds must be at least 0.1, or the tail reaches before the
    // start.
    const int total = (int) (seconds * c.rate), tail = (int) (0.1 * c.rate);
    double sum = 0.0;
    float block[32];
    for (int i = 0; i < total; i += 32)
    {
        const int n = std::min (32, total - i);
        for (int k = 0; k < n; ++k)
            block[k] = peak * (float) std::sin (2.0 * pi * freq * (i + k) / c.rate);
        c.process (block, n);
        for (int k = 0; k < n; ++k)
            if (i + k >= total - tail)
                sum += (double) block[k] * block[k];
    }
    return std::sqrt (sum / tail);
}
}

TEST (AmpCompressor, AmountSetsThresholdRatioKneeAndAttack)
{
    struct Case { float amount, threshold, ratio, knee, attackSeconds; };
    const Case cases[] = {
        { 0.35f, -21.55f, 2.2615f, 9.9f, 0.0092f },
        { 0.5f,  -25.0f,  2.95f,   9.0f, 0.008f },
        { 1.0f,  -30.0f,  7.0f,    6.0f, 0.004f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.amount);
        auto comp = makeCompressor (c.amount);
        float x = 0.0f;
        // The derived values are read only after one sample has gone through process(), which is
        // where this test expects them to be set.
        comp.process (&x, 1);
        EXPECT_NEAR (comp.thresholdDb, c.threshold, 1e-4f);
        EXPECT_NEAR (comp.ratio, c.ratio, 1e-4f);
        EXPECT_NEAR (comp.kneeDb, c.knee, 1e-4f);
        // The attack is checked as a one-pole coefficient; at amount 1.0 that is 0.004 s times
        // 48000, a 192-sample time constant.
        EXPECT_NEAR (comp.attackCoef, 1.0 - std::exp (-1.0 / (c.attackSeconds * 48000.0)), 1e-6);
    }

    // A new rate re-derives the attack even though the amount stays.
    auto comp = makeCompressor (0.5f);
    float x = 0.0f;
    comp.process (&x, 1);
    comp.prepare (96000.0);
    comp.amount.setImmediate (0.5f);
    comp.process (&x, 1);
    EXPECT_NEAR (comp.attackCoef, 1.0 - std::exp (-1.0 / (0.008 * 96000.0)), 1e-6);
}

TEST (AmpCompressor, AmountZeroIsBitExact)
{
    auto comp = makeCompressor (0.4f);
    runSine (comp, 0.8f, 0.5);   // leaves gain, make-up and filter state behind
    comp.amount.setImmediate (0.0f);

    std::vector<float> in (4096), out;
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.9f * (float) std::sin (0.01 * (double) i) + 1e-3f * (float) i / 4096.0f;
    // out starts as an exact copy, so EXPECT_EQ below compares every sample bit for bit.
    out = in;
    for (size_t i = 0; i < out.size(); i += 32)
        comp.process (out.data() + i, 32);

    EXPECT_EQ (out, in);
    EXPECT_EQ (comp.chunkGainReductionDb, 0.0f);
    EXPECT_EQ (comp.gainDb, 0.0f);
    EXPECT_EQ (comp.makeupState, 0.0f);
}

TEST (AmpCompressor, LoudSignalIsLimitedTo18DbAndMadeUpSlowly)
{
    auto comp = makeCompressor (1.0f);
    float minGain = 0.0f;
    const double early = runSine (comp, 1.0f, 0.2);
    minGain = std::min (minGain, comp.gainDb);
    EXPECT_GE (comp.gainDb, -18.0f);
    EXPECT_LT (comp.chunkGainReductionDb, -6.0f);

    const double late = runSine (comp, 1.0f, 3.0);
    EXPECT_GE (comp.gainDb, -18.0f);
    // A ratio of 1.5 is about 3.5 dB more level after three seconds.
    EXPECT_GT (late, early * 1.5);   // the make-up has given several dB back
    EXPECT_NEAR (comp.makeupState, comp.gainDb, 1.5f);

    // Half strength at amount 0.025: the applied gain is half of (make-up + reduction).
    auto half = makeCompressor (0.025f);
    runSine (half, 1.0f, 0.5);
    // Make-up counts as -0.9 times makeupState, capped at 15 dB. The tolerance widens by however
    // far gainDb moves during the one measured sample.
    const float expectedDb = (std::min (-0.9f * half.makeupState, 15.0f) + half.gainDb) * 0.5f;
    float x = 0.5f;
    const float gainBefore = half.gainDb;
    half.process (&x, 1);
    EXPECT_NEAR (20.0f * std::log10 (x / 0.5f), expectedDb, std::abs (half.gainDb - gainBefore) + 0.05f);
}

TEST (AmpCompressor, DcIsNotCompressedAndSilenceFreezesTheMakeup)
{
    auto comp = makeCompressor (1.0f);
    std::vector<float> block (32, 0.5f);
    // 1500 blocks of 32 samples make one second of a constant 0.5.
    for (int i = 0; i < 48000 / 32; ++i)
    {
        std::fill (block.begin(), block.end(), 0.5f);
        comp.process (block.data(), 32);
    }
    // After the side-chain high-pass has settled a constant has no level.
    EXPECT_GT (comp.gainDb, -0.01f);

    runSine (comp, 1.0f, 2.0);
    const float makeup = comp.makeupState;
    // Asserted, so the silence checks below start from a make-up at least 3 dB deep.
    ASSERT_LT (makeup, -3.0f);
    std::vector<float> silence (48000, 0.0f);
    for (size_t i = 0; i < silence.size(); i += 32)
        comp.process (silence.data() + i, 32);
    // The envelope falls below threshold - 20 dB within a fraction of a second;
    // from then on the make-up holds.
    const float held = comp.makeupState;
    for (size_t i = 0; i < silence.size(); i += 32)
        comp.process (silence.data() + i, 32);
    EXPECT_EQ (comp.makeupState, held);
    // Both values are negative: the make-up kept more than half its depth through the first second
    // of silence.
    EXPECT_LT (held, makeup * 0.5f);
}
