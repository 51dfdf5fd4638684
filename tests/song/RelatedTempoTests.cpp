#include "song/BeatAnalysis.h"
#include "song/OnsetEnvelopes.h"
#include "song/Song.h"
#include "song/TempoChoice.h"

#include "SynthSongs.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using G = vn::test::Groove;

vn::BeatAnalysis analyse (const G& g)
{
    const auto samples = vn::test::synthesise (g).samples;
    const auto song = vn::makeSong (samples, g.sampleRate, "synth.wav", g.sampleRate);
    return vn::analyseBeats (song->samples, song->sampleRate, 4, nullptr);
}

/** Ska as a band with a drum kit plays it: the round kick on 1 and 3, the
    snare on 2 and 4, closed hats on every eighth (the off-beats louder), a
    walking bass on every beat and a clean-guitar skank on every off-beat.
    The hats and the skank make the off-beats as loud as the beats in the
    log envelope, which then repeats every one and a half beats as closely
    as every beat. */
G skaWithEighthHats (double bpm, double sampleRate = 44100.0)
{
    // The ska band with closed hats on every eighth for its open hat.
    auto g = vn::test::ska (bpm, 0.6f, 0.0f);
    g.sampleRate = sampleRate;
    g.voices.pop_back();
    g.voices.push_back ({ G::hat, 0.2f, vn::test::eighths::every (1.0, 0.0, 8.0), {} });
    g.voices.push_back ({ G::hat, 0.3f, vn::test::eighths::every (1.0, 0.5, 8.0), {} });
    return g;
}

/** A band at bpm in sections of a 96-beat cycle: a riff in dotted
    quarters (the kick, bass and chord every one and a half beats, the
    snare on 3 of each bar, eighth hats) until riffEnd, the band in plain
    4/4 (the kick on 1 and 3, the snare on 2 and 4, eighth hats, a bass on
    every beat) until bandEnd, then a half-time bridge (the kick on 1, the
    snare on 3, hats on the beats); a crash every two bars and a pad chord
    on every bar all through. The riff's windows read 2/3 of the tempo, the
    band's the tempo and the bridge's half of it. */
G riffBandAndBridge (double bpm, double riffEnd, double bandEnd, double sampleRate = 44100.0)
{
    auto g = vn::test::grooveOf (bpm, 96.0, 96.0, 3.0);
    g.sampleRate = sampleRate;
    std::vector<double> riff, riffSnare, riffHats, kick, snare, hats, bass;
    for (double x = 0.0; x < riffEnd; x += 3.0)
    {
        riff.push_back (x);
        riff.push_back (x + 1.5);
    }
    for (double x = 0.0; x < riffEnd; x += 4.0)
        riffSnare.push_back (x + 2.0);
    for (double x = 0.0; x < riffEnd; x += 0.5)
        riffHats.push_back (x);
    for (double x = riffEnd; x < bandEnd; x += 4.0)
        for (double k : { 0.0, 2.0 })
        {
            kick.push_back (x + k);
            snare.push_back (x + k + 1.0);
        }
    for (double x = riffEnd; x < bandEnd; x += 0.5)
        hats.push_back (x);
    for (double x = riffEnd; x < bandEnd; x += 1.0)
        bass.push_back (x);
    for (double x = bandEnd; x < 96.0; x += 4.0)
    {
        kick.push_back (x);
        snare.push_back (x + 2.0);
    }
    for (double x = bandEnd; x < 96.0; x += 1.0)
        hats.push_back (x);
    std::vector<double> crash, bars;
    for (double x = 0.0; x < 96.0; x += 4.0)
        bars.push_back (x);
    for (double x = 0.0; x < 96.0; x += 8.0)
        crash.push_back (x);
    g.voices.push_back ({ G::openHat, 0.6f, crash, {} });
    g.voices.push_back ({ G::pad, 0.6f, bars, { 164.8, 130.8, 146.8, 123.5 } });
    g.voices.push_back ({ G::kick, 1.0f, riff, {} });
    g.voices.push_back ({ G::bass, 0.7f, riff, { 82.41, 98.0, 82.41, 110.0 } });
    g.voices.push_back ({ G::chord, 0.6f, riff, { 164.8, 196.0 } });
    g.voices.push_back ({ G::snare, 0.6f, riffSnare, {} });
    g.voices.push_back ({ G::hat, 0.2f, riffHats, {} });
    g.voices.push_back ({ G::kick, 1.0f, kick, {} });
    g.voices.push_back ({ G::snare, 0.7f, snare, {} });
    g.voices.push_back ({ G::hat, 0.25f, hats, {} });
    g.voices.push_back ({ G::bass, 0.6f, bass, { 82.41, 82.41, 98.0, 110.0 } });
    return g;
}
}

