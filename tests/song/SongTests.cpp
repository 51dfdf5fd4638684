/*
 * Checks the song helpers on synthetic buffers. findSongStart is compared against expected start
 * times. makeSong is checked for the fields it copies, the start it finds and the min/max overview
 * it builds. Overview values come in pairs: index 2p holds point p's minimum and 2p+1 its maximum,
 * and every test expects 4096 points whatever the input length.
 */
#include "song/Song.h"
#include "song/SongStart.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Buffer = juce::AudioBuffer<float>;

// silence for `quiet` seconds, then a sine at `amp` for `loud` seconds
Buffer quietThenLoud (double rate, double quiet, double loud, float amp, int channels = 1)
{
    // start is the first loud sample and n the total length. For example, rate 48000 with quiet
    // 3.0 and loud 2.0 gives start 144000 and n 240000. The casts truncate, so rate 22050.5 with
    // quiet 1.0 gives start 22050.
    const int start = (int) (rate * quiet), n = start + (int) (rate * loud);
    Buffer b (channels, n);
    // Samples before start are never written below, so the silent lead-in exists only because of
    // this clear.
    b.clear();
    for (int ch = 0; ch < channels; ++ch)
        for (int i = start; i < n; ++i)
            b.setSample (ch, i, amp * (float) std::sin (i * 0.07));
    return b;
}
}

