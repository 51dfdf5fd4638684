/*
 * Measures tracked beats against grids for every repair step. offGrid turns a distance in beats
 * into its offset from the nearest whole beat, and onTheGrid and halfABeatOff test that offset,
 * with tolerances from the repair group of analysisParameters() when none is given. steadyRuns
 * splits the beats into contiguous runs that keep one fitted line, and gridAcross compares the
 * line ending one run with the line starting the next; spaceEvenly and gridBack produce the beats
 * a step splices in.
 */
#include "song/BeatRepair.h"
#include "song/AnalysisParameters.h"
#include "song/Median.h"

#include <algorithm>
#include <cmath>

namespace vn::detail
{
double medianInterval (const std::vector<double>& beats, size_t first, size_t end)
{
    std::vector<double> intervals;
    for (size_t i = first + 1; i < end; ++i)
        intervals.push_back (beats[i] - beats[i - 1]);
    return median (std::move (intervals));
}

// Halves round away from zero, so 3.4 gives 0.4, 3.6 gives -0.4 and 2.5 gives -0.5.
double offGrid (double beatsAcross)
{
    return beatsAcross - std::round (beatsAcross);
}

double offGrid (double from, double to, double period)
{
    return offGrid ((to - from) / period);
}

bool onTheGrid (double offset, double tolerance)
{
    return std::abs (offset) < tolerance;
}

bool halfABeatOff (double offset, double tolerance)
{
    // Measures how far |offset| is from 0.5: -0.45 is 0.05 away, within a tolerance of 0.1.
    return std::abs (std::abs (offset) - 0.5) < tolerance;
}

bool onTheGrid (double offset) { return onTheGrid (offset, analysisParameters().repair.onTheGrid); }

bool halfABeatOff (double offset) { return halfABeatOff (offset, analysisParameters().repair.halfABeat); }

std::vector<SteadyRun> steadyRuns (const std::vector<double>& beats)
{
    std::vector<SteadyRun> runs;
    const size_t n = beats.size();
    for (size_t i = 0; i < n;)
    {
        size_t j = i + 1;
        for (; j < n; ++j)
        {
            if (j - i < 2)
                continue; // a run's first interval sets its period
            // The line is fitted on at most the last lineBeats beats before j, and beats[j] is
            // measured off it in periods: beats at 0, 0.5, 1.0 and 1.75 s keep 1.0 but break at
            // 1.75, half a period past the predicted 1.5.
            const auto line = fitBeatLine (beats, j - i > analysisParameters().repair.lineBeats ? j - analysisParameters().repair.lineBeats : i, j);
            if (! (line.period > 0.0)
                || ! onTheGrid ((beats[j] - line.timeAt ((double) j)) / line.period, analysisParameters().repair.onTheLine))
                break;
        }
        // Where the third beat already leaves the line of the first two,
        // the first stands alone (a beat of a slide, a stray hit) and the
        // next run starts from the second.
        if (j - i == 2 && j < n)
            j = i + 1;
        // The runs cover every beat, and a last beat left alone becomes a run of one.
        runs.push_back ({ i, j });
        i = j;
    }
    return runs;
}

GridAcross gridAcross (const std::vector<double>& beats, const SteadyRun& before, const SteadyRun& after)
{
    GridAcross g;
    const size_t a = before.end - 1, c = after.first;
    g.before = fitBeatLine (beats, before.end - std::min (before.size(), analysisParameters().repair.gridBeats), before.end);
    g.after = fitBeatLine (beats, c, c + std::min (after.size(), analysisParameters().repair.gridBeats));
    // A lone beat (the first of a song) keeps the other run's period.
    if (before.size() == 1)
        g.before = { beats[a] - g.after.period * (double) a, g.after.period, 0.0 };
    if (after.size() == 1)
        g.after = { beats[c] - g.before.period * (double) c, g.before.period, 0.0 };
    if (! (g.before.period > 0.0 && g.after.period > 0.0)
        || std::abs (std::log (g.after.period / g.before.period)) >= std::log (analysisParameters().repair.sameTempo))
        return g;
    g.period = 0.5 * (g.before.period + g.after.period);
    // With periods of 0.5 s and both lines through beat a at 10.0 s and c at 12.25 s, 4.5 periods
    // round to 5 intervals, fromBefore is -0.5 and its offGrid is 0.5, giving halfABeatApart, with
    // by at -0.5.
    g.intervals = (int) std::lround ((beats[c] - beats[a]) / g.period);
    const double across = g.after.timeAt ((double) c) - g.before.timeAt ((double) a);
    const double fromBefore = across / g.before.period - g.intervals, fromAfter = across / g.after.period - g.intervals;
    g.by = offGrid (across / g.before.period);
    // sameGrid needs at least one interval between the runs; the half-beat test reads offGrid of
    // each side, not the rounded count.
    if (g.intervals >= 1 && onTheGrid (fromBefore) && onTheGrid (fromAfter))
        g.relation = GridAcross::sameGrid;
    else if (halfABeatOff (offGrid (fromBefore)) && halfABeatOff (offGrid (fromAfter)))
        g.relation = GridAcross::halfABeatApart;
    else
        g.relation = GridAcross::elsewhere;
    return g;
}

void spaceEvenly (std::vector<double>& out, double from, double to, int intervals)
{
    // One interval or fewer appends nothing; 10 to 12 s in 4 intervals gives 10.5, 11 and 11.5.
    for (int k = 1; k < intervals; ++k)
        out.push_back (from + (to - from) * k / intervals);
}

std::vector<double> gridBack (double from, double period, double earliest)
{
    std::vector<double> grid;
    // The bound is strict: from 3.0, period 1.0 and earliest 1.0, only 2.0 is kept.
    for (double t = from - period; t > earliest; t -= period)
        grid.push_back (t);
    std::reverse (grid.begin(), grid.end());
    return grid;
}
}
