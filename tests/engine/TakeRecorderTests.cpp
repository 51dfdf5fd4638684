#include <gtest/gtest.h>

#include "engine/TakeRecorder.h"

#include <vector>

using namespace vn;

namespace
{
/** Drives a recorder the way the engine does: chunk by chunk, with the
    transport's positions and gains, an input whose sample k is input (k). */
struct RecorderDriver
{
    TakeRecorder recorder;
    juce::int64 outputSample = 0;   // output samples processed so far
    std::vector<juce::int64> positions;
    std::vector<float> gains;
    juce::AudioBuffer<float> buffer { 2, 4096 };
    std::function<float (juce::int64)> input = [] (juce::int64 k) { return (float) (k % 10007) / 10007.0f + 0.01f; };

    /** Runs the given song positions (-1 = no song sample) in chunks of the
        given size; returns the processed input of channel 0. */
    std::vector<float> run (const std::vector<juce::int64>& songPositions, bool playing = true, int chunk = 256)
    {
        std::vector<float> out;
        for (size_t start = 0; start < songPositions.size(); start += (size_t) chunk)
        {
            const int n = (int) std::min ((size_t) chunk, songPositions.size() - start);
            positions.assign (songPositions.begin() + (long) start, songPositions.begin() + (long) start + n);
            gains.assign ((size_t) n, 1.0f);
            for (int i = 0; i < n; ++i)
                if (positions[(size_t) i] < 0)
                    gains[(size_t) i] = 0.0f;
            for (int i = 0; i < n; ++i)
            {
                buffer.setSample (0, i, input (outputSample + i));
                buffer.setSample (1, i, -input (outputSample + i));
            }
            recorder.process (buffer, 1, n, positions.data(), gains.data(), playing);
            for (int i = 0; i < n; ++i)
                out.push_back (buffer.getSample (0, i));
            outputSample += n;
        }
        return out;
    }
};

std::vector<juce::int64> range (juce::int64 from, juce::int64 to)
{
    std::vector<juce::int64> v;
    for (auto p = from; p < to; ++p)
        v.push_back (p);
    return v;
}

std::vector<juce::int64> concat (std::vector<juce::int64> a, const std::vector<juce::int64>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}
}

