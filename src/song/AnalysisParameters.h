#pragma once

#include <cstddef>
#include <functional>
#include <string>

/*  Every constant the beat analysis is tuned by, in one place, with today's
    values as defaults. The analysis reads them on its job thread through
    analysisParameters(): the defaults, or the set an AnalysisParametersScope
    living on that thread installed (analyseBeats with parameters does, and
    the beat benchmark's sweep sets any of them by name).

    One line per constant: its unit, the music it is for, and its margin as
    the beat benchmark prints it on the tuning half, songs and grooves,
    with this one command (a tolerance or a search's end that is a ratio
    near 1 tried at 0.9 and 1.1 of its distance from 1):

        bench_BeatAnalysis --half T --jobs 3 --points 0.9,1.1 --sweep all
            --sweep windows.agreeingWindows=1.054,1.066 --sweep windows.sameTempoTolerance=1.135,1.165
            --sweep windows.curveTolerance=1.072,1.088 --sweep windows.snapTolerance=1.054,1.066
            --sweep tracking.sameTempoAcrossStretch=1.036,1.044 --sweep repair.sameTempo=1.018,1.022
            --sweep choice.relatedReadingTolerance=1.018,1.022 --sweep choice.relatedWindowTolerance=1.036,1.044
            --sweep estimate.fineSearchFrom=0.967,0.973 --sweep estimate.fineSearchTo=1.027,1.033

    "[N]" is the number of the half's songs it was read on (a line whose N
    is smaller was read before the grooves joined the half, and is read
    again by the same command); then the values
    tried around the default over which no song changes its tempo, grid,
    beats or first beats (the default itself where the nearest value tried
    changes one), and the nearest value beyond on each side that changes
    songs, with how many and how many of them better or worse. "-": not
    swept yet. A repair step's line says what leaving it out changes (the
    command's "all" leaves out each, as --leave-out STEP does). The groups
    follow the room's order: envelopes, estimate, choice, the song's
    windows, tracking, repair.
*/
namespace vn
{
struct AnalysisParameters
{
    struct Envelopes
    {
        double highestOnsetHz = 8000.0;        ///< Hz; the onsets' band: every drum hit and attack under it, cymbal hiss above; margin [1096] no range without a change; 7200: 832 (9 better, 13 worse); 8800: 823 (13 better, 21 worse)
        double lowBandTopHz = 100.0;           ///< Hz; the low band: a kick's thump and a bass's low notes; margin [1096] 90 to 100; 110: 31 (6 better, 4 worse)
        double shortestWindowSeconds = 4.0;    ///< s; no tempo for a shorter window (two beats at 60 BPM and more); margin [1096] 3.6 to 4.4
        double autocorrelationReachBpm = 50.0; ///< BPM; the autocorrelation reaches two beats of it, and a window's strength is measured against it; margin [1096] no range without a change; 45: 2 (0 better, 1 worse); 55: 3 (0 better, 1 worse)
        float logCompression = 100.0f;         ///< per full scale; log (1 + c |X|): a soft pluck rises almost as far as a loud hit; margin [1096] no range without a change; 90: 449 (4 better, 4 worse); 110: 420 (0 better, 1 worse)
        double onsetClarityFloor = 1.0e-3;     ///< log-envelope units per frame; a part's median under it counts as it: near silence's rounding is no onset; margin [1096] 0.0009 to 0.0011
        double leastOnsetClarity = 6.0;        ///< ratio of 99th percentile to median; a window not above it carries no onset and no tempo (a steady tone, a drone, a pad alone); margin [1096] 5.4 to 6.6; [T, bench_BeatAnalysis --onsets] clearest window without onsets 4.52 (1.33 under), least clear window of music playing throughout 7.61 (1.27 over)
        int clarityParts = 4;                  ///< parts; a window's clarity is that of its upper middle part: one loud fill or one silent bar decides nothing; margin [1096] 3 to 4; 2: 3 (0 better, 0 worse); 5: 4 (0 better, 0 worse)
        int clarityHighFrames = 100;           ///< one frame in this many above the clarity's high mark (its 99th percentile): a lone click is no onset; margin [1096] 98 to 100; 101: 1 (0 better, 0 worse)
        double whitenSeconds = 0.25;           ///< s; each envelope less its mean this far either side: a swell or a fade is no onset, a note's attack is; margin [1096] no range without a change; 0.225: 479 (5 better, 7 worse); 0.275: 521 (5 better, 15 worse)
    } envelopes;

