#pragma once

#include "song/BeatLine.h"

#include <cstddef>
#include <vector>

/*  The repair of the beats after the tracking: what every step that mends a
    half-beat slip or a stretch off the grid shares. The tracker's path
    follows the strongest onsets under a tightness that holds its tempo, so
    it can drift through a stretch without onsets, slip by half a beat onto
    louder hits on the "and"s, or begin off the grid the music keeps. Each
    step below asks one question, offGrid (where a beat, or a
    grid carried across a stretch, lies against another grid, in beats) with
    the tolerances of the repair group of AnalysisParameters, and splices beats in with spaceEvenly;
    a step that moves the path onto a grid continues it back to the first
    beat with gridBack. The steps that judge the tracked beats rather than
    the envelope find where the path keeps a grid with one detector,
    steadyRuns (the runs of beats that keep one line), and compare two
    grids with one question, gridAcross (another tempo, the same grid, half
    a beat apart, or elsewhere).

    The steps, in the order they run (each on what the one before left):

    1. evenBeatsInQuietStretches (BeatAnalysis.cpp, inside every tracking).
       Finds: an all-but-empty quiet stretch (the envelope under a tenth of
       a typical onset for four beats or more) between two sides of one
       tempo whose grids agree (onTheGrid). Mends: the beats inside spaced
       evenly. Row: BeatsComeBackOnTheKicksAfterBreakdowns (the beats
       inside the breakdowns evenly spaced).
    2. The phase decision (BeatPhase.cpp, putBeatsOnTheBeat): not a slip but
       the whole path, which may be on hats, a skank, the snares of a
       half-time reading, a kick's click or a bossa's anticipations read
       at half; tracked again on another envelope or moved by half a beat
       or a quarter. Rows:
       AGrooveReadAtHalfItsTempoHasItsBeatsOnTheKicks (the bossa at 150
       for the quarter),
       HardSwingWithTheSaxOnTheSwungAndsKeepsItsBeatsOnTheWalkingBass
       (its walking bass loud in the linear envelope, or soft in the low
       band, is found by where it strikes, before halfway),
       ASkaGrooveIsTrackedOnItsKicksAndSnares.
       A path tracked again is a fresh path: in the envelope it follows
       (the linear one, where the kick and the hats lie close) nothing
       holds it through a breakdown, and it can come out of one on the
       hats, where the path it replaces, half a beat off all through, kept
       one grid. So that tracking (the retrack in analyseAtTheAnalysisRate)
       finds its path again after quiet stretches:
       2a. rephaseAfterQuietStretches (BeatAnalysis.cpp, inside a tracking
           again, before step 1's even spacing). Finds: after a quiet
           stretch, the grid before it, carried across at the beat's own
           period, lands off the grid of the path's first beats after it.
           Mends: the path is found again through an anchor where the
           envelope around the beats after it best matches the one before,
           within a tenth of a beat of where the grid lands, unless the
           linear envelope is clearly weaker there. Row:
           BeatsComeBackOnTheKicksAfterBreakdowns (124 BPM, hats 6 dB
           under: the path tracked again on the linear envelope drifts
           through the breakdown and comes back on the hats).
       It does not act on the first tracking: on the log envelope the path
       keeps its phase through the breakdowns of every row and of every
       song of the beat benchmark but one, a minute without a pulse between
       two drum parts (107 BPM), which it moved the wrong way (F 0.614,
       0.637 without it).
    3. keepGridThroughStretches (GridThroughStretches.cpp). Finds: a stretch
       between two steady runs of two bars that gridAcross finds on the
       same grid, whose beats leave it. Mends: the stretch spliced, unless
       the drums inside hold the path. Row:
       BeatsInsideABreakdownKeepTheGridAroundIt (a path tracked again on
       the linear envelope follows a breakdown's loud off-beat hats; the
       first path itself follows a breakdown of nothing but hats on the
       "and"s). It runs before the slips are judged: a path that left the
       grid for a stretch and came back after it slides twice, by half a
       beat each way, and judged as slips, the slide back would carry the
       bars after the stretch onto the stretch's "and"s (the bars after a
       breakdown have an off-beat bass, which the judge of a few bars can
       read as a skank).
    4. keepOnePhaseAcrossSlips (BeatPhase.cpp). Finds: two steady runs of
       eight beats or more, a slide of at most four intervals apart, that
       gridAcross finds half a beat apart. Mends: the beats after it,
       judged by the phase decision, moved back; the slide spliced. Rows:
       SectionsWithTheAccentsOnTheAndsKeepTheBeatsOnTheKicks,
       APathThatSlidesByHalfABeatGoesBackOnlyWhereTheMusicStayed.
    5. bringAnOffBeatStartOntoTheBeat (FirstBeats.cpp). Finds: a steady run
       of eight beats or more from within the first two bars that
       gridAcross finds half a beat from the first beat, then within two
       bars a run half a beat from it, whose grid the runs after keep for
       longer. Mends: moved by half a beat, the
       slides spliced. Rows: TheFirstBeatsOfASteadySongLieOnTheGridOfThe-
       BarsAfterThem (an intro on the "and"s),
       TheStepsThatMendTheStartKeepOneBeatPerBeat.
    6. alignFirstBeatsWithTheBars (FirstBeats.cpp). Finds: first beats more
       than 25 ms off the line through the eight bars after them (steady
       runs that keep one grid by gridAcross), and a
       first beat halfABeat from that line whose phase the bars keep
       striking; elsewhere off the line, such a first beat keeps the path's
       beats before the bars only while they keep the bars' tempo
       (the repair group's sameTempo). Mends: the line's beats before the bars, or
       the bars moved onto the first beat's grid. Rows:
       TheFirstBeatsOfASteadySongLieOnTheGridOfTheBarsAfterThem (a 6/8
       band coming in on the second eighth),
       TheStepsThatMendTheStartKeepOneBeatPerBeat (first beats a quarter
       of a beat before the bars, at their period or speeding up),
       FunkWithTheBassAndGuitarOnTheAndsKeepsItsBeatsOnTheDrums,
       TheFirstBarBeginsOnTheBeatTheMusicBeginsOnOrOnTheFirstKick,
       BeatsOnTheKicksAndSnaresUnderOffBeatHats,
       AFirstBeatReadAFrameOrTwoEarlyStillLeadsTheBarsOntoItsBeat.

    Each step can be left out (AnalysisParameters::Steps); what leaving it
    out changes on the beat benchmark's tuning half is beside the step
    there, as bench_BeatAnalysis --leave-out STEP prints it.

    Pure functions of values; the analysis job's thread.
*/
namespace vn::detail
{


/** Where a point lies against a grid, in beats: a time `to` against the
    grid through `from` at `period` (s), measured across the whole number
    of beats nearest; in [-1/2, 1/2]. The one measure every step of the
    repair reads. */
double offGrid (double beatsAcross);
double offGrid (double from, double to, double period);

/** Within `tolerance` (a share of a beat) of the grid, or of half a beat
    off it. */
bool onTheGrid (double offset);
bool onTheGrid (double offset, double tolerance);
bool halfABeatOff (double offset);
bool halfABeatOff (double offset, double tolerance);

/** The one detector of the repair. A steady run: beats [first, end) that
    keep one line, each within the repair group's onTheLine of the line through
    the run's beats before it (the last lineBeats of them, so that a slow
    drift of the tempo stays in the run); a run's first interval sets its
    period, and where the next beat already leaves that line the first
    beat is a run of its own (a beat of a slide, a stray hit).
    The runs cover the beats, in order, each starting where the one before
    ends: where a beat leaves the line, a run ends. */
struct SteadyRun
{
    std::size_t first = 0, end = 0;

