#include "song/AudioFormats.h"
#include "song/BeatAnalysis.h"
#include "song/ChipTempo.h"
#include "song/OnsetEnvelopes.h"
#include "song/Song.h"
#include "song/TempoChoice.h"

#include "SameAnalysis.h"
#include "SynthSongs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace
{
vn::BeatAnalysis analyse (const juce::AudioBuffer<float>& samples, double fs)
{
    const auto song = vn::makeSong (samples, fs, "synth.wav", fs);
    return vn::analyseBeats (song->samples, song->sampleRate, 4, nullptr);
}

struct Row
{
    juce::String name;
    vn::test::Groove groove;
};

Row row (const char* name, const vn::test::Groove& g) { return { juce::String (name) + " at " + juce::String (g.bpm), g }; }

/** 5/4 in 3 + 2: the kick on 1 and 4, the snare on 3 and 5, a ride on
    every eighth (the "and"s softer) and a bass on every beat. */
vn::test::Groove fiveFour (double bpm)
{
    using G = vn::test::Groove;
    auto g = vn::test::grooveOf (bpm, 5.0, 40.0, 3.0);
    g.voices.push_back ({ G::kick, 1.0f, { 0.0, 3.0 }, {} });
    g.voices.push_back ({ G::snare, 0.8f, { 2.0, 4.0 }, {} });
    g.voices.push_back ({ G::hat, 0.3f, vn::test::eighths::every (1.0, 0.0, 5.0), {} });
    g.voices.push_back ({ G::hat, 0.15f, vn::test::eighths::every (1.0, 0.5, 5.0), {} });
    g.voices.push_back ({ G::bass, 0.6f, vn::test::eighths::every (1.0, 0.0, 5.0), { 77.78, 116.54, 155.56, 116.54, 138.59 } });
    return g;
}

/** Funk at 104 BPM with the kick on every beat, the snare on 2 and 4, a
    soft hat on the beats, and slap bass and muted guitar on every "and",
    softer together than the beats (the bass at `ands` of the kick's level). */
vn::test::Groove funkOnTheAnds (double bpm, float ands)
{
    using G = vn::test::Groove;
    auto g = vn::test::grooveOf (bpm, 4.0, 40.0, 3.0);
    g.voices.push_back ({ G::kick, 1.0f, { 0.0, 1.0, 2.0, 3.0 }, {} });
    g.voices.push_back ({ G::snare, 0.8f, { 1.0, 3.0 }, {} });
    g.voices.push_back ({ G::hat, 0.2f, { 0.0, 1.0, 2.0, 3.0 }, {} });
    g.voices.push_back ({ G::bass, ands, { 0.5, 1.5, 2.5, 3.5 }, { 82.41, 82.41, 98.0, 110.0 } });
    g.voices.push_back ({ G::chord, 0.5f * ands, { 0.5, 1.5, 2.5, 3.5 }, { 329.63 } });
    return g;
}

/** A guitar waltz: the bass on 1, a chord on 2 and 3, the fingers on
    every "and" between, softer. */
vn::test::Groove arpeggioWaltz (double bpm, double rate)
{
    using G = vn::test::Groove;
    auto g = vn::test::grooveOf (bpm, 6.0, 40.0, 4.0);
    g.sampleRate = rate;
    g.voices.push_back ({ G::bass, 0.8f, { 0.0, 3.0 }, { 98.0, 73.42 } });
    g.voices.push_back ({ G::chord, 0.4f, { 1.0, 2.0, 4.0, 5.0 }, { 246.94, 246.94, 220.0, 220.0 } });
    g.voices.push_back ({ G::pluck, 0.25f, vn::test::eighths::every (1.0, 0.5, 6.0), { 392.0, 493.88, 392.0, 440.0, 293.66, 440.0 } });
    return g;
}

/** A guitar waltz as a bass note on 1 and an arpeggio of even eighths
    after it (the "and" of 1 to the "and" of 3), every pluck thumping the
    guitar's body low enough to sound in the low band: that band repeats at
    every beat, and only the bass note's accent marks the bar. */
vn::test::Groove thumpedArpeggioWaltz (double bpm, double rate)
{
    using G = vn::test::Groove;
    auto g = vn::test::grooveOf (bpm, 6.0, 40.0, 4.0);
    g.sampleRate = rate;
    const auto arpeggio = vn::test::eighths::every (0.5, 0.5, 3.0);
    std::vector<double> plucks = arpeggio;
    for (double at : arpeggio)
        plucks.push_back (at + 3.0);
    g.voices.push_back ({ G::bass, 1.0f, { 0.0, 3.0 }, { 110.0, 73.42 } });
    g.voices.push_back ({ G::pluck, 0.25f, plucks, { 261.63, 329.63, 261.63, 329.63, 261.63, 293.66, 349.23, 293.66, 349.23, 293.66 } });
    g.voices.push_back ({ G::bass, 0.15f, plucks, { 55.0 } });
    return g;
}

/** The mean tempo of the grid's beats from..to (s), BPM; 0 for fewer than two. */
double meanTempo (const vn::BeatGrid& grid, double from, double to)
{
    std::vector<double> inside;
    for (double b : grid.beats)
        if (b >= from && b <= to)
            inside.push_back (b);
    return inside.size() < 2 ? 0.0 : 60.0 * (double) (inside.size() - 1) / (inside.back() - inside.front());
}

/** A street march at 110 BPM played loose (hits spread by humaniseMs):
    the bass drum on 1 and 3, the snare accented on 2 and 4 over soft
    sixteenths, brass chords on the beats; between trioFrom and trioTo
    (beats) a trio of legato brass without drums. */
vn::test::Groove streetMarch (double seconds, double trioFrom, double trioTo, double humaniseMs)
{
    using G = vn::test::Groove;
    auto g = vn::test::grooveOf (110.0, 4.0, seconds, humaniseMs);
    const auto band = [&] (G::Voice v)
    {
        auto before = v, after = v;
        before.untilBeat = trioFrom;
        after.fromBeat = trioTo;
        g.voices.push_back (before);
        g.voices.push_back (after);
    };
    band ({ G::kick, 0.8f, { 0.0, 2.0 }, {} });
    band ({ G::snare, 0.6f, { 1.0, 3.0 }, {} });
    band ({ G::snare, 0.25f, vn::test::eighths::every (0.25, 0.0, 4.0), {} });
    band ({ G::chord, 0.4f, { 0.0, 1.0, 2.0, 3.0 }, { 233.08, 233.08, 311.13, 349.23 } });
    g.voices.push_back ({ G::pad, 0.7f, { 0.0, 2.0 }, { 233.08, 311.13 }, trioFrom, trioTo });
    return g;
}

/** A street band's march in 4/4 (two bars a cycle), played a little
    loose: the bass drum and the tuba on 1 and 3, the horns' after-beat
    chords on 2 and 4, a snare cadence in sixteenths accented on 1 and 3,
    the "and"s and the "e"s after 2 and 4 (softer on 2 and 4 themselves),
    and a tune in dotted rhythms. */
vn::test::Groove streetBandMarch (double bpm, double rate)
{
    using G = vn::test::Groove;
    auto g = vn::test::grooveOf (bpm, 8.0, 40.0, 4.0);
    g.sampleRate = rate;
    g.voices.push_back ({ G::kick, 0.8f, { 0.0, 2.0, 4.0, 6.0 }, {} });
    g.voices.push_back ({ G::bass, 0.8f, { 0.0, 2.0, 4.0, 6.0 }, { 58.27, 87.31, 43.65, 65.41 } });
    g.voices.push_back ({ G::chord, 0.15f, { 1.0, 3.0, 5.0, 7.0 }, { 233.08, 233.08, 174.61, 174.61 } });
    for (const auto& [level, at] : { std::pair { 0.5f, 0.0 }, { 0.15f, 0.25 }, { 0.45f, 0.5 }, { 0.15f, 0.75 }, { 0.15f, 1.0 },
                                     { 0.45f, 1.25 }, { 0.2f, 1.5 }, { 0.3f, 1.75 } })
        g.voices.push_back ({ G::snare, level, { at, at + 2.0, at + 4.0, at + 6.0 }, {} });
    g.voices.push_back ({ G::note, 0.4f, { 0.0, 0.75, 1.0, 1.75, 2.0, 3.5, 4.0, 4.75, 5.0, 5.75, 6.0, 7.5 },
                          { 466.16, 523.25, 587.33, 523.25, 466.16, 440.0, 349.23, 392.0, 440.0, 392.0, 349.23, 440.0 } });
    return g;
}

/** A solo piano ballad over C, Am, F and G: the left hand plays every
    eighth in the tenor (root, fifth, octave, tenth, twelfth and down
    again, nothing under the low band's top), a little louder on 1 and 3;
    the melody, louder, plays on 1, the "and" of 2, 3 and 4. */
vn::test::Groove pianoBallad (double bpm, double rate)
{
    using G = vn::test::Groove;
    auto g = vn::test::grooveOf (bpm, 16.0, 40.0, 6.0);
    g.sampleRate = rate;
    std::vector<double> at, pitch;
    for (const double root : { 261.63, 220.0, 174.61, 196.0 })
        for (const double step : { 1.0, 1.5, 2.0, 2.52, 3.0, 2.52, 2.0, 1.5 })
        {
            at.push_back ((double) at.size() * 0.5);
            pitch.push_back (root * step);
        }
    std::vector<double> accented, soft, accentedPitch, softPitch;
    for (size_t i = 0; i < at.size(); ++i)
    {
        (i % 4 == 0 ? accented : soft).push_back (at[i]);
        (i % 4 == 0 ? accentedPitch : softPitch).push_back (pitch[i]);
    }
    g.voices.push_back ({ G::pluck, 0.25f, accented, accentedPitch });
    g.voices.push_back ({ G::pluck, 0.15f, soft, softPitch });
    g.voices.push_back ({ G::note, 0.7f, { 0.0, 1.5, 2.0, 3.0, 4.0, 5.5, 6.0, 7.0, 8.0, 9.5, 10.0, 11.0, 12.0, 13.5, 14.0, 15.0 },
                          { 659.26, 587.33, 523.25, 493.88, 523.25, 587.33, 659.26, 783.99,
                            698.46, 659.26, 587.33, 523.25, 587.33, 523.25, 493.88, 523.25 } });
    return g;
}
}

