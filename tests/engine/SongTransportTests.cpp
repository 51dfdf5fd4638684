#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/SongTransport.h"

#include <cmath>
#include <thread>
#include <vector>

using namespace vn;

namespace
{
constexpr double rate = 48000.0;
constexpr int fadeSamples = 192;   // 4 ms at 48 kHz

/** A transport holding a 10 s stereo song (left 0.5, right -0.5), rendering
    into growing vectors so tests can look at any output sample. */
struct Rig
{
    SongTransport t;
    std::vector<float> left, right, click, gain;
    std::vector<juce::int64> pos;

    explicit Rig (double seconds = 10.0)
    {
        juce::AudioBuffer<float> b (2, (int) (seconds * rate));
        juce::FloatVectorOperations::fill (b.getWritePointer (0), 0.5f, b.getNumSamples());
        juce::FloatVectorOperations::fill (b.getWritePointer (1), -0.5f, b.getNumSamples());
        t.setSampleRate (rate);
        t.setSong (makeSong (b, rate, "test.wav", rate));
        t.countInOn = false;
    }

    /** Renders n samples in chunks; returns the index of the first new sample. */
    size_t render (int n, int chunk = 512)
    {
        const size_t first = pos.size();
        std::vector<float> l (4096), r (4096), c (4096), g (4096);
        std::vector<juce::int64> p (4096);
        for (int done = 0; done < n; done += chunk)
        {
            const int k = std::min (chunk, n - done);
            t.renderSong (l.data(), r.data(), c.data(), k, p.data(), g.data());
            left.insert (left.end(), l.begin(), l.begin() + k);
            right.insert (right.end(), r.begin(), r.begin() + k);
            click.insert (click.end(), c.begin(), c.begin() + k);
            gain.insert (gain.end(), g.begin(), g.begin() + k);
            pos.insert (pos.end(), p.begin(), p.begin() + k);
        }
        return first;
    }

    /** Index of the first output sample at or after `from` whose song
        position is not the one before plus one. */
    size_t findJump (size_t from) const
    {
        for (size_t i = juce::jmax ((size_t) 1, from); i < pos.size(); ++i)
            if (pos[i] != pos[i - 1] + 1)
                return i;
        return pos.size();
    }

    /** Output indices where a click starts (its first sample is sin (0) = 0,
        so an onset is a silent sample followed by a sounding one). */
    std::vector<size_t> clickOnsets() const
    {
        std::vector<size_t> onsets;
        for (size_t i = 0; i + 1 < click.size(); ++i)
            if (click[i] == 0.0f && click[i + 1] != 0.0f)
                onsets.push_back (i);
        return onsets;
    }
};

std::shared_ptr<BeatGrid> steadyGrid (double bpm, double phase, double length = 20.0, int beatsPerBar = 4)
{
    return std::make_shared<BeatGrid> (BeatGrid::fromTempo (bpm, phase, length, beatsPerBar));
}

// The click's samples k after its onset at 48 kHz, worked out beforehand
// for the two clicks at the default level: the accented one (1760 Hz, 0.54)
// and the plain one (1320 Hz, 0.33), each decaying by e every 12 ms.
struct ClickSample { int k; float accented, plain; };
constexpr ClickSample clickSamples[] = {
    {    1,  0.1230956f,  0.0566382f },
    {    7,  0.5330093f,  0.3049677f },
    {  500,  0.1963056f, -0.1385231f },
    { 2879, -0.0014124f,  0.0019685f },
};

/** The table's value at k for a click of amplitude 0.54 or 0.33; 0 for none. */
float expectedClick (int k, float amplitude)
{
    for (auto& c : clickSamples)
        if (c.k == k)
            return amplitude == 0.0f ? 0.0f : amplitude > 0.5f ? c.accented : c.plain;
    ADD_FAILURE() << "no expected click value at " << k;
    return 0.0f;
}
}

