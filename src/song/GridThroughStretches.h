#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/*  A step of the beat analysis after the tracking: the beats inside a
    stretch where the path left the grid that the music holds before and
    after it are put back on that grid. Runs on the analysis job's thread.
*/
namespace vn::detail
{
/** beats: the tracked beat times (s, ascending; the +10 ms frame offset of
    the tracker included), changed in place. samples and sampleRate: the
    song, from which the stretch's kick and snare hits are read. */
void keepGridThroughStretches (std::vector<double>& beats, const juce::AudioBuffer<float>& samples,
                               double sampleRate);
}