TEST (TempoChoice, FastGroovesReadAtTheTempoAPlayerTaps)
{
    // From 160 to 210 BPM a player taps these grooves' quarter notes: a
    // pattern of two bars read at half is a pattern of one bar at a
    // believable tempo, but its eighths between the beats of the double,
    // or its backbeat on every one of the slower beats with no kick
    // between, show the beat is the faster one; in 5/4 the music repeats
    // at one of the slower beats as closely as at four, not by the bar.
    // (The grooves at 76 to 110
    // that keep their slower beat are BeatAnalysis's rows.)
    namespace e = vn::test::eighths;
    std::vector<Row> rows;
    for (double bpm : { 160.0, 170.0, 180.0, 190.0, 200.0, 210.0 })
    {
        rows.push_back (row ("funk drums", e::funkDrums (bpm, 40.0)));
        rows.push_back (row ("piano and bass", e::pianoAndBass (bpm, 40.0)));
    }
    for (double bpm : { 160.0, 190.0, 200.0, 210.0 })
        rows.push_back (row ("Travis picking", e::travisPicking (bpm, 40.0)));
    for (double bpm : { 190.0, 200.0, 210.0 })
        rows.push_back (row ("polka", e::polka (bpm, 40.0)));
    rows.push_back (row ("pop band", e::popBand (200.0, 40.0)));
    rows.push_back (row ("a 5/4 band", fiveFour (160.0)));

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        const auto a = analyse (vn::test::synthesise (r.groove).samples, r.groove.sampleRate);
        EXPECT_NEAR (a.tempo, r.groove.bpm, 0.015 * r.groove.bpm);
        ASSERT_TRUE (a.grid.hasTempo()) << "stability " << a.stability << ", strength " << a.strength;
        EXPECT_NEAR (a.grid.getTempoAt (20.0), r.groove.bpm, 0.015 * r.groove.bpm);
    }
}

