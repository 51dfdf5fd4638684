/*
 * Unit tests for the beat grid: building steady grids from a tempo, repairing damaged beat lists,
 * and reading positions, tempos, bars and readout times from them. They also cover shifting bar 1,
 * halving, doubling and scaling the tempo, beat-time text round trips, and count-in planning. Most
 * tests build a grid with fromTempo or set the public fields directly. Any test that sets fields
 * directly must call updateDerived afterwards, because the sorted beat list, the clamped
 * beatsPerBar and the derived tempo range and periods all come from that call.
 */
#include "song/BeatGrid.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>

using vn::BeatGrid;

namespace
{
// Builds a grid from raw fields and runs updateDerived, so tests see the repaired beat list and
// its derived values rather than the input as given.
BeatGrid gridOf (std::vector<double> beats, juce::int64 barOffset = 0, int beatsPerBar = 4)
{
    BeatGrid g;
    g.beats = std::move (beats);
    g.barOffset = barOffset;
    g.beatsPerBar = beatsPerBar;
    g.updateDerived();
    return g;
}

// The beat list must be strictly increasing. Queries at very early, very late and ordinary times
// must stay finite. getBarPosition is called only to show it returns at all for hostile grids.
void expectSteadyAndSane (const BeatGrid& g)
{
    for (size_t i = 1; i < g.beats.size(); ++i)
        ASSERT_LT (g.beats[i - 1], g.beats[i]) << "beat " << i;
    for (double t : { -1.0e12, -5.0, 0.0, 3.3, 1.0e12 })
    {
        EXPECT_TRUE (std::isfinite (g.getBeatPosition (t)));
        EXPECT_TRUE (std::isfinite (g.getTempoAt (t)));
        EXPECT_TRUE (g.isBarStart (g.getNextBarStart (t)));
        (void) vn::getBarPosition (g, t, 0.0);
    }
}
}

