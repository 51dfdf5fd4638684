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
    differently anywhere in the range.

    | constant         | value | unit                   | tried: songs that change |
    |------------------|-------|------------------------|--------------------------|
    | latestStart      | 8     | beats                  | not measured             |
    | shortestStretch  | 8     | beats                  | not measured             |
    | slideBeats       | 8     | beats                  | 6 to 10: none (the rows' |
    |                  |       |                        | pushed intros need 5)    |
    | strayBeats       | 4     | beats                  | not measured             |
    | firstTried       | 8     | beats                  | not measured             |
    | lastTried        | 16    | beats                  | not measured             |
    | barBeats         | 32    | beats                  | not measured             |
    | offTolerance     | 0.025 | s                      | 0.03: none; 0.02: 3 (as  |
    |                  |       |                        | good: first beats 40 ms  |
    |                  |       |                        | late, two ostinatos)     |
    | secondPulse      | 1/3   | of the line's onsets   | 0.3: none; 0.37: 1 worse |
    |                  |       |                        | (house, off-beat bass 8  |
    |                  |       |                        | dB, hats 6 dB under)     |
    | pulseReach       | 0.02  | s                      | not measured             |
    | lineOnsets       | 0.8   | of the path's onsets   | not measured             |
*/
namespace vn::detail
{
/** Median interval of the beats [first, end), or 0 with fewer than two. */
double medianInterval (const std::vector<double>& beats, std::size_t first, std::size_t end);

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