TEST (TempoChoice, ARockBalladIsReadAtTheBeatAPlayerTaps)
{
    // A rock ballad at 64 and 72: the kick on 1 and the "and" of 3, the
    // snare on 2 and 4, hats on every eighth, a bass with the kick and a
    // chord change each bar. The coarse reading leans to its eighths, but
    // the kick, bass and backbeat repeat by the bar of the slower beat: a
    // player taps it. A slow beat asks clearer accents than a fast one, not
    // a tempo floor (piano and bass at 180, whose windows read 120 and
    // repeat at four beats of 60, keep 180 in the row above).
    using G = vn::test::Groove;
    for (const auto& [bpm, rate] : { std::pair { 64.0, 44100.0 }, { 72.0, 48000.0 } })
    {
        SCOPED_TRACE (juce::String (bpm) + " BPM at " + juce::String (rate) + " Hz");
        auto g = vn::test::grooveOf (bpm, 8.0, 40.0, 4.0);
        g.sampleRate = rate;
        g.voices.push_back ({ G::roundKick, 1.0f, { 0.0, 2.5, 4.0, 6.5 }, {} });
        g.voices.push_back ({ G::snare, 0.8f, { 1.0, 3.0, 5.0, 7.0 }, {} });
        g.voices.push_back ({ G::hat, 0.3f, vn::test::eighths::every (0.5), {} });
        g.voices.push_back ({ G::bass, 0.7f, { 0.0, 2.5, 4.0, 6.5 }, { 55.0, 82.41, 73.42, 98.0 } });
        g.voices.push_back ({ G::chord, 0.35f, { 0.0, 4.0 }, { 220.0, 146.83 } });
        const auto a = analyse (vn::test::synthesise (g).samples, rate);
        EXPECT_NEAR (a.tempo, bpm, 0.015 * bpm);
        ASSERT_TRUE (a.grid.hasTempo()) << "stability " << a.stability << ", strength " << a.strength;
        EXPECT_NEAR (a.grid.getTempoAt (20.0), bpm, 0.015 * bpm);
    }
}

TEST (TempoChoice, TravisPickingIsReadAtItsThumb)
{
    // The thumb plays every beat, moving between two strings; the fingers
    // pick every "and", softer, and nothing sounds between them: a player
    // taps the thumb, not the eighths, though the off-beats are not soft
    // enough to keep the beat on their own and the bass makes no pattern
    // of the bar. Loaded at either device rate.
    using G = vn::test::Groove;
    for (double rate : { 44100.0, 48000.0 })
        for (double bpm : { 92.0, 100.0 })
            for (float fingers : { 0.25f, 0.3f })
            {
                SCOPED_TRACE (juce::String (bpm) + " BPM, the fingers at " + juce::String (fingers) + ", " + juce::String (rate) + " Hz");
                auto g = vn::test::grooveOf (bpm, 8.0, 40.0, 4.0);
                g.sampleRate = rate;
                g.voices.push_back ({ G::pluck, 0.6f, vn::test::eighths::every (1.0),
                                      { 82.41, 98.0, 82.41, 98.0, 110.0, 130.81, 110.0, 130.81 } });
                g.voices.push_back ({ G::pluck, fingers, vn::test::eighths::every (1.0, 0.5),
                                      { 329.63, 392.0, 329.63, 392.0, 440.0, 523.25, 440.0, 523.25 } });
                const auto a = analyse (vn::test::synthesise (g).samples, rate);
                EXPECT_NEAR (a.tempo, bpm, 0.015 * bpm);
                ASSERT_TRUE (a.grid.hasTempo()) << "stability " << a.stability << ", strength " << a.strength;
                EXPECT_NEAR (a.grid.getTempoAt (20.0), bpm, 0.015 * bpm);
            }
}

TEST (TempoChoice, GroovesAt95To110KeepTheSlowerBeat)
{
    // Funk whose eighths between the beats are the finest notes and softer
    // than the beats: a player taps the kick, not the eighths, though the
    // accents repeat at every beat and so do not decide. And funk with loud
    // sixteenth hats whose kick and snare make a one-bar pattern: the bar is
    // four of its beats, though the double has its sixteenths between.
    using G = vn::test::Groove;
    std::vector<Row> rows;
    for (const auto& [bpm, ands] : { std::pair { 104.0, 0.35f }, { 104.0, 0.4f }, { 96.0, 0.4f } })
        rows.push_back ({ "the and-s at " + juce::String (ands) + ", " + juce::String (bpm), funkOnTheAnds (bpm, ands) });
    {
        auto g = vn::test::grooveOf (95.0, 4.0, 40.0, 3.0);
        g.voices.push_back ({ G::kick, 1.0f, { 0.0, 0.75, 2.5 }, {} });
        g.voices.push_back ({ G::snare, 0.8f, { 1.0, 3.0 }, {} });
        g.voices.push_back ({ G::hat, 0.8f, vn::test::eighths::every (0.25, 0.0, 4.0), {} });
        rows.push_back ({ "loud sixteenth hats at 95", g });
    }
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        const auto& g = r.groove;
        const double bpm = g.bpm;
        const auto a = analyse (vn::test::synthesise (g).samples, g.sampleRate);
        EXPECT_NEAR (a.tempo, bpm, 0.01 * bpm);
        ASSERT_TRUE (a.grid.hasTempo());
        EXPECT_NEAR (a.grid.getTempoAt (20.0), bpm, 0.015 * bpm);
    }
}