TEST (RelatedTempo, ASongWhoseSectionsReadRelatedTempos)
{
    // A third of the windows read the riff at 2/3 of the tempo, most of the
    // rest the band at the tempo and a few the bridge at half of it. The
    // song's tempo is the one the band's windows read, at the octave they
    // read it, not the octave of the median of every window, which the
    // riff's windows pull down to half.
    struct Case
    {
        double riffEnd, bandEnd, sampleRate;
    };
    for (const auto& c : { Case { 46.0, 72.0, 44100.0 }, { 48.0, 74.0, 44100.0 }, { 46.0, 72.0, 48000.0 },
                           { 48.0, 72.0, 48000.0 } })
    {
        SCOPED_TRACE ("riff until " + juce::String (c.riffEnd) + ", band until " + juce::String (c.bandEnd) + " at "
                      + juce::String (c.sampleRate) + " Hz");
        const auto a = analyse (riffBandAndBridge (180.0, c.riffEnd, c.bandEnd, c.sampleRate));
        EXPECT_NEAR (a.tempo, 180.0, 1.8);
        ASSERT_TRUE (a.grid.hasTempo()) << "stability " << a.stability << ", strength " << a.strength;
        for (double t : { 20.0, 40.0, 60.0, 80.0 })
            EXPECT_NEAR (a.grid.getTempoAt (t), 180.0, 1.8) << "at " << t << " s";
    }
}

TEST (RelatedTempo, SkaWithEighthHatsReadsItsBeatNotTwoThirdsOfIt)
{
    // Read at 2/3 of its tempo, every other beat of the reading falls on
    // an off-beat, where the walking bass does not play: the low band
    // falls on the beats of 3/2 of the reading far more than on its own.
    struct Case
    {
        double bpm, sampleRate;
    };
    for (const auto& c : { Case { 150.0, 44100.0 }, { 160.0, 44100.0 }, { 170.0, 44100.0 }, { 180.0, 44100.0 },
                           { 180.0, 48000.0 }, { 190.0, 44100.0 }, { 200.0, 44100.0 } })
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM at " + juce::String (c.sampleRate) + " Hz");
        const auto a = analyse (skaWithEighthHats (c.bpm, c.sampleRate));
        EXPECT_NEAR (a.tempo, c.bpm, 0.01 * c.bpm);
        ASSERT_TRUE (a.grid.hasTempo()) << "stability " << a.stability << ", strength " << a.strength;
        EXPECT_NEAR (a.grid.getTempoAt (30.0), c.bpm, 0.01 * c.bpm);
    }
}

