#include <gtest/gtest.h>

#include "engine/TakeRecorder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace vn;

namespace vn
{
/** Reaches the recorder's copy from the tests: its hook and what the audio
    thread sees of it. */
struct TakeRecorderTestPeer
{
    static void setCopyHook (TakeRecorder& r, std::function<void (TakeRecorder::CopyPoint)> hook) { r.copyHook = std::move (hook); }
    static bool copyVisibleToTheAudioThread (TakeRecorder& r)
    {
        const juce::ScopedLock sl (r.lock);
        return r.copyUnderWay != nullptr;
    }
};
}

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

namespace
{
/** Equal length, channels, samples and chunk marks; else where they first differ. */
testing::AssertionResult sameTake (const TakeBuffer& a, const TakeBuffer& b)
{
    if (a.length != b.length || a.audio.getNumChannels() != b.audio.getNumChannels() || a.chunkCount != b.chunkCount)
        return testing::AssertionFailure() << "another shape";
    for (int ch = 0; ch < a.audio.getNumChannels(); ++ch)
        for (int i = 0; i < (int) a.length; ++i)
            if (a.audio.getSample (ch, i) != b.audio.getSample (ch, i))
                return testing::AssertionFailure() << "sample " << i << " of channel " << ch << ": "
                                                   << a.audio.getSample (ch, i) << " against " << b.audio.getSample (ch, i);
    for (int i = 0; i < a.chunkCount; ++i)
        if (a.chunkWritten[(size_t) i].load() != b.chunkWritten[(size_t) i].load())
            return testing::AssertionFailure() << "the mark of chunk " << i;
    return testing::AssertionSuccess();
}

std::unique_ptr<TakeBuffer> snapshot (const TakeBuffer& take)
{
    auto copy = createTakeBuffer (take.length, take.audio.getNumChannels());
    copy->audio.makeCopyOf (take.audio);
    for (int i = 0; i < take.chunkCount; ++i)
        copy->chunkWritten[(size_t) i] = take.chunkWritten[(size_t) i].load();
    return copy;
}
}

