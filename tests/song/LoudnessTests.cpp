#include "song/Loudness.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Buffer = juce::AudioBuffer<float>;

// Integrated loudness of the same buffer by libebur128. A mono buffer is
// measured as dual mono, which is how the program counts it.
double referenceLoudness (const Buffer& b, double rate)
{
    const int channels = b.getNumChannels(), n = b.getNumSamples();
    auto* st = ebur128_init ((unsigned) channels, (unsigned long) rate, EBUR128_MODE_I);
    if (channels == 1)
        ebur128_set_channel (st, 0, EBUR128_DUAL_MONO);

    std::vector<float> interleaved ((size_t) channels * (size_t) n);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            interleaved[(size_t) i * (size_t) channels + (size_t) ch] = b.getSample (ch, i);

    ebur128_add_frames_float (st, interleaved.data(), (size_t) n);
    double out = 0;
    ebur128_loudness_global (st, &out);
    ebur128_destroy (&st);
    return std::isfinite (out) ? out : -70.0;
}

// Two seconds at -40 dB (which the relative gate must leave out), then
// four seconds of the signal itself.
Buffer makeSignal (bool noise, int channels, double rate)
{
    const int n = (int) (rate * 6.0);
    Buffer b (channels, n);
    juce::Random random (1234);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
        {
            const double t = i / rate;
            const double level = t < 2.0 ? 0.01 : 1.0;
            const double x = noise ? random.nextFloat() * 0.6 - 0.3
                                   : 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * (997.0 + 300.0 * ch) * t);
            b.setSample (ch, i, (float) (level * x));
        }

    return b;
}
} // namespace

TEST (Loudness, MatchesLibebur128ForSinesAndNoiseAtCommonRates)
{
    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0 })
        for (int channels : { 1, 2 })
            for (bool noise : { false, true })
            {
                SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (channels) + " ch, "
                              + (noise ? "noise" : "sine"));
                const auto b = makeSignal (noise, channels, rate);
                EXPECT_NEAR (vn::measureLoudness (b, rate, nullptr), referenceLoudness (b, rate), 0.01);
            }
}

TEST (Loudness, LongSongMatchesLibebur128)
{
    // Long enough for the channels to be filtered side by side.
    const double rate = 44100.0;
    Buffer b (2, (int) rate * 40);
    juce::Random random (99);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double t = i / rate;
            const double level = 0.1 + 0.4 * std::abs (std::sin (t * (0.3 + ch * 0.2)));
            b.setSample (ch, i, (float) (level * (random.nextFloat() - 0.5f)));
        }

    EXPECT_NEAR (vn::measureLoudness (b, rate, nullptr), referenceLoudness (b, rate), 0.01);
}

TEST (Loudness, RelativeGateCountsOnlyBlocksAboveTheAbsoluteGate)
{
    // A very quiet song: its relative gate lies below -70 LUFS, so blocks of
    // near silence between the two gates must still be left out.
    const double rate = 48000.0;
    Buffer b (2, (int) rate * 10);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double t = i / rate;
            const double amp = t < 5.0 ? 0.00079 : 0.00028;   // about -62 and -71 LUFS
            b.setSample (ch, i, (float) (amp * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t)));
        }

    const double measured = vn::measureLoudness (b, rate, nullptr);
    EXPECT_NEAR (measured, referenceLoudness (b, rate), 0.01);
    EXPECT_GT (measured, -63.0);
}