TEST (Song, FindSongStart)
{
    // A tolerance of 0.0 demands an exact result for that case.
    struct Case { const char* name; Buffer samples; double rate, expected, tolerance; };
    Buffer empty (1, 0);
    // At 48 kHz, 400 samples are shorter than a 10 ms block (480 samples), so even the full-scale
    // spike at index 10 is expected to give 0.
    Buffer shorterThanBlock (1, 400);
    shorterThanBlock.clear();
    shorterThanBlock.setSample (0, 10, 1.0f);
    Buffer whisper = quietThenLoud (48000, 1.0, 1.0, 0.00005f);   // below the 0.0001 floor

    // Each expected start lies 10 ms before the onset: 3 s of silence expects 2.99 and 1.5 s
    // expects 1.49. The odd-rate case gets 0.011 of slack because its block length in samples
    // cannot be exact.
    const Case cases[] = {
        { "silent 3 s then loud",          quietThenLoud (48000, 3.0, 2.0, 0.5f), 48000, 2.99, 1e-9 },
        { "loud from the start",           quietThenLoud (48000, 0.0, 2.0, 0.5f), 48000, 0.0,  0.0 },
        { "stereo, 44.1 kHz",              quietThenLoud (44100, 1.5, 1.0, 0.5f, 2), 44100, 1.49, 1e-9 },
        { "odd rate counts blocks as 10 ms", quietThenLoud (22050.5, 1.0, 1.0, 0.5f), 22050.5, 0.99, 0.011 },
        { "no complete block",             shorterThanBlock, 48000, 0.0, 0.0 },
        { "no samples",                    empty, 48000, 0.0, 0.0 },
        { "all below the floor",           whisper, 48000, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (vn::findSongStart (c.samples, c.rate), c.expected, c.tolerance);
    }
}

TEST (Song, MakeSongSetsRatesStartAndOverview)
{
    auto samples = quietThenLoud (48000, 1.0, 1.0, 0.5f, 2);
    // Channel 1 is multiplied by -0.5, so it becomes an inverted sine of amplitude 0.25 beside
    // channel 0's 0.5.
    samples.applyGain (1, 0, samples.getNumSamples(), -0.5f);   // second channel inverted and quieter

    const auto song = vn::makeSong (samples, 48000, "/music/a.wav", 0);
    ASSERT_NE (song, nullptr);
    EXPECT_EQ (song->path, "/music/a.wav");
    EXPECT_EQ (song->sampleRate, 48000.0);
    EXPECT_EQ (song->fileSampleRate, 48000.0);   // 0 means "same as sampleRate"
    EXPECT_EQ (song->loudness, 0.0);
    EXPECT_EQ (song->gainDb, 0.0);
    EXPECT_NEAR (song->songStart, 0.99, 1e-9);
    // 96000 samples at 48000 Hz make exactly 2 s.
    EXPECT_DOUBLE_EQ (song->getLengthSeconds(), 2.0);
    // A nonzero final argument is kept as the file rate, separate from the playback rate.
    EXPECT_EQ (vn::makeSong (samples, 48000, "x", 44100)->fileSampleRate, 44100.0);

    ASSERT_EQ (song->overviewPoints, 4096);
    ASSERT_EQ (song->overview.size(), 8192u);
    // First half silent, second half spans both channels' extremes.
    EXPECT_EQ (song->overview[0], 0.0f);
    EXPECT_EQ (song->overview[1], 0.0f);
    // Point 3000 sits at 3000/4096 of 2 s, about 1.46 s, inside the loud half.
    const float lo = song->overview[2 * 3000], hi = song->overview[2 * 3000 + 1];
    EXPECT_LT (lo, -0.1f);
    EXPECT_GT (hi, 0.1f);
    // Every minimum must be at most 0 and every maximum at least 0, so each point's range includes
    // zero even over silence.
    for (int i = 0; i < 4096; ++i)
    {
        ASSERT_LE (song->overview[(size_t) 2 * i], 0.0f);
        ASSERT_GE (song->overview[(size_t) 2 * i + 1], 0.0f);
    }
}

TEST (Song, OverviewOfFewerSamplesThanPoints)
{
    // Ten samples, each point covers at least one of them; a sample's sign
    // decides which side of the point it shows on.
    Buffer b (1, 10);
    // The samples alternate in sign and grow in size: 0.1, -0.2, 0.3, …, -1.0.
    for (int i = 0; i < 10; ++i)
        b.setSample (0, i, (i % 2 == 0 ? 1.0f : -1.0f) * (float) (i + 1) / 10.0f);

    const auto song = vn::makeSong (b, 48000, "x", 48000);
    for (int p = 0; p < 4096; ++p)
    {
        // Point p is expected to show sample p*10/4096 in 64-bit integer arithmetic. For example,
        // p = 410 maps to sample 1 and p = 4095 to sample 9.
        const int s = (int) ((juce::int64) p * 10 / 4096);
        const float v = b.getSample (0, s);
        ASSERT_EQ (song->overview[(size_t) 2 * p], std::min (0.0f, v)) << p;
        ASSERT_EQ (song->overview[(size_t) 2 * p + 1], std::max (0.0f, v)) << p;
    }
}

TEST (Song, OverviewOfALongSongCoversEverySample)
{
    // Long enough for the overview to be built beside the start search.
    const int n = 48000 * 25 + 7;
    // n is about 25 s of samples and is not a multiple of 4096, so the point boundaries fall
    // unevenly.
    Buffer b (2, n);
    // A fixed seed makes the random content the same on every run.
    juce::Random random (5);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, random.nextFloat() * (ch == 0 ? 0.5f : -0.9f));
    b.setSample (0, n - 1, 1.0f);   // the very last sample shows in the last point

    const auto song = vn::makeSong (b, 48000, "long", 0);
    for (int p : { 0, 1, 2047, 4094, 4095 })
    {
        SCOPED_TRACE (p);
        // Point p covers samples [p*n/4096, (p+1)*n/4096). For p = 4095, e equals n, so the final
        // sample belongs to the last point.
        const auto s = (juce::int64) p * n / 4096, e = (juce::int64) (p + 1) * n / 4096;
        // Starting both at 0 matches the rule that every point's range includes zero.
        float lo = 0, hi = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (auto i = s; i < e; ++i)
            {
                lo = std::min (lo, b.getSample (ch, (int) i));
                hi = std::max (hi, b.getSample (ch, (int) i));
            }
        EXPECT_EQ (song->overview[(size_t) 2 * p], lo);
        EXPECT_EQ (song->overview[(size_t) 2 * p + 1], hi);
    }
    EXPECT_EQ (song->overview[2 * 4095 + 1], 1.0f);
    // Noise starts at sample 0, so no silent lead-in is expected.
    EXPECT_EQ (song->songStart, 0.0);
}