TEST (TakeRecorder, ASharedTakeStaysAsItWasWhileTheRecorderGoesOn)
{
    // A take export holds the take it was given while the player goes on:
    // arms REC again over the same take (TAKE pressed twice), or was still
    // recording, or the pass's latency tail was still being written. The
    // shared take keeps what it held when it was shared, and the recorder
    // goes on exactly as a twin that shared nothing.
    using Steps = std::function<void (RecorderDriver&)>;
    struct Case { const char* name; int latency; Steps before, after; };
    const auto stop = [] (RecorderDriver& d) { d.run (std::vector<juce::int64> (512, -1), false); };
    const Case cases[] = {
        { "armed again after the share", 256,
          [&] (RecorderDriver& d) { d.recorder.setMode (TakeRecorder::rec, 100000, 1); d.run (range (0, 20000)); stop (d); },
          [&] (RecorderDriver& d)
          {
              d.recorder.setMode (TakeRecorder::off, 100000, 1);
              d.recorder.setMode (TakeRecorder::rec, 100000, 1);
              d.run (range (5000, 30000));
              stop (d);
          } },
        { "shared while recording", 256,
          [&] (RecorderDriver& d) { d.recorder.setMode (TakeRecorder::rec, 100000, 1); d.run (range (0, 20000)); },
          [&] (RecorderDriver& d) { d.run (range (20000, 40000)); stop (d); } },
        { "shared in the latency tail of a pass", 3000,
          [&] (RecorderDriver& d) { d.recorder.setMode (TakeRecorder::rec, 100000, 1); d.run (range (0, 20000)); d.run (range (0, 256)); },
          [&] (RecorderDriver& d) { d.run (range (256, 10000)); } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RecorderDriver shared, twin;
        for (auto* d : { &shared, &twin })
        {
            d->recorder.latency = c.latency;
            c.before (*d);
        }
        ASSERT_NE (twin.recorder.getTake(), nullptr);
        const auto atShare = snapshot (*twin.recorder.getTake());
        const auto held = shared.recorder.shareTake();
        ASSERT_NE (held, nullptr);
        ASSERT_TRUE (sameTake (*held, *atShare));

        for (auto* d : { &shared, &twin })
            c.after (*d);

        EXPECT_FALSE (sameTake (*twin.recorder.getTake(), *atShare)) << "the steps after the share recorded nothing";
        EXPECT_TRUE (sameTake (*held, *atShare)) << "the shared take changed";
        ASSERT_NE (shared.recorder.getTake(), nullptr);
        EXPECT_TRUE (sameTake (*shared.recorder.getTake(), *twin.recorder.getTake())) << "the recorder lost some of what it recorded";
        EXPECT_EQ (shared.recorder.mode.load(), twin.recorder.mode.load());
        EXPECT_EQ (shared.recorder.hasContent.load(), twin.recorder.hasContent.load());
    }
}

namespace
{
/** An audio thread that runs the chunks of a list of song positions one by
    one, in a recorder, only as far as it is let: the message thread's steps
    then meet its chunks at fixed points on any machine. Keeps the output of
    every chunk. */
struct LockstepAudio
{
    LockstepAudio (RecorderDriver& d, std::vector<juce::int64> songPositions, int chunkSize)
        : driver (d), positions (std::move (songPositions)), chunk (chunkSize),
          chunkCount ((positions.size() + (size_t) chunk - 1) / (size_t) chunk),
          outputs (chunkCount)
    {
        thread = std::thread ([this]
        {
            for (size_t i = 0; i < chunkCount; ++i)
            {
                {
                    std::unique_lock<std::mutex> l (turn);
                    moved.wait (l, [&] { return i < allowed; });
                }
                outputs[i] = runChunk (driver, i);
                {
                    const std::lock_guard<std::mutex> l (turn);
                    done = i + 1;
                }
                moved.notify_all();
            }
        });
    }

    ~LockstepAudio()
    {
        runUpTo (chunkCount);
        thread.join();
    }

    std::vector<float> runChunk (RecorderDriver& d, size_t i) const
    {
        const auto from = positions.begin() + (long) (i * (size_t) chunk);
        const auto to = positions.begin() + (long) std::min (positions.size(), (i + 1) * (size_t) chunk);
        return d.run (std::vector<juce::int64> (from, to), true, chunk);
    }

    /** Lets the audio thread run up to chunk `until` and waits (60 s at most)
        until it stands there. */
    bool runUpTo (size_t until)
    {
        std::unique_lock<std::mutex> l (turn);
        allowed = std::min (std::max (allowed, until), chunkCount);
        moved.notify_all();
        return moved.wait_for (l, std::chrono::seconds (60), [&] { return done == allowed; });
    }

    /** One more chunk, when there is one; true when it ran. */
    bool runOne() { return allowed < chunkCount && runUpTo (allowed + 1) && done == allowed; }

    size_t chunksDone()
    {
        const std::lock_guard<std::mutex> l (turn);
        return done;
    }

    RecorderDriver& driver;
    const std::vector<juce::int64> positions;
    const int chunk;
    const size_t chunkCount;
    std::vector<std::vector<float>> outputs;
    std::mutex turn;
    std::condition_variable moved;
    size_t allowed = 0, done = 0;
    std::thread thread;
};
}

TEST (TakeRecorder, SharingWhileTheAudioThreadRunsLosesNothingSilencesNothingAndFreezesWhatWasShared)
{
    // Takes are shared for exports while the audio thread runs: while it
    // records, or while the take plays and REC is armed again over a take an
    // export holds. The recorder goes on in copies. The audio thread runs one
    // chunk at every point of each copy, the recorder lock held or free, so
    // it meets the lock held by the copy. Afterwards a twin that shared
    // nothing is fed the same chunks with the same steps on one thread: the
    // recorder must have played every chunk as the twin did (nothing silent)
    // and end with the twin's take (nothing lost); each shared take must
    // hold what the twin held when the copy took the lock for its hand-over,
    // and never change after.
    constexpr int chunk = 256;
    constexpr juce::int64 length = 48000 * 20;
    enum Step { share, shareAndArm };
    struct Due { juce::int64 position; int offset; Step step; };
    struct Case { const char* name; std::vector<juce::int64> positions; std::vector<Due> due; int finalMode; bool retries; };
    const auto pass = range (0, 200000);
    const Case cases[] = {
        // One pass from the start, a jump forward (still the same pass), then
        // a jump back, which ends the pass while its latency tail is
        // recorded. Two shares in the first stretch, one just after the jump
        // forward, one in the tail after the jump back, one once the tail is
        // over (the take is then shared as it is, with no copy).
        { "shared while it records",
          concat (concat (range (0, 300000), range (600000, 700000)), range (100000, 150000)),
          { { 100000, 0, share }, { 250000, 0, share }, { 300000, 2, share }, { 400000, 1, share }, { 400000, 40, share } },
          TakeRecorder::playTake, true },
        // A pass, then the take plays at full mix; an export holds it and
        // REC is armed again (TAKE pressed twice), twice over. Nothing
        // writes the take while it is copied.
        { "REC armed again while an export holds the playing take",
          concat (concat (pass, pass), pass),
          { { 200000 + 100000, 0, shareAndArm }, { 400000 + 60000, 0, shareAndArm } },
          TakeRecorder::rec, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RecorderDriver recorder, twin;
        for (auto* d : { &recorder, &twin })
        {
            d->recorder.latency = 3000;
            ASSERT_EQ (d->recorder.setMode (TakeRecorder::rec, length, 1), TakeRecorder::off);
        }

        LockstepAudio audio (recorder, c.positions, chunk);
        int chunksUnderLock = 0, chunksOutside = 0, handOvers = 0, holds = 0, retried = 0;
        size_t lastHold = 0;
        TakeRecorderTestPeer::setCopyHook (recorder.recorder, [&] (TakeRecorder::CopyPoint point)
        {
            if (point == TakeRecorder::CopyPoint::underLock)
            {
                lastHold = audio.chunksDone();
                ++holds;
            }
            // Once, so many chunks before the hand-over that the copy has
            // too many to move under the lock: it lets go and goes round again.
            const int chunks = point == TakeRecorder::CopyPoint::beforeHandOver && handOvers++ == 1 ? 80 : 1;
            for (int i = 0; i < chunks; ++i)
                if (audio.runOne())
                    ++(point == TakeRecorder::CopyPoint::underLock ? chunksUnderLock : chunksOutside);
        });

        // The recorder's steps, and where the twin takes them: before the
        // chunk the audio thread stood at when the step took effect.
        struct Taken { size_t heldAt; std::shared_ptr<const TakeBuffer> take; std::unique_ptr<TakeBuffer> asReturned; };
        std::vector<Taken> shared;
        std::vector<size_t> armedAt;
        for (auto& due : c.due)
        {
            ASSERT_TRUE (audio.runUpTo ((size_t) (due.position / chunk + due.offset)));
            lastHold = audio.chunksDone();
            const int holdsBefore = holds;
            auto take = recorder.recorder.shareTake();
            retried += holds - holdsBefore > 1 ? 1 : 0;
            ASSERT_NE (take, nullptr);
            shared.push_back ({ lastHold, take, snapshot (*take) });
            if (due.step == shareAndArm)
            {
                const int holdsBeforeArm = holds;
                ASSERT_EQ (recorder.recorder.setMode (TakeRecorder::rec, length, 1), TakeRecorder::playTake);
                retried += holds - holdsBeforeArm > 1 ? 1 : 0;
                armedAt.push_back (audio.chunksDone());
            }
        }
        ASSERT_TRUE (audio.runUpTo (audio.chunkCount));
        TakeRecorderTestPeer::setCopyHook (recorder.recorder, nullptr);
        EXPECT_GT (chunksUnderLock, 0) << "no chunk met the copy's lock";
        EXPECT_EQ (retried > 0, c.retries) << "a copy with too much to move under the lock went on, or one let go for nothing";
        EXPECT_GT (chunksOutside, 20) << "the audio thread hardly ran during the copies";

        // The twin, chunk by chunk on this thread.
        std::vector<std::unique_ptr<TakeBuffer>> twinAt (shared.size());
        for (size_t i = 0; i <= audio.chunkCount; ++i)
        {
            for (size_t k = 0; k < shared.size(); ++k)
                if (shared[k].heldAt == i)
                    twinAt[k] = snapshot (*twin.recorder.getTake());
            for (auto a : armedAt)
                if (a == i)
                    twin.recorder.setMode (TakeRecorder::rec, length, 1);
            if (i == audio.chunkCount)
                break;
            const auto out = audio.runChunk (twin, i);
            const auto& heard = audio.outputs[i];
            const bool silent = std::all_of (heard.begin(), heard.end(), [] (float x) { return x == 0.0f; });
            ASSERT_TRUE (out == heard) << "chunk " << i << " did not sound as the twin's" << (silent ? " (silent)" : "");
        }

        for (size_t k = 0; k < shared.size(); ++k)
        {
            SCOPED_TRACE ("share " + std::to_string (k));
            ASSERT_NE (twinAt[k], nullptr);
            EXPECT_TRUE (sameTake (*shared[k].take, *twinAt[k])) << "the shared take is not the take at the share";
            EXPECT_TRUE (sameTake (*shared[k].take, *shared[k].asReturned)) << "written after it was shared";
        }
        if (c.due.back().step == share)
        {
            EXPECT_EQ (shared.back().take.get(), recorder.recorder.getTake()) << "a take nothing writes into any more was copied";
        }

        EXPECT_TRUE (sameTake (*recorder.recorder.getTake(), *twin.recorder.getTake())) << "the recorder lost some of what it recorded";
        EXPECT_EQ (recorder.recorder.mode.load(), c.finalMode);
        EXPECT_EQ (twin.recorder.mode.load(), c.finalMode);
        EXPECT_EQ (recorder.recorder.hasContent.load(), twin.recorder.hasContent.load());
    }
}

TEST (TakeRecorder, AtRealTimeCadenceNoBlockIsLostOrSilentWhileTakesAreShared)
{
    // The audio thread at a device's pace (256 frames every 5.33 ms) over a
    // 3-minute take, five shares in one pass, each held by its "export"
    // until the next one ends: while recording, every block's input ends up
    // in the take; while the take plays and REC is armed again over a take
    // an export holds, no block goes out silent. Whatever the schedule the
    // machine gives, the count is zero.
    constexpr double rate = 48000.0;
    constexpr int block = 256, blocks = 600, shares = 5;
    constexpr juce::int64 length = (juce::int64) (180 * rate), from = 1000000;
    const auto played = [] (juce::int64 k) { return 0.5f + (float) (k % 9973) / 40000.0f; };

    for (const bool playing : { false, true })
    {
        SCOPED_TRACE (playing ? "the take plays, REC armed again" : "recording");
        TakeRecorder recorder;
        recorder.prepare (rate);
        auto full = createTakeBuffer (length, 1);
        for (juce::int64 i = 0; i < length; ++i)
            full->audio.setSample (0, (int) i, 0.1f + (float) (i % 7919) / 80000.0f);
        for (int i = 0; i < full->chunkCount; ++i)
            full->chunkWritten[(size_t) i] = true;
        recorder.restoreTake (std::move (full), playing ? TakeRecorder::playTake : TakeRecorder::rec);

        std::atomic<int> done { 0 };
        int silent = 0;
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (1, block);
            std::vector<juce::int64> positions ((size_t) block);
            std::vector<float> gains ((size_t) block, 1.0f);
            const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (block / rate));
            auto due = std::chrono::steady_clock::now();
            for (int b = 0; b < blocks; ++b)
            {
                // A device keeps its pace: a late block is not made up
                // for by a burst of blocks.
                std::this_thread::sleep_until (due);
                due = std::max (due + period, std::chrono::steady_clock::now());
                for (int i = 0; i < block; ++i)
                {
                    const juce::int64 k = (juce::int64) b * block + i;
                    positions[(size_t) i] = from + k;
                    buffer.setSample (0, i, played (k));
                }
                recorder.process (buffer, 1, block, positions.data(), gains.data(), true);
                bool allZero = true;
                for (int i = 0; i < block; ++i)
                    allZero = allZero && buffer.getSample (0, i) == 0.0f;
                silent += allZero ? 1 : 0;
                done = b + 1;
            }
        });
        // Bounded: the audio thread runs its blocks whatever happens here.
        const auto waitFor = [&] (int b)
        {
            while (done.load() < b)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        };

        std::shared_ptr<const TakeBuffer> held, previous;
        for (int s = 0; s < shares; ++s)
        {
            waitFor (40 + s * 110);   // a take playing has faded in by then
            previous = std::move (held);
            held = recorder.shareTake();
            EXPECT_NE (held, nullptr);
            if (playing)
            {
                recorder.setMode (TakeRecorder::rec, length, 1);
                waitFor (60 + s * 110);
                recorder.setMode (TakeRecorder::playTake, length, 1);
            }
            previous.reset();   // the export before it has ended
        }
        audio.join();

        EXPECT_EQ (silent, 0) << "blocks played silent";
        if (! playing)
        {
            int lost = 0;
            for (int b = 0; b < blocks; ++b)
            {
                bool whole = true;
                for (int i = 0; i < block && whole; ++i)
                {
                    const juce::int64 k = (juce::int64) b * block + i;
                    whole = recorder.getTake()->audio.getSample (0, (int) (from + k)) == played (k);
                }
                lost += whole ? 0 : 1;
            }
            EXPECT_EQ (lost, 0) << "blocks lost from the take";
        }
    }
}