TEST (TempoChoice, APolkaIsReadAtItsBass)
{
    // Oom-pah: the tuba and the kick on every beat, the accordion and the
    // snare answering on every "and", nearly as loud, and nothing between.
    // A player taps the bass; the off-beats are full, but the low band
    // keeps to the beats and leaves the "and"s empty. (Polkas at 190 to
    // 210, whose bass plays every beat of the half, are read at their
    // tempo: FastGroovesReadAtTheTempoAPlayerTaps.) Loaded at either device
    // rate.
    for (double rate : { 44100.0, 48000.0 })
        for (double bpm : { 100.0, 110.0 })
        {
            SCOPED_TRACE (juce::String (bpm) + " BPM, " + juce::String (rate) + " Hz");
            auto g = vn::test::eighths::polka (bpm, 40.0);
            g.sampleRate = rate;
            const auto a = analyse (vn::test::synthesise (g).samples, rate);
            EXPECT_NEAR (a.tempo, bpm, 0.015 * bpm);
            ASSERT_TRUE (a.grid.hasTempo()) << "stability " << a.stability << ", strength " << a.strength;
            EXPECT_NEAR (a.grid.getTempoAt (20.0), bpm, 0.015 * bpm);
        }
}

namespace
{
/** A made drum part, loaded at `rate`, is read at `bpm`, and so is its grid. */
void expectReadAt (const vn::test::Synthesised& song, double rate, double bpm)
{
    const auto a = analyse (song.samples, rate);
    EXPECT_NEAR (a.tempo, bpm, 0.01 * bpm);
    ASSERT_TRUE (a.grid.hasTempo()) << "stability " << a.stability << ", strength " << a.strength;
    EXPECT_NEAR (a.grid.getTempoAt (20.0), bpm, 0.01 * bpm);
}
}

TEST (TempoChoice, HouseWithTheKickOnEveryBeatIsReadAtTheKick)
{
    // The kick on every beat, a clap on 2 and 4 over it, the hats on the
    // off-beats far under: in the linear envelope every other kick is the
    // loudest and little sounds halfway between those, as in a song at
    // half the tempo with nothing between its beats. But the low band
    // carries the same kick halfway: a player taps every kick. Loaded at
    // either device rate.
    for (const auto& [bpm, hatDb, rate] : { std::tuple { 120.0, -10.0, 44100.0 }, { 128.0, -12.0, 48000.0 },
                                            { 132.0, -14.0, 44100.0 } })
    {
        SCOPED_TRACE (juce::String (bpm) + " BPM, hats " + juce::String (hatDb) + " dB, " + juce::String (rate) + " Hz");
        auto p = vn::test::breakdownSong (bpm, hatDb, {}, {}, -6.0);
        p.seconds = 40.0;
        p.sampleRate = rate;
        expectReadAt (vn::test::synthesise (p), rate, bpm);
    }
}

TEST (TempoChoice, RockWithItsHatsUnderIsReadAtItsBeat)
{
    // The kick on 1 and 3, the snare on 2 and 4 and the hats on the
    // off-beats 6 dB under: every half of the tempo's beats is a kick with
    // little halfway in the linear envelope, as in a song at half the
    // tempo, but the snare on 2 and 4 and the hats between say the beat.
    // Beside them, a kick on every beat and a hat on every off-beat at 60
    // and 80 stay there: their double has the hat for a backbeat and
    // nothing between its beats.
    for (double bpm : { 128.0, 140.0 })
    {
        SCOPED_TRACE ("rock, hats 6 dB under, at " + juce::String (bpm) + " BPM");
        vn::test::DrumPattern p;
        p.bpm = bpm;
        p.hatDb = -6.0;
        p.seconds = 40.0;
        expectReadAt (vn::test::synthesise (p), 44100.0, bpm);
    }
    for (double bpm : { 60.0, 80.0 })
    {
        SCOPED_TRACE ("kick and off-beat hat at " + juce::String (bpm) + " BPM");
        vn::test::SweepKickPattern p;
        p.bpm = bpm;
        p.seconds = 40.0;
        expectReadAt (vn::test::synthesise (p), 44100.0, bpm);
    }
}

/** A two-step at a drum-and-bass tempo: the kick on 1 and the "and" of
    3 with a sub bass under it, the snare on 2 and 4 louder than the kick's
    hits, ghost notes before them, eighth hats with soft sixteenths between
    and a ride on every beat. */
vn::test::Groove twoStep (double bpm, double rate)
{
    using G = vn::test::Groove;
    auto g = vn::test::grooveOf (bpm, 8.0, 40.0, 3.0);
    g.sampleRate = rate;
    g.voices.push_back ({ G::roundKick, 1.0f, { 0.0, 2.5, 4.0, 6.5 }, {} });
    g.voices.push_back ({ G::bass, 0.7f, { 0.0, 2.5, 4.0, 6.5 }, { 55.0, 55.0, 43.65, 49.0 } });
    g.voices.push_back ({ G::snare, 1.0f, { 1.0, 3.0, 5.0, 7.0 }, {} });
    g.voices.push_back ({ G::snare, 0.3f, { 1.75, 3.75, 5.75, 7.75 }, {} });
    g.voices.push_back ({ G::hat, 0.3f, vn::test::eighths::every (0.5), {} });
    g.voices.push_back ({ G::hat, 0.12f, vn::test::eighths::every (0.5, 0.25), {} });
    g.voices.push_back ({ G::hat, 0.2f, vn::test::eighths::every (1.0), {} });
    return g;
}