    struct Estimate
    {
        double lowestBpm = 60.0;         ///< BPM; the slowest tempo the coarse search and the octave steps read; margin [1096] no range without a change; 54: 30 (5 better, 20 worse); 66: 69 (25 better, 35 worse)
        double highestBpm = 220.0;       ///< BPM; the fastest; margin [1096] no range without a change; 198: 51 (7 better, 33 worse); 242: 10 (0 better, 7 worse)
        double coarseStepBpm = 0.25;     ///< BPM; the coarse search's raster, well inside the fine search's 3 %; margin [1096] no range without a change; 0.225: 588 (7 better, 7 worse); 0.275: 577 (22 better, 34 worse)
        double twoBeatLagWeight = 0.5;   ///< of the one-beat lag; a pattern that repeats every bar against an off-beat figure; margin [1096] no range without a change; 0.45: 26 (3 better, 2 worse); 0.55: 28 (2 better, 1 worse)
        double fineSearchFrom = 0.97;    ///< of the chosen tempo; the fine search's start (a coarse lag a frame off at 220 lies within 1.6 %); margin [1096] no range without a change; 0.967: 811 (1 better, 1 worse); 0.973: 804 (2 better, 1 worse)
        double fineSearchTo = 1.03;      ///< of the chosen tempo; its end; margin [1096] 1.03 to 1.033; 1.027: 1 (0 better, 0 worse)
        double fineStepBpm = 0.05;       ///< BPM; its raster: a tenth of a percent is most of a frame at eight beats; margin [1096] no range without a change; 0.045: 776 (0 better, 2 worse); 0.055: 900 (1 better, 2 worse)
    } estimate;

