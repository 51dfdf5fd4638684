#pragma once

#include <cstddef>
#include <vector>

/*  Steps of the beat analysis after the tracking that mend where the path
    starts: a start tracked on the "and"s, and first beats off the grid of
    the bars after them. Run on the analysis job's thread; pure functions of
    the beats (and the envelopes they are judged on). Their constants are
    the firstBeats group of AnalysisParameters, each with the music it is
    for and its margin on the beat benchmark's tuning half.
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
