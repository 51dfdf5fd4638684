#include "song/BeatAnalysis.h"
#include "song/OnsetEnvelopes.h"
#include "song/Song.h"

#include "SynthSongs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using vn::test::SynthSong;

namespace
{
vn::BeatAnalysis analyse (const juce::AudioBuffer<float>& samples, double fs,
                          const std::atomic<bool>* cancel = nullptr)
{
    // Through a real song record, as the song pool hands it over.
    const auto song = vn::makeSong (samples, fs, "synth.wav", fs);
    return vn::analyseBeats (song->samples, song->sampleRate, 4, cancel);
}

/** Largest distance from a true beat (after the first) to the nearest detected one. */
double worstBeatError (const vn::BeatGrid& grid, const std::vector<double>& truth)
{
    double worst = 0.0;
    for (double t : truth)
    {
        double nearest = 1.0e9;
        for (double b : grid.beats)
            nearest = std::min (nearest, std::abs (b - t));
        worst = std::max (worst, nearest);
    }
    return worst;
}
}

TEST (OnsetEnvelopes, FrameRateWindowsAndTempoOfAClickTrack)
{
    for (auto [fs, hop] : { std::pair { 44100.0, 441 }, { 48000.0, 480 }, { 22050.0, 221 } })
    {
        SCOPED_TRACE (fs);
        vn::OnsetEnvelopes env;
        const juce::AudioBuffer<float> one (1, hop * 10 + 5);
        ASSERT_TRUE (vn::computeOnsetEnvelopes (one, fs, env, nullptr));
        EXPECT_DOUBLE_EQ (env.framesPerSecond, fs / hop);
        EXPECT_EQ (env.numFrames, 10);
        EXPECT_EQ (env.logFlux.size(), 10u);
    }

    SynthSong recipe;
    recipe.bpm = 120.0;
    recipe.seconds = 12.0;
    const auto song = vn::test::synthesise (recipe);
    vn::OnsetEnvelopes env;
    ASSERT_TRUE (vn::computeOnsetEnvelopes (song.samples, 44100.0, env, nullptr));

    double strength = -1.0;
    const double tempo = vn::estimateTempo (env, 0, env.numFrames, &strength);
    EXPECT_NEAR (tempo, 120.0, 0.3); // not doubled, not halved to 60
    EXPECT_GT (strength, 0.18);

    // Too short or silent: no tempo and no strength.
    EXPECT_EQ (vn::estimateTempo (env, 0, 399, &strength), 0.0);
    EXPECT_EQ (strength, 0.0);
    vn::OnsetEnvelopes silent;
    juce::AudioBuffer<float> silence (1, 44100 * 6);
    silence.clear();
    ASSERT_TRUE (vn::computeOnsetEnvelopes (silence, 44100.0, silent, nullptr));
    strength = -1.0;
    EXPECT_EQ (vn::estimateTempo (silent, 0, silent.numFrames, &strength), 0.0);
    EXPECT_EQ (strength, 0.0);

    EXPECT_EQ (vn::median ({}), 0.0);
    EXPECT_EQ (vn::median ({ 3.0, 1.0, 2.0 }), 2.0);
    EXPECT_EQ (vn::median ({ 60.0, 120.0, 121.0, 119.0 }), 119.5);
}

TEST (BeatAnalysis, ClickAndKickTracksFrom70To200Bpm)
{
    // Device rates alternate between 44.1 and 48 kHz (hops of 441 and 480).
    int row = 0;
    for (double bpm : { 70.0, 84.0, 97.5, 110.0, 123.0, 140.0, 165.0, 182.0, 200.0 })
    {
        SCOPED_TRACE (bpm);
        SynthSong recipe;
        recipe.sampleRate = (row++ % 2 == 0) ? 44100.0 : 48000.0;
        recipe.bpm = bpm;
        recipe.seconds = 30.0;
        recipe.leadSilence = 0.7;
        const auto song = vn::test::synthesise (recipe);
        const auto a = analyse (song.samples, recipe.sampleRate);

        EXPECT_NEAR (a.songStart, 0.69, 0.011);
        ASSERT_TRUE (a.grid.hasTempo());
        EXPECT_TRUE (a.grid.detected);
        EXPECT_NEAR (a.tempo, bpm, 0.3);
        EXPECT_NEAR (a.grid.getTempoAt (15.0), bpm, 0.3);
        EXPECT_LT (worstBeatError (a.grid, song.beats), 0.015);

        // Bar 1 begins with the first kick.
        const auto first = a.grid.getNextBarStart (song.beats.front() - 0.05);
        EXPECT_NEAR (a.grid.getBeatTime (first), song.beats.front(), 0.015);
        EXPECT_EQ (vn::getBarPosition (a.grid, song.beats[4] + 0.01, a.songStart).bar, 2);
    }
}