TEST (SongTransport, CommandsWhileStoppedMoveAtOnce)
{
    struct Case
    {
        const char* name;
        std::function<void (SongTransport&)> act;
        juce::int64 expected;
    };
    const Case cases[] = {
        { "seek to 1.5 s",                 [] (auto& t) { t.seekTo (1.5); }, 72000 },
        { "seek by 2 s from 1 s",          [] (auto& t) { t.seekTo (1.0); t.seekBy (2.0); }, 144000 },
        { "seek past the end",             [] (auto& t) { t.seekTo (100.0); }, 479999 },
        { "seek before the start",         [] (auto& t) { t.seekTo (-5.0); }, 0 },
        { "a seek that is not a number",   [] (auto& t) { t.seekTo (1.0); t.seekTo (std::nan ("")); }, 48000 },
        { "return goes to the loop start", [] (auto& t) { t.loopStart = 2.0; t.loopEnd = 4.0; t.loop = true; t.seekTo (5.0); t.returnToStart(); }, 96000 },
        { "return goes to the song start", [] (auto& t) { t.songStart = 1.25; t.seekTo (5.0); t.returnToStart(); }, 60000 },
        { "stop goes to the song start",   [] (auto& t) { t.songStart = 1.25; t.seekTo (5.0); t.stop(); }, 60000 },
        { "pause while stopped does nothing", [] (auto& t) { t.seekTo (3.0); t.pause(); }, 144000 },
        { "unknown commands are ignored",  [] (auto& t) { t.seekTo (3.0); t.postCommand (9, 1.0); t.postCommand (-1, 0.0); }, 144000 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        c.act (rig.t);
        rig.render (16);
        EXPECT_EQ (rig.t.displayPosition.load(), c.expected);
        EXPECT_FALSE (rig.t.isPlaying.load());
        for (auto p : rig.pos)
            ASSERT_EQ (p, -1);
    }
}

// A song set while no callback runs waits where it is put at once, and plays
// from there when one comes; a playing song is not moved by it.
TEST (SongTransport, WaitAtPlacesAStoppedSongWithoutTheAudioThread)
{
    {
        Rig rig;
        rig.t.waitAt (2.5);
        EXPECT_EQ (rig.t.displayPosition.load(), 120000);
        EXPECT_NEAR (rig.t.getPositionSeconds(), 2.5, 1e-9);
        rig.t.waitAt (100.0);
        EXPECT_EQ (rig.t.displayPosition.load(), 479999);
        rig.t.waitAt (std::nan (""));
        EXPECT_EQ (rig.t.displayPosition.load(), 479999);
        rig.t.waitAt (1.0);
        rig.t.play();
        const auto from = rig.render (1024);
        EXPECT_EQ (rig.pos[from], 48000);
        // Playing, then stopped with return on stop: back where it waited.
        rig.t.waitAt (5.0);
        rig.render (1024);
        EXPECT_GT (rig.t.displayPosition.load(), 48000);
        EXPECT_LT (rig.t.displayPosition.load(), 48000 + 4096);
        rig.t.pause();
        rig.render (1024);
        EXPECT_EQ (rig.t.displayPosition.load(), 48000);
    }
    {
        // Put there while an audio thread renders stopped chunks without a
        // pause: every put is what the next chunks publish.
        Rig rig;
        std::atomic<bool> done { false };
        std::thread audio ([&]
        {
            std::vector<float> l (256), r (256), c (256);
            while (! done.load())
                rig.t.renderSong (l.data(), r.data(), c.data(), 256, nullptr, nullptr);
        });
        for (int i = 1; i <= 200; ++i)
        {
            rig.t.waitAt (i * 0.04);
            for (int k = 0; k < 3; ++k, juce::Thread::yield())
                ASSERT_NEAR (rig.t.getPositionSeconds(), i * 0.04, 1.5 / rate) << "put " << i;
        }
        done = true;
        audio.join();
        EXPECT_NEAR (rig.t.getPositionSeconds(), 8.0, 1.5 / rate);
    }
}

TEST (SongTransport, FadesFourMillisecondsAroundCommandsWhilePlaying)
{
    Rig rig;
    rig.t.play();
    rig.render (48000);

    // Fade-in from the first sample.
    EXPECT_EQ (rig.pos[0], 0);
    EXPECT_NEAR (rig.gain[0], 1.0f / fadeSamples, 1e-6);
    EXPECT_NEAR (rig.gain[fadeSamples / 2 - 1], 0.5f, 1e-4);
    EXPECT_EQ (rig.gain[fadeSamples + 1], 1.0f);
    EXPECT_FLOAT_EQ (rig.left[1000], 0.5f);
    EXPECT_FLOAT_EQ (rig.right[1000], -0.5f);

    // Play while playing changes nothing.
    rig.t.play();
    auto from = rig.render (1024);
    EXPECT_EQ (rig.findJump (1), rig.pos.size());
    EXPECT_EQ (rig.gain[from + 10], 1.0f);

    // A seek fades out over 4 ms, jumps, and fades in over 4 ms.
    rig.t.seekTo (5.0);
    from = rig.render (2048);
    const auto jump = rig.findJump (from);
    EXPECT_NEAR ((double) (jump - from), fadeSamples, 1.0);
    EXPECT_LT (rig.gain[jump - 1], 1.0f / fadeSamples + 1e-5f);
    EXPECT_EQ (rig.pos[jump], 240000);
    EXPECT_LT (rig.gain[jump], 1.0f / fadeSamples + 1e-6f);
    EXPECT_NEAR (rig.gain[jump + fadeSamples + 1], 1.0f, 1e-6);

    // A relative seek keeps the return position; pause goes back to it.
    rig.t.seekBy (1.0);
    rig.render (2048);
    rig.t.pause();
    rig.render (1024);
    EXPECT_FALSE (rig.t.isPlaying.load());
    EXPECT_EQ (rig.t.displayPosition.load(), 240000);

    // Without returnOnStop pause keeps the position where the fade-out ended.
    rig.t.returnOnStop = false;
    rig.t.play();
    from = rig.render (4800);
    rig.t.pause();
    const auto pauseAt = rig.render (1024);
    EXPECT_NEAR ((double) rig.t.displayPosition.load(), (double) (rig.pos[pauseAt] + fadeSamples), 1.0);
}

TEST (SongTransport, PlayAtTheEndAndTheEndOfTheSong)
{
    Rig rig (1.0);
    rig.t.seekTo (2.0);     // clamps to the last sample
    rig.t.play();
    rig.render (64);
    EXPECT_EQ (rig.pos[0], 47999);
    EXPECT_EQ (rig.pos[1], -1);
    EXPECT_FALSE (rig.t.isPlaying.load());
    EXPECT_EQ (rig.t.songEndCount.load(), 1);
    EXPECT_FALSE (rig.t.playRequested.load());
    EXPECT_EQ (rig.t.displayPosition.load(), 47999);   // back to where playback started
}

TEST (SongTransport, CommandWaitingForItsFadeWhenTheSongEndsStillTakesEffect)
{
    // The pause (or stop, or seek) arrives less than 4 ms before the end: the
    // song ends during its fade-out. The transport must not keep waiting for
    // that fade, or no command is ever taken again.
    struct Case
    {
        const char* name;
        std::function<void (SongTransport&)> act;
        juce::int64 expected;
    };
    const Case cases[] = {
        { "pause", [] (auto& t) { t.pause(); },       24000 },
        { "stop",  [] (auto& t) { t.stop(); },        0 },
        { "seek",  [] (auto& t) { t.seekTo (0.25); }, 12000 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (1.0);
        rig.t.seekTo (0.5);
        rig.t.play();
        rig.render (24000 - 100, 100);
        c.act (rig.t);
        rig.render (400, 100);
        EXPECT_FALSE (rig.t.isPlaying.load());
        EXPECT_EQ (rig.t.songEndCount.load(), 1);
        EXPECT_EQ (rig.t.displayPosition.load(), c.expected);

        // Later commands are taken as usual.
        rig.t.seekTo (0.75);
        rig.render (16);
        EXPECT_EQ (rig.t.displayPosition.load(), 36000);
        rig.t.play();
        const auto from = rig.render (512);
        EXPECT_TRUE (rig.t.isPlaying.load());
        EXPECT_EQ (rig.pos[from], 36000);
    }
}

TEST (SongTransport, LoopWrapsAtItsExactEndInEachRestartMode)
{
    struct Case
    {
        const char* name;
        int restart;
        bool grid;
        double loopEnd;
        juce::int64 silentBeforeStart;   // -1: no wrap at all
        int countInClicks;
    };
    const Case cases[] = {
        { "jump to the loop start",            0, false, 4.0,  0,     0 },
        { "pause 0.5 s before the loop start", 2, false, 4.0,  24000, 0 },
        { "count in again over the grid",      1, true,  4.0,  96000, 4 },
        { "count in without a grid jumps",     1, false, 4.0,  0,     0 },
        { "a loop under 50 ms never wraps",    0, false, 2.04, -1,    0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        if (c.grid)
            rig.t.setBeatGrid (steadyGrid (120.0, 0.0));
        rig.t.loopStart = 2.0;
        rig.t.loopEnd = c.loopEnd;
        rig.t.loop = true;
        rig.t.loopRestart = c.restart;
        rig.t.loopPause = 0.5f;
        const auto e = (juce::int64) std::llrint (c.loopEnd * rate);

        rig.t.seekTo (c.loopEnd - 0.1);
        rig.t.play();
        rig.render (512);
        rig.t.countInOn = true;   // for the wraps only: the start itself had none
        rig.render (4800 + 96000 + 4800 - 512);

        const auto wrap = rig.findJump (1);
        if (c.silentBeforeStart < 0)
        {
            EXPECT_EQ (wrap, rig.pos.size());
            continue;
        }

        ASSERT_LT (wrap, rig.pos.size());
        EXPECT_EQ (rig.pos[wrap - 1], e - 1);   // the loop end sample itself never plays
        size_t resume = wrap;
        while (resume < rig.pos.size() && rig.pos[resume] < 0)
            ++resume;
        EXPECT_EQ ((juce::int64) (resume - wrap), c.silentBeforeStart);
        ASSERT_LT (resume, rig.pos.size());
        EXPECT_EQ (rig.pos[resume], 96000);
        EXPECT_EQ (rig.gain[resume], 1.0f);   // the wrap does not fade

        const auto clicks = rig.clickOnsets();
        EXPECT_EQ ((int) clicks.size(), c.countInClicks);
        if (c.countInClicks > 0)
        {
            EXPECT_EQ (clicks.front(), wrap);
        }
    }
}

TEST (SongTransport, QueueHoldsSixtyThreeCommands)
{
    Rig rig;
    for (int i = 0; i < 63; ++i)
        ASSERT_EQ (rig.t.postCommand (TransportCommand::seekBy, 0.001), 1) << i;
    EXPECT_EQ (rig.t.postCommand (TransportCommand::seekBy, 0.001), 0);

    rig.render (16);
    EXPECT_EQ (rig.t.displayPosition.load(), 63 * 48);

    // Without a song nothing is taken; installing one empties the queue.
    SongTransport bare;
    bare.setSampleRate (rate);
    bare.play();
    float l[64], r[64], c[64];
    bare.renderSong (l, r, c, 64, nullptr, nullptr);
    EXPECT_FALSE (bare.isPlaying.load());
    bare.setSong (rig.t.getSong());
    EXPECT_FALSE (bare.playRequested.load());
    bare.renderSong (l, r, c, 64, nullptr, nullptr);
    EXPECT_FALSE (bare.isPlaying.load());
}

TEST (SongTransport, HeldLockGivesASilentUnchangedChunk)
{
    Rig rig;
    rig.t.play();
    rig.render (1000);
    const auto shown = rig.t.displayPosition.load();

    {
        const vn::test::LockHolder held (rig.t.getLock());
        rig.t.seekTo (8.0);
        const auto from = rig.render (512);
        for (size_t i = from; i < rig.pos.size(); ++i)
        {
            ASSERT_EQ (rig.pos[i], -1);
            ASSERT_EQ (rig.left[i], 0.0f);
        }
        EXPECT_EQ (rig.t.displayPosition.load(), shown);
        EXPECT_EQ (rig.t.chunkStartPosition.load(), 1000);
    }

    // Released: playback goes on where it stood, then takes the seek.
    const auto from = rig.render (512);
    EXPECT_EQ (rig.pos[from], 1000);
}

TEST (SongTransport, ClickLevelsAndLengthsOnTheGrid)
{
    // Beats every 0.5 s from 0.5 s; beat 0 begins a bar.
    struct Case
    {
        const char* name;
        bool accent, onlyOne, fromSongStart;
        double songStart;
        float amplitudes[5];   // beats 0..4
    };
    const Case cases[] = {
        { "accented bar starts",        true,  false, false, 0.0, { 0.54f, 0.33f, 0.33f, 0.33f, 0.54f } },
        { "no accent",                  false, false, false, 0.0, { 0.33f, 0.33f, 0.33f, 0.33f, 0.33f } },
        { "only the one, accented",     true,  true,  false, 0.0, { 0.54f, 0.0f, 0.0f, 0.0f, 0.54f } },
        { "only the one, plain",        false, true,  false, 0.0, { 0.33f, 0.0f, 0.0f, 0.0f, 0.33f } },
        { "pick-up before bar 1 silent", true, false, false, 1.2, { 0.0f, 0.0f, 0.0f, 0.0f, 0.54f } },
        { "pick-up clicked from start", true,  false, true,  1.2, { 0.54f, 0.33f, 0.33f, 0.33f, 0.54f } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.t.setBeatGrid (steadyGrid (120.0, 0.5));
        rig.t.clickOn = true;
        rig.t.clickAccent = c.accent;
        rig.t.clickOnlyOne = c.onlyOne;
        rig.t.clickFromSongStart = c.fromSongStart;
        rig.t.songStart = c.songStart;
        rig.t.play();
        rig.render (3 * 48000);

        for (int beat = 0; beat < 5; ++beat)
        {
            SCOPED_TRACE (beat);
            const auto s = (size_t) (24000 * (beat + 1));
            const float a = c.amplitudes[beat];
            EXPECT_EQ (rig.click[s], 0.0f);
            for (auto& sample : clickSamples)
                EXPECT_NEAR (rig.click[s + (size_t) sample.k], expectedClick (sample.k, a), 2e-5);
            EXPECT_EQ (rig.click[s + 2880], 0.0f);   // 60 ms long
        }
    }
}

TEST (SongTransport, AClickCutShortByStoppingDoesNotSoundAtTheNextStart)
{
    // Beats every 0.5 s from 0. A pause lands 1000 samples into the click of
    // the beat at 1 s; playing again from 1.2 s must stay silent until the
    // beat at 1.5 s, not finish the old click first.
    for (bool returnOnStop : { true, false })
    {
        SCOPED_TRACE (returnOnStop);
        Rig rig;
        rig.t.setBeatGrid (steadyGrid (120.0, 0.0));
        rig.t.clickOn = true;
        rig.t.returnOnStop = returnOnStop;
        rig.t.seekTo (1.0);
        rig.t.play();
        rig.render (1000);
        ASSERT_NE (rig.click[500], 0.0f);
        rig.t.pause();
        rig.render (1000);
        ASSERT_FALSE (rig.t.isPlaying.load());

        rig.t.seekTo (1.2);
        rig.t.play();
        const auto from = rig.render (14400 + 100);
        for (size_t i = from; i < from + 14400; ++i)
            ASSERT_EQ (rig.click[i], 0.0f) << (i - from);
        EXPECT_NE (rig.click[from + 14401], 0.0f);   // the beat at 1.5 s
    }
}

TEST (SongTransport, CountInBeforeAPickUpStart)
{
    Rig rig;
    rig.t.setBeatGrid (steadyGrid (120.0, 0.5));
    rig.t.countInOn = true;
    rig.t.play();

    // The song starts at 0 but its first bar line is at 0.5 s: the count-in
    // runs 2 s before that downbeat, so it starts at -1.5 s, and the song
    // sounds from 0 while the last count-in beat is still to come.
    rig.render (1000);
    EXPECT_TRUE (rig.t.inLeadIn.load());
    EXPECT_EQ (rig.t.countInBeatShown.load(), 1);
    EXPECT_EQ (rig.t.displayPosition.load(), 0);   // shows the song start during the lead-in
    EXPECT_EQ (rig.t.lastDownbeatIndex.load(), 1);   // the grid's first beat is at 0 s, its first bar at 0.5 s

    rig.render (72000);
    EXPECT_TRUE (rig.t.songDuringLeadIn.load());
    EXPECT_EQ (rig.t.countInBeatShown.load(), 4);

    const auto onsets = rig.clickOnsets();
    ASSERT_EQ (onsets.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (onsets[i], i * 24000);
    EXPECT_NEAR (rig.click[1], expectedClick (1, 0.54f), 1e-5);       // accented one
    EXPECT_NEAR (rig.click[24001], expectedClick (1, 0.33f), 1e-5);   // plain two
    EXPECT_EQ (rig.pos[71999], -1);
    EXPECT_EQ (rig.pos[72000], 0);

    rig.render (24000);
    EXPECT_FALSE (rig.t.inLeadIn.load());
    EXPECT_EQ (rig.t.countInBeatShown.load(), 0);
}

TEST (SongTransport, NewGridDuringTheCountInEndsItsClicks)
{
    Rig rig;
    rig.t.seekTo (4.0);
    rig.t.setBeatGrid (steadyGrid (120.0, 0.0));
    rig.t.countInOn = true;
    rig.t.play();
    rig.render (30000);   // two count-in clicks
    rig.t.setBeatGrid (steadyGrid (100.0, 0.0));
    const auto from = rig.render (96000);

    for (size_t i = from; i < from + 66000; ++i)
        ASSERT_EQ (rig.click[i], 0.0f) << i;
    // The song still starts where it was going to.
    EXPECT_EQ (rig.pos[from + 66000], 192000);
}

TEST (SongTransport, GridWithoutPeriodAfterItsLastBeatStillEndsTheSearch)
{
    // Repeated final beats leave no period to extend the grid with: looking
    // for the next beat past them must give up rather than spin forever.
    auto grid = std::make_shared<BeatGrid>();
    grid->beats = { 0.5, 1.0, 1.0, 1.0 };
    grid->periodBefore = 0.5;
    grid->periodAfter = 0.0;

    for (double start : { 0.9, 2.0 })
    {
        SCOPED_TRACE (start);
        Rig rig;
        rig.t.setBeatGrid (grid);
        rig.t.clickOn = true;
        rig.t.seekTo (start);
        rig.t.play();
        rig.render (96000);
        EXPECT_TRUE (rig.t.isPlaying.load());
        for (auto onset : rig.clickOnsets())
            EXPECT_LT (onset, 5000u);   // only the beats at 1 s, none after the list
    }
}