    struct Choice
    {
        double preferredBpm = 120.0;          ///< BPM; the tempo a player taps most readily, the centre of the one prior; margin [1096] no range without a change; 108: 167 (13 better, 34 worse); 132: 145 (20 better, 15 worse)
        double preferenceOctaves = 1.0;       ///< octaves; the prior's width (one standard deviation); margin [1096] no range without a change; 0.9: 43 (7 better, 4 worse); 1.1: 39 (3 better, 8 worse)
        double emptyOffBeats = 0.3;           ///< off-beat ratio; nothing between the beats: a click track not doubled, its half taken; margin [1096] no range without a change; 0.27: 14 (7 better, 5 worse); 0.33: 17 (1 better, 7 worse)
        double softOffBeats = 0.4;            ///< off-beat ratio; loud hits on the slower beats, not doubled (a funk band at 104); margin [1096] no range without a change; 0.36: 2 (2 better, 0 worse); 0.44: 1 (0 better, 0 worse)
        double nothingFiner = 0.09;           ///< off-beat ratio; nothing between the double's beats; margin [1096] 0.081 to 0.09; 0.099: 2 (0 better, 1 worse)
        double softerOffBeats = 0.7;          ///< off-beat ratio; a thumb on every beat, softer fingers on the "and"s (Travis picking); margin [1096] no range without a change; 0.63: 6 (2 better, 2 worse); 0.77: 10 (1 better, 3 worse)
        double nothingAtAllFiner = 0.02;      ///< off-beat ratio; not a note between the double's beats; margin [1096] 0.018 to 0.022
        double evenThumb = 0.45;              ///< weaker / stronger beats; the thumb's beats alike, not a kick every other beat; margin [1096] no range without a change; 0.405: 2 (0 better, 0 worse); 0.495: 2 (0 better, 0 worse)
        double movingBass = 0.935;            ///< share of an exact repeat; a moving thumb, not the same kick on every beat; margin [1096] no range without a change; 0.8415: 5 (1 better, 2 worse); 1.0285: 3 (0 better, 2 worse)
        double bassOnEveryBeat = 0.4;         ///< share of an exact repeat; an oom-pah's bass on every beat (polka); margin [1096] 0.36 to 0.44
        double afterBeatWithoutBass = 12.0;   ///< ratio of low combs; an oom-pah's chords with no bass under them; margin [1096] 10.8 to 13.2
        double threeHalvesMargin = 1.25;      ///< ratio of combs; 3:2 of a reading whose kick and off-beat hat repeat every half beat; margin [1096] no range without a change; 1.125: 20 (0 better, 1 worse); 1.375: 10 (0 better, 0 worse)
        double threeHalvesLowShare = 1.5;     ///< ratio of low combs; 3:2 where the bass falls on its beats (ska, a walking bass); margin [1096] no range without a change; 1.35: 5 (1 better, 0 worse); 1.65: 9 (0 better, 3 worse)
        double thirdsAccent = 1.8;            ///< ratio of means; a backbeat under a triplet riff keeps its beat; margin [1096] 1.62 to 1.98
        double thirdsFloor = 0.1;             ///< of the on-beat comb; the same, above noise; margin [1096] 0.09 to 0.11
        double barRepeatMargin = 0.1425;      ///< share of an exact repeat; a bass line or kick pattern that spans the bar keeps a slower beat; margin [1096] no range without a change; 0.12825: 3 (2 better, 0 worse); 0.15675: 2 (0 better, 0 worse)
        double halfBarRepeat = 0.3;           ///< share of an exact repeat; the bar is four of the beats, not two (funk, pop at 96); margin [1096] 0.27 to 0.33
        double softSixteenths = 0.6;          ///< off-beat ratio; the double counts eighths with soft sixteenths between; margin [1096] 0.54 to 0.66
        double barOfThreeAlone = 0.3;         ///< share of an exact repeat; a waltz's bass repeats at the bar and at nothing shorter; margin [1096] 0.27 to 0.33
        double barOfThreeAccent = 1.3;        ///< ratio of combs; a waltz's bar heard in its hits where the low band follows every note; margin [1096] no range without a change; 1.17: 10 (0 better, 1 worse); 1.43: 2 (0 better, 0 worse)
        double twoBeatRepeatMargin = 0.198;   ///< share of an exact repeat; a kick on 1 and 3; margin [1096] no range without a change; 0.1782: 3 (0 better, 2 worse); 0.2178: 9 (8 better, 1 worse)
        double backbeatOverOffBeats = 1.3;    ///< ratio; a snare on 2 and 4 over the off-beats; margin [1096] no range without a change; 1.17: 17 (3 better, 11 worse); 1.43: 11 (7 better, 4 worse)
        double kickOverBackbeat = 1.5;        ///< ratio of low combs; the kick's beats over the backbeat's (funk, drum and bass read at half); margin [1096] no range without a change; 1.35: 4 (0 better, 3 worse); 1.65: 4 (2 better, 1 worse)
        double clearlyFactor = 2.0;           ///< factor; margins grown where the coarse search read the double; margin [1096] no range without a change; 1.8: 12 (5 better, 3 worse); 2.2: 4 (2 better, 1 worse)
        double kickOnEveryBeat = 0.7;         ///< share of an exact repeat; house read at half: the same kick on every beat of the double; margin [1096] no range without a change; 0.63: 1 (0 better, 1 worse); 0.77: 1 (0 better, 0 worse)
        double kickShiftedABeat = -0.2;       ///< share of an exact repeat; a bossa's kick anticipated on the "and"s; margin [1096] -0.22 to -0.18
        double anticipationShare = 0.4;       ///< of the strongest low hit; the same, half a beat beside it; margin [1096] 0.36 to 0.44
        double backbeatOverKick = 1.17;       ///< ratio of combs; a two-step or drum and bass read at half is doubled; margin [1096] no range without a change; 1.053: 1 (0 better, 0 worse); 1.287: 1 (0 better, 1 worse)
        double hitReach = 0.125;              ///< of a beat; how far from where it is due a hit is looked for; margin [1096] 0.1125 to 0.125; 0.1375: 1 (0 better, 1 worse)
        double pulseOfTheDouble = 0.15;       ///< share of an exact repeat; the double carries a pulse of its own; margin [1096] 0.135 to 0.165
        double alternatingBass = 1.75;        ///< ratio of low combs; a march's bass on 1 and 3 under sixteenths keeps its beat; margin [1096] 1.575 to 1.925
        double relatedRepeatGain = 0.1;       ///< share of an exact repeat; a related tempo's bars repeat more than the song's; margin [1096] 0.09 to 0.1; 0.11: 1 (1 better, 0 worse)
        double relatedEvenness = 0.2;         ///< weaker / stronger beats; 2:3 of a 6/8's eighths falls between them; margin [1096] 0.2 to 0.22; 0.18: 1 (1 better, 0 worse)
        double relatedClearGain = 0.25;       ///< share of an exact repeat; a triplet riff under a backbeat; margin [1096] 0.225 to 0.275
        double relatedLowShare = 0.8;         ///< ratio of low combs; the bass on the related beats; margin [1096] 0.72 to 0.88
        double relatedAlternation = 0.5;      ///< weaker / stronger beats; the same riff's beats alternate; margin [1096] 0.45 to 0.55
        double relatedReadingTolerance = 1.02;///< tempo ratio; the windows that read the related tempo; margin [1096] 1.018 to 1.022
        double relatedBassShare = 1.4;        ///< ratio of low combs; 3:4 where the bass plays its beats (an arpeggio over 4/4); margin [1096] 1.26 to 1.4; 1.54: 2 (2 better, 0 worse)
        double relatedBassOverFigure = 1.25;  ///< ratio of low combs; the bass plays that beat, not a figure twice as fast; margin [1096] 1.25 to 1.375; 1.125: 1 (0 better, 1 worse)
        double relatedBassSpread = 0.6;       ///< ratio of low combs; it plays most of them, not once a bar; margin [1096] no range without a change; 0.54: 1 (0 better, 1 worse); 0.66: 2 (2 better, 0 worse)
        double relatedBassWindows = 0.5;      ///< share of the windows; not in one section only; margin [1096] 0.45 to 0.55
        double relatedWindowTolerance = 1.04; ///< tempo ratio; a window's related reading counts at the song's tempo, and the grid corrects it within this; margin [1096] 1.036 to 1.044
        double octaveMajority = 2.0 / 3.0;    ///< share of the windows; the octave most of them read (a band at 180 read at 90 in places); margin [1096] 0.6 to 0.733333
        double lowestCompoundBpm = 38.0;      ///< BPM; a 12/8 slow blues's dotted quarter is read down to here; margin [1096] 34.2 to 41.8
        double compoundAccent = 1.4;          ///< ratio (linear envelope); the accents of 12/8 and 6/8 on every third pulse; margin [1096] 1.26 to 1.54
        double compoundBeatRepeat = 0.45;     ///< share of an exact repeat; a waltz read at its quarters is not compound; margin [1096] 0.405 to 0.495
        double compoundKickRepeat = 0.1;      ///< share of an exact repeat; a kick every other dotted quarter; margin [1096] 0.09 to 0.11
        double anticipationReach = 0.125;     ///< of a beat; a bossa's anticipation looked for this far either side of the "and"; margin [1096] 0.1125 to 0.1375
        double kickReach = 0.25;              ///< of a beat; the low band's kick looked for this far from the beat (its thump after the click); margin [1096] 0.25 to 0.275; 0.225: 2 (2 better, 0 worse)
        double compoundKickReach = 0.5;       ///< of a pulse; the same on a compound metre's beats, a loose 12/8 band; margin [1096] 0.45 to 0.55
        double compoundHitReach = 0.125;      ///< of a pulse; a compound metre's accented hit looked for this far from its place; margin [1096] 0.1125 to 0.1375
        double compoundWindowsShare = 0.5;    ///< share of the windows with a tempo; those that read the pulse, not one section; margin [1096] 0.45 to 0.55
        double octaveVotePreference = 0.5;    ///< votes per unit of preference, under 1 (never a vote); between octaves with as many windows, the one a player taps; margin [1096] 0.45 to 0.55
    } choice;

