#include "StretchTestSignals.h"
#include "song/SpeedKeyRender.h"
#include "song/StretchEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace vn::test;

TEST (SpeedKeyRender, UnchangedSpeedKeyOnlyWithinTolerance)
{
    struct Case { double speed, semitones; bool unchanged; };
    const Case cases[] = {
        { 1.0, 0.0, true },
        { 1.00009, -0.00009, true },
        { 1.0002, 0.0, false },
        { 1.0, 0.0002, false },
        { 0.75, 0.0, false },
        { 1.0, -3.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.speed) + " " + juce::String (c.semitones));
        EXPECT_EQ (vn::isUnchangedSpeedKey (c.speed, c.semitones), c.unchanged);
    }
}

TEST (SpeedKeyRender, OutputLengthAndSongFields)
{
    struct Case { const char* name; double rate; int samples; double speed; std::int64_t expected; };
    const Case cases[] = {
        { "one second at half speed", 48000.0, 48000, 0.5, 96000 },
        { "faster", 44100.0, 100001, 1.25, 80001 },          // llrint (80000.8)
        { "slower, odd length", 44100.0, 123457, 0.8, 154321 }, // llrint (154321.25)
        { "speed above the range clamps to 1.5", 44100.0, 90000, 2.0, 60000 },
        { "speed below the range clamps to 0.5", 44100.0, 30000, 0.2, 60000 },
        { "shorter than the priming: silence", 44100.0, 2000, 0.75, 2667 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioBuffer<float> in (2, c.samples);
        for (int i = 0; i < c.samples; ++i)
            for (int ch = 0; ch < 2; ++ch)
                in.setSample (ch, i, 0.3f * (float) std::sin (0.05 * i + ch));
        auto source = songFrom (in, c.rate);
        source->loudness = -14.5;
        source->gainDb = -8.5;
        source->fileSampleRate = 96000.0;
        source->songStart = 0.3;

        auto out = vn::renderSpeedKey (source, c.speed, 2.0, nullptr);
        ASSERT_NE (out, nullptr);
        EXPECT_EQ (out->samples.getNumSamples(), c.expected);
        EXPECT_EQ (out->samples.getNumChannels(), 2);
        EXPECT_EQ (out->sampleRate, c.rate);
        EXPECT_EQ (out->fileSampleRate, 96000.0);
        EXPECT_EQ (out->path, source->path);
        EXPECT_EQ (out->loudness, -14.5);
        EXPECT_EQ (out->gainDb, -8.5);
        const double speed = juce::jlimit (0.5, 1.5, c.speed);
        EXPECT_DOUBLE_EQ (out->songStart, 0.3 / speed);
        EXPECT_EQ (out->overview.size(), 8192u);

        if (c.samples < 5000)
            EXPECT_EQ (out->samples.getMagnitude (0, out->samples.getNumSamples()), 0.0f);
    }
}

TEST (SpeedKeyRender, SpeedOneKeyZeroPassesAudioThrough)
{
    const double rate = 44100.0;
    auto in = chordBuffer (rate, 4.0, 2);
    std::mt19937 rng (3);
    std::normal_distribution<float> noise (0.0f, 0.02f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < in.getNumSamples(); ++i)
            in.getWritePointer (c)[i] += noise (rng);

    const int n = in.getNumSamples();
    juce::AudioBuffer<float> out (2, n);
    ASSERT_TRUE (vn::stretchChunk (in, out, 0, n, n, rate, 0.0));

    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE (c);
        juce::AudioBuffer<float> diff (1, n);
        for (int i = 0; i < n; ++i)
            diff.setSample (0, i, out.getSample (c, i) - in.getSample (c, i));
        const auto body = (std::int64_t) rate / 2;
        const double signal = rmsDb (in.getReadPointer (c), body, n - 2 * body);
        const double error = rmsDb (diff.getReadPointer (0), body, n - 2 * body);
        EXPECT_LT (error - signal, -30.0);
    }
}

TEST (SpeedKeyRender, SineShiftedBySemitonesLandsWithinTwoCents)
{
    const double rate = 44100.0, frequency = 330.0;
    const auto source = songFrom (sineBuffer (rate, 6.0, frequency, 0.5f), rate);
    struct Case { double semitones, speed; };
    const Case cases[] = { { -12.0, 1.0 }, { -5.0, 1.0 }, { 3.0, 1.0 }, { 7.0, 1.0 }, { 12.0, 1.0 }, { 7.0, 0.7 }, { -5.0, 1.3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.semitones) + " semitones at speed " + juce::String (c.speed));
        auto out = vn::renderSpeedKey (source, c.speed, c.semitones, nullptr);
        ASSERT_NE (out, nullptr);
        const auto n = (std::int64_t) out->samples.getNumSamples();
        const double got = measureFrequency (out->samples.getReadPointer (0), n / 4, n / 2, rate);
        EXPECT_NEAR (cents (got, frequency * std::pow (2.0, c.semitones / 12.0)), 0.0, 2.0);
        // And the level stays.
        EXPECT_NEAR (rmsDb (out->samples.getReadPointer (0), n / 4, n / 2), 20.0 * std::log10 (0.5 / std::sqrt (2.0)), 1.0);
    }
}