TEST (RelatedTempo, WindowsSplitBetweenTwoReadingsAreJudgedAtOneOfThem)
{
    // A funk groove whose windows read, in turn, its beat and 4:3 of it (or
    // 2:3): the related choice weighs the song at a tempo one half of the
    // windows plays at, never at the mean of the two readings, which no
    // window read and whose relations land on neither, nor at the reading
    // of one window that lies between them and happens to be the median
    // (a drum-less trio read at a tempo of its own between a march's
    // sections at its beat and at 4:3 of it).
    struct Case
    {
        double bpm, other, between, sampleRate;
    };
    for (const auto& c : { Case { 92.0, 92.0 * 4.0 / 3.0, 0.0, 44100.0 }, { 92.0, 92.0 * 4.0 / 3.0, 0.0, 48000.0 },
                           { 120.0, 80.0, 0.0, 44100.0 }, { 92.0, 92.0 * 4.0 / 3.0, 107.0, 44100.0 },
                           { 92.0, 92.0 * 4.0 / 3.0, 107.0, 48000.0 }, { 120.0, 80.0, 100.0, 44100.0 } })
    {
        SCOPED_TRACE (juce::String (c.bpm) + " and " + juce::String (c.other) + " BPM, one window at "
                      + juce::String (c.between) + ", at " + juce::String (c.sampleRate) + " Hz");
        auto g = vn::test::eighths::funkDrums (c.bpm, 72.0);
        g.sampleRate = c.sampleRate;
        vn::OnsetEnvelopes env;
        ASSERT_TRUE (vn::computeOnsetEnvelopes (vn::test::synthesise (g).samples, c.sampleRate, env, nullptr));
        const int length = (int) (12.0 * env.framesPerSecond), hop = (int) (3.0 * env.framesPerSecond);
        std::vector<vn::TempoWindow> windows;
        for (int s = 0, i = 0; s + length <= env.numFrames; s += hop, ++i)
        {
            const double reading = i % 2 == 0 ? c.bpm : c.other;
            windows.push_back ({ s, s + length, reading, reading, 0.5 });
        }
        // An even count split in two, or an odd one: as many at each
        // reading and one window between them.
        if (windows.size() % 2 == 1)
            windows.pop_back();
        if (c.between > 0.0)
        {
            auto& middle = windows[windows.size() / 4 * 2];
            middle.estimate = middle.tempo = c.between;
            windows.pop_back();
        }
        double judged = 0.0;
        vn::songTempoSteps::chooseRelatedTempo (env, windows, true, &judged);
        const bool onOne = std::abs (std::log (judged / c.bpm)) < std::log (vn::analysisParameters().choice.relatedWindowTolerance)
                           || std::abs (std::log (judged / c.other)) < std::log (vn::analysisParameters().choice.relatedWindowTolerance);
        EXPECT_TRUE (onOne) << "judged against " << judged;
    }
}

namespace
{
/** A drum-less track in 4/4 whose sixteenth-note arpeggio falls in groups
    of three sixteenths (each group's first note accented), a figure of
    twelve that spans three beats, over a pad on every bar and a bass on
    every beat (or on 1 and 3). The groups repeat every three sixteenths,
    4:3 of the beat, and the figure every three beats, four of those: the
    envelope repeats as closely at their bars as at the song's. */
G arpeggioInThrees (double bpm, bool bassOnEveryBeat, double sampleRate)
{
    auto g = vn::test::arpeggioOverFourFour (bpm, { 0, 7, 12, 4, 7, 12, 0, 7, 12, 4, 7, 12 }, 3, 0.5f,
                                             bassOnEveryBeat ? 1.0 : 2.0, 0.8f, 72.0);
    g.sampleRate = sampleRate;
    return g;
}
}

TEST (RelatedTempo, AnArpeggioInThreesOverFourFourIsReadAtTheBeatItsBassPlays)
{
    // Its windows read the groups' pulse, 4:3 of the beat, with nothing
    // between; the bass plays the beat, which a player taps (or its double).
    struct Case
    {
        double bpm;
        bool bassOnEveryBeat;
        double sampleRate;
    };
    for (const auto& c : { Case { 106.0, true, 44100.0 }, { 106.0, true, 48000.0 }, { 100.0, true, 44100.0 },
                           { 112.0, true, 44100.0 }, { 106.0, false, 44100.0 } })
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM, bass on " + (c.bassOnEveryBeat ? "every beat" : "1 and 3") + ", at "
                      + juce::String (c.sampleRate) + " Hz");
        const auto a = analyse (arpeggioInThrees (c.bpm, c.bassOnEveryBeat, c.sampleRate));
        const double octaves = std::log2 (a.tempo / c.bpm);
        EXPECT_NEAR (octaves, std::round (octaves), 0.02) << "tempo " << a.tempo;
    }
}

