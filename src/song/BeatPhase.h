#pragma once

#include "song/OnsetEnvelopes.h"

#include <functional>
#include <vector>

/*  Where the beats of a tracked path belong: on the path, or half a beat or
    a fixed offset from it. The tracker follows the strongest onsets of the
    log envelope, and those are not always the beat: hats on the off-beats,
    a skank, the snares of a groove read at half its tempo, the click at the
    end of a kick sample. One decision, from named features of the three
    envelopes around the path's beats and the places halfway between them,
    says which; every threshold is in the table below, with the music it is
    for. Runs on the analysis job's thread.
*/
namespace vn::detail
{
/** The time of an onset at frame f of an envelope: the frame, moved to the
    top of a parabola through it and its neighbours where f is a peak (by at
    most half a frame), plus the analysis frame's offset. */
double onsetTime (const std::vector<float>& e, int f, double fps);

/** Thresholds of the phase decision, each with its unit and the music it
    is for (more beside each below). Margins on the beat benchmark's tuning
    half: the range over which no song's tempo, grid tempo or beat F
    changes, and what changes just beyond it. Each threshold of the
    decision itself (beatPlaceOf) was walked from its value, step by step
    (0.1 %), to every value at which some song's decision would turn, and
    tried on the songs it turns (every other song's decisions stay as
    they were, so its beats do); the rest were tried on every song of the
    half, or on every song whose beats reach the code that reads them (a
    half-time reading: drum-and-bass; a half-beat slip; a low path).

    | constant               | value | unit           | for                          | no change over | just beyond: songs that change       |
    |------------------------|-------|----------------|------------------------------|----------------|--------------------------------------|
    | fewestBeats            | 8     | beats          | two bars: no fill decides    | 7 to 9         | (not tried further)                  |
    | nearTheBeats           | 1/8   | of a beat      | loose hits, late low ends    | 0.1 to 0.15    | (not tried further)                  |
    | fewestNearFrames       | 2     | frames         | a beat of 12 frames or more  | 1 to 3         | binds only above 300 BPM; no song    |
    |                        |       |                |                              | (not run)      | reads a path above 223               |
    | inStepIntervals        | 4     | intervals      | drum-and-bass settling       | 1 to 8         | none                                 |
    | inStepTolerance        | 1/16  | of a beat      | drum-and-bass settling       | 0.02 to 0.075  | 0.1: drum and bass 172 [TimGM6mb,    |
    |                        |       |                |                              |                | 48 kHz] F 0.667 -> 0.649             |
    | loudDrumsHalfway       | 2.5   | ratio          | loud drums, slap bass 1.8    | 1.73 to 3.72   | 1.725: the funk row's decision;      |
    |                        |       |                |                              |                | 3.73: 138 around 130 [freepats]      |
    | linearStrongerHalfway  | 0.993 | ratio          | funk bands at 0.985 and 1.001| 0.986 to 1.001 | 0.985: funk band 108 [TimGM6mb],     |
    |                        |       |                | (was 1)                      |                | 1.002: funk band 92 [TimGM6mb] grids |
    | hatsInTheLogEnvelope   | 0.964 | ratio          | hats; funk bands at 0.9575   | 0.958 to 0.970 | 0.957: funk band 92 [MuseScore];     |
    |                        |       |                | and 0.9707 (was 0.96)        |                | 0.972: funk 92 and 100 grids         |
    | lowBandHalfway         | 3     | ratio          | skank, half-time kicks       | 2.92 to 3.15   | songs 2.30 to 4.57; decisions of the |
    |                        |       |                |                              |                | tests' grooves turn at 2.916, 3.156  |
    |                        |       |                |                              |                | (tests still pass at 2.8)            |
    | lowOnEveryPlace        | 1/4   | share          | walking bass, skank kick     | 0.15 to 0.39   | 0.12: ska band 170 [freepats];       |
    |                        |       |                |                              |                | 0.394: ska band 170 [TimGM6mb]       |
    | lowOnEveryOtherPlace   | 0.1   | share          | drum-and-bass kick           | 0.073 to 0.12  | 0.0727: drum and bass 176 [MuseScore]|
    |                        |       |                |                              |                | 0.1201: ska band 170 [freepats]      |
    | halfTimeKicksInTheLog  | 0.3   | ratio          | drum-and-bass read at half   | 0.233 to 0.356 | 0.2325: drum and bass 176 [freepats];|
    |                        |       |                |                              |                | 0.357: drum and bass 176 [MuseScore] |
    | kickSoundsHalfway      | 0.15  | ratio          | bossa read at half on its    | 0 to 0.202     | 0.2025: bossa nova band, shaker 0.10,|
    |                        |       |                | anticipations 0.20 and up;   |                | 150 stays on its anticipations; only |
    |                        |       |                | bands in 3 and 5 under 0.04  |                | bossas at half pass the rule's other |
    |                        |       |                |                              |                | features; below 0.036 the 5/4 band   |
    |                        |       |                |                              |                | 160 and 3/4 band (log 0.19, 0.29)    |
    |                        |       |                |                              |                | rest on halfTimeKicksInTheLog alone  |
    | halfTimeSnaresInTheLog | 0.8   | ratio          | its snares; bossa nova 0.85  | 0.70 to 0.86   | songs from 0.462; 0.699: the half-   |
    |                        |       |                |                              |                | time row; 0.861: bossa nova drums,   |
    |                        |       |                |                              |                | cross-stick 1.5, F 1 -> 0            |
    | lowPathBeforeHalfway   | 0.225 | of a beat      | hard swing 0.2, kick 0.25    | 0.201 to 0.259 | songs 0.15 to 0.4 (0.125, 0.1: the   |
    |                        |       |                |                              |                | bebop renders lose the beat); rows   |
    |                        |       |                |                              |                | of the path test at 0.2 and 0.26     |
    | lowPathAfterHalfway    | 0.15  | of a beat      | skank 0.14, shuffle 1/6      | 0.141 to 0.18  | songs 0.12 to 0.18; the path test's  |
    |                        |       |                |                              |                | late low ends at 0.14                |
    | swungAndsBeforeHalfway | 1/8   | of a beat      | swing's bass 1/6 before      | 0 to 0.163     | 0.1634: the hard swing rows; 0.1668: |
    |                        |       |                |                              |                | bebop 201 [TimGM6mb] F 1 -> 0.02     |
    | lowUnderSwungAnds      | 1.75  | ratio          | soft walking bass 2.7        | 1.17 to 2.69   | 1.166 and 2.693: bebop 201 [freepats]|
    |                        |       |                |                              |                | F 0.91 -> 0.71 and 0.02              |
    | lowBandLag             | 0.2   | of a beat      | acoustic bass's late low end | 0.2 to 0.21    | no flat range: 0.19 electronic 140   |
    |                        |       |                |                              |                | [freepats] grids; 0.22 bebop and ska |
    |                        |       |                |                              |                | grids (path test fails under 0.13)   |
    | lowAfterAttack         | 0.04  | s              | a kick's low end             | 0.032 to 0.048 | (not tried further)                  |
    | lowBeforeAttackFrames  | 1     | frames         | peaks a frame apart          | 0 to 1         | 2: rock, eighth hats 6 dB under, 220 |
    |                        |       |                |                              |                | loses the beat (F 1 -> 0)            |
    | lowDelayFrames         | 2     | frames         | the low band's delay         | 2              | no flat range: 1: bossa nova drums,  |
    |                        |       |                |                              |                | shaker 0.10, cross-stick 1.5, 140    |
    |                        |       |                |                              |                | (read at half) back on its           |
    |                        |       |                |                              |                | anticipations, F 0.67 -> 0.02, at    |
    |                        |       |                |                              |                | 44.1 and 48 kHz alike (bebop 201     |
    |                        |       |                |                              |                | [freepats], F 0.91 -> 0.71 when      |
    |                        |       |                |                              |                | first read, no longer moves at       |
    |                        |       |                |                              |                | either); 3: no song, at 48 kHz too,  |
    |                        |       |                |                              |                | but the half-time groove and the     |
    |                        |       |                |                              |                | accents-on-the-ands tests fail       |
    | attackAfterFrames      | 1     | frames         | the attack of a low hit      | 1              | no flat range: 0 and 2 move bebop    |
    |                        |       |                |                              |                | [freepats], polka [freepats], ska;   |
    |                        |       |                |                              |                | at 48 kHz the same (0: 11 songs,     |
    |                        |       |                |                              |                | bebop 201 [freepats] F 0.91 -> 0.71, |
    |                        |       |                |                              |                | the rest by their grid tempo or      |
    |                        |       |                |                              |                | first beats; 2: 5 songs, bebop       |
    |                        |       |                |                              |                | [freepats] F 0.907 -> 0.911)         |
    | lowPathShare           | 1/2   | share          | most of the low path's beats | 0.3 to 0.6     | 0.7: bebop 201 F 1 -> 0.45           |
    | kickOffsetGain         | 2     | ratio          | a kick sample cut short      | 1.75 to 2.99   | songs 1.333 and above (1.33: house   |
    |                        |       |                |                              |                | with clap 6 dB F 0.01 -> 0.66);      |
    |                        |       |                |                              |                | rows at 1.5 and 3, funk row 1.744    |
    | kickOffFromTheBeats    | 1/8   | of a beat      | kick at an offset            | 0.1 to 0.15    | (not tried further)                  |
    | onTheBeatFrames        | 1     | frames         | the beat's own frame         | 1 to 2         | 0: house with clap 6 dB, off-beat    |
    |                        |       |                |                              |                | bass 8 dB (read at half) F 0.01 ->   |
    |                        |       |                |                              |                | 0.66                                 |
    | slipRunBeats           | 8     | beats          | two bars either side         | 8 (7 to 9 at   | at 48 kHz 7 and 9 move no song; at   |
    |                        |       |                |                              | 48 kHz)        | 44.1 kHz they no longer move 138     |
    |                        |       |                |                              |                | around 130 [freepats] or Escape from |
    |                        |       |                |                              |                | chaosland's grid, which they moved   |
    |                        |       |                |                              |                | when first read (the rest of the     |
    |                        |       |                |                              |                | half not read again at 44.1)         |
    | slipAcross             | 4     | beats          | a slide of two to four beats | 4              | no flat range: 3: Escape from        |
    |                        |       |                |                              |                | chaosland F 1 -> 0.41; 5: Feelings F |
    |                        |       |                |                              |                | 0.91 -> 0.68; at 44.1 and 48 kHz     |
    |                        |       |                |                              |                | alike (138 around 130 [freepats], F  |
    |                        |       |                |                              |                | 0.63 -> 0.15 at 3 when first read,   |
    |                        |       |                |                              |                | no longer moves)                     |
    | slipJudgeBeats         | 32    | beats          | eight bars                   | 28 to 48       | 26: house, groove back at 132,       |
    |                        |       |                |                              |                | F 0.84 -> 0.70                       |
    | localPeriodBeats       | 8     | intervals      | two bars; a drifting tempo   | 8 to 9         | 7: drum and bass 176 [TimGM6mb];     |
    |                        |       |                |                              |                | 10: 138 around 130 [freepats]        |
    | onsetReachFrames       | 2     | frames         | a loose band's hit           | 2              | no flat range: 1: 19 songs move      |
    |                        |       |                |                              |                | their grid tempo or first beats,     |
    |                        |       |                |                              |                | none its tempo or F (the bossas read |
    |                        |       |                |                              |                | at half, drum and bass 172 and 176); |
    |                        |       |                |                              |                | 3: 4 drum-and-bass renders, the      |
    |                        |       |                |                              |                | first beats of drum and bass 176     |
    |                        |       |                |                              |                | [TimGM6mb] and [TimGM6mb, 48 kHz]    |
    |                        |       |                |                              |                | from 9 and 7 ms to 31 and 32 ms; at  |
    |                        |       |                |                              |                | 44.1 and 48 kHz alike (138 around    |
    |                        |       |                |                              |                | 130 [freepats], which moved when     |
    |                        |       |                |                              |                | first read, no longer does)          |

    "no change over" is where neither a song nor a test row changes:
    the decision thresholds' ranges also hold every decision the song
    tests make (the rows of WhereTheBeatsBelong... and every call of the
    synthesised songs; a turned decision is counted even where the test
    still passes); the others were run with the song tests of the phase
    at their ends where they shape the features (fewestBeats, nearTheBeats,
    the frames and the kick's offset), the path test and the decision's
    table otherwise.
    Where a step of one frame or one beat already moves a song, there is
    no flat range: those are frames and counts whose every value places
    some loose beats a frame or a beat elsewhere (and for lowDelayFrames
    one frame more fails two tests). The two thresholds that sat within 0.2 % of a song
    (linearStrongerHalfway at 1, hatsInTheLogEnvelope at 0.96) were moved
    to the middle of their ranges: no song of either half, at 44.1 or at
    48 kHz, reads differently.
    The same margins on the tuning half's songs read at 48 kHz: every
    constant with a range of no change moved to the range's low end, all
    at once (inStepIntervals 1, swungAndsBeforeHalfway 0,
    lowBeforeAttackFrames 0 among them), then to its high end, all at once
    (onTheBeatFrames 2, localPeriodBeats 9, lowBandLag 0.21 among them):
    no song reads differently at either end. Those without a flat range
    (lowDelayFrames, attackAfterFrames, slipRunBeats, slipAcross,
    onsetReachFrames) were moved one step either way at 48 kHz, each
    alone, over the whole half. attackAfterFrames moves the songs it
    moved at 44.1 kHz. For the other four, whose songs differed from
    those first named, the songs of both lists were read again at
    44.1 kHz with the same values (those songs only): they move as at
    48 kHz, so none of the five sits on a song's edge at 48 kHz that it
    does not sit on at 44.1. Two songs first named no longer move at
    either rate: bebop 201 [freepats] for lowDelayFrames, 138 around 130
    [freepats] for the slip's and the reach's; the table gives what
    moves now.
*/
struct BeatPhaseLimits
{
    /** The envelopes around the beats are read only on a path of at least
        this many beats (two bars of 4/4): over fewer, one fill decides. */
    static constexpr size_t fewestBeats = 8;
    /** The envelopes' peaks at the beats and halfway between them are
        looked for within this share of a beat (an eighth: a loose band's
        hits, a kick's low end after its click), and only where that spans
        at least fewestNearFrames frames (a beat of 12 frames or more: any
        tempo up to 500 BPM at 100 frames a second). */
    static constexpr double nearTheBeats = 1.0 / 8.0;
    static constexpr int fewestNearFrames = 2;
    /** Beats moved half a beat onto the kicks are kept from the first of
        this many intervals in a row that keep the song's beat period within
        this share of a beat: the path's first beats of a half-time groove
        may still wander before it settles (drum-and-bass at 172 settles
        within a bar). */
    static constexpr size_t inStepIntervals = 4;
    static constexpr double inStepTolerance = 1.0 / 16.0;   // of a beat