TEST (TakeRecorder, ACopyThatEndsByAnExceptionLeavesTheAudioThreadNothingOfIt)
{
    // Whatever ends a copy, the audio thread stops marking into it: a copy
    // freed while it still looked there would be written after its end.
    // The recorder then goes on as a twin that shared nothing.
    for (const auto point : { TakeRecorder::CopyPoint::outsideLock, TakeRecorder::CopyPoint::beforeHandOver,
                              TakeRecorder::CopyPoint::underLock })
    {
        SCOPED_TRACE (point == TakeRecorder::CopyPoint::underLock ? "under the lock" : "outside the lock");
        RecorderDriver recorder, twin;
        for (auto* d : { &recorder, &twin })
        {
            d->recorder.setMode (TakeRecorder::rec, 100000, 1);
            d->run (range (0, 20000));
        }

        TakeRecorderTestPeer::setCopyHook (recorder.recorder, [point] (TakeRecorder::CopyPoint p)
        {
            if (p == point)
                throw std::runtime_error ("stopped");
        });
        EXPECT_THROW (recorder.recorder.shareTake(), std::runtime_error);
        EXPECT_FALSE (TakeRecorderTestPeer::copyVisibleToTheAudioThread (recorder.recorder));
        TakeRecorderTestPeer::setCopyHook (recorder.recorder, nullptr);

        for (auto* d : { &recorder, &twin })
            d->run (range (20000, 40000));
        const auto held = recorder.recorder.shareTake();
        ASSERT_NE (held, nullptr);
        EXPECT_TRUE (sameTake (*held, *twin.recorder.getTake()));
        for (auto* d : { &recorder, &twin })
            d->run (range (40000, 60000));
        EXPECT_TRUE (sameTake (*recorder.recorder.getTake(), *twin.recorder.getTake()));
    }
}