    struct Windows
    {
        double windowSeconds = 12.0;          ///< s; four bars at 80 BPM, the least an estimate's repeats need; margin [1096] no range without a change; 10.8: 347 (19 better, 22 worse); 13.2: 276 (10 better, 19 worse)
        double windowHopSeconds = 3.0;        ///< s; windows overlap so that a change of tempo shows in several; margin [1096] no range without a change; 2.7: 479 (11 better, 16 worse); 3.3: 432 (13 better, 17 worse)
        double shortestSongSeconds = 4.0;     ///< s; a shorter song gets no tempo (a sound effect, a count-in alone); margin [1096] 3.6 to 4.4
        float minimumStability = 0.7f;        ///< share of neighbouring windows; a played song's windows agree, a tempo that keeps jumping does not; margin [1096] no range without a change; 0.63: 3 (0 better, 1 worse); 0.77: 2 (0 better, 1 worse)
        double minimumStrength = 0.13;        ///< window strength; a loose street band 0.2, a thin drum kit 0.16; margin [1096] 0.117 to 0.143
        double minimumPulsingShare = 0.5;     ///< share of the windows; most of the song must pulse; margin [1096] 0.45 to 0.55
        double pulsingStrength = 0.1;         ///< window strength; pads, fades and legato brass carry no pulse; margin [1096] 0.09 to 0.11
        double curveStrength = 0.18;          ///< window strength; from here a window's tempo counts for the curve; margin [1096] no range without a change; 0.162: 9 (1 better, 1 worse); 0.198: 7 (0 better, 2 worse)
        double agreeingWindows = 1.06;        ///< tempo ratio; neighbouring windows of a played song agree, a jump of 25 % does not; margin [1096] 1.06 to 1.066; 1.054: 1 (0 better, 0 worse)
        double sameTempoTolerance = 1.15;     ///< tempo ratio; a window drifting or rushing a little reads the song's tempo; margin [1096] 1.135 to 1.165
        double curveTolerance = 1.08;         ///< tempo ratio; one window a little off does not bend the curve; margin [1096] 1.072 to 1.088
        int curveNeighbours = 4;              ///< windows; either side, the median the curve follows; margin [1096] 2 to 6
        double snapTolerance = 1.06;          ///< tempo ratio; a window without a clear pulse follows the curve after a metric change; margin [1096] no range without a change; 1.054: 1 (0 better, 0 worse); 1.066: 4 (0 better, 3 worse)
        int snapNeighbours = 2;               ///< windows; either side; margin [1096] no range without a change; 1: 10 (4 better, 0 worse); 3: 9 (2 better, 2 worse)
        std::size_t snapAgreeing = 2;         ///< windows; at least this many of them agree; margin [1096] no range without a change; 1: 6 (0 better, 4 worse); 3: 7 (3 better, 0 worse)
    } windows;