TEST (TempoChoice, DrumAndBassIsReadAtItsFastBeat)
{
    // Read at half, the two-step's beats alternate a kick and a backbeat
    // as a slow groove's do, but its snare, the loudest hit, falls between
    // them: a player taps the fast beat. Beside it, grooves at that half
    // tempo keep it: a pop band whose kick plays the "and"s of 2 and 3
    // and whose snare is as loud as the kick (its double's backbeat is
    // louder than its kick's beats, but its low band repeats at the slow
    // bar, not at the fast one), and rock with its eighth hats as loud
    // as the kick (the hats are its double's 2 and 4, softer than its
    // kick and snare).
    for (const auto& [bpm, rate] : { std::pair { 172.0, 44100.0 }, std::pair { 176.0, 48000.0 }, std::pair { 172.0, 48000.0 } })
    {
        SCOPED_TRACE ("two-step at " + juce::String (bpm) + ", " + juce::String (rate) + " Hz");
        expectReadAt (vn::test::synthesise (twoStep (bpm, rate)), rate, bpm);
    }
    {
        SCOPED_TRACE ("pop band at 86, its snare as loud as the kick");
        auto g = vn::test::eighths::popBand (86.0, 40.0);
        for (auto& v : g.voices)
            if (v.instrument == vn::test::Groove::snare)
                v.level = 1.0f;
        expectReadAt (vn::test::synthesise (g), 44100.0, 86.0);
    }
    {
        SCOPED_TRACE ("rock at 86, eighth hats at 0 dB");
        vn::test::DrumPattern p;
        p.bpm = 86.0;
        p.hatDb = 0.0;
        p.hatsOnTheBeats = true;
        p.seconds = 40.0;
        expectReadAt (vn::test::synthesise (p), 44100.0, 86.0);
    }
    {
        // Kick, bass and snares alone: struck on the fast beats by
        // different drums, the log envelope barely repeats at one of them,
        // so the song's windows would carry no pulse there and it would
        // get no grid. Its slow beat, on which every hit repeats, keeps it
        // one.
        SCOPED_TRACE ("two-step without hats at 172");
        auto g = twoStep (172.0, 44100.0);
        g.voices.erase (std::remove_if (g.voices.begin(), g.voices.end(),
                                        [] (const auto& v) { return v.instrument == vn::test::Groove::hat; }),
                        g.voices.end());
        expectReadAt (vn::test::synthesise (g), 44100.0, 86.0);
    }
    {
        // The trace names what doubled the slow reading: the backbeat
        // between its beats, where the off-beats alone were refused.
        SCOPED_TRACE ("two-step at 172, traced");
        const vn::TempoChoiceTraces traces;
        analyse (vn::test::synthesise (twoStep (172.0, 44100.0)).samples, 44100.0);
        int doubled = 0;
        for (const auto& t : traces.traces)
            for (const auto& w : t.weighed)
                if (w.question == vn::TempoChoice::Question::windowTempo && std::string (w.relation) == "double" && w.taken())
                {
                    ++doubled;
                    EXPECT_STREQ (w.rule, "doubled: a backbeat between the slower beats") << "window from frame " << t.first;
                }
        EXPECT_GT (doubled, 0);
    }
}

TEST (TempoChoice, APianoBalladWithAnEighthNoteLeftHandKeepsItsBeat)
{
    // The left hand plays every eighth, softer between the beats, and
    // nothing sounds between the eighths: a player taps the quarter notes,
    // though at 84 the double is tapped about as readily and at 72 the
    // coarse reading is the double. Soft off-beats alone do not keep a
    // beat the preference is against: rock at 140 whose coarse reading is
    // 70, with the snare as that reading's soft off-beat, nothing between
    // and its kick on every beat, is still doubled.
    struct Case
    {
        juce::String name;
        vn::test::Synthesised song;
        double bpm, fs;
    };
    const auto ballad = [] (double bpm, double rate)
    {
        const auto g = pianoBallad (bpm, rate);
        return Case { "piano ballad at " + juce::String (bpm) + ", " + juce::String (rate) + " Hz", vn::test::synthesise (g), bpm, rate };
    };
    const auto rock = [] (double rate)
    {
        vn::test::DrumPattern p;
        p.bpm = 140.0;
        p.hatDb = -14.0;
        p.sampleRate = rate;
        return Case { "rock at 140, hats 14 dB under, " + juce::String (rate) + " Hz", vn::test::synthesise (p), 140.0, rate };
    };
    const Case cases[] = { ballad (84.0, 44100.0), ballad (84.0, 48000.0), ballad (72.0, 44100.0), rock (44100.0), rock (48000.0) };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto a = analyse (c.song.samples, c.fs);
        EXPECT_NEAR (a.tempo, c.bpm, 0.015 * c.bpm);
        ASSERT_TRUE (a.grid.hasTempo()) << "stability " << a.stability << ", strength " << a.strength;
        EXPECT_NEAR (a.grid.getTempoAt (20.0), c.bpm, 0.015 * c.bpm);
    }
}

TEST (TempoChoice, ASixteenthArpeggioOverItsBassIsReadAtTheBass)
{
    // A sixteenth-note arpeggio whose figure spans three beats, over a pad
    // on every bar and a bass on 1 and 3: its notes fill the off-beats of
    // the beat and of its double alike, so they say nothing of the octave;
    // the bass plays every other beat and nothing between, and nothing
    // marks the double's 2 and 4. A player taps the bass's beat, not 212.
    const auto arpeggio = [] (double bpm, double rate)
    {
        auto g = vn::test::threeBeatArpeggio (bpm, 40.0);
        g.sampleRate = rate;
        return Row { "arpeggio at " + juce::String (bpm) + ", " + juce::String (rate) + " Hz", g };
    };
    const Row rows[] = { arpeggio (106.0, 44100.0), arpeggio (106.0, 48000.0), arpeggio (100.0, 44100.0),
                         arpeggio (112.0, 48000.0) };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        expectReadAt (vn::test::synthesise (r.groove), r.groove.sampleRate, r.groove.bpm);
    }
}

TEST (TempoChoice, ABossaNovaIsReadAtItsQuarterNotes)
{
    // The kick on 1, the "and" of 2, 3 and the "and" of 4 under a clave
    // and a shaker on every eighth: at 110 the off-beats are full of the
    // kick's anticipations, from 120 on nothing sounds halfway between
    // every other beat; either way a player taps the quarter notes. (What
    // must not pass for such a kick is in other rows: funk drums at 160 to
    // 200, piano and bass at 200 and 210 and a pop band at 200, each read
    // at half, in FastGroovesReadAtTheTempoAPlayerTaps, and a pop band at
    // 128 whose kicks fall on the "and"s in BeatAnalysis' rows.)
    const auto bossa = [] (double bpm, bool band, float shaker, float crossStick, double rate)
    {
        auto g = vn::test::bossaNova (bpm, band, shaker, crossStick, 40.0);
        g.sampleRate = rate;
        return Row { juce::String ("bossa nova ") + (band ? "band" : "drums") + " at " + juce::String (bpm) + ", shaker "
                         + juce::String (shaker) + ", cross-stick " + juce::String (crossStick) + ", " + juce::String (rate) + " Hz",
                     g };
    };
    const Row rows[] = { bossa (110.0, false, 0.1f, 1.0f, 44100.0), bossa (110.0, true, 0.45f, 1.0f, 48000.0),
                         bossa (128.0, true, 0.6f, 0.7f, 44100.0),  bossa (140.0, true, 0.1f, 1.5f, 48000.0),
                         bossa (150.0, false, 0.45f, 1.0f, 44100.0) };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        expectReadAt (vn::test::synthesise (r.groove), r.groove.sampleRate, r.groove.bpm);
    }
}

