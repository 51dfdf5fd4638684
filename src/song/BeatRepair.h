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
    the tolerances of RepairLimits, and splices beats in with spaceEvenly;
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
       (RunLimits::sameTempo). Mends: the line's beats before the bars, or
       the bars moved onto the first beat's grid. Rows:
       TheFirstBeatsOfASteadySongLieOnTheGridOfTheBarsAfterThem (a 6/8
       band coming in on the second eighth),
       TheStepsThatMendTheStartKeepOneBeatPerBeat (first beats a quarter
       of a beat before the bars, at their period or speeding up),
       FunkWithTheBassAndGuitarOnTheAndsKeepsItsBeatsOnTheDrums,
       TheFirstBarBeginsOnTheBeatTheMusicBeginsOnOrOnTheFirstKick,
       BeatsOnTheKicksAndSnaresUnderOffBeatHats,
       AFirstBeatReadAFrameOrTwoEarlyStillLeadsTheBarsOntoItsBeat.

    Each step's rows with the step left out alone and with each other
    step left out too (a step left out does nothing where it is called;
    "F": the row fails, as it must; "2a" is left out with step 2, whose
    tracking again it belongs to):

    | step: row                                   | alone | +1 | +2 | +2a | +3 | +4 | +5 | +6 |
    |---------------------------------------------|-------|----|----|-----|----|----|----|----|
    | 1: BeatsComeBackOnTheKicksAfterBreakdowns   | F     | -  | F  | F   | F  | F  | F  | F  |
    | 2: AGrooveReadAtHalfItsTempo..., HardSwing- | F     | F  | -  | -   | F  | F  | F  | F  |
    |    WithTheSax..., ASkaGroove... (each)      |       |    |    |     |    |    |    |    |
    | 2a: BeatsComeBackOnTheKicksAfterBreakdowns  | F     | F  | -  | -   | F  | F  | F  | F  |
    | 3: BeatsInsideABreakdownKeepTheGridAroundIt | F     | F  | F  | F   | -  | F  | F  | F  |
    | 4: SectionsWithTheAccentsOnTheAnds...,      | F     | F  | F  | F   | F  | -  | F  | F  |
    |    APathThatSlidesByHalfABeat... (each)     |       |    |    |     |    |    |    |    |
    | 5: TheFirstBeatsOfASteadySong...,           | F     | F  | F  | F   | F  | F  | -  | F  |
    |    TheStepsThatMendTheStart... (each)       |       |    |    |     |    |    |    |    |
    | 6: FunkWithTheBassAndGuitarOnTheAnds...,    | F     | F  | F  | F   | F  | F  | F  | -  |
    |    TheFirstBarBegins..., BeatsOnTheKicks-   |       |    |    |     |    |    |    |    |
    |    AndSnaresUnderOffBeatHats, AFirstBeat-   |       |    |    |     |    |    |    |    |
    |    ReadAFrameOrTwoEarly... (each)           |       |    |    |     |    |    |    |    |

    With step 2 left out there is no tracking again, so nothing for 2a to
    mend. Step 3's row fails with step 2 left out too: its first path's
    cases (the breakdown of hats on the "and"s alone) leave the grid on
    the tracker's own path, while its other cases leave it only on the
    path tracked again on the linear envelope (with no tracking again the
    first path, on the hats all through, keeps one grid, and step 6 moves
    it onto the first kick's). On the benchmark step 3 mends first paths
    too (a charted metal recording at 170 BPM, F 0.948, 0.933 where it
    mends only a path tracked again).

    Pure functions of values; the analysis job's thread.
*/
namespace vn::detail
{
/** The tolerances of the repair, each a share of a beat. */
struct RepairLimits
{
    /** A beat, or a grid carried across a stretch, lies on a grid within
        this: a loose band's beats a sixteenth either way, a kick whose low
        end comes a frame or two late, the two sides of a pause; a path on a
        sixteenth before the beat is off it, and so is music that comes back
        from a pause half a beat over. No song of the beat benchmark reads
        differently anywhere from 0.1 to 0.15, at 44.1 or 48 kHz. */
    static constexpr double onTheGrid = 1.0 / 8.0;
    /** Half a beat off a grid within this: a path on the "and"s of a
        straight groove, and two steady runs of a loose band on either side
        of a slip, whose lines scatter by a few hundredths; a path on the
        swung "and"s of a shuffle (two thirds of a beat, a sixth from
        halfway) is not. No song of the beat benchmark reads differently
        anywhere from 0.1 to 0.15, at 44.1 or 48 kHz. */
    static constexpr double halfABeat = 1.0 / 8.0;
    /** A beat of a steady run lies within this of the line through the
        run: a loose band's beats vary by a few hundredths, a path sliding
        between two grids by a sixth of a beat and more. */
    static constexpr double onTheLine = 1.0 / 16.0;
    /** Each interval of the beats beside a quiet stretch keeps their
        period within this: the same music as onTheLine, read one interval
        at a time. */
    static constexpr double steadyInterval = 0.1;
};

/** The tracker's and the quiet stretches' constants, each with its unit
    and the music it is for (below, with each). Margins on the beat
    benchmark's tuning half, two values tried on each side where one
    changed a song: "none" means no song reads differently anywhere in the
    range tried. The tuning half's songs read at 48 kHz were tried with
    the same moves (the constants with a flat range all at their low ends
    at once, then all at their high ends, together with RepairLimits',
    RunLimits', FirstBeats' and GridThroughStretches' own).

    | constant                | value | unit                       | tried: songs that change  | the same at 48 kHz        |
    |-------------------------|-------|----------------------------|---------------------------|---------------------------|
    | steadyTightness         | 250   | score per (ln interval)^2  | 240, 260: 8 and 5 move a  | 240: 7 move a little, as  |
    |                         |       |                            | little (260: 2 worse);    | good; 260: 4 (2 worse: a  |
    |                         |       |                            | 200, 300: 32 each (5 and  | house groove back at 132, |
    |                         |       |                            | 7 worse)                  | F 0.838 -> 0.821; steady  |
    |                         |       |                            |                           | 116 wandering [MuseScore] |
    |                         |       |                            |                           | F 0.935 -> 0.929)         |
    | badWindowTightness      | 1200  | score per (ln interval)^2  | 1100: 2 move their grid   | 1500: the same 11 (5      |
    |                         |       |                            | tempo a little; 1300: 7   | worse); 1100 and 1300 not |
    |                         |       |                            | (2 worse: a street-march  | read                      |
    |                         |       |                            | trio [TimGM6mb] F 0.668   |                           |
    |                         |       |                            | -> 0.650, steady 116      |                           |
    |                         |       |                            | wandering F 1 -> 0.976);  |                           |
    |                         |       |                            | 1500, its value before:   |                           |
    |                         |       |                            | 11 (5 worse)              |                           |
    | anchorScore             | 1000  | envelope rms               | 500 to 2000: none         | none                      |
    | quietShare              | 1/10  | of a typical onset         | 0.08 to 0.12: none        | none                      |
    | quietBeats              | 4     | beats                      | 3.5 to 4.5: none          | none                      |
    | rephaseReach            | 1/10  | of a beat                  | 0.08 to 0.12: none        | none                      |
    | rephaseBeats            | 16    | beats                      | 12 to 20: none            | none                      |
    | weakerHitsThere         | 0.75  | of the path's linear hits  | 0.65 to 0.8: none;        | 0.65 to 0.8: none         |
    |                         |       |                            | 0.85: 3 off-beat bass     |                           |
    |                         |       |                            | breakdowns lose the beat  |                           |
    | emptyStretchShare       | 1/80  | of a typical onset         | 0.01 to 0.015: none       | none                      |
    | softNoteShare           | 1/30  | of a typical onset         | 0.028 to 0.04: none       | none                      |
    | sameTempoAcrossStretch  | 1.04  | ratio                      | 1.03 to 1.05: none        | none                      |
    | barOneNearTheStartShare | 1/4   | of a beat                  | 0.2 to 0.3: none          | none                      |
    | barOneNearTheStartSlack | 0.02  | s                          | 0.015 to 0.025: none      | none                      |

    The two tightnesses have no flat range: every value tried moves the
    beats of a few songs a little, as a firmer or looser hold on the
    period does. badWindowTightness was 1500; 1200 reads, at 44.1 and
    48 kHz alike, five songs of the tuning half a little better and none
    worse (four street-march trios without drums, F up by 0.005 to
    0.018; a steady 116 whose beats wander, F 0.976 -> 1), and of the
    held-out half two better and none worse (a minute of pads between two
    drum parts 120 [freepats], F 0.58 -> 0.74; a minute without a pulse
    between two drum parts 107 [freepats], F 0.659 -> 0.664). The other
    songs it moves keep their tempo and F: grid tempos by under 0.5 BPM,
    first beats by a few ms, none across 25 ms.
*/
struct TrackingLimits
{
    /** How firmly the tracker keeps the tempo curve's period: where the
        window around a frame read the song's tempo, loosely enough for a
        band that pushes and lays back; in a window that read none (a
        breakdown, a fill, a related tempo) nearly five times as firmly,
        so that the path crosses it at the curve's period. */
    static constexpr double steadyTightness = 250.0;
    static constexpr double badWindowTightness = 1200.0;
    /** What a frame the path must pass through (the start of the music, an
        anchor after a quiet stretch) scores, in the envelope's rms: more
        than a whole song of onsets. */
    static constexpr double anchorScore = 1000.0;
    /** A quiet stretch: the tracked envelope under quietShare of a typical
        onset (the median of the loudest frame between two beats) for
        quietBeats or more: a breakdown, a held chord, a pause; a bar's
        rest in a busy song is shorter, soft playing louder. */
    static constexpr double quietShare = 0.1;
    static constexpr double quietBeats = 4.0;
    /** After a quiet stretch the path is found again through the place,
        within rephaseReach of where the grid before it lands, where the
        envelope around rephaseBeats beats after it (at most; a phrase of
        four bars) best matches the one around as many beats before it;
        not where the linear envelope there is under weakerHitsThere of
        its value on the path (a path that was off before the stretch and
        came back right). */
    static constexpr double rephaseReach = 0.1;
    static constexpr size_t rephaseBeats = 16;
    static constexpr double weakerHitsThere = 0.75;
    /** A quiet stretch is spaced evenly only where it is all but empty:
        its envelope under emptyStretchShare of a typical onset on average
        (a held pad, a pause; a soft verse averages far more), nothing in
        the log envelope over softNoteShare of a typical onset away from
        its ends (a soft note keeps its beat), and the music on both sides
        at one tempo within sameTempoAcrossStretch (a pause between two
        tempos is no place for a third). */
    static constexpr double emptyStretchShare = 1.0 / 80.0;
    static constexpr double softNoteShare = 1.0 / 30.0;
    static constexpr double sameTempoAcrossStretch = 1.04;
    /** Bar 1 begins on the first beat where it lies within
        barOneNearTheStartShare of a beat plus barOneNearTheStartSlack of
        the start of the music: a first note played a little early or a
        frame or two of the envelope; further off the music began with a
        pick-up, and the strongest bass onsets say where bars begin. */
    static constexpr double barOneNearTheStartShare = 0.25;
    static constexpr double barOneNearTheStartSlack = 0.02;
};

/** Where a point lies against a grid, in beats: a time `to` against the
    grid through `from` at `period` (s), measured across the whole number
    of beats nearest; in [-1/2, 1/2]. The one measure every step of the
    repair reads. */
double offGrid (double beatsAcross);
double offGrid (double from, double to, double period);

/** Within `tolerance` (a share of a beat) of the grid, or of half a beat
    off it. */
bool onTheGrid (double offset, double tolerance = RepairLimits::onTheGrid);
bool halfABeatOff (double offset, double tolerance = RepairLimits::halfABeat);

/** The one detector of the repair. A steady run: beats [first, end) that
    keep one line, each within RepairLimits::onTheLine of the line through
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

/** The runs' constants. Margins on the beat benchmark's tuning half, one
    value tried on each side, at 44.1 kHz and then the same moves at
    48 kHz:

    | constant  | value | unit  | tried: songs that change                  | the same at 48 kHz        |
    |-----------|-------|-------|-------------------------------------------|---------------------------|
    | lineBeats | 16    | beats | 12 to 20: none                            | none                      |
    | gridBeats | 8     | beats | 6: 2 (bebop 201, hard swing [freepats]    | as at 44.1 kHz: 6: bebop  |
    |           |       |       | worse; "Feelings" as good); 10: the same  | 201 [freepats] worse (F   |
    |           |       |       | 2 better (not taken: the held-out half    | 0.907 -> 0.810),          |
    |           |       |       | and 48 kHz not yet read)                  | "Feelings" as good; 10:   |
    |           |       |       |                                           | both better (F 1.0; not   |
    |           |       |       |                                           | taken: the held-out half  |
    |           |       |       |                                           | not read with it)         |
    | sameTempo | 1.02  | ratio | 1.015 to 1.03: none                       | none                      |

    sameTempo also says whether the path's first beats before the line
    of the bars keep the bars' tempo (alignFirstBeatsWithTheBars, for a
    first beat neither on that line nor half a beat off it): on the tuning
    half, at 44.1 and 48 kHz alike, one song reaches that question, a 6/8
    band at 66 whose first beats come 13 % faster than the bars' (the bars'
    period over theirs 1.133; kept before, first beats 318 ms off): any
    value from 1.0 to 1.13 reads every song of the half the same.
*/
struct RunLimits
{
    /** A run's line follows its last lineBeats beats: four bars, over which
        a tempo that drifts stays on one line within onTheLine. */
    static constexpr std::size_t lineBeats = 16;
    /** A run long enough to say where the grid is: two bars. */
    static constexpr std::size_t gridBeats = 8;
    /** Two runs keep one tempo within this ratio of periods: a band that
        pushes a chorus a little; a step of tempo is more. */
    static constexpr double sameTempo = 1.02;
};

GridAcross gridAcross (const std::vector<double>& beats, const SteadyRun& before, const SteadyRun& after);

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
