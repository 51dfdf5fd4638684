#pragma once

#include "song/OnsetEnvelopes.h"

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace vn
{
class TempoEvidence;

/** The tempo a window of music is played at, chosen in one place among a
    coarse reading and the tempos that share beats with it: its half and
    double, and 2:3, 3:2, 3:4 and 4:3 of it; and, over the song's windows,
    the choice between the song's tempo and a related one. The
    autocorrelation finds how often the music repeats, not which of those
    repeats a player taps: a
    pattern of two bars at 180 BPM and the same pattern at 90 BPM in one
    bar are the same signal. So the choice weighs named features of the
    envelopes at each candidate (how closely the music repeats at 1, 2, 4
    and 8 of its beats and at a bar of three, what sounds halfway between its beats, a backbeat,
    the low band on its beats) and one stated preference for the tempo a
    player taps: a log-Gaussian over octaves centred on preferredBpm.

    Each constant below is named with its unit and the music it is for.
    Margins on the beat benchmark's tuning half, each constant moved alone
    ("changes": songs whose tempo, grid or beats move at all; "verdicts":
    songs read at another relation to their tempo):

    | constant            | value | moved to | changes | verdicts                    |
    |---------------------|-------|----------|---------|-----------------------------|
    | twoBeatLagWeight    | 0.5   | 0.45     | 18      | 4 better, 3 worse           |
    |                     |       | 0.48     | 7       | 3 better, 2 worse           |
    |                     |       | 0.52     | 7       | 1 better, 3 worse           |
    |                     |       | 0.55     | 14      | 2 better, 5 worse           |
    | fineSearchFrom      | 0.97  | 0.96     | 164     | 1 worse (a street march)    |
    |                     |       | 0.98     | 147     | 1 better (the same march)   |
    | fineSearchTo        | 1.03  | 1.02     | 2       | 1 better (the same march)   |
    |                     |       | 1.04     | 4       | 1 worse (the same march)    |
    | fineStepBpm         | 0.05  | 0.04     | 202     | none                        |
    |                     |       | 0.06     | 218     | none                        |
    | preferredBpm        | 120   | 115      | 28      | 7 better, 4 worse           |
    |                     |       | 125      | 28      | 3 better, 10 worse          |
    | preferenceOctaves   | 1.0   | 0.9      | 24      | 4 better, 5 worse           |
    |                     |       | 1.1      | 19      | 4 better, 3 worse           |
    | lessReadily...      | ratio | ^0.6     | 2       | 1 better (a rock ballad at  |
    | (the preference     | ^1    |          |         | 72 [FluidR3]); the tests'   |
    | ratio, raised to:)  |       |          |         | piano and bass at 180 read  |
    |                     |       |          |         | at 60                       |
    |                     |       | ^0.8     | 1       | none                        |
    |                     |       | ^1.2     | 2       | none                        |
    |                     |       | ^1.5     | 3       | 2 worse (a rock ballad at   |
    |                     |       |          |         | 72, an arpeggio at 106)     |
    |                     |       | ^0 (no   | 3       | 1 better (the same ballad); |
    |                     |       | growth)  |         | the tests' piano and bass   |
    |                     |       |          |         | at 180 read at 60           |
    | lowestCompoundBpm   | 38    | 30       | 0       | none                        |
    |                     |       | 45       | 0       | none                        |
    |                     |       | none     | 0       | none                        |

    The fine search's raster starts at fineSearchFrom times the tempo
    chosen, so any move of its start or step moves most readings by a
    fraction of a step: no song sits at its edge, but every song moves.
    The lean of the coarse search (twoBeatLagWeight, preferredBpm,
    preferenceOctaves) has no range without a change: each move turns
    some songs' windows to another octave, better and worse alike.
    The accents that keep a slow beat against its double ask margins grown
    by lessReadilyThanItsDouble, the same preference, not a tempo floor:
    rock with eighth hats and rock ballads at 60 to 72 are read at their
    beat, and piano and bass at 180 whose windows read 2:3 of it and would
    be halved by their accents to 60 keep 180 (the ballads' bar stands 0.2
    to 0.7 above the other lags against the 0.29 asked at 120 and the 0.36
    at 72; the piano and bass 0.35 to 0.45 against the 0.47 asked at 60).
    Raised to a power (0.6 to 1.5 tried) the growth has no range without a
    change: 0.8 and 1.2 each move one window of a song by a step of the
    fine search, 0.6 reads one more ballad right but the piano and bass at
    180 at 60, 1.5 turns two songs worse; it is left unraised.

    The thresholds of the rules, each moved alone on the same half:
    "none" means no song's tempo, grid tempo, beats or first beats move
    anywhere in the range (each end tried, and values between); beside
    each nearest value that moves a song, how many move and the verdicts
    that turn ("better", "worse": read at another relation to the truth,
    or beats found or lost); "[first N songs]" or "[last N songs]" marks
    a value tried on that part of the half only.

    | constant                | value  | unit             | the music it is for  | tried: songs that change  |
    |-------------------------|--------|------------------|----------------------|---------------------------|
    | emptyOffBeats           | 0.3    | off-beat ratio   | a click track; a     | no range without a        |
    |                         |        |                  | half with nothing    | change; 0.295, 0.29625:   |
    |                         |        |                  | between its beats    | 1; 0.3025: 2; 0.305: 4 (1 |
    |                         |        |                  |                      | better); 0.18: 11 (11     |
    |                         |        |                  |                      | better) [first 80 songs]; |
    |                         |        |                  |                      | 0.42: 13 (11 worse)       |
    |                         |        |                  |                      | [first 80 songs]          |
    | softOffBeats            | 0.4    | off-beat ratio   | a funk band at 104   | 0.36 to 0.52: none; 0.32: |
    |                         |        |                  | not doubled          | 1; 0.56: 8 (4 better);    |
    |                         |        |                  |                      | 0.24: 1                   |
    | nothingFiner            | 0.1    | off-beat ratio   | nothing between the  | 0.06 to 0.14: none        |
    |                         |        |                  | double's beats       |                           |
    | threeHalvesMargin       | 1.25   | ratio of combs   | a kick on every      | no range without a        |
    |                         |        |                  | beat, a loud         | change; 1.1875: 14 (3     |
    |                         |        |                  | off-beat hat         | better); 1.3125: 8 (1     |
    |                         |        |                  |                      | better); 0.75: 3 [first   |
    |                         |        |                  |                      | 80 songs]; 2: 11 (1       |
    |                         |        |                  |                      | better) [last 278 songs]  |
    | threeHalvesLowShare     | 1.5    | ratio of low     | ska at 150 to 180, a | no range without a        |
    |                         |        | combs            | walking bass         | change; 1.425: 3 (1       |
    |                         |        |                  |                      | worse); 1.575: 6 (1       |
    |                         |        |                  |                      | better, 2 worse); 0.9: 3  |
    |                         |        |                  |                      | [first 80 songs]; 3: 10   |
    |                         |        |                  |                      | (2 better, 4 worse) [last |
    |                         |        |                  |                      | 278 songs]                |
    | thirdsAccent            | 1.8    | ratio of means   | a backbeat under a   | 1.6 to 2: none; moved     |
    |                         |        |                  | triplet riff         | from 2, the range's end;  |
    |                         |        |                  |                      | 1.4: 4 (2 better); 2.1: 1 |
    |                         |        |                  |                      | (1 better); 1.2: 8 (3     |
    |                         |        |                  |                      | better, 1 worse); 2.8: 1  |
    |                         |        |                  |                      | (1 better)                |
    | thirdsFloor             | 0.1    | of the on-beat   | the same             | 0.06 to 0.14: none        |
    |                         |        | comb             |                      |                           |
    | barRepeatMargin         | 0.1425 | share of an      | a bass line that     | 0.135 to 0.15: none;      |
    |                         |        | exact repeat     | spans the bar        | moved from 0.15, the      |
    |                         |        |                  |                      | range's end; 0.12: 1;     |
    |                         |        |                  |                      | 0.1575: 1 (1 worse);      |
    |                         |        |                  |                      | 0.09: 3; 0.21: 7 (4       |
    |                         |        |                  |                      | worse)                    |
    | halfBarRepeat           | 0.3    | share of an      | funk, a pop band at  | 0.18 to 0.42: none        |
    |                         |        | exact repeat     | 96                   |                           |
    | softSixteenths          | 0.6    | off-beat ratio   | piano and bass at    | 0.5 to 0.7: none; moved   |
    |                         |        |                  | 90, funk at 100      | from 0.5, the range's     |
    |                         |        |                  |                      | end; 0.475: 2 (1 worse);  |
    |                         |        |                  |                      | 0.3: 12 (1 better, 11     |
    |                         |        |                  |                      | worse)                    |
    | twoBeatRepeatMargin     | 0.18   | share of an      | a kick on 1 and 3    | 0.162 to 0.189: none;     |
    |                         |        | exact repeat     |                      | 0.144: 2; 0.198: 1;       |
    |                         |        |                  |                      | 0.108: 4; 0.252: 3 (2     |
    |                         |        |                  |                      | worse)                    |
    | backbeatOverOffBeats    | 1.3    | ratio            | a snare on 2 and 4   | no range without a        |
    |                         |        |                  |                      | change; 1.235: 3; 1.365:  |
    |                         |        |                  |                      | 2 (2 worse); 0.78: 13 (6  |
    |                         |        |                  |                      | better); 1.82: 5 (5       |
    |                         |        |                  |                      | worse)                    |
    | kickOverBackbeat        | 1.5    | ratio (low band) | funk, drum-and-bass  | 1.2 to 1.65: none; 1.05:  |
    |                         |        |                  | read at half         | 1; 1.8: 1 (1 worse); 0.9: |
    |                         |        |                  |                      | 1; 2.1: 3 (2 worse)       |
    | clearlyFactor           | 2      | factor           | a coarse reading at  | 1.8 to 2.2: none; 1.6: 1; |
    |                         |        |                  | the double           | 2.4: 1; 1.2: 1; 2.8: 1    |
    | relatedRepeatGain       | 0.1    | share of an      | a related tempo's    | 0.09 to 0.11: none; 0.08: |
    |                         |        | exact repeat     | bars                 | 1 (1 worse); 0.12: 1 (1   |
    |                         |        |                  |                      | worse); 0.06: 2 (1        |
    |                         |        |                  |                      | better, 1 worse); 0.14: 1 |
    |                         |        |                  |                      | (1 worse)                 |
    | relatedEvenness         | 0.2    | weaker /         | 2:3 of a 6/8 at 50   | 0.12 to 0.28: none; 0: 9  |
    |                         |        | stronger         |                      | (5 worse)                 |
    | relatedClearGain        | 0.25   | share of an      | a triplet riff under | 0.15 to 0.35: none        |
    |                         |        | exact repeat     | a backbeat           |                           |
    | relatedLowShare         | 0.8    | ratio of low     | a bass on the        | 0.72 to 1.04: none; 0.64: |
    |                         |        | combs            | related beats        | 1 (1 worse); 1.12: 1 (1   |
    |                         |        |                  |                      | worse); 0.48: 2 (2 worse) |
    | relatedAlternation      | 0.5    | weaker /         | a triplet riff under | 0.35 to 0.7: none; 0.3: 1 |
    |                         |        | stronger         | a backbeat           | (1 worse)                 |
    | relatedReadingTolerance | 1.02   | tempo ratio      | the windows that     | 1.012 to 1.028: none      |
    |                         |        |                  | read it              |                           |
    | relatedWindowTolerance  | 1.04   | tempo ratio      | a window left out,   | no range without a        |
    |                         |        |                  | estimated again      | change; 1.038: 1; 1.042:  |
    |                         |        |                  |                      | 1; 1.016: 4 (1 worse)     |
    |                         |        |                  |                      | [last 278 songs]; 1.056:  |
    |                         |        |                  |                      | 2 [first 83 songs]        |
    | octaveMajority          | 2/3    | share of the     | a band at 180 read   | 0.6 to 11/15: none; 8/15: |
    |                         |        | windows          | at 90 in places      | 1; 0.8: 1 (1 worse); 0.4: |
    |                         |        |                  |                      | 2; 14/15: 3 (1 worse)     |
    | compoundAccent          | 1.4    | ratio (linear    | the accents of 12/8  | 1.12 to 1.96: none; 0.98: |
    |                         |        | envelope)        | and 6/8              | 9 (9 worse); 0.84: 17 (17 |
    |                         |        |                  |                      | worse)                    |
    | compoundBeatRepeat      | 0.45   | share of an      | a waltz read at its  | 0.27 to 0.54: none; 0.18: |
    |                         |        | exact repeat     | quarters             | 5 (5 worse); 0.63: 1 (1   |
    |                         |        |                  |                      | worse) [first 83 songs];  |
    |                         |        |                  |                      | 0.585: none [last 278     |
    |                         |        |                  |                      | songs]                    |
    | compoundKickRepeat      | 0.1    | share of an      | a kick every other   | 0.06 to 0.14: none        |
    |                         |        | exact repeat     | beat                 |                           |
    | bassOnEveryBeat         | 0.4    | share of an      | an oom-pah's bass on | -0.04 to 0.83: none       |
    |                         |        | exact repeat     | every beat (polka)   |                           |
    | afterBeatWithoutBass    | 12     | ratio of low     | an oom-pah's chords  | 8.33 to 19.19: none;      |
    |                         |        | combs            | with no bass under   | 8.32: a window of Travis  |
    |                         |        |                  | them (polka at 100)  | picking 92, its song      |
    |                         |        |                  |                      | unmoved                   |

    Most of these have no range without a change, and for the same few
    songs: the drum-less trio of the street march (its windows read 110,
    146.7 or 220 as one rule or another tips them), the funk whose drums
    come in after eight bars (the windows before them), an arpeggio with a
    three-beat phrase over 4/4, and the charted "Feelings". Most of those
    moves turn one window's reading, which moves the song's tempo by a
    step of the fine search (under 0.2 BPM) and leaves its verdict; the
    verdicts that turn are counted above, on both sides of each value.
    thirdsAccent, barRepeatMargin and softSixteenths sat at an end of
    their ranges and now sit inside them: together they move no song of
    the tuning half, nor of the held-out half at 44.1 or at 48 kHz. emptyOffBeats at 0.27 reads
    rock, bossa nova and a band stepping to 125 at their beat, not at
    half (5 better, 1 worse): a rule's tuning, to be weighed on both
    halves, not taken here.

    The song tests: no analysis they make moves with nothingFiner,
    thirdsFloor, halfBarRepeat, relatedEvenness, relatedReadingTolerance
    or compoundKickRepeat at 0.6 or at 1.4 times its value, nor with
    relatedLowShare, relatedAlternation, relatedClearGain, compoundAccent
    or compoundBeatRepeat at 0.9 to 1.1 times. Some of their analyses move
    within 5 % of emptyOffBeats, softOffBeats, threeHalvesMargin,
    threeHalvesLowShare, barRepeatMargin and backbeatOverOffBeats, as the
    benchmark's songs do; every test passes with emptyOffBeats at 0.295
    and with the three moved constants at their old and new values. Rows
    that fail within a range above: TheCompoundBeatIsChosenAlikeTracedAndNot,
    whose made windows carry accents of 1.3, 1.5 and 1.6 about
    compoundAccent, from 1.12 down and from 1.54 up (it holds from 1.26
    to 1.47); ACompoundMetreReadsItsDottedQuarter with compoundBeatRepeat
    at 0.27; GroovesReadAtTheTempoAPlayerTapsNotARelatedOne with
    relatedClearGain at 0.35. Outside them,
    GroovesAt95To110KeepTheSlowerBeat fails with softOffBeats at 0.24.

    Runs on the analysis job's thread; a trace of each choice (candidates,
    features, the steps taken, the winner) is kept where a TempoChoiceTraces
    lives on that thread (the beat benchmark prints it). */
struct TempoChoice
{
    /** The range of tempos chosen among, BPM: the coarse search's and the
        octave steps'. Only the dotted quarter of a compound metre is read
        slower (see lowestCompoundBpm). */
    static constexpr double lowestBpm = 60.0;
    static constexpr double highestBpm = 220.0;
    /** The raster of the coarse search between them, BPM: the fine search
        then looks within 3 % of the best, which a quarter BPM lies well in
        at any tempo of the range. */
    static constexpr double coarseStepBpm = 0.25;
    /** The coarse search scores each tempo by the autocorrelation at its
        beat and, with this weight, at two beats: a pattern that repeats
        every bar shows at both, a lag that lands on a single off-beat
        figure at one only. */
    static constexpr double twoBeatLagWeight = 0.5;
    /** The fine search looks from fineSearchFrom to fineSearchTo times the
        chosen tempo (a coarse lag within a frame of the true one at 220 BPM
        lies within 1.6 %), on a raster of fineStepBpm: a tenth of a
        percent off is most of a frame at eight beats. */
    static constexpr double fineSearchFrom = 0.97;
    static constexpr double fineSearchTo = 1.03;
    static constexpr double fineStepBpm = 0.05;

    /** The tempo a player taps most readily, BPM, and the width of the
        preference around it, octaves (one standard deviation): the coarse
        reading leans towards it, and between two octaves whose evidence is
        alike (a two-bar pattern at 180, a one-bar pattern at 90) the one
        nearer to it wins. */
    static constexpr double preferredBpm = 120.0;
    static constexpr double preferenceOctaves = 1.0;

    /** Off-beat ratio (what sounds halfway between the beats, as a share of
        the beats) below which nothing plays between the beats: a click
        track at 120 is not doubled, and a reading whose half has nothing
        between its beats is halved. */
    static constexpr double emptyOffBeats = 0.3;

    /** A reading is not doubled where its off-beats carry less than
        softOffBeats of its beats, nothing sounds between the beats of the
        double (off-beat ratio under nothingFiner) and the preference is
        for the reading (from 85 BPM on): the loud hits keep to the slower
        beats and the double would count the finest notes, as a player
        taps a funk band at 104 whose slap bass and guitar play the eighths
        and nothing faster. Rock at 120 to 150 read at half (its snare the
        soft off-beat) is doubled, as the preference is for the double; a
        fast song read at half has its sixteenths (hats) between the beats
        of the double, or its off-beats as loud as its beats. */
    static constexpr double softOffBeats = 0.4;
    static constexpr double nothingFiner = 0.1;

    /** Off-beats that a player hears as the finest notes between louder
        beats. In place of soft off-beats (softOffBeats), a reading is kept
        where its off-beats carry less than softerOffBeats of its beats (an
        off-beat ratio), nothing at all sounds between the double's beats
        (its off-beat ratio under nothingAtAllFiner), its beats carry alike
        (the weaker of its even and odd beats at least evenThumb of the
        stronger, linear envelope) and the low band does not repeat the
        same hit on every one of them (its repeat at one beat under
        movingBass, a share of a perfect repeat): Travis picking at 92 and
        100, the thumb on every beat moving between strings, the fingers on
        every "and" softer (in its windows: off-beats 0.46 to 0.72, nothing
        between under 0.005, evenness 0.63 and more, the low band's repeat
        0.34 to 0.76). What each clause keeps out: a bebop band at 201 read
        at half, its walking bass and hi-hat on the reading's off-beats and
        its swung eighths between the double's beats (where its off-beats
        are as soft as 0.57 to 0.72, 0.04 to 0.09 sounds between; where
        nothing does, its off-beats carry 0.73 and more); a click track at
        182 or 200 with a kick on each bar, read at half (evenness 0.25: the
        kick on every other beat); rock or metal at 200 with its kick on 1
        and 3 and its snare on 2 and 4, read at half (off-beats 0.57 to 0.6,
        but the same kick on every beat: the low band repeats at 0.93 and
        more).

        Such a beat is the beat whatever the preference: a piano ballad at
        84 whose left hand plays every eighth, softer on the "and"s, is not
        doubled though its double is tapped about as readily (the windows of
        one render: off-beats 0.38 to 0.56, nothing between under 0.005,
        evenness 0.40 to 0.79, the low band's repeat 0.06 to 0.17). Soft
        off-beats alone still ask the preference (softOffBeats): rock at
        140 read at 70 has its snare as the soft off-beat (0.31 to 0.33)
        and its kick on every beat (repeat 0.99), and is doubled. And a
        reading twice such a beat is halved to it, on the same clauses with the low band's repeat
        under movingBass / clearlyFactor (the coarse search read the double)
        and where the reading's pulses are not accented in threes
        (compoundAccent: a 12/8 blues read at its eighths, 150, waits for
        the compound beat, 50): the rock ballad at 72 whose coarse reading
        is 143 (off-beats 0.38 to 0.57, nothing between under 0.002,
        evenness 0.63 to 0.98, repeat under 0.04), where drum patterns at
        128 and 132 read at their beat repeat at half of it by 0.80 to 0.85.
        That halving limit (0.425) turns no verdict of the tuning half
        anywhere from 0.2 to 0.7, at 44.1 kHz: at 0.2 four songs move by a
        window, as good (three renders of funk 92 whose drums come in late,
        and a tempo that keeps jumping), at 0.7 one of those funk renders.
        Margins on the tuning half, each moved alone, at 44.1 and 48 kHz
        alike (measured again once the piano ballads and the halving read
        these clauses; the range is where every song keeps its tempo and
        its F):

        | constant          | value | range without a song worse              |
        |-------------------|-------|-----------------------------------------|
        | softerOffBeats    | 0.7   | 0.65 to 0.8 (at 0.8 a rock groove 108   |
        |                   |       | moves by a fine-search step; 0.6:       |
        |                   |       | Travis picking 92 [TimGM6mb, 48 kHz]    |
        |                   |       | doubled again)                          |
        | nothingAtAllFiner | 0.02  | 0.01 to 0.0218, where a window of the   |
        |                   |       | 138 around 130 [freepats] turns (see    |
        |                   |       | kickOnEveryBeat); 0.04 reads that song  |
        |                   |       | worse and moves two more a little       |
        | evenThumb         | 0.45  | 0.3 to 0.5 (at 0.3 two songs and at 0.5 |
        |                   |       | one move by a fine-search step); 0.55   |
        |                   |       | reads the piano ballad 84 [TimGM6mb] at |
        |                   |       | 168 again, 0.6 all five of its renders: |
        |                   |       | their windows' evenness runs from 0.40  |
        |                   |       | up. The tests' click track read at half |
        |                   |       | has 0.25 against 0.63                   |
        | movingBass        | 0.85  | 0.8 to 0.9 (at 0.9 a funk 92 moves its  |
        |                   |       | grid tempo); the tests' metal at 0.93   |
        |                   |       | against 0.76                            |

        0.5 and 0.55 of evenThumb were read on the piano ballads alone;
        every other value on the whole tuning half. */
    static constexpr double softerOffBeats = 0.7;
    static constexpr double nothingAtAllFiner = 0.02;
    static constexpr double evenThumb = 0.45;
    static constexpr double movingBass = 0.85;
    /** An oom-pah keeps its beat though its off-beats carry (in place of
        the soft off-beats and the moving beat above, with nothing finer
        between the double's beats, nothingFiner): where the preference is
        for the reading, the low band repeats at one of its beats at least
        bassOnEveryBeat (a share of an exact repeat: the bass plays every
        beat, the same note or a tuba alternating root and fifth); on the
        beats of the double, it carries on the reading's beats at least
        afterBeatWithoutBass times what it carries on their off-beats (a
        ratio of low-band combs: the off-beats answer with no bass under
        them), and the off-beats' hits carry less than backbeatOverKick of
        the beats' (linear envelope: an answer, not a backbeat). A polka at
        100, the tuba and the kick on the beats, the accordion and the
        snare on every "and" at 0.71 to 0.98 of them and nothing between:
        its windows repeat at 0.83 to 0.96, carry 19 to 43 times as much
        and their "and"s 0.72 to 1.07 of the beats. What each clause keeps
        out: a 6/8 read at 90 or 99 whose kick falls once a bar (its low
        band repeats at -0.07 to -0.05 at one beat; the compound beat reads
        it); a fast song read at half whose kick or bass plays the
        off-beats too (a kick on every beat of 210 or 220, bebop, rock with
        even eighths: 1.0 to 1.9); metal at 200 read at half, its
        snare on 2 and 4 the loudest hit (the tests' rows: 1.69 to 1.75 of
        the kick); rock at 128 and 140 read at half (its double is tapped
        more readily). Margins on the tuning half at 44.1 and 48 kHz alike,
        every window the doubling would take, each moved alone (no window's
        decision changes inside the range, so no song does; only the
        polka's windows are decided by the rule):

        | constant (this use)  | value | range without a change           |
        |----------------------|-------|----------------------------------|
        | bassOnEveryBeat      | 0.4   | -0.04 to 0.83 (6/8 drums at 60   |
        |                      |       | and 66 below; the polka's        |
        |                      |       | windows above). The tests'       |
        |                      |       | polka at 100 (44.1 kHz) repeats  |
        |                      |       | at 0.59 to 0.63                  |
        | afterBeatWithoutBass | 12    | 8.33 to 19.19 (at 8.32 a window  |
        |                      |       | of Travis picking 92 [TimGM6mb,  |
        |                      |       | 48 kHz] keeps 92, its song       |
        |                      |       | unmoved; from 19.19 the polka's  |
        |                      |       | windows); a riff band at 180 of  |
        |                      |       | the tests has a window at 4.04   |
        | backbeatOverKick     | 1.3   | 1.08 up (the polka's windows at  |
        |                      |       | 0.72 to 1.07); the tests' metal  |
        |                      |       | at 200 bounds it at 1.69         |

        backbeatOverKick keeps its value and margins for the backbeat
        between the double's beats (aBackbeatBetween); the range here is
        where this use alone changes no window. */
    static constexpr double bassOnEveryBeat = 0.4;
    static constexpr double afterBeatWithoutBass = 12.0;

    /** 3:2 of the coarse reading is taken when its comb in the linear
        envelope carries this many times more than the reading's (and its
        double's): a kick on every beat and a loud hat on every off-beat
        repeat every half beat in the log envelope, and the lean towards
        preferredBpm picks two thirds of a fast tempo. */
    static constexpr double threeHalvesMargin = 1.25;
    /** 3:2 is also taken where the low band (kick and bass) on its beats
        carries this many times what it carries on the reading's, and the
        linear envelope's comb at least as much (a ratio): ska at 150 to
        180 with a walking bass on every beat and hats and skank loudest on
        the off-beats repeats every one and a half beats in the log
        envelope and reads 2/3 of its tempo, every other beat of which falls
        on an off-beat without bass (1.7 to 1.9); a song at its tempo has
        two of every three beats of 3:2 between its beats. */
    static constexpr double threeHalvesLowShare = 1.5;
    /** ...unless what sounds between the beats of 3:2 keeps to every third
        of them (a backbeat under a riff in quarter-note triplets): the
        loudest of the three off-beat means must exceed the next by this
        factor, and be at least thirdsFloor of the on-beat comb. */
    static constexpr double thirdsAccent = 1.8;
    static constexpr double thirdsFloor = 0.1;

    /** Accents keep to a slower tempo (eighths or sixteenths over a groove
        a player taps at the beat, 60 to 110 BPM) by the clauses below, each
        margin grown by lessReadilyThanItsDouble where a player taps the
        double more readily (under about 85 BPM): no tempo floor. The low
        band repeating at four beats more closely than at one and
        at two by this much (a bass line or kick pattern that spans the
        bar; in 5/4 read at half the music repeats at one of those beats
        about as closely as at four)... */
    static constexpr double barRepeatMargin = 0.1425;
    /** ...where it repeats at two beats less than this (the bar is four
        of those beats, not two: funk, a pop band at 96), or where what
        sounds between the beats of the double carries less than
        softSixteenths of those beats (the double counts the eighths, with
        at most soft sixteenths between: piano and bass at 90, a funk band
        at 100). A song at 160 to 210 whose pattern spans two bars (Travis
        picking, polka, a pop band at 200), read at half, repeats at two of
        those beats (its bar) and has its eighths between the beats of the
        double, as loud as 0.6 of them and more. No song of the beat
        benchmark's tuning half moves anywhere from 0.5 to 0.7. */
    static constexpr double halfBarRepeat = 0.3;
    static constexpr double softSixteenths = 0.6;
    /** A bar of three: the low band repeating at three beats more closely
        than at one, one and a half, two and four by barRepeatMargin, and
        at each of one, two and four less than barOfThreeAlone (a share
        of an exact repeat), where the double's pulses are not accented in
        threes (compoundAccent: a 6/8 read at its eighths, a fast waltz at
        its quarter notes). A waltz at 84 played as an arpeggio, the bass
        on 1 and the chords on 2 and 3 with eighths between, read at its
        eighths: its bass repeats at the bar and at nothing shorter (0.19
        at most at one, two or four beats). A 4/4 band whose windows also
        hold a riff of dotted quarters repeats at three beats as well, but
        at one, two and four as much as 0.4 and more. The bar of three
        asks barRepeatMargin alone, not clearlyFactor times it: the coarse
        search weighs one and two beats, so its reading at the double says
        nothing against a bar of three. Margins on the tuning half (every
        song's tempo, grid and beats alike within each range): the bar of
        three's margin 0.1 to 0.2 (0.25 too on the 289 songs measured,
        among them the waltzes), barOfThreeAlone 0.2 to 0.4 (0.45 too on
        351 songs); in the waltzes' windows the bar of three stands 0.18
        to 0.61 above the other lags, and those lags repeat at 0.19 at
        most. Of the accents on every third pulse (compoundAccent), one
        window of a waltz at 84 [TimGM6mb] carries 1.38 and is refused.
        The three waltzes at 84 of the half (and four at 96 of the
        held-out half) read their quarter notes; one at 84 whose low band
        repeats at every beat (0.45, [freepats]) hears its bar in the hits
        instead (barOfThreeAccent). */
    static constexpr double barOfThreeAlone = 0.3;
    /** A bar of three heard in the hits where the low band follows every
        note (a ratio of combs, linear envelope): the first beat of each bar
        louder than the two after it by this factor, in both of two bars
        running (grown by lessReadilyThanItsDouble like the other accents),
        where the double's pulses are the finest notes (their off-beat
        ratio under nothingAtAllFiner) and carry no accent on every third
        of theirs (compoundAccent). A nylon-guitar waltz at 84 [freepats],
        a bass note on 1 and an arpeggio of even eighths whose every pluck
        sounds in the low band, read at its eighths: its low band repeats
        at one beat 0.27 to 0.53 and at the bar 0.22 to 0.45 (the low
        band's bar of three stands -0.21 to 0.06 above the other lags),
        nothing sounds between its eighths (0.000), and the bass note's
        accent runs 1.04 to 1.95 in its windows, 19 of 24 at the 1.33 asked
        at 83.4 BPM. Of the windows of the tuning half read at half their
        tempo whose double has nothing between its pulses and no accent in
        threes, three reach the limit: a 5/4 band at 160 read at 80 and 81
        [TimGM6mb] (1.45 and 2.14 of it, after the growth) and a tempo that
        keeps jumping read at 61 (1.63); bebop at 201 read at 100 comes next
        (1.29). Those songs keep their tempo by their other windows. The
        same bar keeps 2:3 of the song's tempo out where the low band hides
        it (see the related tempo's rule). Margins on the tuning half at
        44.1 kHz, each value tried alone: 1.25 to 1.45 move no song but the
        waltz (read at 83.99 to 84.00); 1.1 and 1.2 move a window of a
        piano ballad at 84 [MuseScore General] (by 0.02 BPM, still at its
        tempo); at 1.5 and 1.6 the waltz stays at its eighths. */
    static constexpr double barOfThreeAccent = 1.3;
    /** The low band repeating at two beats more closely than at one by
        this much, with the backbeat louder than the off-beats by
        backbeatOverOffBeats (kick on 1 and 3, snare on 2 and 4). */
    static constexpr double twoBeatRepeatMargin = 0.18;
    static constexpr double backbeatOverOffBeats = 1.3;
    /** ...and with the low band on the kick's beats this many times what
        it carries on the backbeat's: a fast song read at half on its
        snares (funk, drum-and-bass at 160 to 200) has its backbeat on
        every one of those beats, and no kick between them. */
    static constexpr double kickOverBackbeat = 1.5;
    /** Where the coarse reading read twice the tempo, the repeats must
        differ by this factor more to halve it. */
    static constexpr double clearlyFactor = 2.0;
    /** Where nothing sounds halfway between the beats of a reading in the
        linear envelope (emptyOffBeats), its double still counts where a
        player taps the double more readily (tempoPreference) and the
        double's beats carry either the same kick on every one of them (the
        low band's repeat at one beat of the double at least
        kickOnEveryBeat, a share of an exact repeat) or a kick on its 1 and
        3 and a snare on its 2 and 4 with something between its beats (the
        backbeat's clauses of the accents, twoBeatRepeatMargin,
        backbeatOverOffBeats and kickOverBackbeat, at the double, and its
        off-beat ratio at least nothingAtAllFiner): the reading is not
        halved to it, and is doubled. House at 120 to 132 whose clap on 2
        and 4 makes every other kick the loudest and whose hats sit 6 to 14
        dB under, read at half, repeats there at 0.87 and more; a street
        march's trio without drums at 0.51 to 0.60. Rock at 128 and 140
        with its hats 6 dB under, read at half, has its snare halfway
        between the slower beats at 0.27 to 0.30 of the kick and its hats
        between the double's beats at 0.29 to 0.32; a kick on every beat of
        a slow song with a hat on every off-beat makes the same kick and
        backbeat at the double with nothing between its beats (0.000), a
        pop band at 80 [freepats] 0.005. Margins on the tuning half, every
        window where the clause decides (44.1 and 48 kHz alike: no window's
        decision changes inside the range, so no song does):

        | constant (this use)  | value | range without a change              |
        |----------------------|-------|-------------------------------------|
        | kickOnEveryBeat      | 0.7   | 0.597 to 0.872 (0.5: the trio       |
        |                      |       | [freepats] moves 0.06 BPM, still at |
        |                      |       | double)                             |
        | nothingAtAllFiner    | 0.02  | 0.0055 to 0.0218 (both uses at      |
        |                      |       | once: 0.01 to 0.0218, beside        |
        |                      |       | softerOffBeats)                     |
        | twoBeatRepeatMargin  | 0.18  | 0.155 to 0.241                      |
        | backbeatOverOffBeats | 1.3   | 1.287 to 1.340: one window of the   |
        |                      |       | orchestral ostinato 147 [TimGM6mb]  |
        |                      |       | at 1.340 is doubled, and the song   |
        |                      |       | stays at 73.5 either way            |
        | kickOverBackbeat     | 1.5   | 1.351 to 3.24                       |

        The three backbeat constants keep their values and their margins
        for the accents above; the ranges here are where this use alone
        changes no window. */
    static constexpr double kickOnEveryBeat = 0.7;
    /** In place of the backbeat of those accents (at the beat, and at the
        double where nothing sounds between the slower beats): the kick on
        1 and 3 anticipated on the "and"s before them. The low band's
        repeat at one beat under kickShiftedABeat (a share of an exact
        repeat, grown as the accents' margins are: shifted a beat, the
        kicks fall where none plays), and the low band half a beat beside
        its strongest hit at least anticipationShare of that hit. A bossa
        nova at 110 to 150 has its kick on 1, the "and" of 2, 3 and the
        "and" of 4; at 110 it was doubled, its off-beats full of those
        anticipations, and from 120 to 150 halved, nothing halfway between
        the slower beats and no snare on the double's 2 and 4. Where the
        clause decides, the bossas' repeat at one beat is -0.36 to -0.23
        and their "and" carries 0.45 to 1.05 of the kick. What each keeps
        out: a walking bass on every beat (bebop at 201 read at half:
        repeat -0.02 and more, its "and" 0.54 to 0.98), a kick once a bar
        under a beat of clicks (its "and" 0.01), funk drums at 160 to 200
        read at half (the tests' rows, with no share asked). Margins on the
        tuning half at 44.1 kHz, each moved alone from -0.15 and 0.25, the
        values first chosen (every song's tempo, grid and beats alike
        within each range); the values now sit inside them, and the two
        together change no song of either half at 44.1 or 48 kHz against
        those first values:

        | constant          | value | range without a change                 |
        |-------------------|-------|----------------------------------------|
        | kickShiftedABeat  | -0.2  | -0.22 to -0.15; -0.12 (and -0.10,      |
        |                   |       | -0.05): the orchestral ostinato 147    |
        |                   |       | [MuseScore General] reads 147 but      |
        |                   |       | loses its grid; -0.30: six bossas back |
        |                   |       | at 220 or at half                      |
        | anticipationShare | 0.4   | 0.25 to 0.60; 0.20 (and 0.10): the     |
        |                   |       | ostinato 147 (default set) reads 147,  |
        |                   |       | F 1 (its low strings' half notes, not  |
        |                   |       | a kick's anticipation)                 |
        */
    static constexpr double kickShiftedABeat = -0.2;
    static constexpr double anticipationShare = 0.4;
    /** A reading is doubled, whatever keeps it otherwise (nothing
        between its beats, the accents, soft off-beats), where the low band
        repeats at the double's bar of four beats more closely than at one
        and two of them (barRepeatMargin) and little at two
        (halfBarRepeat), and the double's beats alternate a kick and a
        backbeat (backbeatOverOffBeats, kickOverBackbeat) whose hits carry
        at least backbeatOverKick times what the kick's beats carry (a
        ratio of combs, linear envelope): drum and bass at 172 and 176, a
        two-step (kick on 1 and the "and" of 3, snare on 2 and 4) read at
        half, 1.65 to 9.2 in the windows the rule decides. A slow groove
        read at its beat has its eighths on the double's 2 and 4, under its
        kick and snare: rock with eighth hats at 0 dB 0.58 to 0.71, funk
        bands at 92 and 100 up to 1.00; a pop band at 80 to 88 whose snare
        outweighs its kicks on the "and"s (1.2 to 3.4) repeats at eight
        beats of the double, its own bar, not at four (a bar of -0.28 and
        less). Margins on the tuning half, every window where a clause
        decides, each moved alone (no window's decision changes inside the
        range, so no song does):

        | constant (this use)  | value  | range without a change          |
        |----------------------|--------|---------------------------------|
        | backbeatOverKick     | 1.3    | 1.00 (a funk band 92) to 1.65   |
        |                      |        | (drum and bass 176 [TimGM6mb]); |
        |                      |        | the whole half at 1.05 and 1.6  |
        |                      |        | (44.1 and 48 kHz) and at 0.95   |
        |                      |        | and 1.75 (44.1 kHz): no song    |
        |                      |        | moves                           |
        | barRepeatMargin      | 0.1425 | 0.00 (a rock with soft notes at |
        |                      |        | 120) to 0.32 (the same drum and |
        |                      |        | bass)                           |
        | halfBarRepeat        | 0.3    | 0.00 to 0.55 (a window of the   |
        |                      |        | 138 around 130 [freepats], read |
        |                      |        | at 69, which doubles it)        |
        | backbeatOverOffBeats | 1.3    | up to 2.47 (no window passing   |
        |                      |        | the other clauses lies under)   |
        | kickOverBackbeat     | 1.5    | 1.18 (soft music at 116 whose   |
        |                      |        | beats wander) to 1.98           |

        The reused constants keep their values and margins for the
        accents; the ranges here are where this use alone changes no
        window. */
    static constexpr double backbeatOverKick = 1.3;
    /** How far from where a hit is due the backbeat's, the off-beats' and
        the kick's hits are looked for in the linear envelope (a share of a
        beat, either side: an eighth of a beat, so that a loosely played
        hit is found and the next sixteenth's is not taken for it). The
        low band's kick, a broader hit, is looked for a quarter of a beat
        either side. */
    static constexpr double hitReach = 0.125;
    /** The same rule asks the double to carry a pulse of its own: the log
        envelope's repeat at one beat of the double (a share of an exact
        repeat) at least this. A two-step whose fast beats are struck by
        different drums (kick, snare, ghost notes, no hats or ride) barely
        repeats there; doubled, its windows' strength at the fast beat
        stays under the analysis's pulsing strength, every window counts
        as not pulsing and the song gets a tempo with no grid, where at
        its slower beat (repeat 0.88 to 0.91) it keeps one. On the tuning
        half, in every window where the rule's other clauses hold, at 44.1
        and 48 kHz: drum and bass 172 [freepats] 0.04 to 0.09 (kept at
        half, with its grid), every other drum and bass render 0.23 to
        0.58 (doubled): no window changes from 0.10 to 0.22.

        | constant          | value | range without a change |
        |-------------------|-------|------------------------|
        | pulseOfTheDouble  | 0.15  | 0.10 to 0.22           |
        */
    static constexpr double pulseOfTheDouble = 0.15;
    /** A reading is not doubled, and its double is halved to it, where its
        bass keeps to its 1 and 3 under finer notes: the preference is for
        it, its off-beats carry less than softerOffBeats of its beats, the
        low band repeats at two of its beats more closely than at one by
        twoBeatRepeatMargin (by clearlyFactor times that at the halving) and
        carries alternatingBass times as much on 1 and 3 as on 2 and 4 (a
        ratio of the low band's combs, as kickOverBackbeat), and what sounds
        between the double's beats carries at least nothingFiner of them
        (an off-beat ratio): a street march at 110, bass drum and tuba on 1
        and 3, the after-beats on 2 and 4 and a snare cadence in eighths and
        sixteenths over them, read at 220 in most of its windows before
        (the trio's four renders that were: low band 8.9 to 33 times as much
        on 1 and 3, repeat at two beats 0.57 to 0.93 above one, off-beats
        0.30 to 0.53, sixteenths 0.39 to 0.71); an arpeggio of sixteenths
        over a bass on 1 and 3 at 106 (2.1 to 3.5; 0.21 to 0.49; 0.57 to
        0.70; 0.62 to 0.74). A click track with a kick on each bar, read at
        half, has nothing between the clicks; a walking bass (bebop at 201
        read at half) has its low band on every beat, about alike (1.51 at
        most where the other clauses hold). Margins on the tuning half at
        44.1 and 48 kHz alike, every window where the rule decides (neither
        the other keeping clauses nor aBackbeatBetween do), each moved alone:

        | constant (this use)  | value | range without a change           |
        |----------------------|-------|----------------------------------|
        | alternatingBass      | 1.75  | 1.51 (a window of the bebop 201, |
        |                      |       | loose) to 2.05 (one of the       |
        |                      |       | arpeggio 106 [freepats])         |
        | softerOffBeats       | 0.7   | 0.697 to 0.704 at the doubling   |
        |                      |       | (windows of the arpeggio 106),   |
        |                      |       | 0.66 to 0.76 at the halving      |
        | twoBeatRepeatMargin  | 0.18  | 0.178 to 0.207 (doubling; halved |
        |                      |       | at the halving, 0.177 to 0.193)  |
        | nothingFiner         | 0.1   | 0.035 to 0.157 (0.26 and more at |
        |                      |       | the halving)                     |

        Over the whole half at 44.1 kHz (songs whose tempo, grid or beats
        move): alternatingBass at 1.5 and 2.1, softerOffBeats at 0.75,
        twoBeatRepeatMargin at 0.22 and nothingFiner at 0.05 and 0.16 move
        none; softerOffBeats at 0.65 reads the arpeggio 106 [freepats] at
        its double again; twoBeatRepeatMargin at 0.15 reads the arpeggio
        106 (default set) at its beat too, not taken: read on that song
        alone, and its windows sit as near the other limits. */
    static constexpr double alternatingBass = 1.75;

    /** The choice over the song's windows between its tempo and a related
        one (2:3, 3:2, 3:4, 4:3): a related tempo is taken where the
        windows repeat at its 4 and 8 beats by more than relatedRepeatGain
        (a share of a perfect repeat, averaged over the windows) beyond
        the song's tempo, its beats carry hits evenly (the weaker of its
        even and odd beats at least relatedEvenness of the stronger: 2:3
        of the eighths of a 6/8 at 50 falls halfway between eighths on
        every other beat), and either the low band falls on its beats at
        least relatedLowShare as
        much as on the song's, or the gain reaches relatedClearGain and its
        beats alternate (the weaker of its even and odd beats under
        relatedAlternation of the stronger: a riff in quarter-note
        triplets whose kick and bass follow the triplets, under a backbeat
        on 2 and 4, 0.27 to 0.39). A figure of sixteenths that spans three
        beats over 4/4 (at 105) repeats at 4 and 8 beats of 2:3 of its
        tempo as closely (a gain of 0.26) but keeps its beat and its bass,
        and 2:3's beats are alike (0.68). A related tempo is judged at the tempo the
        windows that read it found, within relatedReadingTolerance (a
        ratio). */
    static constexpr double relatedRepeatGain = 0.1;
    static constexpr double relatedEvenness = 0.2;
    static constexpr double relatedClearGain = 0.25;
    static constexpr double relatedLowShare = 0.8;
    static constexpr double relatedAlternation = 0.5;
    static constexpr double relatedReadingTolerance = 1.02;
    /** 3:4 of the reading is also taken where the bass plays its beats
        (over the song's windows, the low band's comb at each tempo's best
        phase): on them the low band carries relatedBassShare times what it
        carries on the reading's beats, relatedBassOverFigure times what it
        carries on their double's (the bass plays this beat, not a figure
        twice as fast), and at least relatedBassSpread of what it carries
        on every third of them (it plays most of them, not once a bar), and
        they carry hits evenly (relatedEvenness); and the low band carries
        relatedBassShare as much on them as on the reading's in at least
        relatedBassWindows of the windows, not in one section only (a band
        whose middle third goes to 3:2 of its tempo has its kick and bass
        on every other beat there, on 3:4 of the song's tempo: over the
        song about as much as the rule asks, but in 0.41 to 0.44 of the
        windows). An arpeggio in groups of
        three sixteenths whose phrase spans three beats over 4/4 is read at
        4:3 of its beat, the groups' pulse, with nothing between; its bass
        plays the beat (rendered at 106: 1.58 and 2.44, 1.40 and 1.72,
        0.85, evenness 0.65 to 0.80). The rule weighs the beat against its
        double, so its windows are estimated again from the beat itself,
        not from 3:2 of their reading, the double: a render whose bass
        plays 1 and 3 with the pad's low notes between reads the beat so
        in 24 of its 25 windows and its double in all but 7 when carried
        to 212, where the halving asks the clearer margins of a coarse
        reading at the double (the low band's repeat at two beats of 106
        above one: 0.11 to 0.44 in its windows, 0.36 asked at the halving
        and 0.18 at the beat; the seven windows from 0.37 up were halved).
        What each clause keeps out: a tempo
        jump from 100 to 132 read at 132 (1.22 on 3:4); a riff in
        quarter-note triplets at 130 whose kick and bass follow every
        triplet, read at its beat (1.15 over the double: the bass plays the
        triplets, and a player taps the backbeat); a click track with a
        kick on each bar (0.37 of every third beat: the comb of a slower
        tempo at its best phase gathers a bar's kick more often, 4:3 as
        often at 3:4 of the beat). Margins on the tuning half at 44.1 and at
        48 kHz alike, each moved alone (the weighing of every 3:4 candidate
        measured; the range over which no song's verdict turns):

        | constant              | value | range without a change      |
        |-----------------------|-------|-----------------------------|
        | relatedBassShare      | 1.4   | 1.23 to 1.57 (jump 100 to   |
        |                       |       | 132; the arpeggio at 106)   |
        | relatedBassOverFigure | 1.25  | 1.15 to 1.40 (the triplet   |
        |                       |       | riff at 130; the arpeggio)  |
        | relatedBassSpread     | 0.6   | 0.37 to 0.84 (the click     |
        |                       |       | track; the arpeggio)        |
        | relatedEvenness       | 0.2   | 0 to 0.64 for this rule     |
        | relatedBassWindows    | 0.5   | 0 to 1: no song of the half |
        |                       |       | is bounded by it (the       |
        |                       |       | arpeggio's windows: 1.0);   |
        |                       |       | a majority of the windows   |

        A bossa nova at 150 (drums alone) read at 2:3 of it, 100, carries
        its kick and bass on 3:4 of that (2.01, 2.00, 1.00, evenness 0.75):
        it is read at 75, half its tempo, where 100 was no octave of it at
        all; its beats then fall on the off-beats of 150 (the tracker's
        phase at that reading, not mended here). */
    static constexpr double relatedBassShare = 1.4;
    static constexpr double relatedBassOverFigure = 1.25;
    static constexpr double relatedBassSpread = 0.6;
    static constexpr double relatedBassWindows = 0.5;
    /** A window whose estimate lies further than this ratio from every
        octave of the chosen tempo is estimated again from it, and takes
        the new estimate where it lies within this ratio of an octave of
        the chosen tempo. The grid corrects a bad window to a related
        tempo within the same ratio (relatedCorrection in the analysis),
        so that it follows only the readings the song's tempo counts. */
    static constexpr double relatedWindowTolerance = 1.04;
    /** The share of the windows that read the song's tempo (at one octave
        or another) that must agree on an octave for the song to take it,
        whatever the windows that read a related tempo suggest (a band at
        180 read at 180 in five of six windows, at 90 in the rest, and at
        120 in a riff as long); where fewer agree, the median of every
        window decides (a song read at 85 in two windows of five and at 170
        in the rest, a bossa nova at 70 and 140 about as often). */
    static constexpr double octaveMajority = 2.0 / 3.0;

    /** A compound metre (12/8, 6/8) whose eighth notes the windows read:
        the song's tempo is such a pulse where nothing sounds between its
        notes (off-beat ratio under emptyOffBeats), every third of them
        carries an accent, and those accents alternate a kick and a
        backbeat; a player taps the dotted quarter, a third of the pulse (a
        12/8 slow blues at 50 whose triplet hats and piano read 150). The
        beat is read so down to lowestCompoundBpm, under the range of the
        coarse search: a slow blues or a doo-wop ballad in 12/8 from 40 on
        (its pulse read a little under 120). */
    static constexpr double lowestCompoundBpm = 38.0;
    /** The linear envelope on the kick's and on the backbeat's pulses at
        least this many times its mean on the two pulses after each (the
        eighths between the dotted quarters): 2 to 5 in 12/8 and 6/8. The
        pulse of a song in 4/4 has its accents every second or fourth
        note, so that one of the two lies under 1.3 (a rock groove, a
        click track, eighth hats read as the tempo, a piano ballad read at
        its eighths). */
    static constexpr double compoundAccent = 1.4;
    /** The low band repeating at one of those beats less than
        compoundBeatRepeat (a share of a perfect repeat), and at two by
        compoundKickRepeat more: the kick comes every other beat, a bass
        under each. A waltz read at its quarter notes (120 to 160) has its
        kick on every group of three, and its low band repeats there at
        0.6 and more; a 12/8 blues at 0.2 to 0.35. */
    static constexpr double compoundBeatRepeat = 0.45;
    static constexpr double compoundKickRepeat = 0.1;

    /** The tempos that share beats with a tempo, as ratios to it, in the
        one order every choice and every fold tries them: the tempo itself,
        its octaves (double and half) and the related tempos (3:2, 2:3, 4:3
        and 3:4). A reading of the music may land on any of them; the
        dotted quarter of a compound metre, a third of its eighths, is
        weighed on its own (chooseCompoundBeat). */
    enum class Kind { same, octave, related };
    struct Relation
    {
        double ratio;
        const char* name;
        Kind kind;
    };
    static constexpr Relation relations[] = {
        { 1.0, "as read", Kind::same },        { 2.0, "double", Kind::octave }, { 0.5, "half", Kind::octave },
        { 1.5, "3:2", Kind::related },         { 2.0 / 3.0, "2:3", Kind::related },
        { 4.0 / 3.0, "4:3", Kind::related },   { 0.75, "3:4", Kind::related },
    };

    /** What is chosen: at a window, the octave or 3:2 of its coarse
        reading (windowTempo); over the song's windows, a related tempo in
        the song tempo's place (relatedTempo), the dotted quarter of a
        compound metre in its pulse's (compoundBeat), the octave the
        windows chose (windowsOctave); and, for a window the song's choice
        left out, the relation of its reading that lands on the song's
        tempo (windowOnTheSong). */
    enum class Question { windowTempo, relatedTempo, compoundBeat, windowsOctave, windowOnTheSong };

    /** One candidate weighed against the reading it would take the place
        of. The score is the rule's verdict: above 0 the candidate takes
        the reading's place. A rule is clauses that must all hold, or one
        of several that must; the score is the narrowest margin of the
        clauses it took (each how far its feature lies past its limit, in
        shares of the limit), so that its size says how near the choice
        came to going the other way. The octave the windows chose is a
        vote: its score is the votes, and the preference (under one vote)
        among octaves with as many. */
    struct Weighed
    {
        Question question = Question::windowTempo;
        double reading = 0.0, bpm = 0.0;
        const char* relation = "";  ///< to the reading: "as read", "double", "half", "3:2", ..., "a third"
        const char* rule = "";      ///< the rule that took it, or the clause that kept the reading
        double preference = 0.0;    ///< tempoPreference of the candidate
        double score = 0.0;
        bool taken() const { return score > 0.0; }
    };

    /** The one weighing of a candidate against the reading: every rule
        that takes a tempo in another's place, at a window and over the
        song's windows, reads its features here, from `music` (measured
        when a rule first reads them), and the one preference for the
        tempo a player taps (tempoPreference). See the definition for each
        rule and the music it is for. */
    static Weighed weigh (Question question, double reading, double candidate, TempoEvidence& music);

    /** One tempo weighed, with the features it was weighed on (those not
        measured for the choice are measured for the trace only). */
    struct Candidate
    {
        double bpm = 0.0;
        std::string relation;       ///< to the coarse reading: "as read", "half", "double", "3:2", ...
        double preference = 0.0;    ///< the lean towards preferredBpm, 0..1
        double offBeats = 0.0;      ///< off-beat ratio in the linear envelope
        double onBeats = 0.0;       ///< the linear envelope's comb on its beats
        double lowOnBeats = 0.0;    ///< the low band's comb on its beats
        double repeats[4] {};       ///< the low band's repeat at 1, 2, 4 and 8 beats
        double threeRepeats[2] {};  ///< the low band's repeat at 1.5 and 3 beats (a bar of three)
        double grouping[2] {};      ///< the log envelope's repeat at 1 and 1.5 beats (halves in twos or threes)
        double backbeat = 0.0;      ///< every other beat against the off-beats (linear envelope)
        double kickOverBackbeat = 0.0; ///< the low band on the kick's beats against on the backbeat's
        double backbeatOverKick = 0.0; ///< the backbeat's hits against the kick's beats' (linear envelope)
        double inThrees = 0.0;      ///< every third beat's accent over the two after it, the lesser of two runs (linear envelope)
        double score = 0.0;         ///< the weighing against the coarse reading
        std::string rule;           ///< the rule that took it, or the clause that kept the reading
    };

    struct Trace
    {
        int first = 0, end = 0;     ///< the window's frames
        double coarse = 0.0;        ///< the coarse reading, BPM
        double chosen = 0.0;        ///< the tempo chosen, BPM (before the fine search)
        std::vector<Candidate> candidates;
        std::vector<std::string> steps; ///< each step taken, in order
        std::vector<Weighed> weighed;   ///< every weighing the choice made, in order
    };

    /** The song-level choice of the dotted quarter of a compound metre:
        the pulse read and its features (the off-beats' median over the
        windows at it, the others' over those of them with nothing between
        the pulses, as the choice weighs them; the low band on the kick's
        beats against the backbeat's is for the trace only, a bass under
        every beat blurs it). */
    struct CompoundTrace
    {
        double pulse = 0.0, offBeats = 0.0, kickAccent = 0.0, backbeatAccent = 0.0, kickOverBackbeat = 0.0;
        double beatRepeat = 0.0, twoBeatRepeat = 0.0;
        int windows = 0, emptyWindows = 0;
        bool taken = false;
        Weighed weighed;
    };

    /** The song-level choice between the song's tempo and a related one. */
    struct RelatedTrace
    {
        struct Row
        {
            double bpm = 0.0, repeats = 0.0, evenness = 0.0, beatRepeat = 0.0, lowOnBeats = 0.0;
            bool taken = false;
            Weighed weighed;
        };
        double songTempo = 0.0, songRepeats = 0.0, songBeatRepeat = 0.0, songLowOnBeats = 0.0, chosen = 0.0;
        int windowsChanged = 0;
        std::vector<Row> rows;
        /** Each window left out weighed for the relation that lands on the
            chosen tempo; then each octave the windows chose. */
        std::vector<Weighed> windows, octaves;
    };

    /** The song-level folds of the windows' readings (nearestRelation):
        the song's tempo and, per window, its own estimate, the tempo it
        was folded to, the tempo it counts at for the song's (a related
        window's vote), and, once the grid's gate is passed, its corrected
        tempo (0: none), whether it is valid, what the snap made of it (0:
        nothing) and the tempo curve there. */
    struct FoldTrace
    {
        struct Row
        {
            double estimate = 0.0, folded = 0.0, counted = 0.0, corrected = 0.0, snapped = 0.0, curve = 0.0;
            bool valid = false;
        };
        double songTempo = 0.0;
        bool gridGate = false;
        std::vector<Row> windows;
    };
};

/** The preference for a tempo a player taps, 0..1: 1 at preferredBpm,
    falling as a Gaussian over octaves. */
double tempoPreference (double bpm);

/** How much less readily a player taps a tempo than its double: the
    double's preference over its own, at least 1 (1 from about 85 BPM up,
    1.16 at 76, 1.27 at 72, 1.65 at 60). The accents that keep a slow beat
    against its double must be this much clearer. */
double lessReadilyThanItsDouble (double bpm);

/** The tempo the music of frames [first, end) is played at, from a coarse
    reading (BPM, lowestBpm to highestBpm): among it, its octaves and, where `related`, 3:2 of it.
    trace (may be null) receives the candidates and the steps. */
double chooseTempo (const OnsetEnvelopes& envelopes, int first, int end, double coarse, bool related,
                    TempoChoice::Trace* trace = nullptr);

/** How far a tempo is from the octaves of another, in octaves (0 to 0.5). */
double octavesOff (double tempo, double of);

/** Of the tempos that share beats with `tempo` (TempoChoice::relations,
    of the kinds asked for), the one nearest `to` (the list's order on a
    tie), where it lies within `tolerance` (a ratio) of it; else 0. Every
    fold of a window's reading to the song's tempo or to the tempo curve
    goes through here. */
double nearestRelation (double tempo, double to, std::initializer_list<TempoChoice::Kind> kinds,
                        double tolerance = HUGE_VAL);

/** A window of the song as the choice between its tempo and a related one
    sees it: its frames, its own estimate, that estimate folded to the
    song's octave (0: none) and its strength. */
struct TempoWindow
{
    int first = 0, end = 0;
    double estimate = 0.0, tempo = 0.0, strength = 0.0;
};

/** Chooses between the song's tempo (the median of the windows' folded
    tempos) and a related one, 2:3, 3:2, 3:4 or 4:3 of it, and estimates
    again the windows that read the other one; see the definition. Returns
    the chosen tempo when a window changed, else 0; judgedAgainst (may be
    null) receives the song's tempo the related ones were judged against. */
double chooseRelatedTempo (const OnsetEnvelopes& envelopes, std::vector<TempoWindow>& windows, bool unsteady,
                           double* judgedAgainst = nullptr);

/** The octave the song's windows chose for its tempo: of their own
    estimates (`estimates`), those within relatedWindowTolerance of an
    octave of `tempo`, by octave; the median of the octave with most of
    them where it has at least octaveMajority of them or another has as
    many (then the one a player taps more readily); else 0. */
double octaveTheWindowsChose (const std::vector<double>& estimates, double tempo);

/** The song's tempo from its windows' folded tempos (0 for none): their
    median where more than half of them lie within relatedWindowTolerance
    of it. Where fewer do, the median falls between readings: the mean of
    two middle readings of an even count that no window read, or one
    window's reading between two groups (a drum-less trio read at a tempo
    of its own between a march's sections read at its beat and at 4:3 of
    it). The song's tempo is then the median of the largest group of
    readings within that tolerance of one of them (the slower on a tie),
    where it is larger than the median's own. */
double songTempoOfTheWindows (std::vector<double> tempos);

/** Where the song's tempo (the median of the windows' tempos) is the
    eighth notes of a compound metre, every window's estimate and tempo
    become a third of theirs: the dotted quarter a player taps; see the
    definition. Returns the new tempo, else 0. */
double chooseCompoundBeat (const OnsetEnvelopes& envelopes, std::vector<TempoWindow>& windows);

/** While one lives, every tempo choice made on its thread is traced into it. */
class TempoChoiceTraces
{
public:
    TempoChoiceTraces();
    ~TempoChoiceTraces();
    TempoChoiceTraces (const TempoChoiceTraces&) = delete;
    TempoChoiceTraces& operator= (const TempoChoiceTraces&) = delete;

    /** The one living on this thread, or null. */
    static TempoChoiceTraces* current();

    std::vector<TempoChoice::Trace> traces;
    std::vector<TempoChoice::RelatedTrace> related;
    std::vector<TempoChoice::CompoundTrace> compound;
    std::vector<TempoChoice::FoldTrace> folds;

private:
    TempoChoiceTraces* outer = nullptr;
};

/** The trace as lines of text: the window, each candidate with its
    features, the steps and the winner. */
std::string describe (const TempoChoice::Weighed& weighed);
std::string describe (const TempoChoice::Trace& trace, double framesPerSecond);
std::string describe (const TempoChoice::RelatedTrace& trace);
std::string describe (const TempoChoice::CompoundTrace& trace);
std::string describe (const TempoChoice::FoldTrace& trace);
}
