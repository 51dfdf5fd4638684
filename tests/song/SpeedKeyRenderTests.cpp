/*
 * Tests renderSpeedKey and stretchChunk. It covers the tolerance for an unchanged speed and key,
 * output length and copied song fields, pass-through at speed 1 and key 0, and pitch accuracy of
 * key shifts. It also covers click timing and level steadiness across chunks, identical output
 * regardless of worker count, and cancellation. songFrom wraps a buffer as a song whose file rate
 * equals its rate. Where the fifth argument of renderSpeedKey is given, it sets the worker count,
 * which the test comments tie to the number of chunks.
 */
#include "StretchTestSignals.h"
#include "song/Loudness.h"
#include "song/SpeedKeyRender.h"
#include "song/StretchEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace vn::test;

TEST (SpeedKeyRender, UnchangedSpeedKeyOnlyWithinTolerance)
{
    struct Case { double speed, semitones; bool unchanged; };
    // The cases bracket a tolerance near 1e-4: 1.00009 and -0.00009 count as unchanged, while
    // 1.0002 and 0.0002 do not.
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
    // The expected length is the input length divided by the speed clamped to [0.5, 1.5], rounded
    // to nearest. For example, 90000 at speed 2.0 is clamped to 1.5 and gives 60000, and 2000/0.75
    // = 2666.67 gives 2667. An empty input still yields one sample.
    const Case cases[] = {
        { "one second at half speed", 48000.0, 48000, 0.5, 96000 },
        { "faster", 44100.0, 100001, 1.25, 80001 },          // llrint (80000.8)
        { "slower, odd length", 44100.0, 123457, 0.8, 154321 }, // llrint (154321.25)
        { "speed above the range clamps to 1.5", 44100.0, 90000, 2.0, 60000 },
        { "speed below the range clamps to 0.5", 44100.0, 30000, 0.2, 60000 },
        { "shorter than the priming: silence", 44100.0, 2000, 0.75, 2667 },
        { "empty: one silent sample", 44100.0, 0, 0.75, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioBuffer<float> in (2, c.samples);
        for (int i = 0; i < c.samples; ++i)
            for (int ch = 0; ch < 2; ++ch)
                in.setSample (ch, i, 0.3f * (float) std::sin (0.05 * i + ch));
        auto source = songFrom (in, c.rate);
        // Each field gets a distinct value so the test can check that it is carried over
        // unchanged.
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
        // The song start scales like time: 0.3 s at speed 0.5 becomes 0.6 s.
        EXPECT_DOUBLE_EQ (out->songStart, 0.3 / speed);
        EXPECT_EQ (out->overview.size(), 8192u);

        // The cases under 5000 samples are named as shorter than the priming, and their whole
        // output is expected to be silent.
        if (c.samples < 5000)
        {
            EXPECT_EQ (out->samples.getMagnitude (0, out->samples.getNumSamples()), 0.0f);
        }
    }
}

TEST (SpeedKeyRender, SpeedOneKeyZeroPassesAudioThrough)
{
    const double rate = 44100.0;
    auto in = chordBuffer (rate, 4.0, 2);
    std::mt19937 rng (3);
    // Fixed-seed noise is added so the input is not purely tonal.
    std::normal_distribution<float> noise (0.0f, 0.02f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < in.getNumSamples(); ++i)
            in.getWritePointer (c)[i] += noise (rng);

    const int n = in.getNumSamples();
    juce::AudioBuffer<float> out (2, n);
    // The whole buffer is passed with an output length equal to the input length and a final
    // argument of 0.0. The result must match the input.
    ASSERT_TRUE (vn::stretchChunk (in, out, 0, n, n, rate, 0.0));

    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE (c);
        juce::AudioBuffer<float> diff (1, n);
        for (int i = 0; i < n; ++i)
            diff.setSample (0, i, out.getSample (c, i) - in.getSample (c, i));
        // Half a second is skipped at each end, and the difference from the input must sit at
        // least 30 dB below the signal.
        const auto body = (std::int64_t) rate / 2;
        const double signal = rmsDb (in.getReadPointer (c), body, n - 2 * body);
        const double error = rmsDb (diff.getReadPointer (0), body, n - 2 * body);
        EXPECT_LT (error - signal, -30.0);
    }
}