// Tempos outside the usable range are clamped: 0, NaN and 10 BPM all give a 3 s period (20 BPM),
// while infinite and 1e9 BPM give 0.06 s (1000 BPM). A non-finite length still yields two beats,
// and a NaN phase is taken as 0.
TEST (BeatGrid, FromTempoBuildsSteadyGridsAndClampsHostileTempos)
{
    struct Case
    {
        const char* name;
        double bpm, phase, length;
        size_t count;
        double first, period;
        juce::int64 barOffset;
    };
    const double nan = std::nan ("");
    const double inf = INFINITY;
    // The first beat is the phase folded into the first period, and barOffset counts the periods
    // it moved. For example, 1.3 s at 0.5 s per beat gives a first beat at 0.3 s and offset 2, and
    // -0.7 s gives 0.3 s and offset -2.
    const Case cases[] = {
        { "phase in first beat", 120.0, 0.25, 10.0, 21, 0.25, 0.5, 0 },
        { "phase later",         120.0, 1.3,  10.0, 21, 0.3,  0.5, 2 },
        { "negative phase",      120.0, -0.7, 10.0, 21, 0.3,  0.5, -2 },
        { "slow tempo as 20",     10.0, 0.0,  10.0,  5, 0.0,  3.0, 0 },
        { "zero tempo",            0.0, 0.0,  10.0,  5, 0.0,  3.0, 0 },
        { "NaN tempo",             nan, 0.0,  10.0,  5, 0.0,  3.0, 0 },
        { "infinite tempo",        inf, 0.0,   1.0, 18, 0.0,  0.06, 0 },
        { "absurd tempo",        1.0e9, 0.0,   1.0, 18, 0.0,  0.06, 0 },
        { "NaN length",          120.0, 0.0,  nan,   2, 0.0,  0.5, 0 },
        { "infinite length",     120.0, 0.0,  inf,   2, 0.0,  0.5, 0 },
        { "NaN phase",           120.0, nan,  1.0,   4, 0.0,  0.5, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto g = BeatGrid::fromTempo (c.bpm, c.phase, c.length, 4);
        ASSERT_EQ (g.beats.size(), c.count);
        EXPECT_NEAR (g.beats.front(), c.first, 1e-9);
        EXPECT_NEAR (g.beats[1] - g.beats[0], c.period, 1e-9);
        EXPECT_EQ (g.barOffset, c.barOffset);
        expectSteadyAndSane (g);
    }

    // A 30-minute span at the fastest tempo stays far below the cap; a huge
    // length from a damaged document is capped rather than filling memory.
    EXPECT_LE (BeatGrid::fromTempo (1000.0, 0.0, 1.0e12, 4).beats.size(), BeatGrid::maxBeats);
}

// At 120 BPM from 0 s, each beat is 0.5 s. Beat positions and times extrapolate with that period
// before the first beat and after the last, so -1.0 s is beat -2 and beat -4 is at -2.0 s.
TEST (BeatGrid, PositionsTimesAndTempoExtendBeyondTheList)
{
    const auto g = BeatGrid::fromTempo (120.0, 0.0, 10.0, 4);

    EXPECT_DOUBLE_EQ (g.getBeatPosition (1.25), 2.5);
    EXPECT_DOUBLE_EQ (g.getBeatPosition (-1.0), -2.0);
    EXPECT_DOUBLE_EQ (g.getBeatPosition (g.beats.back() + 1.0), (double) g.beats.size() + 1.0);
    EXPECT_DOUBLE_EQ (g.getBeatTime (-4), -2.0);
    EXPECT_DOUBLE_EQ (g.getBeatTime ((juce::int64) g.beats.size() + 1), g.beats.back() + 1.0);

    for (double t : { -3.0, 0.0, 4.9, 10.0, 30.0 })
    {
        SCOPED_TRACE (t);
        EXPECT_NEAR (g.getTempoAt (t), 120.0, 1e-9);
    }

    // Fewer than 2 beats: no tempo, and a single beat extends by 0.5 s.
    const auto one = gridOf ({ 3.0 });
    EXPECT_FALSE (one.hasTempo());
    EXPECT_EQ (one.getTempoAt (3.0), 0.0);
    EXPECT_EQ (one.getBeatPosition (5.0), 0.0);
    // Beat 0 of the one-beat grid is at 3.0 s, so beat 2 lands at 3.0 + 2 × 0.5 = 4.0 s and beat
    // -2 at 2.0 s.
    EXPECT_DOUBLE_EQ (one.getBeatTime (2), 4.0);
    EXPECT_DOUBLE_EQ (one.getBeatTime (-2), 2.0);
    // An empty grid answers 0 for beat times instead of extrapolating.
    EXPECT_EQ (BeatGrid().getBeatTime (5), 0.0);
    EXPECT_EQ (BeatGrid().describeStart (0.0), "no tempo yet");
}

TEST (BeatGrid, UpdateDerivedWindowsAndPeriods)
{
    // 20 beats: windows of 8 intervals from beats 0, 4 and 8 only, so the
    // long last interval changes periodAfter but not the tempo range.
    std::vector<double> beats;
    for (int i = 0; i < 19; ++i)
        beats.push_back (i * 0.5);
    beats.push_back (beats.back() + 1.0);
    const auto g = gridOf (beats);
    // Each fitted window averages 0.5 s, so the minimum and maximum tempo are both 120.
    // periodAfter averages the last 8 intervals, which are seven of 0.5 s and one of 1.0 s, giving
    // 4.5 / 8.
    EXPECT_NEAR (g.minBpm, 120.0, 1e-9);
    EXPECT_NEAR (g.maxBpm, 120.0, 1e-9);
    EXPECT_NEAR (g.periodBefore, 0.5, 1e-12);
    EXPECT_NEAR (g.periodAfter, 4.5 / 8.0, 1e-12);

    // 3 beats: windows of 2 intervals starting every beat (only one fits).
    const auto three = gridOf ({ 0.0, 0.5, 1.5 });
    // The single window spans intervals of 0.5 and 1.0 s, averaging 0.75 s, which is 80 BPM;
    // periodBefore takes that same average.
    EXPECT_NEAR (three.minBpm, 80.0, 1e-9);
    EXPECT_NEAR (three.maxBpm, 80.0, 1e-9);
    EXPECT_NEAR (three.periodBefore, 0.75, 1e-12);

    // A nonzero startPeriod takes precedence over the computed period before the first beat.
    auto withStart = three;
    withStart.startPeriod = 0.4;
    withStart.updateDerived();
    EXPECT_DOUBLE_EQ (withStart.periodBefore, 0.4);

    // updateDerived clamps beatsPerBar into 2..12, so 1, 0 and negative values all become 2 and 13
    // or more becomes 12.
    for (auto [in, out] : { std::pair { 1, 2 }, { 0, 2 }, { -3, 2 }, { 7, 7 }, { 13, 12 }, { 400, 12 } })
    {
        auto m = three;
        m.beatsPerBar = in;
        m.updateDerived();
        EXPECT_EQ (m.beatsPerBar, out) << in;
    }
}

TEST (BeatGrid, DamagedBeatListsAreRepaired)
{
    const double nan = std::nan ("");
    struct Case
    {
        const char* name;
        std::vector<double> in, out;
    };
    // Repair sorts the beats, drops duplicates and drops NaN and infinite times, keeping one copy
    // of a repeated value.
    const Case cases[] = {
        { "descending",        { 3.0, 2.0, 1.0 },             { 1.0, 2.0, 3.0 } },
        { "duplicates",        { 1.0, 1.0, 2.0, 2.0, 3.0 },   { 1.0, 2.0, 3.0 } },
        { "not finite",        { nan, 1.0, INFINITY, 2.0 },   { 1.0, 2.0 } },
        { "all the same",      { 4.0, 4.0, 4.0 },             { 4.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto g = gridOf (c.in);
        EXPECT_EQ (g.beats, c.out);
        expectSteadyAndSane (g);
    }

    // Hostile fields that reach the bar arithmetic do not overflow or hang.
    auto g = BeatGrid::fromTempo (120.0, 0.0, 10.0, 4);
    // Extreme barOffset and barShift values are combined in the bar arithmetic; these calls must
    // finish and keep every query finite.
    g.barOffset = std::numeric_limits<juce::int64>::min();
    g.barShift = std::numeric_limits<juce::int64>::max();
    expectSteadyAndSane (g);
    (void) g.shiftedBy (5).getShiftInBeats();
    (void) g.withDoubleTempo().describeShift();
    // A NaN startPeriod is reset to 0 by updateDerived.
    g.startPeriod = nan;
    g.updateDerived();
    EXPECT_EQ (g.startPeriod, 0.0);
}

TEST (BeatGrid, BarPositionsAroundBarOne)
{
    // Bar 1 begins at beat 2 (the song start); 4 beats per bar.
    const auto g = gridOf ({ 0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5, 5.0 }, 2);
    const double songStart = g.getBeatTime (2);

    struct Case
    {
        juce::int64 beat;
        juce::int64 bar;
        int beatInBar;
    };
    // With barOffset 2, beats -2..1 form bar 0 and beats -6..-3 form bar -1; counting continues
    // through negative bars. Each time is 0.125 s into a 0.5 s beat, so the fraction is 0.25.
    const Case cases[] = {
        { 2, 1, 1 }, { 3, 1, 2 }, { 5, 1, 4 }, { 6, 2, 1 }, { 9, 2, 4 },
        { -2, 0, 1 }, { 1, 0, 4 }, { -3, -1, 4 }, { -6, -1, 1 }, { -7, -2, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.beat);
        const auto pos = vn::getBarPosition (g, g.getBeatTime (c.beat) + 0.125, songStart);
        EXPECT_EQ (pos.bar, c.bar);
        EXPECT_EQ (pos.beat, c.beatInBar);
        EXPECT_NEAR (pos.fraction, 0.25, 1e-9);
    }

    // A start 50 ms after a bar start still counts that bar as bar 1.
    EXPECT_EQ (g.getBarNumber (2, songStart + 0.05), 1);
    // 1.01 s is just past the bar start at beat 2 (1.0 s), so the next bar start is beat 6. A time
    // a hair before 1.0 s still returns beat 2.
    EXPECT_EQ (g.getNextBarStart (1.01), 6);
    EXPECT_EQ (g.getNextBarStart (0.999999999999), 2);

    // A song start off a bar start is named by its beat in the bar: beat 1 is beat 4 of bar 0, and
    // 0.2 s into beat 4 counts as beat 3 of bar 1.
    EXPECT_EQ (g.describeStart (songStart), "the song starts on the 1");
    EXPECT_EQ (g.describeStart (g.getBeatTime (1)), "pick-up: starts on beat 4");
    EXPECT_EQ (g.describeStart (g.getBeatTime (4) + 0.2), "pick-up: starts on beat 3");
}

TEST (BeatGrid, ReadoutsTakeATimeWithinAFrameBeforeABeatAsThatBeat)
{
    // 120 BPM, bar 1 at the song start of 1.0 s: bar k begins at 1 + 2 (k - 1) s.
    const auto g = BeatGrid::fromTempo (120.0, 1.0, 60.0, 4);
    const auto barStart = [] (int bar) { return 1.0 + 2.0 * (bar - 1); };
    // Beats found on the analysis's frames: the first on its second frame.
    const auto firstBeatAtATenth = BeatGrid::fromTempo (120.0, vn::analysisFrameSeconds, 60.0, 4);

    struct Case { const char* name; const BeatGrid& grid; double t, songStart, readAt; const char* bar; };
    // Readout times within one analysis frame before a beat snap onto that beat. 5 ms and 10 ms
    // early read as the beat, but 15 ms early stays as it is and falls in beat 4 of bar 4. At 0 s
    // with song start 1.0 s, the time is two beats before bar 1, which is beat 3 of bar 0.
    const Case cases[] = {
        { "on bar 5's line",                 g,                 barStart (5),         1.0, barStart (5),       "5.1" },
        { "5 ms before bar 5's line",        g,                 barStart (5) - 0.005, 1.0, barStart (5),       "5.1" },
        { "a frame before bar 5's line",     g,                 barStart (5) - 0.01,  1.0, barStart (5),       "5.1" },
        { "15 ms before bar 5's line",       g,                 barStart (5) - 0.015, 1.0, barStart (5) - 0.015, "4.4" },
        { "5 ms before beat 3 of bar 5",     g,                 barStart (5) + 0.995, 1.0, barStart (5) + 1.0, "5.3" },
        { "halfway through beat 2 of bar 5", g,                 barStart (5) + 0.75,  1.0, barStart (5) + 0.75, "5.2" },
        { "0:00, the first beat at 0.01 s",  firstBeatAtATenth, 0.0,                  0.0, 0.01,               "1.1" },
        { "before the song start: bar 0",    g,                 0.0,                  1.0, 0.0,                "0.3" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (c.grid.getReadoutTime (c.t), c.readAt, 1.0e-12);
        const auto p = vn::getReadoutBarPosition (c.grid, c.t, c.songStart);
        EXPECT_EQ ((juce::String (p.bar) + "." + juce::String (p.beat)).toStdString(), c.bar);
    }

    // No tempo, or a time that is no number: the time as it is.
    EXPECT_EQ (gridOf ({ 1.0 }).getReadoutTime (0.995), 0.995);
    EXPECT_TRUE (std::isnan (g.getReadoutTime (std::nan (""))));
}

TEST (BeatGrid, ShiftIsShownFoldedIntoOneBar)
{
    struct Case
    {
        juce::int64 shift;
        int beatsPerBar;
        int folded;
        const char* text;
    };
    // The shift is folded into the bar so it never exceeds half a bar: 3 in 4 is -1 and 5 in 7 is
    // -2. A -6 in 4 becomes exactly half a bar, which stays positive as 2. barOffset itself keeps
    // the unfolded shift.
    const Case cases[] = {
        { 0, 4, 0, "" },
        { 1, 4, 1, "moved 1 beat later" },
        { 2, 4, 2, "moved 2 beats later" },
        { 3, 4, -1, "moved 1 beat earlier" },
        { -6, 4, 2, "moved 2 beats later" },
        { -2, 3, 1, "moved 1 beat later" },
        { 5, 7, -2, "moved 2 beats earlier" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shift);
        auto g = gridOf ({ 0.0, 0.5, 1.0 }, 0, c.beatsPerBar);
        g = g.shiftedBy (c.shift);
        EXPECT_EQ (g.barOffset, c.shift);
        EXPECT_EQ (g.getShiftInBeats(), c.folded);
        EXPECT_EQ (g.describeShift(), c.text);
    }
}

TEST (BeatGrid, HalfDoubleScaledAndTextRoundTrips)
{
    // Halving keeps the beats at the same parity as barOffset, here indices 1 and 3, so bar 1
    // stays on a kept beat, now at index 0. Halving also clears detected.
    const auto half = gridOf ({ 0, 1, 2, 3, 4 }, 1).withHalfTempo();
    EXPECT_EQ (half.beats, (std::vector<double> { 1, 3 }));
    EXPECT_EQ (half.barOffset, 0);
    EXPECT_FALSE (half.detected);

    // Doubling inserts the midpoint between each pair of neighbouring beats, turning 3 beats into
    // 5.
    const auto dbl = gridOf ({ 0, 1, 2 }).withDoubleTempo();
    EXPECT_EQ (dbl.beats, (std::vector<double> { 0, 0.5, 1, 1.5, 2 }));

    // A detected grid with a pick-up and a start period.
    auto g = gridOf ({ 0.31, 0.82, 1.30, 1.79, 2.33, 2.80, 3.31, 3.80, 4.29, 4.81, 5.30 }, 3);
    g.startPeriod = 0.5;
    g.barShift = -3;
    g.detected = true;
    g.updateDerived();

    // Doubling and then halving must restore the beats, barOffset, barShift, startPeriod and every
    // bar start of a detected grid with a pick-up.
    const auto back = g.withDoubleTempo().withHalfTempo();
    EXPECT_EQ (back.beats, g.beats);
    EXPECT_EQ (back.barOffset, g.barOffset);
    EXPECT_EQ (back.barShift, g.barShift);
    EXPECT_DOUBLE_EQ (back.startPeriod, g.startPeriod);
    for (int i = -10; i < 20; ++i)
        EXPECT_EQ (back.isBarStart (i), g.isBarStart (i)) << i;

    // scaled multiplies every time by its factor, so scaling by 1 / speed moves a tempo to tempo ×
    // speed and periodBefore to 0.5 / speed. Scaling back by speed restores the beats and
    // barOffset.
    for (double speed : { 0.5, 0.8, 1.25, 2.0 })
    {
        SCOPED_TRACE (speed);
        const auto s = g.scaled (1.0 / speed);
        EXPECT_NEAR (s.getTempoAt (2.0 / speed), g.getTempoAt (2.0) * speed, 1e-9);
        EXPECT_NEAR (s.periodBefore, 0.5 / speed, 1e-12);
        const auto r = s.scaled (speed);
        ASSERT_EQ (r.beats.size(), g.beats.size());
        for (size_t i = 0; i < g.beats.size(); ++i)
            EXPECT_NEAR (r.beats[i], g.beats[i], 1e-12);
        EXPECT_EQ (r.barOffset, g.barOffset);
    }
    // Zero, negative and non-finite factors leave the beats unchanged.
    for (double bad : { 0.0, -1.0, std::nan (""), (double) INFINITY })
        EXPECT_EQ (g.scaled (bad).beats, g.beats) << bad;

    // Times are written with four decimals and separated by single spaces, so 12.34567 becomes
    // 12.3457. An empty grid gives empty text.
    const auto text = gridOf ({ -0.25, 0.0, 1.5, 12.34567 }).beatTimesToString();
    EXPECT_EQ (text, "-0.2500 0.0000 1.5000 12.3457");
    EXPECT_EQ (BeatGrid().beatTimesToString(), "");
    const auto parsed = vn::parseBeatTimes (g.beatTimesToString());
    ASSERT_EQ (parsed.size(), g.beats.size());
    for (size_t i = 0; i < parsed.size(); ++i)
        EXPECT_NEAR (parsed[i], g.beats[i], 1e-12);
}

TEST (BeatGrid, HalfThenDoubleAndDoubleThenHalfGiveBackTheSameGrid)
{
    // A steady 113.2 BPM grid and a played one whose beats wander, with odd
    // and even beat counts and bar offsets: halving drops the first beat
    // (odd offset) or the last (count and offset of the same parity), and
    // the way back must bring them back.
    const double period = 60.0 / 113.2;
    // Builds n beats spaced by the 113.2 BPM period, starting at first.
    const auto steady = [period] (int n, double first)
    {
        std::vector<double> beats;
        for (int i = 0; i < n; ++i)
            beats.push_back (first + i * period);
        return beats;
    };
    const std::vector<double> played { 0.31, 0.82, 1.30, 1.79, 2.33, 2.80, 3.31, 3.80, 4.29, 4.81, 5.30, 5.77 };

    struct Case { const char* name; std::vector<double> beats; juce::int64 barOffset; juce::int64 barShift; };
    const Case cases[] = {
        { "steady, even count, even offset", steady (40, 0.2), 0, 0 },
        { "steady, even count, odd offset", steady (40, 0.2), 1, 3 },
        { "steady, odd count, even offset", steady (41, 0.2), 2, -1 },
        { "steady, odd count, odd offset", steady (41, 0.2), 3, 0 },
        { "played, even count, odd offset", played, 1, 1 },
        { "played, odd count, even offset", { played.begin(), played.end() - 1 }, 0, -2 },
        { "four beats, odd offset", steady (4, 1.0), 1, 0 },
    };

    // The round trip must match beats to 1e-6 s, offsets and shifts exactly, and leave detected
    // cleared. Tempo is sampled every 0.37 s from 1 s before the start to 2 s past the end, and
    // bar starts are checked 6 beats past both ends.
    const auto expectSame = [] (const BeatGrid& got, const BeatGrid& want)
    {
        ASSERT_EQ (got.beats.size(), want.beats.size());
        for (size_t i = 0; i < want.beats.size(); ++i)
            EXPECT_NEAR (got.beats[i], want.beats[i], 1.0e-6) << "beat " << i;
        EXPECT_EQ (got.barOffset, want.barOffset);
        EXPECT_EQ (got.barShift, want.barShift);
        EXPECT_FALSE (got.detected);
        for (double t = -1.0; t < want.beats.back() + 2.0; t += 0.37)
            EXPECT_NEAR (got.getTempoAt (t), want.getTempoAt (t), 1.0e-6) << "tempo at " << t;
        for (juce::int64 i = -6; i < (juce::int64) want.beats.size() + 6; ++i)
            EXPECT_EQ (got.isBarStart (i), want.isBarStart (i)) << "bar start " << i;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto g = gridOf (c.beats, c.barOffset);
        g.barShift = c.barShift;
        g.detected = true;

        const auto half = g.withHalfTempo();
        // The tempo check allows 1 BPM because the played grid's local tempo wanders.
        EXPECT_NEAR (half.getTempoAt (2.0), g.getTempoAt (2.0) / 2.0, 1.0);
        expectSame (half.withDoubleTempo(), g);
        expectSame (g.withDoubleTempo().withHalfTempo(), g);
        // Halving twice and then doubling twice must also come back, even though two beats may be
        // dropped along the way.
        expectSame (half.withHalfTempo().withDoubleTempo().withDoubleTempo(), g);

        // Bar 1 moved while halved moves by twice as many beats when doubled.
        auto moved = half.shiftedBy (1).withDoubleTempo();
        EXPECT_EQ (moved.beats.size(), g.beats.size());
        EXPECT_TRUE (moved.isBarStart (g.barOffset + 2));

        // A speed change while halved: the way back is the scaled grid.
        auto slower = g.scaled (1.25);
        expectSame (half.scaled (1.25).withDoubleTempo(), slower);
    }
}

TEST (BeatGrid, BeatTextKeepsItsPointWhateverTheProcessLocale)
{
    // A plug-in's user interface (GTK, Qt) or a locale query can switch the
    // whole process to the user's locale. Under a German one C's number
    // formatting writes a decimal comma, which reads back as whole seconds
    // and would wreck every saved grid.
    vn::test::TempFolder temp;
    // localedef compiles the German locale into the temp folder, and LOCPATH points setlocale at
    // it so no system-wide locale is needed.
    juce::ChildProcess localedef;
    const auto german = temp / "de_DE.UTF-8";
    const bool built = localedef.start (juce::StringArray { "localedef", "-i", "de_DE", "-f", "UTF-8", german.getFullPathName() })
                       && (localedef.readAllProcessOutput(), localedef.getExitCode() == 0) && german.isDirectory();
    VN_NEEDS_PART (built) << "cannot build a German locale here (Debian package locales)";

    ::setenv ("LOCPATH", temp.folder.getFullPathName().toRawUTF8(), 1);
    ASSERT_NE (std::setlocale (LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    const auto text = gridOf ({ -0.25, 1.5, 12.34567 }).beatTimesToString();
    // The C locale and the environment are restored before the check, so a failing expectation
    // cannot leave later tests under the German locale.
    std::setlocale (LC_NUMERIC, "C");
    ::unsetenv ("LOCPATH");

    EXPECT_EQ (text, "-0.2500 1.5000 12.3457");
}

TEST (BeatGrid, ParseBeatTimes)
{
    struct Case
    {
        const char* text;
        std::vector<double> times;
    };
    // Whitespace separates the tokens. A token that cannot be read gives 0.0 in its place. NaN,
    // infinities and overflowing exponents are dropped. A leading sign and a trailing non-numeric
    // tail are tolerated, so "2.5x" reads as 2.5.
    const Case cases[] = {
        { "1.0  2.5 ", { 1.0, 2.5 } },
        { "", {} },
        { "   ", {} },
        { " -0.5 3", { -0.5, 3.0 } },
        { "x 3", { 0.0, 3.0 } },
        { "nan 1 inf -inf 2 1e999", { 1.0, 2.0 } },
        // An exponent that overflowed JUCE's int reader.
        { "2e3080231850 4 +1.5 2.5x", { 4.0, 1.5, 2.5 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (vn::parseBeatTimes (c.text), c.times);
    }

    // A text that ends inside a multi-byte character (the lead byte promises
    // two more bytes) holds U+FFFD there, which reads as no number.
    const auto cut = juce::String::fromUTF8 ("1.5 \xe8", 5);
    ASSERT_EQ (cut, juce::String (juce::CharPointer_UTF8 ("1.5 \xef\xbf\xbd")));
    EXPECT_EQ (vn::parseBeatTimes (cut), (std::vector<double> { 1.5, 0.0 }));
}

TEST (BeatGrid, PlanPlayStart)
{
    // 120 BPM from 0 s, bars every 2 s; a second grid with a one-beat pick-up.
    const auto g = BeatGrid::fromTempo (120.0, 0.0, 60.0, 4);
    const auto pickUp = BeatGrid::fromTempo (120.0, 0.5, 60.0, 4);
    const BeatGrid oneBeat = gridOf ({ 1.0 });

    struct Case
    {
        const char* name;
        const BeatGrid* grid;
        double start, songStart;
        bool force, countIn;
        int bars, midSong;
        double preRoll;
        vn::PlayStart plan; // startTime, countInStartTime, downbeatTime, downbeatIndex, hasCountIn
    };
    // A mid-song value of 0 moves the start back to the bar start, 1 moves it on to the next bar,
    // and 2 keeps it. Near the song start, however, even 2 counts in to the next bar, here at 6.0
    // s. Count-in starts bars × 2 s before the downbeat, with bars clamped to 1..4. Without a
    // usable grid, the count-in start is the pre-roll before the start, and a negative pre-roll
    // gives none.
    const Case cases[] = {
        { "count-in off",          &g,       13.0, 0.0, false, false, 1, 0, 2.0, { 13.0, 13.0, 13.0, 0, false } },
        { "no grid: pre-roll",     nullptr,  10.0, 0.0, false, true,  1, 0, 2.0, { 10.0, 8.0, 10.0, 0, false } },
        { "one beat: pre-roll",    &oneBeat, 10.0, 0.0, false, true,  1, 0, -1.0, { 10.0, 10.0, 10.0, 0, false } },
        { "mode 0 just after bar", &g,       12.03, 0.0, false, true, 1, 0, 0.0, { 12.0, 10.0, 12.0, 24, true } },
        { "mode 1 just after bar", &g,       12.03, 0.0, false, true, 1, 1, 0.0, { 12.0, 10.0, 12.0, 24, true } },
        { "mode 0 bar before",     &g,       13.0, 0.0, false, true,  2, 0, 0.0, { 12.0, 8.0, 12.0, 24, true } },
        { "mode 1 next bar",       &g,       13.0, 0.0, false, true,  1, 1, 0.0, { 14.0, 12.0, 14.0, 28, true } },
        { "mode 2 mid-song",       &g,       13.0, 0.0, false, true,  1, 2, 0.0, { 13.0, 13.0, 13.0, 0, false } },
        { "forced bar start",      &g,       13.0, 0.0, true,  true,  1, 2, 0.0, { 13.0, 12.0, 14.0, 28, true } },
        { "bars clamped to 4",     &g,       13.0, 0.0, false, true,  9, 0, 0.0, { 12.0, 4.0, 12.0, 24, true } },
        { "bars clamped to 1",     &g,       13.0, 0.0, false, true,  0, 0, 0.0, { 12.0, 10.0, 12.0, 24, true } },
        { "pick-up at song start", &pickUp,  0.0, 0.0, false, true,   1, 0, 0.0, { 0.0, -1.5, 0.5, 1, true } },
        { "near song start",       &g,       5.04, 5.0, false, true,  1, 2, 0.0, { 5.04, 4.0, 6.0, 12, true } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto p = vn::planPlayStart (c.grid, c.start, c.songStart, c.force, c.countIn, c.bars,
                                          c.midSong, c.preRoll);
        EXPECT_NEAR (p.startTime, c.plan.startTime, 1e-9);
        EXPECT_NEAR (p.countInStartTime, c.plan.countInStartTime, 1e-9);
        EXPECT_NEAR (p.downbeatTime, c.plan.downbeatTime, 1e-9);
        EXPECT_EQ (p.downbeatIndex, c.plan.downbeatIndex);
        EXPECT_EQ (p.hasCountIn, c.plan.hasCountIn);
    }
}