TEST (TempoChoice, AMarchIsReadAtItsBassNotes)
{
    // A player taps a march band's bass notes and after-beats, not the
    // eighths of its snare cadence: the bass keeps to 1 and 3, and the
    // sixteenths between the eighths show these are not the finest notes.
    for (const auto& [bpm, rate] : { std::pair { 110.0, 44100.0 }, { 110.0, 48000.0 }, { 100.0, 44100.0 }, { 104.0, 48000.0 } })
    {
        SCOPED_TRACE (juce::String (bpm) + " BPM at " + juce::String (rate));
        const auto g = streetBandMarch (bpm, rate);
        const auto a = analyse (vn::test::synthesise (g).samples, rate);
        EXPECT_NEAR (a.tempo, bpm, 0.01 * bpm);
        ASSERT_TRUE (a.grid.hasTempo()) << "stability " << a.stability << ", strength " << a.strength;
        EXPECT_NEAR (a.grid.getTempoAt (20.0), bpm, 0.015 * bpm);
    }
}

TEST (TempoChoice, SteadyMarchWithADrumlessTrioGetsATempo)
{
    // A loose street band pulses only moderately clearly, and its trio of
    // legato brass not at all: the trio must not take the march's grid
    // away. A song that pulses in under half of it still gets none.
    const struct
    {
        const char* name;
        vn::test::Groove groove;
        bool grid;
    } rows[] = {
        { "a trio of a third of the song", streetMarch (100.0, 64.0, 128.0, 23.0), true },
        { "drums in the first 20 s only", streetMarch (100.0, 36.0, 1.0e9, 23.0), false },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        const auto a = analyse (vn::test::synthesise (r.groove).samples, r.groove.sampleRate);
        EXPECT_NEAR (a.tempo, 110.0, 1.5);
        EXPECT_EQ (a.grid.hasTempo(), r.grid) << "stability " << a.stability << ", strength " << a.strength;
        if (r.grid && a.grid.hasTempo())
        {
            // One beat per beat of the band, before, through and after the trio.
            EXPECT_NEAR (meanTempo (a.grid, 2.0, 98.0), 110.0, 0.5);
        }
    }
}

TEST (TempoChoice, ARenderedSongReadsTheSameAt44And48kHz)
{
    // Piano and bass at 90 rendered with a General MIDI sound font (its
    // eighth-note chords make the octave a close call), loaded as a device
    // at either rate loads it: one tempo, the beats within a frame.
    const juce::File file (VN_TEST_SOURCE_DIR "/../fixtures/songs/piano-and-bass-90.ogg");
    ASSERT_TRUE (file.existsAsFile());
    juce::AudioFormatManager formats;
    vn::registerAudioFormats (formats);
    const auto readAt = [&] (double rate)
    {
        juce::String error;
        const auto song = vn::loadSong (file.getFullPathName(), formats, rate, error, nullptr, true);
        EXPECT_NE (song, nullptr) << error;
        return song != nullptr ? vn::analyseSong (*song, formats, nullptr) : vn::BeatAnalysis {};
    };
    const auto at44 = readAt (44100.0), at48 = readAt (48000.0);
    ASSERT_TRUE (at44.grid.hasTempo());
    ASSERT_TRUE (at48.grid.hasTempo());
    EXPECT_NEAR (at44.grid.getTempoAt (16.0), 90.0, 1.0);
    EXPECT_NEAR (at48.grid.getTempoAt (16.0), 90.0, 1.0);
    ASSERT_EQ (at44.grid.beats.size(), at48.grid.beats.size());
    for (size_t i = 0; i < at44.grid.beats.size(); ++i)
        EXPECT_NEAR (at44.grid.beats[i], at48.grid.beats[i], vn::analysisFrameSeconds + 1.0e-6) << "beat " << i;
}

TEST (TempoChoice, EachWindowOfATripletRiffKeepsItsBeat)
{
    // A riff in quarter-note triplets over a backbeat: the triplets' pulse
    // (3:2 of the beat) carries more on its beats than the beat, but what
    // sounds between its beats keeps to every third of them, on the
    // backbeat. Each window's own choice keeps the beat (up to octaves),
    // before the song's windows are weighed together.
    for (double bpm : { 110.0, 120.0, 130.0 })
    {
        SCOPED_TRACE (bpm);
        const vn::TempoChoiceTraces traces;
        analyse (vn::test::synthesise (vn::test::tripletRiff (bpm, 40.0)).samples, 44100.0);
        ASSERT_FALSE (traces.traces.empty());
        for (const auto& t : traces.traces)
        {
            const double octaves = std::log2 (t.chosen / bpm);
            EXPECT_NEAR (octaves, std::round (octaves), 0.03) << "window from frame " << t.first << ": " << t.chosen;
        }
    }
}