TEST (BeatAnalysis, NoGridWithoutASteadyPulse)
{
    const double fs = 44100.0;

    // Noise: no pulse at all.
    EXPECT_FALSE (analyse (vn::test::whiteNoise (40.0, fs, 3), fs).grid.hasTempo());

    // Too short: under 4 s nothing but the song start; 14 s of music give a
    // window tempo but no grid.
    SynthSong recipe;
    recipe.seconds = 3.5;
    recipe.leadSilence = 0.3;
    auto a = analyse (vn::test::synthesise (recipe).samples, fs);
    EXPECT_NEAR (a.songStart, 0.29, 0.011);
    EXPECT_TRUE (a.windowTempos.empty());
    EXPECT_FALSE (a.grid.hasTempo());

    recipe.seconds = 14.0;
    a = analyse (vn::test::synthesise (recipe).samples, fs);
    ASSERT_EQ (a.windowTempos.size(), 1u);
    EXPECT_NEAR (a.windowTempos[0], 120.0, 0.3);
    EXPECT_FALSE (a.grid.hasTempo());

    // A tempo that keeps jumping.
    SynthSong jumpy;
    jumpy.seconds = 60.0;
    jumpy.bpm = 92.0;
    jumpy.jumps = { { 7.0, 131.0 }, { 14.0, 104.0 }, { 22.0, 146.0 }, { 29.0, 88.0 }, { 36.0, 121.0 },
                    { 43.0, 97.0 }, { 50.0, 139.0 } };
    a = analyse (vn::test::synthesise (jumpy).samples, fs);
    EXPECT_FALSE (a.grid.hasTempo()) << a.stability;
}

TEST (BeatAnalysis, CancelIsAnsweredPromptlyOnAThirtyMinuteSong)
{
    // Thirty minutes of clicks at 8 kHz: the same number of frames as at any
    // rate, a fraction of the memory.
    SynthSong recipe;
    recipe.seconds = 1800.0;
    recipe.sampleRate = 8000.0;
    const auto song = vn::test::synthesise (recipe);

    for (int delayMs : { 0, 300, 1500 })
    {
        SCOPED_TRACE (delayMs);
        std::atomic<bool> cancel { false };
        std::chrono::steady_clock::time_point setAt;
        std::thread canceller ([&]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));
            setAt = std::chrono::steady_clock::now();
            cancel = true;
        });
        if (delayMs == 0)
            canceller.join();
        const auto a = vn::analyseBeats (song.samples, recipe.sampleRate, 4, &cancel);
        const auto returned = std::chrono::steady_clock::now();
        if (canceller.joinable())
            canceller.join();

        if (returned < setAt)
            continue; // a fast machine finished before the flag was set

        // A whole analysis of this song takes many seconds; an answered flag
        // returns within a fraction of one. The bound leaves room for a
        // loaded two-core machine running the suite in parallel.
        EXPECT_FALSE (a.grid.hasTempo());
        EXPECT_LT (std::chrono::duration<double> (returned - setAt).count(), 2.0);
    }
}

TEST (BeatAnalysis, RightTempoBeatsAndBarOneForBandSongs)
{
    auto band = [] (double bpm, int perBar)
    {
        SynthSong s;
        s.bpm = bpm;
        s.beatsPerBar = perBar;
        s.seconds = 40.0;
        s.bass = s.chords = s.hats = true;
        return s;
    };

    struct Case
    {
        const char* name;
        SynthSong song;
        double tempo;
        bool barOneAtFirstDownbeat;
    };
    const Case cases[] = {
        { "3/4", band (138.0, 3), 138.0, true },
        { "6/8 counted in eighths", band (180.0, 6), 180.0, true },
        { "7/4", band (112.0, 7), 112.0, true },
        { "silence first", [&] { auto s = band (128.0, 4); s.leadSilence = 3.0; return s; }(), 128.0, true },
        { "quiet intro", [&] { auto s = band (90.0, 4); s.quietIntro = 8.0; return s; }(), 90.0, true },
        { "swing", [&] { auto s = band (100.0, 4); s.swing = 0.33; return s; }(), 100.0, true },
        { "slow drift", [&] { auto s = band (120.0, 4); s.driftBpm = 3.0; return s; }(), 121.5, true },
        // Bar 1 goes to the first beat of the music, so a pick-up is left to the user to shift.
        { "pick-up", [&] { auto s = band (104.0, 4); s.pickUpBeats = 1; return s; }(), 104.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto song = vn::test::synthesise (c.song);
        const auto a = analyse (song.samples, c.song.sampleRate);
        ASSERT_TRUE (a.grid.hasTempo());

        const double middle = song.beats[song.beats.size() / 2];
        EXPECT_NEAR (a.grid.getTempoAt (middle), c.tempo, 0.3);
        EXPECT_LT (worstBeatError (a.grid, song.beats), 0.015);

        const double downbeat = song.beats[(size_t) song.bar1Beats.front()];
        const auto barStart = a.grid.getNextBarStart (downbeat - 0.05);
        EXPECT_EQ (std::abs (a.grid.getBeatTime (barStart) - downbeat) < 0.015, c.barOneAtFirstDownbeat);
    }
}