    struct Tracking
    {
        double steadyTightness = 250.0;        ///< score per (ln interval)^2; a band that pushes and lays back; margin [1096] no range without a change; 225: 181 (2 better, 4 worse); 275: 148 (1 better, 9 worse)
        double shortestStep = 0.5;             ///< of a beat; the shortest step from beat to beat the path takes (a fill, a push across a tempo curve); margin [1096] 0.45 to 0.55
        double longestStep = 2.0;              ///< of a beat; the longest (a missed beat in a quiet bar); margin [1096] 1.8 to 2.2
        double badWindowTightness = 1200.0;    ///< score per (ln interval)^2; a breakdown, a fill, a related window crossed at the curve's period; margin [1096] no range without a change; 1080: 4 (0 better, 0 worse); 1320: 9 (0 better, 1 worse)
        double anchorScore = 1000.0;           ///< envelope rms; a frame the path must pass (the start of the music); margin [1096] 900 to 1100
        double quietShare = 0.1;               ///< of a typical onset; a breakdown, a held chord, a pause; margin [1096] 0.09 to 0.11
        double quietBeats = 4.0;               ///< beats; longer than a bar's rest; margin [1096] 3.6 to 4.4
        double rephaseReach = 0.1;             ///< of a beat; where the path is found again after a quiet stretch; margin [1096] 0.09 to 0.11
        std::size_t rephaseBeats = 16;         ///< beats; a phrase of four bars either side; margin [1096] 14 to 18
        std::size_t fewestRephaseBeats = 4;    ///< beats; fewer on a side of the stretch (a fill between two breakdowns) say nothing of where the path lies; margin [1096] 2 to 6
        double weakerHitsThere = 0.75;         ///< of the path's linear hits; a path that was off before the stretch and came back right; margin [1096] 0.675 to 0.75; 0.825: 2 (0 better, 2 worse)
        double emptyStretchShare = 1.0 / 80.0; ///< of a typical onset; a held pad or a pause spaced evenly, not a soft verse; margin [1096] 0.01125 to 0.01375
        double softNoteShare = 1.0 / 30.0;     ///< of a typical onset; a soft note keeps its beat; margin [1096] 0.03 to 0.0366667
        double sameTempoAcrossStretch = 1.04;  ///< tempo ratio; a pause between two tempos is not spaced; margin [1096] 1.036 to 1.044
        std::size_t sideIntervals = 8;         ///< intervals; the beats either side of a quiet stretch its spacing is read from (two bars); margin [1096] 6 to 10
        std::size_t fewestSideIntervals = 2;   ///< intervals; fewer on a side say nothing of its tempo, and the stretch is left; margin [1096] 0 to 4
        double barOneNearTheStartShare = 0.25; ///< of a beat; bar 1 on the first beat, a first note a little early; margin [1096] 0.225 to 0.275
        double barOneNearTheStartSlack = 0.02; ///< s; the same, a frame or two of the envelope; margin [1096] 0.018 to 0.022
        std::size_t fewestGridBeats = 4;       ///< beats; fewer tracked beats than a bar make no grid; margin [1096] 2 to 6
    } tracking;

    struct Repair
    {
        double onTheGrid = 1.0 / 8.0;       ///< of a beat; a loose band's beats, a kick's low end a frame late; margin [1096] no range without a change; 0.1125: 2 (0 better, 0 worse); 0.1375: 1 (0 better, 0 worse)
        double halfABeat = 1.0 / 8.0;       ///< of a beat; a path on the "and"s of a straight groove, not a shuffle's; margin [1096] 0.1125 to 0.1375
        double onTheLine = 1.0 / 16.0;      ///< of a beat; a steady run's beats about their line; margin [1096] no range without a change; 0.05625: 3 (0 better, 1 worse); 0.06875: 2 (1 better, 0 worse)
        double steadyInterval = 0.1;        ///< of a beat; each interval beside a quiet stretch; margin [1096] 0.09 to 0.11
        std::size_t lineBeats = 16;         ///< beats; a run's line follows four bars of a drifting tempo; margin [1096] 14 to 18
        std::size_t gridBeats = 8;          ///< beats; two bars say where the grid is; margin [1096] no range without a change; 7: 4 (0 better, 1 worse); 9: 3 (1 better, 0 worse)
        double sameTempo = 1.02;            ///< ratio of periods; a band pushing a chorus, not a step of tempo; margin [1096] 1.018 to 1.022
    } repair;