TEST (TempoChoice, EachWindowOfAWaltzPlayedAsAnArpeggioReadsItsQuarterNotes)
{
    // The eighths are the finest notes, but a player taps the quarter
    // notes: the bass repeats at the bar of three of them and at nothing
    // shorter. Every window's reading, untraced; loaded at either device
    // rate.
    const struct
    {
        double bpm, rate;
    } rows[] = { { 84.0, 44100.0 }, { 84.0, 48000.0 } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (juce::String (r.bpm) + " BPM, " + juce::String (r.rate) + " Hz");
        vn::OnsetEnvelopes env;
        ASSERT_TRUE (vn::computeOnsetEnvelopes (vn::test::synthesise (arpeggioWaltz (r.bpm, r.rate)).samples, r.rate, env, nullptr));
        const int window = (int) (12.0 * env.framesPerSecond), hop = (int) (3.0 * env.framesPerSecond);
        int windows = 0;
        for (int first = 0; first + window <= env.numFrames; first += hop, ++windows)
            EXPECT_NEAR (vn::estimateTempo (env, first, first + window, nullptr), r.bpm, 0.015 * r.bpm)
                << "window from " << first / env.framesPerSecond << " s";
        EXPECT_GE (windows, 8);
    }
}

TEST (TempoChoice, AWaltzPlayedAsAnArpeggioIsShownAtItsQuarterNotes)
{
    // The whole song as the program analyses it, untraced. Two bars of the
    // waltz are four beats of 2:3 of its quarter notes (and one bar four of
    // 2:3 of its eighths): the song repeats there because its bar is three
    // beats, which gives that related tempo nothing of its own. Where the
    // low band follows every pluck of the arpeggio ("thumped"), it repeats
    // at each beat as closely as at the bar; the bass note's accent once a
    // bar, never halfway through it, still says three beats a bar: the
    // windows read its eighths and are halved to the quarter notes a
    // player taps, and the song is not shown at 2:3 of them.
    const struct
    {
        double bpm, rate;
        bool thumped;
    } rows[] = { { 84.0, 44100.0, false }, { 84.0, 48000.0, false }, { 96.0, 44100.0, false }, { 120.0, 48000.0, false },
                 { 84.0, 44100.0, true },  { 84.0, 48000.0, true },  { 96.0, 44100.0, true },  { 72.0, 48000.0, true } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (juce::String (r.bpm) + " BPM, " + juce::String (r.rate) + " Hz" + (r.thumped ? ", thumped" : ""));
        const auto song = r.thumped ? thumpedArpeggioWaltz (r.bpm, r.rate) : arpeggioWaltz (r.bpm, r.rate);
        const auto a = analyse (vn::test::synthesise (song).samples, r.rate);
        EXPECT_NEAR (a.tempo, r.bpm, 0.015 * r.bpm);
        EXPECT_NEAR (meanTempo (a.grid, 5.0, 35.0), r.bpm, 0.015 * r.bpm);
    }
}

TEST (TempoChoice, ACompoundMetreReadsItsDottedQuarter)
{
    // A blues in 12/8: triplet hats and piano on every eighth, the kick on
    // 1 and 3, the snare on 2 and 4 of four dotted quarters a bar. A
    // player taps the dotted quarter, from 40 BPM (its eighths then at
    // 120) on; loaded at either device rate. The same groove at 90 to 120
    // is a shuffle with triplets between its beats, tapped at its beat; a
    // waltz whose quarter notes are the finest notes keeps them, its kick
    // on every bar. A 6/8 whose kick and snare alternate on its dotted
    // quarters is read so too (from 60 on it is BeatAnalysis's row, and a
    // 3/4 band's).
    struct Case
    {
        const char* name;
        vn::test::Groove groove;
        double deviceRate;
    };
    std::vector<Case> cases;
    for (double bpm : { 40.0, 45.0, 50.0, 56.0, 66.0 })
        cases.push_back ({ "12/8", vn::test::twelveEight (bpm, 40.0), 44100.0 });
    for (double bpm : { 50.0, 56.0 })
        cases.push_back ({ "12/8", vn::test::twelveEight (bpm, 40.0), 48000.0 });
    for (auto [bpm, band] : { std::pair { 44.0, false }, { 50.0, false }, { 50.0, true }, { 56.0, true } })
        cases.push_back ({ "6/8", vn::test::sixEight (bpm, band, 40.0), 48000.0 });
    for (double bpm : { 90.0, 100.0, 110.0, 120.0 })
        cases.push_back ({ "shuffle", vn::test::twelveEight (bpm, 40.0), 44100.0 });
    for (double bpm : { 120.0, 138.0, 160.0 })
        cases.push_back ({ "waltz", vn::test::waltz (bpm, 40.0), 48000.0 });

    for (auto& c : cases)
    {
        const double bpm = c.groove.bpm;
        SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (bpm) + ", " + juce::String (c.deviceRate) + " Hz");
        c.groove.sampleRate = c.deviceRate;
        const auto song = vn::test::synthesise (c.groove);
        const auto a = analyse (song.samples, c.deviceRate); // as the program analyses it, untraced
        const auto choice = [&]
        {
            const vn::TempoChoiceTraces traces;
            analyse (song.samples, c.deviceRate);
            std::string text;
            for (const auto& t : traces.compound)
                text += vn::describe (t);
            return text;
        };
        EXPECT_NEAR (a.tempo, bpm, 0.01 * bpm) << choice();
        ASSERT_TRUE (a.grid.hasTempo()) << "stability " << a.stability << ", strength " << a.strength;
        EXPECT_NEAR (a.grid.getTempoAt (20.0), bpm, 0.015 * bpm);
        if (std::string (c.name) != "shuffle" && std::string (c.name) != "waltz")
        {
            // One beat on each dotted quarter, four to the bar from the
            // first kick.
            int on = 0;
            for (double t : song.beats)
                for (double b : a.grid.beats)
                    on += std::abs (b - t) < 0.03 ? 1 : 0;
            EXPECT_GE (on, (int) song.beats.size() - 2) << "of " << song.beats.size() << " beats";
            EXPECT_EQ (a.grid.beatsPerBar, 4);
            EXPECT_NEAR (a.grid.getBeatTime (a.grid.getNextBarStart (song.beats[4] - 0.1)), song.beats[4], 0.03);
            // The chip shows the beat's number from the first second on.
            const auto chip = vn::ChipTempo::of (a.grid);
            ASSERT_NE (chip, nullptr);
            for (double t = 1.0; t < c.groove.seconds; t += 3.0)
                EXPECT_EQ (chip->numberAt (a.grid, t), vn::ChipTempo::wholeTempo (bpm)) << "at " << t << " s";
        }
    }
}