TEST (SpeedKeyRender, SineShiftedBySemitonesLandsWithinTwoCents)
{
    // Where a partial sits between two bands depends on the rate and the
    // note, so low and middle notes at the common device rates.
    struct Case { double semitones, speed, rate = 44100.0, frequency = 330.0; };
    const Case cases[] = { { -12.0, 1.0 }, { -5.0, 1.0 }, { 3.0, 1.0 }, { 7.0, 1.0 }, { 12.0, 1.0 }, { 7.0, 0.7 }, { -5.0, 1.3 },
                           { -12.0, 1.0, 48000.0 }, { -12.0, 1.0, 48000.0, 146.83 }, { 7.0, 1.0, 48000.0, 146.83 },
                           { -5.0, 0.8, 48000.0, 110.0 }, { -12.0, 1.0, 96000.0, 220.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.frequency) + " Hz at " + juce::String (c.rate) + " Hz, " + juce::String (c.semitones)
                      + " semitones at speed " + juce::String (c.speed));
        const double rate = c.rate, frequency = c.frequency;
        const auto source = songFrom (sineBuffer (rate, 6.0, frequency, 0.5f), rate);
        auto out = vn::renderSpeedKey (source, c.speed, c.semitones, nullptr);
        ASSERT_NE (out, nullptr);
        const auto n = (std::int64_t) out->samples.getNumSamples();
        // Only the middle half of the output is measured, keeping the edges out. For example, 330
        // Hz shifted up 7 semitones should come out near 494.4 Hz.
        const double got = measureFrequency (out->samples.getReadPointer (0), n / 4, n / 2, rate);
        EXPECT_NEAR (cents (got, frequency * std::pow (2.0, c.semitones / 12.0)), 0.0, 2.0);
        // And the level stays.
        EXPECT_NEAR (rmsDb (out->samples.getReadPointer (0), n / 4, n / 2), 20.0 * std::log10 (0.5 / std::sqrt (2.0)), 1.0);
    }
}


TEST (SpeedKeyRender, ClicksLandAtTheirTimeOverSpeedAcrossChunks)
{
    // 45 s with two workers: two chunks, so the seam is crossed too.
    const double rate = 44100.0;
    juce::AudioBuffer<float> in (1, (int) (rate * 45.0));
    in.clear();
    std::vector<double> times;
    // This gives 23 clicks, 1.9 s apart, well beyond the 0.4 s minimum gap that clickOnsets uses.
    for (double t = 0.5; t < 44.0; t += 1.9)
    {
        times.push_back (t);
        const auto start = (int) std::llround (t * rate);
        for (int i = 0; i < (int) (rate * 0.01); ++i)
            in.setSample (0, start + i, 0.8f * std::exp (-i / (float) (rate * 0.002)) * (float) std::sin (2.0 * M_PI * 2000.0 * i / rate));
    }
    const auto source = songFrom (in, rate);

    for (double speed : { 0.5, 0.75, 1.25, 1.5 })
    {
        SCOPED_TRACE (speed);
        auto out = vn::renderSpeedKey (source, speed, 0.0, nullptr, 2);
        ASSERT_NE (out, nullptr);
        const auto onsets = clickOnsets (out->samples.getReadPointer (0), out->samples.getNumSamples(), rate);
        ASSERT_EQ (onsets.size(), times.size());
        for (size_t k = 0; k < times.size(); ++k)
            EXPECT_NEAR (onsets[k], times[k] / speed, 0.020) << "click " << k;
    }
}