    struct Phase
    {
        std::size_t fewestBeats = 8;             ///< beats; over fewer, one fill decides; margin [1096] 6 to 10
        double nearTheBeats = 1.0 / 8.0;         ///< of a beat; a loose band's hits, a kick's low end after its click; margin [1096] 0.1125 to 0.125; 0.1375: 2 (1 better, 1 worse)
        int fewestNearFrames = 2;                ///< frames; margin [1096] 0 to 4
        std::size_t inStepIntervals = 4;         ///< intervals; a half-time groove's first beats settle; margin [1096] 2 to 6
        double inStepTolerance = 1.0 / 16.0;     ///< of a beat; margin [1096] 0.05625 to 0.06875
        double loudDrumsHalfway = 2.5;           ///< linear halfway / at the beats; loud drums under off-beat hats; margin [1096] 2.25 to 2.75
        double linearStrongerHalfway = 0.993;    ///< the same; slap and accents on the "and"s as loud as the beats; margin [1096] no range without a change; 0.8937: 27 (1 better, 1 worse); 1.0923: 25 (0 better, 1 worse)
        double hatsInTheLogEnvelope = 0.964;     ///< log halfway / at the beats; off-beat hats (clavinet funk on either side); margin [1096] no range without a change; 0.8676: 22 (0 better, 3 worse); 1.0604: 16 (0 better, 0 worse)
        double lowBandHalfway = 3.0;             ///< low halfway / at the beats; a skank, drum and bass's snares read at half; margin [1096] no range without a change; 2.7: 1 (0 better, 1 worse); 3.3: 2 (0 better, 0 worse)
        double lowOnEveryPlace = 0.25;           ///< weaker / stronger set; a walking bass under a skank; margin [1096] 0.25 to 0.275; 0.225: 1 (1 better, 0 worse)
        double lowOnEveryOtherPlace = 0.1;       ///< the same; drum and bass's kick on every other place; margin [1096] 0.09 to 0.11
        double halfTimeKicksInTheLog = 0.3;      ///< log halfway / at the beats; the kicks of a half-time reading; margin [1096] 0.27 to 0.33
        double halfTimeSnaresInTheLog = 0.8;     ///< the same; the beats on its snares; margin [1096] 0.72 to 0.8; 0.88: 3 (0 better, 1 worse)
        double kickSoundsHalfway = 0.15;         ///< linear halfway / at the beats; a bossa read at half on its anticipations; margin [1096] 0.135 to 0.165
        double lowPathBeforeHalfway = 0.225;     ///< of a beat; a hard swing's walking bass, not a kick a quarter off; margin [1096] 0.2025 to 0.2475
        double lowPathAfterHalfway = 0.15;       ///< of a beat; a skank's late low ends, not a shuffle's bass; margin [1096] 0.135 to 0.165
        double swungAndsBeforeHalfway = 1.0 / 8.0; ///< of a beat; a path on a swing's swung "and"s; margin [1096] 0.1125 to 0.1375
        double lowUnderSwungAnds = 1.75;         ///< low halfway / at the beats; a soft walking bass, not low strings; margin [1096] 1.575 to 1.925
        double lowBandLag = 0.2;                 ///< of a beat; a walking acoustic bass's low end after its attack; margin [1096] no range without a change; 0.18: 15 (6 better, 0 worse); 0.22: 13 (0 better, 7 worse)
        double lowAfterAttack = 0.04;            ///< s; a kick's low end after its click; margin [1096] 0.036 to 0.044
        int lowBeforeAttackFrames = 1;           ///< frames; the envelopes' peaks a frame apart; margin [1096] 0 to 1; 2: 1 (0 better, 1 worse)
        int lowDelayFrames = 2;                  ///< frames; the low band read at its delay; margin [1096] 2 to 3; 1: 1 (0 better, 1 worse); 4: 2 (1 better, 1 worse)
        int attackAfterFrames = 2;               ///< frames; the attack of a beat tracked on the low band; margin [1096] no range without a change; 1: 15 (0 better, 3 worse); 3: 8 (0 better, 0 worse)
        double lowPathShare = 0.5;               ///< share of the beats; most of the low band's path between the path's; margin [1096] 0.45 to 0.55
        double kickOffsetGain = 2.0;             ///< ratio; the kick at a fixed offset from the beats; margin [1096] 1.8 to 2.2
        double kickOffFromTheBeats = 1.0 / 8.0;  ///< of a beat; that offset's least size; margin [1096] 0.1125 to 0.1375
        int onTheBeatFrames = 1;                 ///< frames; a beat's own value around it; margin [1096] 1 to 3; 0: 1 (1 better, 0 worse)
        std::size_t slipRunBeats = 8;            ///< beats; the steady runs either side of a half-beat slip; margin [1096] 6 to 10
        std::size_t slipAcross = 4;              ///< intervals; a slide onto the "and"s takes two to four beats; margin [1096] no range without a change; 3: 1 (0 better, 1 worse); 5: 1 (0 better, 1 worse)
        std::size_t slipJudgeBeats = 32;         ///< beats; the beats after a slip judged, eight bars; margin [1096] 30 to 34
        std::size_t localPeriodBeats = 8;        ///< intervals; the beat period around a beat, over a fill; margin [1096] 8 to 9; 7: 1 (0 better, 0 worse); 10: 1 (0 better, 0 worse)
        int onsetReachFrames = 2;                ///< frames; a moved beat onto a loose band's hit; margin [1096] no range without a change; 1: 6 (0 better, 0 worse); 3: 2 (0 better, 0 worse)
    } phase;