TEST (Loudness, EdgeCases)
{
    const double rate = 44100.0;
    const auto sine = [] (Buffer& b, int ch, float amp) {
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, amp * (float) std::sin (i * 0.05));
    };

    {
        SCOPED_TRACE ("one sample short of a block, no channels, silence");
        // The second channel silent: a buffer's memory starts as it was
        // left, and NaNs there fail every gate.
        Buffer shortBuffer (2, 17639);
        shortBuffer.clear();
        sine (shortBuffer, 0, 0.5f);
        EXPECT_EQ (vn::measureLoudness (shortBuffer, rate, nullptr), -70.0);
        Buffer oneBlock (2, 17640);
        oneBlock.clear();
        sine (oneBlock, 0, 0.5f);
        EXPECT_GT (vn::measureLoudness (oneBlock, rate, nullptr), -70.0);

        double peak = 1;
        EXPECT_EQ (vn::measureLoudness (Buffer(), rate, &peak), -70.0);
        EXPECT_EQ (peak, -120.0);

        Buffer silent (2, 44100);
        silent.clear();
        EXPECT_EQ (vn::measureLoudness (silent, rate, &peak), -70.0);
        EXPECT_EQ (peak, -120.0);
    }
    {
        SCOPED_TRACE ("mono counts as the same signal on two channels");
        Buffer mono (1, 88200), stereo (2, 88200);
        stereo.clear();
        sine (mono, 0, 0.5f);
        sine (stereo, 0, 0.5f);
        EXPECT_NEAR (vn::measureLoudness (mono, rate, nullptr) - vn::measureLoudness (stereo, rate, nullptr),
                     10.0 * std::log10 (2.0), 1e-9);
    }
    {
        SCOPED_TRACE ("a third channel changes the peak, not the loudness");
        Buffer two (2, 88200), three (3, 88200);
        two.clear();
        three.clear();
        sine (two, 0, 0.25f);
        sine (three, 0, 0.25f);
        sine (three, 2, 0.9f);
        double peak2 = 0, peak3 = 0;
        EXPECT_EQ (vn::measureLoudness (two, rate, &peak2), vn::measureLoudness (three, rate, &peak3));
        EXPECT_NEAR (peak2, 20.0 * std::log10 (0.25), 0.01);
        EXPECT_NEAR (peak3, 20.0 * std::log10 (0.9), 0.01);
    }
}

TEST (Loudness, NormalisationGainRules)
{
    struct Case { const char* name; double loudness, peak, expected; };
    const Case cases[] = {
        { "boost limited by nothing",         -30.0, -12.0,   7.0 },
        { "boost stops at -1 dBFS peak",      -30.0,  -3.0,   2.0 },
        { "peak above -1 gives no cut",       -30.0,   0.5,   0.0 },
        { "cut ignores the peak",             -10.0,  -0.1, -13.0 },
        { "boost ceiling 24 dB",              -66.0, -40.0,  24.0 },
        { "unmeasurable songs stay as they are", -69.5, -50.0, 0.0 },
        { "exactly -69 is unmeasurable",      -69.0, -50.0,   0.0 },
        { "cut floor -40 dB",                  25.0,   0.0, -40.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_DOUBLE_EQ (vn::normalisationGainDb (c.loudness, c.peak, -23.0), c.expected);
    }
}

TEST (Loudness, MeterFedInBlocksEqualsTheWholeBuffer)
{
    // The loader measures while it decodes. Blocks cut anywhere (inside a
    // hop, shorter than a hop, one sample) must give the same bits as the
    // whole buffer, for mono, stereo and a third channel that only counts
    // for the peak.
    for (int channels : { 1, 2, 3 })
    {
        SCOPED_TRACE (channels);
        const double rate = 44100;
        auto b = makeSignal (true, channels, rate);
        if (channels == 3)
            b.setSample (2, 100, 0.99f);

        double wholePeak = 0;
        const double whole = vn::measureLoudness (b, rate, &wholePeak);

        vn::LoudnessMeter meter (rate, channels);
        const int lengths[] = { 1, 4409, 4411, 17, 30000, 123 };
        int at = 0;
        for (int i = 0; at < b.getNumSamples(); ++i)
        {
            const int n = std::min (lengths[i % 6], b.getNumSamples() - at);
            for (int ch = 0; ch < channels; ++ch)
                meter.addChannel (ch, b.getReadPointer (ch, at), n);
            at += n;
        }

        EXPECT_EQ (meter.getLoudness(), whole);
        EXPECT_EQ (meter.getPeakDb(), wholePeak);
    }
}
