#pragma once

#include <cstddef>
#include <vector>

/*  Steps of the beat analysis after the tracking that mend where the path
    starts: a start tracked on the "and"s, and first beats off the grid of
    the bars after them. Run on the analysis job's thread; pure functions of
    the beats (and the envelopes they are judged on).
*/
/*  The constants of the two steps (in FirstBeats.cpp, each with the music
    it is for), and their margins on the beat benchmark's tuning half
    (44.1 kHz), one value tried on each side: "none" where no song reads
    differently (tempo, grid tempo, F, first beats, off-beat share)
    anywhere in the range. The off-beat start's five were tried together,
    all at the low end and all at the high end; so were the first beats'
    firstTried, lastTried, barBeats, pulseReach and lineOnsets, each then
    alone on the songs that moved. The beat tests were run at each end.
    The same moves on the tuning half's songs read at 48 kHz beside them
    (the constants with a flat range together with the tracker's, the
    runs' and the stretches', all at their low ends at once, then all at
    their high ends; slideBeats and the others each alone).

    | constant         | value | unit                   | tried: songs that change | the same at 48 kHz       |
    |------------------|-------|------------------------|--------------------------|--------------------------|
    | latestStart      | 8     | beats                  | 6 to 10: none            | none                     |
    | shortestStretch  | 8     | beats                  | 6 to 10: none; the rows  | none                     |
    |                  |       |                        | hold 7 to 10 (at 6 an    |                          |
    |                  |       |                        | intro on the "and"s is   |                          |
    |                  |       |                        | left there)              |                          |
    | slideBeats       | 8     | beats                  | 6 to 10: none (the rows' | 6 to 10: none            |
    |                  |       |                        | pushed intros need 5)    |                          |
    | strayBeats       | 4     | beats                  | 3 to 5: none             | none                     |
    | strayShare       | 8     | one in this many of    | 6 to 10: none            | none                     |
    |                  |       | the beats after        |                          |                          |
    | keptStretches    | 4     | times shortestStretch  | 3 to 5: none; a floor of | none                     |
    |                  |       |                        | 50 beats (5 with         |                          |
    |                  |       |                        | shortestStretch 10)      |                          |
    |                  |       |                        | fails TheStepsThatMend-  |                          |
    |                  |       |                        | TheStartKeepOneBeatPer-  |                          |
    |                  |       |                        | Beat                     |                          |
    | firstTried       | 8     | beats                  | no flat range: 6 moves   | no flat range: 6 moves   |
    |                  |       |                        | rock with 8 bars of soft | three rocks with 8 bars  |
    |                  |       |                        | notes 40 ms late (first  | of soft notes (first     |
    |                  |       |                        | beats 21 -> 31 ms, as    | beats 44 -> 33, 21 ->    |
    |                  |       |                        | good); 10 that and two   | 31, 41 -> 30 ms; as      |
    |                  |       |                        | more, as good or better  | good); 10 moves the 40   |
    |                  |       |                        | (funk 92 with drums      | ms one (21 -> 31 ms),    |
    |                  |       |                        | after 8 bars, an         | funk 92 with drums after |
    |                  |       |                        | orchestral ostinato 147) | 8 bars [MuseScore] and   |
    |                  |       |                        |                          | the ostinato 147         |
    |                  |       |                        |                          | [MuseScore] (19 -> 1     |
    |                  |       |                        |                          | ms), as good             |
    | lastTried        | 16    | beats                  | 20: none; 12: funk band  | 20: none; 12: the same   |
    |                  |       |                        | 92 [FluidR3, clavinet    | funk band worse (F 1.0   |
    |                  |       |                        | and horns] worse (F 1.0  | -> 0.081)                |
    |                  |       |                        | -> 0.08)                 |                          |
    | barBeats         | 32    | beats                  | no flat range: 24 moves  | no flat range: 24 moves  |
    |                  |       |                        | three songs (as good),   | two, as good (the rock   |
    |                  |       |                        | 40 one (first beats 5 -> | with soft notes 40 ms    |
    |                  |       |                        | 6 ms)                    | late, first beats 21 ->  |
    |                  |       |                        |                          | 31 ms; rock 110 with     |
    |                  |       |                        |                          | drums after 8 bars, 14   |
    |                  |       |                        |                          | -> 32 ms); 40: none      |
    | offTolerance     | 0.025 | s                      | 0.03: none; 0.02: 3 (as  | 0.03: none; 0.02: the    |
    |                  |       |                        | good: first beats 40 ms  | same 3, as good (the     |
    |                  |       |                        | late, two ostinatos)     | rock 40 ms late, first   |
    |                  |       |                        |                          | beats 21 -> 31 ms; two   |
    |                  |       |                        |                          | ostinatos 147, 20 -> 12  |
    |                  |       |                        |                          | and 24 -> 15 ms)         |
    | secondPulse      | 1/3   | of the line's onsets   | 0.3: none; 0.37: 1 worse | 0.3: none; 0.37: the     |
    |                  |       |                        | (house, off-beat bass 8  | same house worse (F      |
    |                  |       |                        | dB, hats 6 dB under)     | 0.009 -> 0)              |
    | pulseReach       | 0.02  | s                      | 0.015 to 0.025: none;    | none                     |
    |                  |       |                        | the rows hold 0.015 to   |                          |
    |                  |       |                        | 0.0225 (at 0.025 a       |                          |
    |                  |       |                        | first beat the bars keep |                          |
    |                  |       |                        | striking is missed)      |                          |
    | lineOnsets       | 0.8   | of the path's onsets   | 0.7 to 0.9: none; the    | none                     |
    |                  |       |                        | rows hold 0.7 to 0.85    |                          |
*/
namespace vn::detail
{
/** beats: the tracked beat times (s, ascending), changed in place. A
    stretch near the start where the path sat half a beat off the grid that
    the music starts on and comes back to is moved onto that grid. */
void bringAnOffBeatStartOntoTheBeat (std::vector<double>& beats);

/** The envelopes the first beats are judged on (one value per analysis
    frame, a beat at frame f lying at f / fps + analysisFrameSeconds). */
struct FirstBeatEnvelopes
{
    const std::vector<float>& log;
    const std::vector<float>& linear;
};

/** beats: as above, changed in place. First beats that lie off the line
    through the steady bars after them are put on that line; where the
    first beat lies half a beat from it and the music keeps pulsing on the
    first beat's grid, the beats from the line on are put on that grid. */
void alignFirstBeatsWithTheBars (std::vector<double>& beats, const FirstBeatEnvelopes& env, double fps);
}
