#include "song/FirstBeats.h"
#include "song/AnalysisParameters.h"
#include "song/Median.h"
#include "song/BeatGrid.h"
#include "song/BeatLine.h"
#include "song/BeatRepair.h"
#include "song/OnsetEnvelopes.h"

#include <algorithm>
#include <cmath>

namespace vn::detail
{
/** A song can open with a figure that accents the "and"s (a syncopated
    riff, picked chords pushed ahead of the beat), and the path then leaves
    the beat the music started on for the places halfway, coming back only
    later (after a break, or when the drums set the beat). Where the path,
    from within the first two bars, keeps a steady run of at least 8 beats
    half a beat off the first beat's grid, slides back within two bars onto a
    run half a beat from that one (the first beat's grid again), and goes
    on there for longer than the stretch lasted, the stretch is the path's
    slip, not the music's: its beats are moved by half a beat onto that
    grid, and the few beats where the path slid into and out of it are
    spaced evenly between their neighbours. A path that never comes back,
    or comes back only briefly, is left to the checks of the whole song. */
void bringAnOffBeatStartOntoTheBeat (std::vector<double>& beats)
{
    if (! analysisParameters().steps.offBeatStartOntoTheBeat)
        return;
    // latestStart: the stretch's run begins within two bars; slideBeats:
    // the path slides back onto the grid within two bars (the beats
    // between the two runs: it drifts through a bar's pause between an
    // intro and the band for five beats).
    // strayBeats: beats off the grid after the stretch, among runs that
    // keep it (a fill), at most this or one in strayShare of the beats
    // after. keptStretches: the grid after holds for at least this many
    // times shortestStretch beats (four times the stretch's least), and
    // for longer than the stretch.
    const auto& limits = analysisParameters().firstBeats;
    const size_t latestStart = limits.latestStart, shortestStretch = limits.shortestStretch,
                 slideBeats = limits.slideBeats, strayBeats = limits.strayBeats, strayShare = limits.strayShare,
                 keptStretches = limits.keptStretches;
    const size_t n = beats.size();
    if (n < keptStretches * shortestStretch)
        return;

    const auto runs = steadyRuns (beats);
    size_t b = 0;
    while (b < runs.size() && runs[b].size() < shortestStretch)
        ++b;
    if (b == runs.size() || runs[b].first == 0 || runs[b].first > latestStart)
        return;
    const auto stretch = gridAcross (beats, { 0, 1 }, runs[b]);
    if (stretch.relation != GridAcross::halfABeatApart)
        return;
    size_t c = b + 1;
    while (c < runs.size() && runs[c].size() < analysisParameters().repair.gridBeats && runs[c].first - runs[b].end <= slideBeats)
        ++c;
    if (c == runs.size() || runs[c].first - runs[b].end > slideBeats
        || gridAcross (beats, runs[b], runs[c]).relation != GridAcross::halfABeatApart)
        return;

    // The grid after the stretch holds for longer than the stretch did:
    // runs that keep it, a few stray beats between them.
    const size_t end = runs[c].first;
    size_t after = runs[c].end, stray = 0;
    for (size_t j = c + 1, kept = c; j < runs.size(); ++j)
    {
        if (runs[j].size() < analysisParameters().repair.gridBeats)
        {
            stray += runs[j].size();
            if (stray > std::max<size_t> (strayBeats, (runs[j].end - end) / strayShare))
                break;
            continue;
        }
        if (gridAcross (beats, runs[kept], runs[j]).relation != GridAcross::sameGrid)
            break;
        kept = j;
        after = runs[j].end;
    }
    if (after - end < std::max (end - runs[b].first, keptStretches * shortestStretch))
        return;

    // From the first beat, the stretch's beats moved by half a beat onto
    // the first beat's grid, to the first beat on the grid after it; the
    // beats between, where the path slid, spaced evenly.
    std::vector<double> moved { beats.front() };
    const auto fillTo = [&moved] (double t, double p)
    {
        const double from = moved.back();
        if (t - from < 0.5 * p)
        {
            // The path came back within half a beat of where it left:
            // one beat there, not two.
            if (moved.size() > 1)
                moved.back() = t;
            return;
        }
        spaceEvenly (moved, from, t, std::max (1, (int) std::lround ((t - from) / p)));
        moved.push_back (t);
    };
    const double period = stretch.after.period;
    for (size_t i = runs[b].first; i < runs[b].end; ++i)
        fillTo (beats[i] - stretch.by * period, period);
    fillTo (beats[end], period);

    std::vector<double> result (moved);
    result.insert (result.end(), beats.begin() + (long) end + 1, beats.end());
    beats = std::move (result);
}

namespace
{
/** The beats from onLine on moved by shift (s, at the period given; each by
    as large a share of the beat period around it), and those before them
    replaced by the first beat and the moved beats' grid at that period,
    back to the first beat. */
void moveOntoTheFirstBeat (std::vector<double>& beats, size_t onLine, double shift, double period)
{
    // The beat period around a beat: the median of up to two bars of
    // intervals on either side.
    const size_t localPeriodBeats = analysisParameters().firstBeats.localPeriodBeats;
    const size_t n = beats.size();
    std::vector<double> moved;
    for (size_t i = onLine; i < n; ++i)
    {
        const size_t from = i > localPeriodBeats ? i - localPeriodBeats : 0, to = std::min (n, i + localPeriodBeats + 1);
        moved.push_back (beats[i] + shift * medianInterval (beats, from, to) / period);
    }
    auto result = gridBack (moved.front(), period, beats.front() + 0.5 * period);
    result.insert (result.begin(), beats.front());
    for (double t : moved)
        if (result.empty() || t > result.back() + 0.5 * period)
            result.push_back (t);
    beats = std::move (result);
}
}

/** The path passes through the start of the music, which can lie off the
    beat (a slide or a grace note before the first beat), and its first
    beats then run at another period until they reach the grid of the music
    after them. Where 8 bars soon after the start keep one grid (each beat
    within a sixteenth of a beat of the line through them), the beats before
    them that lie more than 25 ms off that line are replaced by the line's
    beats back to the first beat of the path. The path's beats stay where
    they, rather than the line, may be what the music says:
    - the onsets sit on the path's beats more than on the line's (a slow
      intro, a real change of tempo at the start);
    - the music keeps pulsing at the line's period on the phase of the
      path's first beat: a note before the beat is played once, while a
      first beat that the bars after it keep striking (the kick under
      off-beat hats, bass or skank that the line follows, the other half of
      a bossa's bar) is as likely the beat as the line is; but where it lies
      elsewhere than half a beat from the line, only while the path's beats
      before the line keep the bars' tempo (sameTempo): beats
      that speed up or slow down from it onto the line were drawn off the
      grid by the start of the music, which need not be a beat (a band
      coming in on the second eighth of a 6/8 bar, which every bar after it
      strikes too).
    Where that first beat lies half a beat (within an eighth) from the line,
    the path has left the beat the music began on for the places halfway,
    where an off-beat bass and hats or a slap bass and guitar accents on the
    "and"s outweigh the kick and the snare that keep playing on the beat:
    the music's start decides, and the beats from the line on are moved by
    half a beat onto the first beat's grid.
    Only the first few dozen beats are read. */
void alignFirstBeatsWithTheBars (std::vector<double>& beats, const FirstBeatEnvelopes& env, double fps)
{
    if (! analysisParameters().steps.firstBeatsWithTheBars)
        return;
    // The 8 bars are looked for from beat 8 on, and a little later where the
    // path has not reached the grid by then (a fast song whose first ten
    // beats run slow).
    const auto& limits = analysisParameters().firstBeats;
    const size_t firstTried = limits.firstTried, lastTried = limits.lastTried, barBeats = limits.barBeats;
    const double offTolerance = limits.offTolerance;
    // The share of the line's onsets, averaged over the log and the linear
    // envelope, that the first beat's phase must carry over the 8 bars to
    // count as a pulse of the music: a stray note's phase carries under a
    // tenth, a rock or house song read at half its tempo (its first kick on
    // beat 1, the line on 2 and 4) under 0.3, a kick under off-beat hats and
    // bass, a skank or a bossa's other half-bar 0.36 and more.
    const double secondPulse = limits.secondPulse;
    // How far (s) from the phase of a first beat half a beat from the line
    // its pulse is looked for in the bars after it: the music's first
    // onset, rising from silence, can read a frame or two from where the
    // same hits read later on (a metal song's first riff 20 ms early, its
    // pulse then missed).
    const double pulseReach = limits.pulseReach;
    // The line's beats before the bars replace the path's only where the
    // log envelope there carries at least lineOnsets of what it carries at
    // the path's beats: a slow intro or a real change of tempo at the
    // start sits on the path's beats.
    const double lineOnsets = limits.lineOnsets;
    const auto at = [fps] (const std::vector<float>& envelope, double t)
    {
        return (double) sampleEnvelope (envelope, (t - analysisFrameSeconds) * fps);
    };
    const int reachFrames = (int) std::lround (pulseReach * fps);
    // The 8 bars keep one grid: the steady run that holds their first beat
    // and the runs after it, each on the grid of the one before (a section
    // played a little behind the beat is a run of its own on that grid).
    const auto runs = steadyRuns (beats);
    size_t run = 0;
    for (size_t first = firstTried; first <= lastTried && first + barBeats <= beats.size(); ++first)
    {
        while (runs[run].end <= first)
            ++run;
        size_t oneGrid = run + 1;
        while (oneGrid < runs.size() && runs[oneGrid - 1].end < first + barBeats
               && gridAcross (beats, runs[oneGrid - 1], runs[oneGrid]).relation == GridAcross::sameGrid)
            ++oneGrid;
        if (runs[oneGrid - 1].end < first + barBeats)
            continue; // the 8 bars from here leave the grid
        const auto line = fitBeatLine (beats, first, first + barBeats);
        if (! (line.period > 0.0))
            return;

        size_t onLine = first; // beats [onLine, first) lie on the line
        while (onLine > 0 && std::abs (beats[onLine - 1] - line.timeAt ((double) (onLine - 1))) <= offTolerance)
            --onLine;
        if (onLine == 0)
            return;

        const auto grid = gridBack (line.timeAt ((double) onLine), line.period, beats.front() - 0.5 * line.period);
        if (grid.empty())
            return;

        double onGrid = 0.0, onPath = 0.0;
        for (double t : grid)
            onGrid += at (env.log, t);
        for (size_t i = 0; i < onLine; ++i)
            onPath += at (env.log, beats[i]);
        if (onGrid / (double) grid.size() < lineOnsets * onPath / (double) onLine)
            return;

        // The first beat's phase against the line's (its index may be off
        // by a beat where the path ran slow or fast for a while). Within an
        // eighth of a beat it is the line's own pulse, played early or late.
        // Half a beat from the line, its pulse over the bars is taken where
        // it peaks within pulseReach of that phase; elsewhere exactly there,
        // as busy music sounds within a frame or two of any phase.
        const double firstShift = std::remainder (beats.front() - line.timeAt (0.0), line.period);
        const bool halfABeat = halfABeatOff (firstShift / line.period);
        const int reach = halfABeat ? reachFrames : 0;
        double logLine = 0.0, linearLine = 0.0;
        for (size_t k = first; k < first + barBeats; ++k)
        {
            logLine += at (env.log, line.timeAt ((double) k));
            linearLine += at (env.linear, line.timeAt ((double) k));
        }
        double shift = firstShift, pulse = 0.0;
        for (int o = -reach; o <= reach && logLine > 0.0 && linearLine > 0.0; ++o)
        {
            double logShifted = 0.0, linearShifted = 0.0;
            for (size_t k = first; k < first + barBeats; ++k)
            {
                const double t = line.timeAt ((double) k) + firstShift + o / fps;
                logShifted += at (env.log, t);
                linearShifted += at (env.linear, t);
            }
            if (const double share = 0.5 * (logShifted / logLine + linearShifted / linearLine); share > pulse)
            {
                pulse = share;
                shift = firstShift + o / fps;
            }
        }
        // Elsewhere than half a beat from the line nothing is moved, and the
        // path's beats before the line stay only where they keep the bars'
        // tempo themselves (one beat alone keeps none to judge): a 6/8 band
        // coming in on the second eighth, which every bar strikes, leads
        // the path in 13 % faster than the bars' beats; first beats on the
        // kicks before a line on the other half of a bossa's bar keep the
        // bars' period.
        const bool keepsTheBarsTempo
            = onLine < 2 || std::abs (std::log (medianInterval (beats, 0, onLine) / line.period)) < std::log (analysisParameters().repair.sameTempo);
        if (! onTheGrid (firstShift / line.period))
        {
            if (! (logLine > 0.0 && linearLine > 0.0))
                return;
            if (pulse >= secondPulse && (halfABeat || keepsTheBarsTempo))
            {
                // Half a beat from the line, the path left the beat the
                // music began on, and the bars' beats go onto it.
                if (halfABeat)
                    moveOntoTheFirstBeat (beats, onLine, shift, line.period);
                return;
            }
        }

        beats.erase (beats.begin(), beats.begin() + (long) onLine);
        beats.insert (beats.begin(), grid.begin(), grid.end());
        return;
    }
}
}