    std::size_t size() const { return end - first; }
};

std::vector<SteadyRun> steadyRuns (const std::vector<double>& beats);

/** The one question on two runs: where the grid at the end of `before`
    (the line through its last gridBeats beats, or all of them where it is
    shorter) lies against the grid at the start of `after` (its first
    gridBeats), carried across the beats between them. A run of one beat
    (the first beat of a song, taken on its own) lies on the grid through
    it at the other run's period. */
struct GridAcross
{
    enum Relation
    {
        anotherTempo,   ///< the two lines' periods differ by sameTempo or more
        sameGrid,       ///< each carried across lands onTheGrid of the other
        halfABeatApart, ///< each carried across lands halfABeatOff the other
        elsewhere       ///< one tempo, but neither
    };
    Relation relation = anotherTempo;
    BeatLine before, after;
    double period = 0.0;  ///< the mean of the two lines' periods, s
    int intervals = 0;    ///< beats from the last of `before` to the first of `after`, on that period
    double by = 0.0;      ///< where `after`'s grid lies off `before`'s carried across, beats in [-1/2, 1/2]
};


GridAcross gridAcross (const std::vector<double>& beats, const SteadyRun& before, const SteadyRun& after);

/** Median interval of the beats [first, end), or 0 with fewer than two. */
double medianInterval (const std::vector<double>& beats, std::size_t first, std::size_t end);

/** The splice: appends to `out` the beats that divide from .. to (s) into
    `intervals` even intervals, neither end itself. */
void spaceEvenly (std::vector<double>& out, double from, double to, int intervals);

/** A grid continued back: the beats one `period` (s) apart before `from`,
    `from` itself not among them, as long as they lie after `earliest`;
    ascending. Where a step moves the path onto a grid, the beats before
    the first moved one are that grid continued back to the song's first
    beat. */
std::vector<double> gridBack (double from, double period, double earliest);
}