    /** The linear envelope (where loud drums dominate) halfway between the
        beats, over its value at them, above which the beats are tracked
        again on it whatever the log envelope says: loud drums under off-beat
        hats give 4 and more; a slap bass and guitar accents on the "and"s
        over the drums' beats give up to 1.8, and there the path's phase,
        which came from the start of the music, stays. */
    static constexpr double loudDrumsHalfway = 2.5;
    /** The linear envelope halfway over its value at the beats above which
        it is as strong there as at the beats or stronger (and the log
        envelope is asked): funk bands whose slap bass and accents on the
        "and"s sound as loud as the drums' beats lie on either side of 1,
        at 0.985 and 1.001; the limit lies between them. */
    static constexpr double linearStrongerHalfway = 0.993;
    /** Where the linear envelope is stronger halfway at all, the log
        envelope halfway over its value at the beats below which the beats
        are on off-beat hats (the log envelope weighs hats above the kick):
        some 4 % less. Funk bands with clavinet and horns lie at 0.9575 and
        0.9707, on either side; the limit lies between them. */
    static constexpr double hatsInTheLogEnvelope = 0.964;
    /** The low band (kick, bass) halfway over its value at the beats (at
        the same delay after the attack) above which the places halfway are
        where the kick and the bass sound: under a skank, or under the
        snares of drum-and-bass read at half its tempo, they are far
        stronger there (over three times) than at the beats. */
    static constexpr double lowBandHalfway = 3.0;
    /** Of the places halfway, taken in two alternate sets, the weaker set's
        share of the stronger set's low band from which the low band sounds
        on every place (a walking bass and the kick under a skank); where it
        is under it, and the weaker set carries under lowOnEveryOtherPlace,
        the kick sounds on every other place: drum-and-bass read at half
        its tempo (the kick on 1 and the "and" of 3), whose beats then sit
        on the snares. */
    static constexpr double lowOnEveryPlace = 0.25;
    static constexpr double lowOnEveryOtherPlace = 0.1;
    /** The log envelope halfway over its value at the beats from which the
        kicks of a half-time reading sound there: drum-and-bass read at half
        gives about 0.7; a kick and a snare alone on the beats, whose low
        band rings on towards the places halfway where nothing is played,
        give next to 0. */
    static constexpr double halfTimeKicksInTheLog = 0.3;
    /** The log envelope halfway over its value at the beats under which
        the beats are on the louder hits, as the snares of a half-time
        reading are (drum-and-bass read at half gives 0.4 to 0.7); a bossa
        nova read at its tempo, whose kick on the "and"s of 2 and 4 falls on
        every other place halfway, gives 0.85 and more. */
    static constexpr double halfTimeSnaresInTheLog = 0.8;
    /** The linear envelope halfway over its value at the beats from which
        a kick sounds there: a bossa nova read at half its tempo with its
        slow beats on the kick's anticipations (the "and"s of 2 and 4)
        gives 0.19 and more, with its kick on 1 and 3 halfway; a band in
        three or five whose low band rings on towards the places halfway
        gives 0.04 and less (an orchestra's ostinato, solo piano: 0.09 and
        less). */
    static constexpr double kickSoundsHalfway = 0.15;
    /** The low band's path, tracked again where the path is on a skank,
        is taken where most of its beats lie within these shares of a beat
        before or after the places halfway between the path's: a skank's
        low band lies half a beat from it, or up to 70 ms later at 120 BPM
        where its low ends lag their attacks; a walking bass on the beats
        lies a third of a beat after a path that slid onto the swung "and"s
        (two thirds of a beat, up to 0.7 in a hard swing), so before
        halfway. A shuffle's bass on its late "and" lies two thirds of a
        beat after a path on the beats (a 12/8 read at its dotted
        quarter), a sixth of a beat after halfway: not the beat. A path a
        quarter of a beat away is the kick at an offset, not the beat.
        Before halfway the limit lies between the hard swing (0.2) and the
        kick a quarter of a beat off (0.25); after it, between a skank's
        late low ends (0.14) and a shuffle's bass (a sixth). */
    static constexpr double lowPathBeforeHalfway = 0.225;   // of a beat
    static constexpr double lowPathAfterHalfway = 0.15;   // of a beat
    /** A path on the swung "and"s of a swing: what sounds between its
        beats strikes more than swungAndsBeforeHalfway before halfway
        (the walking bass a third of a beat after a path on the "and"s at
        two thirds, a sixth before halfway; a straight groove's "and"s
        strike halfway), and the low band rises with it above
        lowUnderSwungAnds times its value at the beats (a soft walking
        bass among the ride's and the comping's low ends reaches 2.7; an
        orchestra's low strings in half notes under a figure of two thirds
        of a bar 1.1). */
    static constexpr double swungAndsBeforeHalfway = 1.0 / 8.0;   // of a beat
    static constexpr double lowUnderSwungAnds = 1.75;
    /** How late the low end of a bass note may come after its attack on a
        path tracked on the low band: a walking acoustic bass comes up to a
        fifth of a beat late; a hat a sixteenth before the beat lies
        further. */
    static constexpr double lowBandLag = 0.2;   // of a beat
    /** How late (s) the low band may rise after the attack of the hit
        halfway and still belong to it: a kick's low end a little after its
        click. */
    static constexpr double lowAfterAttack = 0.04;
    /** And how many frames before that attack it may already rise (the
        envelopes' peaks a frame apart). */
    static constexpr int lowBeforeAttackFrames = 1;
    /** The low band at the beats is read at the delay it peaks at halfway,
        give or take this many frames; so is each place halfway's own. */
    static constexpr int lowDelayFrames = 2;
    /** A beat tracked on the low band goes onto the log envelope's
        strongest onset from lowAfterAttack (or lowBandLag) before it to
        this many frames after it: the attack of its hit. */
    static constexpr int attackAfterFrames = 1;
    /** The low band's path is taken where at least this share of its beats
        lies between the path's, within lowPathBeforeHalfway and
        lowPathAfterHalfway of halfway (most of them). */
    static constexpr double lowPathShare = 0.5;
    /** The kick at a fixed offset from the beats: the linear envelope,
        summed over the beats, peaks at least an eighth of a beat from them
        at more than kickOffsetGain times its value at the beats, and the
        low band within an eighth of a beat of that peak is as much
        stronger. */
    static constexpr double kickOffsetGain = 2.0;
    /** That offset's least size and the low band's reach around it, in
        beats (an eighth), and how far (frames) around the beats their own
        value is read (the frame of the beat and its neighbours). */
    static constexpr double kickOffFromTheBeats = 1.0 / 8.0;
    static constexpr int onTheBeatFrames = 1;
    /** A half-beat slip of the path lies between two steady runs
        (steadyRuns: beats that keep one line) of this many beats or more,
        with a slide of at most slipAcross intervals between them, whose
        grids lie half a beat apart (gridAcross, RepairLimits::halfABeat): a
        path leaving the kicks for louder hits on the "and"s takes two to
        four beats to slide. The beats after it are judged on up to
        slipJudgeBeats of them (a section of eight bars). */
    static constexpr size_t slipRunBeats = 8;
    static constexpr size_t slipAcross = 4;
    static constexpr size_t slipJudgeBeats = 32;
    /** The beat period around a beat: the median of up to this many
        intervals on either side, two bars of 4/4, which passes over a fill
        and still follows a tempo that drifts. */
    static constexpr size_t localPeriodBeats = 8;
    /** A beat moved by a share of a beat goes onto the strongest onset of
        the log envelope within this many frames (20 ms) of where it lands:
        the hit a loose band plays there. */
    static constexpr int onsetReachFrames = 2;
};

/** What the phase decision reads of the envelopes around a path's beats. */
struct BeatPhaseFeatures
{
    /** Envelopes halfway between the beats over their value at the beats. */
    double linearHalfway = 0.0, logHalfway = 0.0;
    /** The log and linear envelopes peak at the beats above the places
        halfway (the beats are on the loudest onsets of both). */
    bool loudestOnTheBeats = false;
    /** The log envelope alone peaks at the beats above the places halfway. */
    bool logOnTheBeats = false;
    /** The low band halfway over its value at the beats, and whether it
        rises with the attack of the hit halfway or soon after it. */
    double lowHalfway = 0.0;
    bool lowWithTheAttack = false;
    /** Where the log envelope peaks between the beats, in beats from
        halfway (negative: before it), within the band a low path between
        them is taken in (lowPathBeforeHalfway, lowPathAfterHalfway). */
    double strikesBetween = 0.0;
    /** The weaker alternate set of places halfway over the stronger, in
        the low band (1: every place alike; 0: every other place only). */
    double lowEvenness = 0.0;
    /** The low band a quarter of a beat after the beats and a quarter of
        a beat before them, over its value at the beats (at the delay of
        lowDelayFrames either way). */
    double lowAQuarterAfter = 0.0, lowAQuarterBefore = 0.0;
    /** Offset (beats) of the linear envelope's peak around the beats, its
        gain there over the beats, and the low band's near it. */
    double kickOffset = 0.0, kickOffsetLinearGain = 0.0, kickOffsetLowGain = 0.0;
};

BeatPhaseFeatures beatPhaseFeatures (const OnsetEnvelopes& env, const std::vector<double>& beats, double fps);

/** Where the beats belong. */
enum class BeatPlace
{
    onThePath,           ///< where the tracker put them
    onTheLinearEnvelope, ///< tracked again on the linear envelope: the path is on off-beat hats
    onTheLowBand,        ///< tracked again on the low band: the path is on a skank
    halfABeatOver,       ///< half a beat over, on the kicks: the path is on the snares of a half-time reading
    onTheKicks,          ///< tracked again on the linear envelope: the path is at an offset from the kicks
    aQuarterBeatOver,    ///< a quarter of a beat over, on the kicks: the path is on a bossa's anticipations, read at half
};

BeatPlace beatPlaceOf (const BeatPhaseFeatures& f);

/** Tracks the beats again on an envelope (one of env's); withLog: the log
    envelope backs the quiet stretches. False when cancelled or when it
    found none. */
using Retrack = std::function<bool (const std::vector<float>& flux, bool withLog, std::vector<double>& beats)>;

/** Puts the tracked beats (s, ascending) where they belong, all of them
    by one decision. False when cancelled. */
bool putBeatsOnTheBeat (const OnsetEnvelopes& env, double fps, std::vector<double>& beats, const Retrack& retrack,
                        const std::atomic<bool>* cancel);

/** Where the path slid by half a beat in steady music, the beats after
    the slide are judged by a decision of their own (see slipRunBeats) and
    moved back where it says the path left the beat. */
void keepOnePhaseAcrossSlips (const OnsetEnvelopes& env, double fps, std::vector<double>& beats);

/** Moves the beats to the place chosen from the features: a path tracked
    again is taken only where it holds them (the low band's between the
    path's beats; the kicks' on stronger onsets of the linear envelope). False when
    cancelled. */
bool moveBeatsTo (BeatPlace place, const BeatPhaseFeatures& features, const OnsetEnvelopes& env, double fps,
                  std::vector<double>& beats, const Retrack& retrack, const std::atomic<bool>* cancel);
}