TEST (TakeRecorder, StoresEachInputAtTheSongPositionHeardOneLatencyEarlier)
{
    struct Case { const char* name; int latency; int chunk; };
    const Case cases[] = {
        { "512 latency, 256 chunks",  512, 256 },
        { "0 latency, 64 chunks",     0,   64 },
        { "3000 latency, 512 chunks", 3000, 512 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RecorderDriver d;
        d.recorder.prepare (48000.0);   // the ring starts over: early look-backs land before its start
        d.recorder.latency = c.latency;
        ASSERT_EQ (d.recorder.setMode (TakeRecorder::rec, 20000, 1), TakeRecorder::off);

        // Silence before the song (a count-in), then positions 0 .. 9999.
        const auto positions = concat (std::vector<juce::int64> (1000, -1), range (0, 10000));
        d.run (positions, true, c.chunk);
        ASSERT_EQ (d.recorder.mode.load(), TakeRecorder::rec);
        ASSERT_TRUE (d.recorder.hasContent.load());

        // The input arriving with output sample k was played against the song
        // position rendered at output sample k - latency.
        const auto* take = d.recorder.getTake();
        for (juce::int64 p = 0; p < 10000 - c.latency; p += 97)
        {
            const juce::int64 k = 1000 + p + c.latency;
            ASSERT_FLOAT_EQ (take->audio.getSample (0, (int) p), d.input (k)) << "at song position " << p;
        }
        // Nothing is written past what was heard.
        EXPECT_EQ (take->audio.getSample (0, 10000 - c.latency), 0.0f);
        EXPECT_EQ (take->audio.getSample (0, 15000), 0.0f);

        const auto regions = d.recorder.getRecordedRegions (48000.0);
        ASSERT_EQ (regions.size(), 1u);
        EXPECT_DOUBLE_EQ (regions[0].start, 0.0);
    }
}

TEST (TakeRecorder, LoopPassBecomesTheTakeAndPlaysBack)
{
    RecorderDriver d;
    d.recorder.latency = 256;
    d.recorder.setMode (TakeRecorder::rec, 100000, 1);

    const auto pass = range (10000, 30000);
    d.run (pass);
    EXPECT_EQ (d.recorder.mode.load(), TakeRecorder::rec);

    // The wrap back to the loop start ends the pass; the latency tail is still
    // recorded at the end of the pass, and the take replaces the input.
    const auto firstOutputOfPass2 = d.outputSample;
    const auto recorded = d.input;
    d.input = [recorded] (juce::int64 k) { return k < 20256 ? recorded (k) : -0.5f; };   // the player stops playing along
    const auto out = d.run (pass);
    EXPECT_EQ (d.recorder.mode.load(), TakeRecorder::playTake);

    const auto* take = d.recorder.getTake();
    EXPECT_FLOAT_EQ (take->audio.getSample (0, 29999), recorded (firstOutputOfPass2 - 1 + 256));
    EXPECT_EQ (take->audio.getSample (0, 10000 + 5000), recorded (5000 + 256));   // not overwritten by pass 2

    // After the 30 ms cross-fade (1440 samples) the output is the take.
    EXPECT_FLOAT_EQ (take->audio.getSample (0, 10000), recorded (256));
    EXPECT_FLOAT_EQ (out[0], recorded (20000) * (1.0f - 1.0f / 1440.0f) + recorded (256) / 1440.0f);
    for (size_t i = 1440; i < out.size(); i += 331)
        ASSERT_FLOAT_EQ (out[i], take->audio.getSample (0, (int) pass[i])) << i;

    // The plug-in latency reads the take ahead.
    d.recorder.playbackOffset = 100;
    const auto ahead = d.run (range (12000, 12100));
    EXPECT_FLOAT_EQ (ahead[50], take->audio.getSample (0, 12150));

    // Stopped, the live input is heard again after the fade.
    const auto stopped = d.run (std::vector<juce::int64> (2000, -1), false);
    EXPECT_FLOAT_EQ (stopped.back(), -0.5f);
}

TEST (TakeRecorder, ArmingAgainKeepsTheTakeAndAddsARegion)
{
    RecorderDriver d;
    d.recorder.setMode (TakeRecorder::rec, 200000, 1);
    d.run (range (0, 10000));
    d.run (std::vector<juce::int64> (512, -1), false);   // playback stops: switches to TAKE
    ASSERT_EQ (d.recorder.mode.load(), TakeRecorder::playTake);
    const float kept = d.recorder.getTake()->audio.getSample (0, 5000);

    // Same song length: the take stays and the second pass only adds to it.
    EXPECT_EQ (d.recorder.setMode (TakeRecorder::rec, 200000, 1), TakeRecorder::playTake);
    d.run (range (100000, 110000));
    d.run (std::vector<juce::int64> (512, -1), false);
    EXPECT_EQ (d.recorder.getTake()->audio.getSample (0, 5000), kept);

    const auto regions = d.recorder.getRecordedRegions (48000.0);
    ASSERT_EQ (regions.size(), 2u);
    EXPECT_DOUBLE_EQ (regions[0].start, 0.0);
    EXPECT_DOUBLE_EQ (regions[0].end, 5 * 2048 / 48000.0);
    EXPECT_DOUBLE_EQ (regions[1].start, 48 * 2048 / 48000.0);

    const auto copy = d.recorder.copyRange (4990, 5010);
    EXPECT_EQ (copy.getNumSamples(), 20);
    EXPECT_EQ (copy.getSample (0, 10), kept);
    EXPECT_EQ (d.recorder.copyRange (5010, 4990).getNumSamples(), 0);
    EXPECT_EQ (d.recorder.copyRange (199990, 300000).getNumSamples(), 10);

    // Another song length makes a fresh take.
    d.recorder.setMode (TakeRecorder::rec, 1000, 1);
    EXPECT_FALSE (d.recorder.hasContent.load());
    EXPECT_EQ (d.recorder.getTake()->length, 1000);
}

TEST (TakeRecorder, ModeRequestsThatCannotBeMet)
{
    TakeRecorder r;
    EXPECT_EQ (r.setMode (TakeRecorder::rec, 0, 1), TakeRecorder::off);
    EXPECT_EQ (r.mode.load(), TakeRecorder::off);
    EXPECT_EQ (r.setMode (TakeRecorder::playTake, 1000, 1), TakeRecorder::off);
    EXPECT_EQ (r.mode.load(), TakeRecorder::off);   // nothing recorded yet

    // Armed while stopped: nothing switches until something was recorded.
    RecorderDriver d;
    d.recorder.setMode (TakeRecorder::rec, 1000, 1);
    d.run (std::vector<juce::int64> (2048, -1), false);
    EXPECT_EQ (d.recorder.mode.load(), TakeRecorder::rec);
    EXPECT_FALSE (d.recorder.hasContent.load());

    // TAKE without playback leaves the live input audible.
    d.run (range (0, 512));
    d.run (std::vector<juce::int64> (512, -1), false);
    ASSERT_EQ (d.recorder.mode.load(), TakeRecorder::playTake);
    const auto live = d.run (std::vector<juce::int64> (256, -1), false);
    EXPECT_FLOAT_EQ (live[100], d.input (d.outputSample - 256 + 100));

    // Clear take in TAKE: off, no take. In REC: a fresh empty take.
    d.recorder.restartTake (1000, 1);
    EXPECT_EQ (d.recorder.mode.load(), TakeRecorder::off);
    EXPECT_EQ (d.recorder.getTake(), nullptr);
    d.recorder.setMode (TakeRecorder::rec, 1000, 2);
    d.recorder.restartTake (1000, 2);
    ASSERT_NE (d.recorder.getTake(), nullptr);
    EXPECT_EQ (d.recorder.getTake()->audio.getNumChannels(), 2);
    d.recorder.clear();
    EXPECT_EQ (d.recorder.getTake(), nullptr);
    EXPECT_TRUE (d.recorder.getRecordedRegions (48000.0).empty());
}