TEST (RelatedTempo, ASectionAt3To2OfTheTempoDoesNotTurnTheSongToHalfOfIt)
{
    // A band whose middle third goes to 3:2 of its tempo and back: in that
    // section the kick and bass fall on every other beat, so 3:4 of the
    // song's tempo carries the low band there, and over the whole song
    // about as much as the rule of an arpeggio read at 4:3 asks; but in
    // the other windows the bass plays the song's tempo.
    struct Case
    {
        double from, to, sampleRate;
    };
    for (const auto& c : { Case { 86.0, 129.0, 44100.0 }, { 88.0, 132.0, 44100.0 }, { 92.0, 138.0, 44100.0 },
                           { 94.0, 141.0, 44100.0 }, { 88.0, 132.0, 48000.0 }, { 80.0, 120.0, 44100.0 } })
    {
        SCOPED_TRACE (juce::String (c.from) + " to " + juce::String (c.to) + " BPM and back, at " + juce::String (c.sampleRate)
                      + " Hz");
        vn::test::SynthSong s;
        s.bpm = c.from;
        s.seconds = 60.0;
        s.hats = s.bass = true;
        s.jumps = { { 20.0, c.to }, { 40.0, c.from } };
        s.sampleRate = c.sampleRate;
        const auto samples = vn::test::synthesise (s).samples;
        const auto song = vn::makeSong (samples, c.sampleRate, "synth.wav", c.sampleRate);
        const auto a = vn::analyseBeats (song->samples, song->sampleRate, 4, nullptr);
        EXPECT_NEAR (a.tempo, c.from, 0.02 * c.from);
    }
}

TEST (RelatedTempo, AWindowReadAt4To3OfTheBeatIsCarriedToTheBeatItself)
{
    // The sixteenth arpeggio whose figure spans three beats, its bass's
    // root on 1 and 3 and a softer note on 2 and 4. Each window is given
    // the reading 4:3 of the beat (the arpeggio's groups of three). The
    // song takes the beat, as its bass plays it and not its double: 3:4 of
    // each reading lands on the beat and 3:2 of it on the double, and the
    // window is estimated again from the beat itself, so it lands where a
    // window read at the beat does. Carried to the double, its halving
    // asks what a coarse reading at the double must show, which the softer
    // notes on 2 and 4 do not, and the song would be read at twice its
    // beat. (Where the related tempo is taken for its bars alone, the
    // windows keep the relations' order: piano and bass at 170 read at
    // 2:3 of it, a row of FastGroovesReadAtTheTempoAPlayerTaps.)
    struct Case
    {
        double bpm, sampleRate;
    };
    for (const auto& c : { Case { 106.0, 44100.0 }, { 106.0, 48000.0 }, { 100.0, 44100.0 }, { 100.0, 48000.0 } })
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM at " + juce::String (c.sampleRate) + " Hz");
        auto g = vn::test::threeBeatArpeggio (c.bpm, 60.0);
        std::vector<double> at, pitch;
        for (double x = 1.0; x < 12.0; x += 2.0)
        {
            at.push_back (x);
            pitch.push_back (x < 4.0 ? 55.0 : x < 8.0 ? 43.65 : 65.41);
        }
        g.voices.push_back ({ G::bass, 0.3f, at, pitch });
        g.sampleRate = c.sampleRate;
        vn::OnsetEnvelopes env;
        ASSERT_TRUE (vn::computeOnsetEnvelopes (vn::test::synthesise (g).samples, c.sampleRate, env, nullptr));
        const int length = (int) (12.0 * env.framesPerSecond), hop = (int) (3.0 * env.framesPerSecond);
        std::vector<vn::TempoWindow> windows;
        for (int s = 0; s + length <= env.numFrames; s += hop)
            windows.push_back ({ s, s + length, c.bpm * 4.0 / 3.0, c.bpm * 4.0 / 3.0, 0.5 });
        EXPECT_NEAR (vn::songTempoSteps::chooseRelatedTempo (env, windows, false), c.bpm, 0.02 * c.bpm);
        for (const auto& w : windows)
        {
            const double atTheBeat = vn::songTempoSteps::estimateTempoFrom (env, w.first, w.end, c.bpm, nullptr);
            EXPECT_NEAR (std::log2 (w.estimate / atTheBeat), 0.0, 0.02)
                << "window from " << w.first << ": carried to " << w.estimate << ", read at the beat " << atTheBeat;
        }
    }
}
