#include "song/ChipTempo.h"
#include "song/BeatAnalysis.h"
#include "SynthSongs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using namespace vn;

namespace
{
/** A stretch of a written grid: `intervals` beats from the tempo `from`
    to `to` (equal for a steady section). Its numbers may stray from those
    tempos by `slack` (relative): a short section's mean moves with the
    scatter of the beat that ends it. */
struct Section
{
    int intervals;
    double from, to;
    double slack = 0.0;
};

/** How a grid strays from the tempo its sections give. */
struct Looseness
{
    double jitterMs = 0.0;   ///< each beat moved by N(0, jitterMs)
    /** The tempo of interval i scaled by 1 + drift (i): a band that pushes
        and drags around its tempo. */
    std::function<double (int)> drift;
};

struct Interval
{
    double bpm, lowest, highest;   ///< the tempo played and the numbers allowed
};

/** Each interval's tempo and the numbers allowed in it. Where a section
    ends, the beat played on either side of the change may show either
    section's number: the beat at the change is as scattered as the rest. */
std::vector<Interval> intervalsOf (const std::vector<Section>& sections)
{
    std::vector<Interval> out;
    for (const auto& s : sections)
    {
        if (! out.empty())
        {
            auto& before = out.back();
            before.lowest = std::min (before.lowest, std::min (s.from, s.to) * (1.0 - s.slack));
            before.highest = std::max (before.highest, std::max (s.from, s.to) * (1.0 + s.slack));
        }
        for (int j = 0; j < s.intervals; ++j)
        {
            const double bpm = s.from == s.to ? s.from : s.from + (s.to - s.from) * (j + 1) / s.intervals;
            out.push_back ({ bpm, std::min (s.from, s.to) * (1.0 - s.slack), std::max (s.from, s.to) * (1.0 + s.slack) });
        }
        if (out.size() > (size_t) s.intervals)
        {
            const auto& previous = out[out.size() - (size_t) s.intervals - 1];
            auto& first = out[out.size() - (size_t) s.intervals];
            first.lowest = std::min (first.lowest, previous.lowest);
            first.highest = std::max (first.highest, previous.highest);
        }
    }
    return out;
}

/** The grid played loosely, and the beats as they would sound without the
    jitter (the drift is part of the playing). */
std::pair<std::shared_ptr<BeatGrid>, std::vector<double>> playedGrid (const std::vector<Interval>& intervals,
                                                                      const Looseness& loose, unsigned seed)
{
    std::vector<double> played { 1.0 };
    for (size_t i = 0; i < intervals.size(); ++i)
    {
        const double scale = loose.drift ? 1.0 + loose.drift ((int) i) : 1.0;
        played.push_back (played.back() + 60.0 / (intervals[i].bpm * scale));
    }
    auto grid = std::make_shared<BeatGrid>();
    grid->beats = played;
    std::mt19937 random (seed);
    std::normal_distribution<double> jitter (0.0, loose.jitterMs / 1000.0);
    if (loose.jitterMs > 0.0)
        for (auto& t : grid->beats)
            t += jitter (random);
    grid->updateDerived();
    return { grid, played };
}

/** A slow swing of the tempo: ±amount around it over `period` beats. */
std::function<double (int)> swingOf (double amount, double period)
{
    return [=] (int i) { return amount * std::sin (2.0 * M_PI * (i + 0.5) / period); };
}

/** The tempo rising from `amount` under it to `amount` over it in `beats`
    beats, and falling back in as many. */
std::function<double (int)> rampsOf (double amount, int beats)
{
    return [=] (int i)
    {
        const int phase = i % (2 * beats);
        return amount * (2.0 * (phase < beats ? phase : 2 * beats - phase) / beats - 1.0);
    };
}

/** A drummer's wander: a smooth random walk of the tempo held within
    ±amount, changing over about `beats` beats. */
std::function<double (int)> wanderOf (double amount, int beats, unsigned seed)
{
    auto path = std::make_shared<std::vector<double>>();
    std::mt19937 random (seed * 7919u + 1u);
    std::normal_distribution<double> step (0.0, 1.0);
    double level = 0.0, pull = 0.0;
    for (int i = 0; i < 4096; ++i)
    {
        pull = pull * (1.0 - 1.0 / beats) + step (random) / beats;
        level = level * (1.0 - 1.0 / beats) + pull;
        path->push_back (level);
    }
    double most = 0.0;
    for (double v : *path)
        most = std::max (most, std::abs (v));
    return [=] (int i) { return amount * (*path)[(size_t) i] / most; };
}

/** The chip's number at each interval's middle that lies outside what that
    interval allows (widened by `drift` on either side), as text; and when
    `oneNumber`, any second number. Empty when all are right. */
juce::String wrongNumbers (const ChipTempo& chip, const BeatGrid& grid, const std::vector<Interval>& intervals,
                           const std::vector<double>& played, double drift, bool oneNumber)
{
    juce::String wrong;
    int first = 0;
    for (size_t i = 0; i < intervals.size(); ++i)
    {
        const int shown = chip.numberAt (grid, (played[i] + played[i + 1]) / 2.0);
        const auto& want = intervals[i];
        if (shown < std::floor (want.lowest * (1.0 - drift)) || shown > std::ceil (want.highest * (1.0 + drift))
            || (oneNumber && i > 0 && shown != first))
            wrong << shown << " at beat " << (int) i << " (" << want.bpm << "); ";
        if (i == 0)
            first = shown;
    }
    return wrong;
}
}

