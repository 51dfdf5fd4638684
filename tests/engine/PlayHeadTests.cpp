/*
 * Tests the play heads that plug-ins read: AudioEngine::PlayHead reads a running SongTransport,
 * and TakePlayHead works out its position from its own startTime, samplePosition, sampleRate and
 * optional grid. The live-head tests play a silent song and move it with 512-sample renders before
 * reading the head. With no beat grid, both heads fall back to 120 BPM in 4/4.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/AudioEngine.h"

#include <cmath>

using namespace vn;

namespace
{
// One rate for the song, the transport and the heads, so seconds and samples convert by 48000
// throughout.
constexpr double rate = 48000.0;

// Only the song's length matters: one silent channel lets the transport play for that many
// seconds.
std::shared_ptr<Song> silentSong (double seconds)
{
    juce::AudioBuffer<float> b (1, (int) (seconds * rate));
    b.clear();
    return makeSong (b, rate, "silent.wav", rate);
}

// Moves the transport on by chunks × 512 samples. The rendered audio is thrown away.
void renderChunks (SongTransport& t, int chunks)
{
    float l[512], r[512], c[512];
    for (int i = 0; i < chunks; ++i)
        t.renderSong (l, r, c, 512, nullptr, nullptr);
}
}

TEST (PlayHeads, LiveHeadReportsTheGridOrFallsBack)
{
    struct Case
    {
        const char* name;
        int beatsPerBar;      // 0: no grid
        double bpm;
        int numerator, denominator;
    };
    const Case cases[] = {
        { "no grid: 120 in 4/4", 0, 0.0,  4, 4 },
        { "six beats: 6/8",      6, 90.0, 6, 8 },
        { "three beats: 3/4",    3, 90.0, 3, 4 },
        { "seven beats: 7/4",    7, 90.0, 7, 4 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SongTransport t;
        t.setSampleRate (rate);
        t.setSong (silentSong (20.0));
        t.countInOn = false;
        if (c.beatsPerBar > 0)
            t.setBeatGrid (std::make_shared<BeatGrid> (BeatGrid::fromTempo (c.bpm, 1.0, 20.0, c.beatsPerBar)));
        AudioEngine::PlayHead head (t);

        t.seekTo (3.0);
        t.play();
        renderChunks (t, 2);   // the second chunk starts 512 samples after 3 s

        // Seeking to 3 s and rendering one chunk puts the second chunk at 3 + 512/48000 s, which
        // is 144000 + 512 = 144512 samples.
        const double time = 3.0 + 512.0 / rate;
        const auto info = *head.getPosition();
        EXPECT_TRUE (info.getIsPlaying());
        EXPECT_DOUBLE_EQ (*info.getTimeInSeconds(), time);
        EXPECT_EQ (*info.getTimeInSamples(), 144512);
        EXPECT_EQ (info.getTimeSignature()->numerator, c.numerator);
        EXPECT_EQ (info.getTimeSignature()->denominator, c.denominator);

        const double bpm = c.beatsPerBar > 0 ? c.bpm : 120.0;
        // With a grid, the first beat is at 1 s, so at 90 BPM ppq = 2.010667 × 1.5 ≈ 3.016. With
        // no grid, 120 BPM gives two beats a second.
        const double ppq = c.beatsPerBar > 0 ? (time - 1.0) * bpm / 60.0 : 2.0 * time;
        EXPECT_NEAR (*info.getBpm(), bpm, 1e-6);
        EXPECT_NEAR (*info.getPpqPosition(), ppq, 1e-6);
        const int perBar = c.beatsPerBar > 0 ? c.beatsPerBar : 4;
        // For 3/4, ppq 3.016 / 3 floors to 1, so the bar starts at beat 3. For 6/8 it floors to 0.
        EXPECT_NEAR (*info.getPpqPositionOfLastBarStart(), std::floor (ppq / perBar) * perBar, 1e-9);
    }
}

TEST (PlayHeads, LiveHeadIsNegativeDuringACountInAndKeepsItsTempoWhileTheLockIsBusy)
{
    SongTransport t;
    t.setSampleRate (rate);
    t.setSong (silentSong (20.0));
    t.setBeatGrid (std::make_shared<BeatGrid> (BeatGrid::fromTempo (100.0, 0.0, 20.0, 4)));
    AudioEngine::PlayHead head (t);

    // One bar of 4 beats at 100 BPM is a 2.4 s count-in, so the first renders lie before 0 s.
    t.play();   // counts in one bar before the first beat at 0 s
    renderChunks (t, 2);
    auto info = *head.getPosition();
    EXPECT_LT (*info.getTimeInSeconds(), 0.0);
    EXPECT_LT (*info.getPpqPosition(), 0.0);
    EXPECT_NEAR (*info.getBpm(), 100.0, 1e-6);

    // The message thread swapping the grid must not make plug-ins hear a
    // jump to 120 BPM: the last tempo and metre carry on, and the beat
    // position runs on at that tempo.
    renderChunks (t, 400);
    // 400 chunks are about 4.27 s, well past the count-in.
    const double before = *head.getPosition()->getPpqPosition();
    {
        // Holds the transport's lock the way the message thread does while it swaps the grid.
        const vn::test::LockHolder held (t.getLock());
        renderChunks (t, 1);   // a silent chunk; its start is still published
        info = *head.getPosition();
    }
    EXPECT_NEAR (*info.getBpm(), 100.0, 1e-6);
    EXPECT_EQ (info.getTimeSignature()->numerator, 4);
    // One chunk adds 512/48000 s × 100/60 ≈ 0.01778 beats.
    EXPECT_NEAR (*info.getPpqPosition(), before + 512.0 / rate * 100.0 / 60.0, 1e-6);

    // With no grid at all it is 120 again.
    t.setBeatGrid (nullptr);
    EXPECT_NEAR (*head.getPosition()->getBpm(), 120.0, 1e-9);
}

TEST (PlayHeads, TakeHeadReportsThePositionInTheRenderedTake)
{
    const BeatGrid grid = BeatGrid::fromTempo (90.0, 0.5, 30.0, 3);
    TakePlayHead head;
    head.sampleRate = rate;
    head.startTime = 10.0;
    // 48000 samples is 1 s past startTime 10 s: 11 s, or 528000 samples.
    head.samplePosition = 48000;

    auto info = *head.getPosition();
    EXPECT_TRUE (info.getIsPlaying());
    EXPECT_DOUBLE_EQ (*info.getTimeInSeconds(), 11.0);
    EXPECT_EQ (*info.getTimeInSamples(), 528000);
    // With no grid the head uses 120 BPM, so 11 s × 2 = 22 beats.
    EXPECT_DOUBLE_EQ (*info.getBpm(), 120.0);
    EXPECT_DOUBLE_EQ (*info.getPpqPosition(), 22.0);

    head.grid = &grid;
    info = *head.getPosition();
    EXPECT_NEAR (*info.getBpm(), 90.0, 1e-6);
    // With the first beat at 0.5 s and 90 BPM, (11 − 0.5) × 1.5 = 15.75 beats, and the 3-beat bar
    // starts at 15.
    EXPECT_NEAR (*info.getPpqPosition(), (11.0 - 0.5) * 1.5, 1e-6);
    EXPECT_EQ (info.getTimeSignature()->numerator, 3);
    EXPECT_NEAR (*info.getPpqPositionOfLastBarStart(), 15.0, 1e-9);

    // The tail after the take still reports playing.
    head.samplePosition = 48000 * 100;
    // 4,800,000 samples puts the head at 110 s, far past the take, and it still reports playing.
    EXPECT_TRUE (head.getPosition()->getIsPlaying());
}