    struct FirstBeats
    {
        std::size_t latestStart = 8;       ///< beats; an off-beat start lies in the first two bars; margin [1096] 6 to 10
        std::size_t shortestStretch = 8;   ///< beats; the runs judged at the start; margin [1096] 6 to 10
        std::size_t slideBeats = 8;        ///< beats; a slide between them; margin [1096] 6 to 10
        std::size_t strayBeats = 4;        ///< beats; stray beats kept (a fill); margin [1096] 2 to 6
        std::size_t strayShare = 8;        ///< one in this many beats; the same; margin [1096] 6 to 10
        std::size_t keptStretches = 4;     ///< shortest stretches; the grid after holds that long; margin [1096] 2 to 6
        std::size_t localPeriodBeats = 8;  ///< intervals; the beat period about a beat moved; margin [1096] no range without a change; 7: 13 (0 better, 0 worse); 9: 11 (0 better, 0 worse)
        std::size_t firstTried = 8;        ///< beats; the bars' line looked for from here; margin [1096] no range without a change; 7: 8 (1 better, 0 worse); 9: 9 (0 better, 0 worse)
        std::size_t lastTried = 16;        ///< beats; and up to here (a fast song's first beats run slow); margin [1096] 14 to 18
        std::size_t barBeats = 32;         ///< beats; the eight bars of the line; margin [1096] no range without a change; 31: 5 (1 better, 0 worse); 33: 4 (1 better, 0 worse)
        double offTolerance = 0.025;       ///< s; first beats off the bars' line; margin [1096] 0.025 to 0.0275; 0.0225: 1 (0 better, 0 worse)
        double secondPulse = 1.0 / 3.0;    ///< share of the line's onsets; a first beat's phase that is a pulse of the music; margin [1096] 0.3 to 0.366667
        double pulseReach = 0.02;          ///< s; the first onset rising from silence a frame or two early; margin [1096] 0.018 to 0.022
        double lineOnsets = 0.8;           ///< of the path's onsets; a slow intro sits on the path's beats; margin [1096] 0.8 to 0.88; 0.72: 1 (1 better, 0 worse)
    } firstBeats;

    struct Stretches
    {
        double longestStretch = 80.0;  ///< beats; a sixteen-bar breakdown the grid is carried across; margin [1096] 72 to 88
        double kickBandTop = 120.0;    ///< Hz; the kick's band; margin [1096] 108 to 132
        double snareBandFrom = 150.0;  ///< Hz; the snare's and clap's body; margin [1096] 135 to 165
        double snareBandTo = 2500.0;   ///< Hz; under the hats; margin [1096] 2250 to 2750
        double hitBlock = 0.005;       ///< s; the blocks a band's level is read in; margin [1096] no range without a change; 0.0045: 1 (0 better, 0 worse); 0.0055: 1 (0 better, 0 worse)
        double hitReach = 0.02;        ///< s; a drum's attack, not the ring before it; margin [1096] 0.018 to 0.022
        double drumsHold = 2.0;        ///< ratio of hits; the drums inside hold the path; margin [1096] 1.8 to 2.2
        double drumsAround = 0.1;      ///< of the hits around; the noise of an empty band decides nothing; margin [1096] 0.09 to 0.11
        double filterSettle = 0.3;     ///< s; read before the first beat and after the last, the band filters settle before a hit is read; margin [1096] 0.27 to 0.33
        double beatsMargin = 0.1;      ///< s; either side of the beats read, room for a hit's floor before it; margin [1096] 0.09 to 0.11
        int floorReaches = 3;          ///< hitReach; a hit's floor: the band's least level from this many reaches before it to one (40 ms); margin [1096] no range without a change; 2: 1 (0 better, 0 worse); 4: 1 (0 better, 0 worse)
    } stretches;

