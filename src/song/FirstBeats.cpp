#include "song/FirstBeats.h"
#include "song/BeatAnalysis.h"
#include "song/BeatGrid.h"
#include "song/BeatLine.h"
#include "song/BeatRepair.h"
#include "song/OnsetEnvelopes.h"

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

/** A song can open with a figure that accents the "and"s (a syncopated
    riff, picked chords pushed ahead of the beat), and the path then leaves
    the beat the music started on for the places halfway, coming back only
    later (after a break, or when the drums set the beat). Where the music
    keeps one tempo, the beats after such a stretch lie on the grid of the
    first beat again and go on there for longer than the stretch lasted, the
    stretch is the path's slip, not the music's: its beats are moved by half
    a beat onto that grid, and the few beats where the path slid into and out
    of it are spaced evenly between their neighbours. The phase of each beat
    against the first is summed from the intervals, each over the beat
    period around it (within 16 beats), so a tempo that drifts a little does
    not read as a slip. Only a stretch that starts within the first two bars
    and holds at least 8 beats halfway (within a sixteenth of a beat) is
    moved; a path that never comes back, or comes back only briefly, is left
    to the checks of the whole song. */
void bringAnOffBeatStartOntoTheBeat (std::vector<double>& beats)
{
    constexpr size_t latestStart = 8, shortestStretch = 8, around = 16;
    const size_t n = beats.size();
    if (n < 4 * shortestStretch)
        return;

    enum Place { on, between, off };
    std::vector<Place> place (n, on);
    std::vector<double> period (n, 0.0), fromGrid (n, 0.0); // fromGrid: offGrid of the beat, in beats
    double phase = 0.0;
    for (size_t i = 1; i < n; ++i)
    {
        // The mean of the intervals around, leaving out those more than a
        // twentieth off their median (where the path slid): a median alone
        // picks one side of the jitter and its bias adds up.
        const size_t from = i > around ? i - around : 0, to = std::min (n, i + around);
        const double typical = medianInterval (beats, from, to);
        double sum = 0.0;
        int count = 0;
        for (size_t k = from + 1; k < to; ++k)
        {
            const double interval = beats[k] - beats[k - 1];
            if (std::abs (interval - typical) <= 0.05 * typical)
            {
                sum += interval;
                ++count;
            }
        }
        if (count == 0 || ! (sum > 0.0))
            return;
        period[i] = sum / count;
        phase += (beats[i] - beats[i - 1]) / period[i] - 1.0;
        fromGrid[i] = offGrid (phase);
        place[i] = onTheGrid (fromGrid[i]) ? on : halfABeatOff (fromGrid[i]) ? off : between;
        if (i == latestStart && std::find (place.begin(), place.begin() + (long) i + 1, off) == place.begin() + (long) i + 1)
            return; // no slip at the start: the common case, read no further
    }

    size_t start = 1;
    while (place[start] != off)
        ++start;
    size_t end = start, offCount = 0, betweenCount = 0, halfwayCount = 0;
    for (; end < n && place[end] != on; ++end)
    {
        (place[end] == off ? offCount : betweenCount)++;
        halfwayCount += halfABeatOff (fromGrid[end], RepairLimits::squarelyHalfway) ? 1 : 0;
    }
    if (halfwayCount < shortestStretch || betweenCount > std::max<size_t> (4, offCount / 8) || end == n)
        return;
    // The grid after the stretch holds for longer than the stretch did.
    size_t after = end, strayAfter = 0;
    for (; after < n; ++after)
    {
        if (place[after] == off)
            break;
        if (place[after] == between && ++strayAfter > std::max<size_t> (4, (after - end) / 8))
            break;
    }
    if (after - end < std::max (end - start, 4 * shortestStretch))
        return;

    // From the first beat, the stretch's beats that lie halfway moved by
    // half a beat, to the first beat on the grid after it; the beats
    // between, where the path slid, spaced evenly.
    size_t lastOff = end - 1;
    while (place[lastOff] != off)
        --lastOff;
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
    for (size_t i = start; i <= lastOff; ++i)
        if (halfABeatOff (fromGrid[i], RepairLimits::squarelyHalfway))
            fillTo (beats[i] + 0.5 * period[i], period[i]);
    fillTo (beats[end], period[end]);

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
    const size_t n = beats.size();
    std::vector<double> moved;
    for (size_t i = onLine; i < n; ++i)
    {
        const size_t from = i > 8 ? i - 8 : 0, to = std::min (n, i + 9);
        moved.push_back (beats[i] + shift * medianInterval (beats, from, to) / period);
    }
    std::vector<double> result;
    for (double t = moved.front() - period; t > beats.front() + 0.5 * period; t -= period)
        result.push_back (t);
    result.push_back (beats.front());
    std::reverse (result.begin(), result.end());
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
      a bossa's bar) is as likely the beat as the line is.
    Where that first beat lies half a beat (within an eighth) from the line,
    the path has left the beat the music began on for the places halfway,
    where an off-beat bass and hats or a slap bass and guitar accents on the
    "and"s outweigh the kick and the snare that keep playing on the beat:
    the music's start decides, and the beats from the line on are moved by
    half a beat onto the first beat's grid.
    Only the first few dozen beats are read. */
void alignFirstBeatsWithTheBars (std::vector<double>& beats, const FirstBeatEnvelopes& env, double fps)
{
    // The 8 bars are looked for from beat 8 on, and a little later where the
    // path has not reached the grid by then (a fast song whose first ten
    // beats run slow).
    constexpr size_t firstTried = 8, lastTried = 16, barBeats = 32;
    constexpr double offTolerance = 0.025;
    // The share of the line's onsets, averaged over the log and the linear
    // envelope, that the first beat's phase must carry over the 8 bars to
    // count as a pulse of the music: a stray note's phase carries under a
    // tenth, a rock or house song read at half its tempo (its first kick on
    // beat 1, the line on 2 and 4) under 0.3, a kick under off-beat hats and
    // bass, a skank or a bossa's other half-bar 0.36 and more.
    constexpr double secondPulse = 1.0 / 3.0;
    // How far (s) from the phase of a first beat half a beat from the line
    // its pulse is looked for in the bars after it: the music's first
    // onset, rising from silence, can read a frame or two from where the
    // same hits read later on (a metal song's first riff 20 ms early, its
    // pulse then missed).
    constexpr double pulseReach = 0.02;
    const auto at = [fps] (const std::vector<float>& envelope, double t)
    {
        return (double) sampleEnvelope (envelope, (t - analysisFrameSeconds) * fps);
    };
    const int reachFrames = (int) std::lround (pulseReach * fps);
    for (size_t first = firstTried; first <= lastTried && first + barBeats <= beats.size(); ++first)
    {
        const auto line = fitBeatLine (beats, first, first + barBeats);
        if (! (line.period > 0.0))
            return;
        bool steady = true;
        for (size_t k = first; k < first + barBeats && steady; ++k)
            steady = onTheGrid ((beats[k] - line.timeAt ((double) k)) / line.period, RepairLimits::onTheLine);
        if (! steady)
            continue;

        size_t onLine = first; // beats [onLine, first) lie on the line
        while (onLine > 0 && std::abs (beats[onLine - 1] - line.timeAt ((double) (onLine - 1))) <= offTolerance)
            --onLine;
        if (onLine == 0)
            return;

        std::vector<double> grid;
        for (double t = line.timeAt ((double) onLine) - line.period; t >= beats.front() - 0.5 * line.period;
             t -= line.period)
            grid.push_back (t);
        std::reverse (grid.begin(), grid.end());
        if (grid.empty())
            return;

        double onGrid = 0.0, onPath = 0.0;
        for (double t : grid)
            onGrid += at (env.log, t);
        for (size_t i = 0; i < onLine; ++i)
            onPath += at (env.log, beats[i]);
        if (onGrid / (double) grid.size() < 0.8 * onPath / (double) onLine)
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
        if (! onTheGrid (firstShift / line.period))
        {
            if (! (logLine > 0.0 && linearLine > 0.0))
                return;
            if (pulse >= secondPulse)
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