TEST (SpeedKeyRender, SpeedOnlyKeepsLoudnessAndSeamsKeepShortTermLevel)
{
    // A sustained chord with a little noise, long enough for three chunks.
    const double rate = 44100.0;
    auto in = chordBuffer (rate, 62.0, 2);
    std::mt19937 rng (11);
    std::normal_distribution<float> noise (0.0f, 0.01f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < in.getNumSamples(); ++i)
            in.getWritePointer (c)[i] += noise (rng);
    const auto source = songFrom (in, rate);
    // Loudness is measured on the unstretched input, and a speed-only render must stay within 0.5
    // of it.
    const double sourceLufs = vn::measureLoudness (in, rate, nullptr);

    for (double speed : { 0.5, 0.8, 1.25 })
    {
        SCOPED_TRACE (speed);
        auto out = vn::renderSpeedKey (source, speed, 0.0, nullptr, 3);
        ASSERT_NE (out, nullptr);
        EXPECT_NEAR (vn::measureLoudness (out->samples, rate, nullptr), sourceLufs, 0.5);
        for (int c = 0; c < 2; ++c)
        {
            const float* x = out->samples.getReadPointer (c);
            const std::int64_t n = out->samples.getNumSamples();
            // One second is skipped at each end before the overall level is taken.
            const auto edge = (std::int64_t) rate;
            const double level = rmsDb (x, edge, n - 2 * edge);

            const auto window = (std::int64_t) (rate * 0.1);
            // 100 ms windows stepped by 50 ms must each stay within 1 dB of the overall level, so
            // a dip or bump at a chunk seam fails the test.
            for (std::int64_t s = edge; s + window < n - edge; s += window / 2)
                ASSERT_NEAR (rmsDb (x, s, window), level, 1.0) << "at " << s / rate << " s, channel " << c;
        }
    }
}

TEST (SpeedKeyRender, ResultDoesNotDependOnTheThreadCount)
{
    const double rate = 48000.0;
    auto in = sineBuffer (rate, 44.0, 261.63, 0.4f, 2);
    const auto source = songFrom (in, rate);

    // The same settings are rendered with one worker, then twice with two workers.
    auto one = vn::renderSpeedKey (source, 0.8, -3.0, nullptr, 1);
    auto two = vn::renderSpeedKey (source, 0.8, -3.0, nullptr, 2);
    auto again = vn::renderSpeedKey (source, 0.8, -3.0, nullptr, 2);
    ASSERT_TRUE (one && two && again);

    const auto n = (std::int64_t) one->samples.getNumSamples();
    ASSERT_EQ (two->samples.getNumSamples(), n);
    for (int c = 0; c < 2; ++c)
        ASSERT_EQ (std::memcmp (two->samples.getReadPointer (c), again->samples.getReadPointer (c), sizeof (float) * (size_t) n), 0);

    // Across the seam that only the two-thread render has.
    const auto from = n / 2 - (std::int64_t) rate * 2, count = (std::int64_t) rate * 4;
    // 261.63 Hz lowered 3 semitones is about 220 Hz.
    const double expected = 261.63 * std::pow (2.0, -3.0 / 12.0);
    for (auto* song : { one.get(), two.get() })
    {
        const float* x = song->samples.getReadPointer (0);
        EXPECT_NEAR (cents (measureFrequency (x, from, count, rate), expected), 0.0, 1.0);
        // Both renders are compared against the one-worker level within 0.2 dB.
        EXPECT_NEAR (rmsDb (x, from, count), rmsDb (one->samples.getReadPointer (0), from, count), 0.2);
    }
}

TEST (SpeedKeyRender, CancelBeforeAndDuringTheRender)
{
    const double rate = 44100.0;
    const auto source = songFrom (sineBuffer (rate, 300.0, 440.0, 0.5f), rate);

    // The flag is already set when the call starts, so the render must return nullptr.
    std::atomic<bool> cancel { true };
    EXPECT_EQ (vn::renderSpeedKey (source, 0.75, 2.0, &cancel), nullptr);

    // One worker on five minutes takes several seconds; the flag must be
    // answered well within one.
    cancel = false;
    std::atomic<double> returnedAt { 0.0 };
    // result starts non-null, so the final check shows that the worker really stored nullptr.
    std::shared_ptr<vn::Song> result = source;
    std::thread job ([&]
    {
        result = vn::renderSpeedKey (source, 0.75, 2.0, &cancel, 1);
        returnedAt = juce::Time::getMillisecondCounterHiRes();
    });
    // The 300 ms pause lets the render get under way before the flag is raised.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    const double cancelledAt = juce::Time::getMillisecondCounterHiRes();
    cancel = true;
    job.join();

    EXPECT_EQ (result, nullptr);
    // The render must return less than 1000 ms after the flag is set.
    EXPECT_LT (returnedAt - cancelledAt, 1000.0);
}