namespace
{
/** Envelopes made for the compound choice: a pulse of 150 BPM (40 frames
    at 100 frames a second) in windows of 12 s laid end to end. In each
    window every third pulse carries `accent` times the others in the
    linear envelope; a busy window has hits halfway between the pulses
    too. The low band holds a kick on every other dotted quarter. */
struct MadeWindow
{
    double accent = 1.0;
    bool busy = false;
};

vn::OnsetEnvelopes madeCompoundEnvelopes (const std::vector<MadeWindow>& made, std::vector<vn::TempoWindow>& windows)
{
    constexpr int pulse = 40, window = 1200;
    vn::OnsetEnvelopes env;
    env.framesPerSecond = 100.0;
    env.numFrames = (int) made.size() * window + 4 * window; // the repeat measures read past a window's end
    env.logFlux.assign ((size_t) env.numFrames, 0.0f);
    env.lowFlux.assign ((size_t) env.numFrames, 0.0f);
    env.linearFlux.assign ((size_t) env.numFrames, 0.0f);
    for (int f = 0; f < env.numFrames; f += pulse)
    {
        const auto& m = made[std::min ((size_t) (f / window), made.size() - 1)];
        const float hit = (f / pulse) % 3 == 0 ? (float) m.accent : 1.0f;
        env.linearFlux[(size_t) f] = env.logFlux[(size_t) f] = hit;
        if (m.busy)
            env.linearFlux[(size_t) (f + pulse / 2)] = env.logFlux[(size_t) (f + pulse / 2)] = 0.8f;
        if (f % (6 * pulse) == 0)
            env.lowFlux[(size_t) f] = 1.0f;
    }
    windows.clear();
    for (size_t i = 0; i < made.size(); ++i)
        windows.push_back ({ (int) i * window, (int) (i + 1) * window, 150.0, 150.0, 0.5 });
    return env;
}
}

TEST (TempoChoice, TheCompoundBeatIsChosenAlikeTracedAndNot)
{
    // The windows with nothing between the pulses are those whose accents
    // say whether the pulse is the eighths of a 12/8: windows with hits
    // between the pulses (a fill, a busier section) have none on every
    // third pulse and say nothing of it. The choice is the program's
    // (untraced); a trace only records it.
    struct Case
    {
        const char* name;
        std::vector<MadeWindow> windows;
        double expected;
    };
    const Case cases[] = {
        { "every window empty between", { { 1.5 }, { 1.5 }, { 1.5 }, { 1.5 }, { 1.5 } }, 50.0 },
        { "three empty, two busy", { { 1.3 }, { 1.0, true }, { 1.5 }, { 1.0, true }, { 1.6 } }, 50.0 },
        { "three empty without accents, two busy", { { 1.1 }, { 1.0, true }, { 1.2 }, { 1.0, true }, { 1.3 } }, 0.0 },
        { "three busy", { { 1.5 }, { 1.0, true }, { 1.0, true }, { 1.0, true }, { 1.6 } }, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<vn::TempoWindow> untraced, traced;
        const auto env = madeCompoundEnvelopes (c.windows, untraced);
        madeCompoundEnvelopes (c.windows, traced);
        EXPECT_NEAR (vn::songTempoSteps::chooseCompoundBeat (env, untraced), c.expected, 1.0e-9);
        const vn::TempoChoiceTraces traces;
        EXPECT_NEAR (vn::songTempoSteps::chooseCompoundBeat (env, traced), c.expected, 1.0e-9);
        ASSERT_EQ (traces.compound.size(), 1u);
        EXPECT_EQ (traces.compound.front().taken, c.expected > 0.0) << vn::describe (traces.compound.front());
    }
}

TEST (TempoChoice, ATraceOnlyRecordsTheAnalysis)
{
    // Every result of the analysis, traced and not, on songs that go
    // through each choice (octaves, related tempos, the compound beat), at
    // both device rates.
    const vn::test::Groove grooves[] = {
        vn::test::twelveEight (50.0, 40.0), vn::test::sixEight (56.0, true, 40.0), vn::test::waltz (138.0, 40.0),
        vn::test::bossaNova (70.0, true, 0.6f, 0.7f, 40.0), vn::test::tripletRiff (120.0, 40.0),
        vn::test::ska (170.0, 0.8f, 0.5f, 40.0), vn::test::eighths::travisPicking (100.0, 40.0),
    };
    for (const auto& groove : grooves)
        for (double rate : { 44100.0, 48000.0 })
        {
            SCOPED_TRACE (juce::String (groove.bpm) + " BPM at " + juce::String (rate) + " Hz");
            auto g = groove;
            g.sampleRate = rate;
            const auto song = vn::test::synthesise (g);
            const auto untraced = analyse (song.samples, rate);
            const vn::TempoChoiceTraces traces;
            const auto traced = analyse (song.samples, rate);
            EXPECT_FALSE (traces.traces.empty());
            // Each window's trace holds the weighings its choice made, in
            // order: taken one by one from the coarse reading, they end on
            // the tempo chosen; and every candidate carries its score.
            for (const auto& t : traces.traces)
            {
                double reading = t.coarse;
                for (const auto& w : t.weighed)
                {
                    EXPECT_EQ (w.reading, reading) << vn::describe (t, 100.0);
                    if (w.taken())
                        reading = w.bpm;
                }
                EXPECT_EQ (reading, t.chosen) << vn::describe (t, 100.0);
                EXPECT_FALSE (t.weighed.empty());
                for (const auto& c : t.candidates)
                    EXPECT_FALSE (std::isnan (c.score)) << vn::describe (t, 100.0);
            }
            ASSERT_EQ (traces.folds.size(), 1u);
            EXPECT_EQ (traces.folds.front().songTempo, untraced.tempo) << vn::describe (traces.folds.front());
            vn::test::expectTheSameAnalysis (untraced, traced);
        }
}