    struct Chip
    {
        int minimumBeats = 32;              ///< intervals; either side of a change of tempo inside the song (eight bars); margin [1096] 30 to 34
        int minimumBeatsAtEnds = 16;        ///< intervals; on a side that reaches the song's start or end; margin [1096] 14 to 18
        double minimumChange = 0.02;        ///< relative; a step from 120 to 123 where the beats scatter little; margin [1096] 0.018 to 0.022
        double minimumSectionChange = 0.03; ///< relative; beyond a band's push and drag over a few bars; margin [1096] 0.027 to 0.033
        double scatterFactor = 4.0;         ///< times the spread; a band that pushes and drags; margin [1096] 3.6 to 4.4
        int scatterBeats = 8;               ///< beats; one local tempo of that spread; margin [1096] 6 to 10
        double minimumRamp = 0.03;          ///< relative; a song speeding up from 120 to 124 reads along its curve; margin [1096] 0.027 to 0.033
        double endTolerance = 0.025;        ///< s; a beat of the steady run at an end; margin [1096] 0.0225 to 0.0275
        double endScatterFactor = 4.0;      ///< times the scatter; the same where beats scatter more; margin [1096] 3.6 to 4.4
        int endRunReach = 16;               ///< beats; an intro's count-in, a rubato bar or two; margin [1096] 14 to 18
        int shortestCut = 4;                ///< intervals; a shorter grid is not cut; margin [1096] 2 to 6
        int pulseBeats = 16;                ///< intervals; a stretch whose pulse is judged; margin [1096] 14 to 18
        double shortestPulseWindow = 0.5;   ///< of pulseBeats; the last window joins the one before; margin [1096] 0.45 to 0.55
        double pulseFloor = 0.2;            ///< share of an exact repeat; pads and swells carry no pulse; margin [1096] 0.18 to 0.22
        double pulseMargin = 0.1;           ///< share of an exact repeat; a stretch plays its neighbour's tempo; margin [1096] 0.09 to 0.11
        double onsetFloor = 0.25;           ///< of the steady beats' onsets; a quiet intro's chords are no section; margin [1096] 0.225 to 0.275
        double onsetMargin = 0.25;          ///< the same; an intro at a tempo of its own sounds between the steady beats; margin [1096] 0.225 to 0.275
        double onsetReach = 0.0225;         ///< s; a beat's onset, two frames either side; margin [1096] 0.02025 to 0.02475
    } chip;

    /** The repair steps, each left out where false: it does nothing where
        it is called (the benchmark's --leave-out). */
    struct Steps
    {
        bool evenBeatsInQuietStretches = true;  ///< [1096] left out: 28 change (0 better, 0 worse): breakdowns: first beats and grid tempo move a little, as good by the verdict, which does not judge the beats' spacing inside a breakdown
        bool phaseDecision = true;  ///< [1096] left out: 170 change (16 better, 45 worse): kick and off-beat hats, hard swing at 201, grooves read at half on their snares
        bool rephaseAfterQuietStretches = true;  ///< [1096] left out: 10 change (0 better, 10 worse): breakdowns under hats 6 to 10 dB down
        bool gridThroughStretches = true;  ///< [1096] left out: 7 change (0 better, 4 worse): house breakdowns of hats and a soft clap
        bool onePhaseAcrossSlips = true;  ///< [1096] left out: 2 change (0 better, 2 worse): a walking bass under an off-beat skank at 150 (F 1.00 -> 0.26), a recorded rock song at 135 (F 1.00 -> 0.48)
        bool offBeatStartOntoTheBeat = true;  ///< [1096] left out: 1 change (0 better, 1 worse): a recorded rock song at 95 tracked on the "and"s from its start (F 0.91 -> 0.22)
        bool firstBeatsWithTheBars = true;  ///< [1096] left out: 46 change (5 better, 38 worse): first beats off the bars after them: soft intros, pushed starts
    } steps;
};

/** The parameters the analysis on this thread reads: those of the
    innermost AnalysisParametersScope living on it, else the defaults. */
const AnalysisParameters& analysisParameters();

/** While one lives, analysisParameters() on its thread is `parameters`
    (kept by reference: it must outlive the scope). */
class AnalysisParametersScope
{
public:
    explicit AnalysisParametersScope (const AnalysisParameters& parameters);
    ~AnalysisParametersScope();
    AnalysisParametersScope (const AnalysisParametersScope&) = delete;
    AnalysisParametersScope& operator= (const AnalysisParametersScope&) = delete;

private:
    const AnalysisParameters* outer = nullptr;
};

/** Every parameter by its name ("choice.emptyOffBeats", "steps.phaseDecision"),
    as a number: `visit` is called with the name and a setter and a getter
    working on `parameters`. */
struct AnalysisParameterAccess
{
    std::function<double()> get;
    std::function<void (double)> set;
    bool isStep = false;     ///< a repair step, on (1) or left out (0)
    bool isInteger = false;  ///< a count: set to the nearest whole number, at least 0
};
void forEachAnalysisParameter (AnalysisParameters& parameters,
                               const std::function<void (const std::string& name, const AnalysisParameterAccess&)>& visit);
}