TEST (ChipTempo, ShowsOnlyATempoTheMusicHasHoweverLooselyItIsPlayed)
{
    // Grids as a band plays them: beats scattered around their places, the
    // tempo drifting a little around its value. A steady section reads its
    // own tempo all along, in every draw; a change of tempo still shows
    // through the scatter. Many seeded draws each.
    const auto steady = [] (double bpm, int intervals) { return std::vector<Section> { { intervals, bpm, bpm } }; };
    // drift: how far (relative) the drifting tempo strays, and so the numbers too.
    using Drifting = std::function<std::function<double (int)> (unsigned seed)>;
    struct Case { juce::String name; std::vector<Section> sections; double jitterMs, drift; Drifting drifting; int draws; };
    const Drifting none;
    const Case cases[] = {
        { "120, beats scattered by 5 ms",               steady (120.0, 200), 5.0,  0.0,  none, 300 },
        { "120, beats scattered by 10 ms",              steady (120.0, 200), 10.0, 0.0,  none, 300 },
        { "120, beats scattered by 15 ms",              steady (120.0, 200), 15.0, 0.0,  none, 300 },
        { "90, beats scattered by 15 ms",               steady (90.0, 200),  15.0, 0.0,  none, 100 },
        { "174, beats scattered by 10 ms",              steady (174.0, 400), 10.0, 0.0,  none, 100 },
        { "120, 64 beats scattered by 15 ms",           steady (120.0, 64),  15.0, 0.0,  none, 200 },
        { "120, 24 beats scattered by 10 ms",           steady (120.0, 24),  10.0, 0.0,  none, 200 },
        { "120, swinging 2 % over eight bars",          steady (120.0, 256), 5.0,  0.02, [] (unsigned) { return swingOf (0.02, 32.0); }, 20 },
        { "140, swinging 2 % over four bars",           steady (140.0, 256), 5.0,  0.02, [] (unsigned) { return swingOf (0.02, 16.0); }, 20 },
        { "120, 2 % either way over eight bars",        steady (120.0, 256), 5.0,  0.02, [] (unsigned) { return rampsOf (0.02, 32); }, 20 },
        { "135, wandering within 2 %",                  steady (135.0, 320), 8.0,  0.02, [] (unsigned s) { return wanderOf (0.02, 16, s); }, 100 },
        { "170, wandering within 2 %, 12 ms",           steady (170.0, 480), 12.0, 0.02, [] (unsigned s) { return wanderOf (0.02, 24, s); }, 100 },
        // Changes the music makes, played just as loosely.
        { "120 to 150, 10 ms",                          { { 64, 120.0, 120.0 }, { 64, 150.0, 150.0 } }, 10.0, 0.0, none, 50 },
        { "100 to 130, 15 ms",                          { { 48, 100.0, 100.0 }, { 48, 130.0, 130.0 } }, 15.0, 0.0, none, 50 },
        { "120 to 123, 5 ms",                           { { 64, 120.0, 120.0 }, { 64, 123.0, 123.0 } }, 5.0,  0.0, none, 50 },
        { "120, slowing over the last 2 bars, 5 ms",    { { 64, 120.0, 120.0 }, { 8, 120.0, 96.0 } },   5.0,  0.0, none, 50 },
        { "120, the last 8 beats slowing to 60, 10 ms", { { 96, 120.0, 120.0 }, { 8, 120.0, 60.0 } },   10.0, 0.0, none, 50 },
        { "4 beats at 90, then 120, 10 ms",             { { 4, 90.0, 90.0, 0.015 }, { 96, 120.0, 120.0 } }, 10.0, 0.0, none, 50 },
        { "speeding up from 120 to 126, 5 ms",          { { 128, 120.0, 126.0 } },                      5.0,  0.0, none, 50 },
        { "120, 8 bars at 126, 120, 5 ms",              { { 48, 120.0, 120.0 }, { 32, 126.0, 126.0 }, { 48, 120.0, 120.0 } }, 5.0, 0.0, none, 50 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto intervals = intervalsOf (c.sections);
        int failed = 0;
        juce::String example;
        for (int draw = 0; draw < c.draws; ++draw)
        {
            const auto seed = (unsigned) draw + 1u;
            const auto [grid, played] = playedGrid (intervals, { c.jitterMs, c.drifting ? c.drifting (seed) : nullptr }, seed);
            const ChipTempo chip (grid->beats);
            const bool steadyOnly = c.sections.size() == 1 && c.sections[0].from == c.sections[0].to;
            const auto wrong = wrongNumbers (chip, *grid, intervals, played, c.drift, steadyOnly);
            if (wrong.isNotEmpty() && failed++ == 0)
                example = "draw " + juce::String (draw) + ": " + wrong.substring (0, 300);
        }
        EXPECT_EQ (failed, 0) << "of " << c.draws << " draws; " << example;
    }
}

namespace
{
/** A stretch of a song for the pulse cases: `seconds` of music whose onsets
    repeat at `musicBpm` (0: music without a pulse, soft onsets at random
    times; below 0: silence), over which the beats lie at `beatBpm`, wandering by `wander`
    (relative, a slow random walk) when set. */
struct Part
{
    double seconds, musicBpm, beatBpm, wander = 0.0;
    /** Its beats begin at its start, on its first hit, rather than a beat
        of the part before on: beats that found the music after beats that
        strayed from it. */
    bool beatsFromItsStart = false;
};

struct PulseSong
{
    std::vector<double> beats;
    std::vector<float> envelope;   ///< 100 frames a second
};

/** The beats and the onset envelope of a song of parts. A pulse is a hit on
    every beat of the music from the part's start (a frame wide, half as
    much on the frames beside it) and a softer one halfway between; music
    without a pulse has soft swells at random times, about two a second. */
PulseSong pulseSong (const std::vector<Part>& parts, unsigned seed)
{
    constexpr double fps = 100.0;
    PulseSong song;
    double total = 0.0;
    for (const auto& p : parts)
        total += p.seconds;
    song.envelope.assign ((size_t) (total * fps) + 200, 0.0f);
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> uniform (0.0, 1.0);
    const auto hit = [&] (double t, float level)
    {
        const auto f = (long) std::lround ((t - analysisFrameSeconds) * fps);
        for (long d = -1; d <= 1; ++d)
            if (f + d >= 0 && f + d < (long) song.envelope.size())
                song.envelope[(size_t) (f + d)] += level * (d == 0 ? 1.0f : 0.5f);
    };

    double start = 1.0, beat = 1.0;
    for (size_t k = 0; k < parts.size(); ++k)
    {
        const auto& p = parts[k];
        const double end = start + p.seconds;
        if (p.musicBpm > 0.0)
            for (double t = start; t < end; t += 60.0 / p.musicBpm)
            {
                hit (t, 1.0f);
                hit (t + 30.0 / p.musicBpm, 0.4f);
            }
        else if (p.musicBpm == 0.0)
            for (double t = start; t < end; t += 0.5 * uniform (random) + 0.25)
                hit (t, (float) (0.2 + 0.3 * uniform (random)));

        if (p.beatsFromItsStart)
            beat = start;
        const auto drift = wanderOf (p.wander, 24, seed + (unsigned) k);
        for (int i = 0; beat < end; ++i)
        {
            song.beats.push_back (beat);
            beat += 60.0 / (p.beatBpm * (1.0 + (p.wander > 0.0 ? drift (i) : 0.0)));
        }
        start = end;
    }
    return song;
}

/** The numbers a chip shows along a grid, each run of one number once. */
std::vector<int> numbersAlong (const ChipTempo& chip, const BeatGrid& grid)
{
    std::vector<int> shown;
    for (double t = grid.beats.front(); t < grid.beats.back(); t += 0.25)
        if (const int n = chip.numberAt (grid, t); shown.empty() || shown.back() != n)
            shown.push_back (n);
    return shown;
}

juce::String textOf (const std::vector<int>& numbers)
{
    juce::StringArray s;
    for (int n : numbers)
        s.add (juce::String (n));
    return s.joinIntoString (" ");
}
}

TEST (ChipTempo, GivesAStretchItsOwnNumberOnlyWhereTheMusicPlaysAtItsTempo)
{
    // Songs of parts, each with the numbers the chip must show along it
    // when the analysis hands over the onset envelope. Where the beats
    // alone would show another number too, the row says so: the envelope
    // is what takes it away.
    struct Case { const char* name; std::vector<Part> parts; juce::String shown; bool beatsAloneShowMore; };
    const Case cases[] = {
        { "120, a minute of pads whose beats settle at 126, 120",
          { { 40.0, 120.0, 120.0 }, { 60.0, 0.0, 126.0 }, { 40.0, 120.0, 120.0 } },                   "120", true },
        { "120, a minute of pads whose beats speed up to 132",
          { { 40.0, 120.0, 120.0 }, { 30.0, 0.0, 124.0 }, { 30.0, 0.0, 132.0 }, { 40.0, 120.0, 120.0 } }, "120", true },
        { "steady 120, its beats wandering 3 % over 30 s of soft music",
          { { 40.0, 120.0, 120.0 }, { 30.0, 0.0, 120.0, 0.03 }, { 40.0, 120.0, 120.0 } },             "120", false },
        { "130, beats following a figure at 116 for 30 s of music at 130",
          { { 50.0, 130.0, 130.0 }, { 30.0, 130.0, 116.0 }, { 50.0, 130.0, 130.0 } },                "130", true },
        { "125, beats at 132 for 40 s of music at 125",
          { { 50.0, 125.0, 125.0 }, { 40.0, 125.0, 132.0 }, { 50.0, 125.0, 125.0 } },                "125", true },
        { "113.3, beats following a figure at 106 for 30 s of music at 113, 112.4: one tempo around it",
          { { 40.0, 113.3, 113.3 }, { 30.0, 113.0, 106.0 }, { 40.0, 112.4, 112.4 } },                "113", true },
        // At the start, beats the analysis placed before it found the
        // music's tempo: too few for a repeat within them to say anything.
        { "beats at 100 over the first 4 s of music at 120",
          { { 4.0, 120.0, 100.0 }, { 60.0, 120.0, 120.0, 0.0, true } },                              "120", true },
        { "beats at 86 over 7 s of pads before music at 90",
          { { 7.0, 0.0, 86.0 }, { 60.0, 90.0, 90.0, 0.0, true } },                                   "90", true },
        { "beats at 132 over 2 s of silence before music at 120",
          { { 2.0, -1.0, 132.0 }, { 60.0, 120.0, 120.0, 0.0, true } },                               "120", true },
        { "music at 120, then beats at 100 run on through 4 s of silence",
          { { 60.0, 120.0, 120.0 }, { 4.0, -1.0, 100.0 } },                                          "120", true },
        // Changes the music makes stay.
        { "an intro of 6 beats at 90, then 120",
          { { 4.0, 90.0, 90.0 }, { 60.0, 120.0, 120.0, 0.0, true } },                                "90 120", false },
        { "120, then 6 beats at 96 to the end",
          { { 60.0, 120.0, 120.0 }, { 4.0, 96.0, 96.0, 0.0, true } },                                "120 96", false },
        { "120, then 125",
          { { 90.0, 120.0, 120.0 }, { 60.0, 125.0, 125.0 } },                                        "120 125", false },
        { "an intro and an outro at 138 around 130",
          { { 15.0, 138.0, 138.0 }, { 90.0, 130.0, 130.0 }, { 15.0, 138.0, 138.0 } },                "138 130 138", false },
        { "100, a chorus at 110, 100",
          { { 40.0, 100.0, 100.0 }, { 30.0, 110.0, 110.0 }, { 40.0, 100.0, 100.0 } },                "100 110 100", false },
        { "pads only, beats stepping from 90 to 100: nothing around to take",
          { { 40.0, 0.0, 90.0 }, { 40.0, 0.0, 100.0 } },                                             "90 100", false },
        // Music whose beats never find a pulse of their tempo (legato
        // woodwinds, beats read at twice the tempo): beats that run on
        // through the silence after it still read the number beside them.
        { "pads only at 110, then beats at 115 run on through 7 s of silence",
          { { 80.0, 0.0, 110.0 }, { 7.0, -1.0, 115.0 } },                                            "110", true },
        { "pads only at 220, then beats at 230 run on through 8 s of silence",
          { { 80.0, 0.0, 220.0 }, { 8.0, -1.0, 230.0 } },                                            "220", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (unsigned seed : { 1u, 2u, 3u })
        {
            const auto song = pulseSong (c.parts, seed);
            BeatGrid grid;
            grid.beats = song.beats;
            grid.updateDerived();
            const OnsetPulse pulse (song.envelope, 100.0);
            const ChipTempo byBeats (grid.beats), heard (grid.beats, &pulse);
            EXPECT_EQ (textOf (numbersAlong (heard, grid)), c.shown) << "seed " << seed;
            if (c.beatsAloneShowMore)
            {
                EXPECT_NE (textOf (numbersAlong (byBeats, grid)), c.shown) << "seed " << seed << ": the row shows no fault";
            }
        }
    }
}

TEST (ChipTempo, SectionsAreCutOnceAndSharedByTheCopiesThatKeepTheBeats)
{
    // A grid whose beats step from 120 to 125 at an index where its
    // envelope says so, and a copy without the sections the analysis cut.
    const auto song = pulseSong ({ { 40.0, 120.0, 120.0 }, { 60.0, 0.0, 126.0 }, { 40.0, 120.0, 120.0 } }, 1u);
    BeatGrid grid;
    grid.beats = song.beats;
    grid.updateDerived();
    BeatGrid read = grid;   // as a document gives it back: the beats alone
    ChipTempo::cutWithPulse (grid, OnsetPulse (song.envelope, 100.0));

    const auto sections = ChipTempo::of (grid);
    ASSERT_NE (sections, nullptr);
    EXPECT_EQ (ChipTempo::of (grid), sections);
    EXPECT_EQ (sections->getStretches().size(), 1u);
    EXPECT_GT (ChipTempo::of (read)->getStretches().size(), 1u);
    EXPECT_EQ (ChipTempo::of (read), ChipTempo::of (read));   // cut once, then kept

    // A copy at 80 % speed, bar 1 moved, another metre: the same sections,
    // their tempos at the copy's speed.
    const auto slower = grid.scaled (1.25).shiftedBy (1);
    EXPECT_EQ (ChipTempo::of (slower), sections);
    EXPECT_NEAR (ChipTempo::tempoOf (slower, 30.0 * 1.25), ChipTempo::tempoOf (grid, 30.0) / 1.25, 1.0e-9);
    auto threeFour = grid;
    threeFour.beatsPerBar = 3;
    threeFour.updateDerived();
    EXPECT_EQ (ChipTempo::of (threeFour), sections);

    // Halving and doubling make other beats: cut afresh, and kept.
    const auto half = grid.withHalfTempo();
    const auto halfSections = ChipTempo::of (half);
    EXPECT_NE (halfSections, sections);
    EXPECT_TRUE (halfSections->fits (half));
    EXPECT_EQ (ChipTempo::of (half), halfSections);
    EXPECT_NEAR (ChipTempo::tempoOf (half, 10.0), 60.0, 0.5);

    // No grid, no tempo.
    EXPECT_EQ (ChipTempo::of (BeatGrid {}), nullptr);
    EXPECT_EQ (ChipTempo::tempoOf (BeatGrid {}, 1.0), 0.0);
}

TEST (ChipTempo, TheBeatAnalysisHandsItsGridOverWithTheSectionsItCut)
{
    // Cut where the envelope was at hand, before the grid is shared: a
    // reader finds them there and cuts nothing.
    test::SynthSong s;
    s.bpm = 120.0;
    s.seconds = 20.0;
    const auto made = test::synthesise (s);
    const auto a = analyseBeats (made.samples, s.sampleRate, 4, nullptr);
    ASSERT_TRUE (a.grid.hasTempo());
    const auto kept = a.grid.sections.load();
    ASSERT_NE (kept, nullptr);
    EXPECT_TRUE (kept->fits (a.grid));
    EXPECT_EQ (ChipTempo::of (a.grid), kept);
    EXPECT_EQ (ChipTempo::wholeTempo (ChipTempo::tempoOf (a.grid, 10.0)), 120);
}

TEST (ChipTempo, ASteadySongReadsOneNumberFromItsFirstBeatWhereverTheAnalysisFoundItsTempo)
{
    // A band at 90 after 7 s of soft chords: the analysis runs its first
    // beats through the chords at a tempo of their own before the drums
    // come in. Nothing there plays at that tempo, so the chip shows 90 from
    // the first beat on.
    test::SynthSong s;
    s.bpm = 90.0;
    s.seconds = 60.0;
    s.quietIntro = 7.0;
    s.bass = s.chords = s.hats = true;
    const auto made = test::synthesise (s);
    const auto a = analyseBeats (made.samples, s.sampleRate, 4, nullptr);
    ASSERT_TRUE (a.grid.hasTempo());
    const auto sections = ChipTempo::of (a.grid);
    ASSERT_NE (sections, nullptr);
    EXPECT_EQ (textOf (numbersAlong (*sections, a.grid)), "90");
}
