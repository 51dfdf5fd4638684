#pragma once

#include "song/BeatAnalysis.h"

/*  The beat analysis with some of its later tracking steps left out, for
    the benchmark and the tests that compare the beats with and without
    them. The program never includes this: it always takes every step
    through analyseBeats.
*/
namespace vn::detail
{
struct BeatTrackingSteps
{
    /** Track again on the linear envelope when the beats sit on weaker
        onsets than their midpoints (off-beat hats louder than the kick in
        the log envelope). */
    bool checkOffBeats = true;

    /** Bring the path back to its phase after a stretch without onsets
        (a breakdown), when it slipped there. */
    bool rephaseAfterQuietStretches = true;
};

BeatAnalysis analyseBeatsWithSteps (const juce::AudioBuffer<float>& samples, double sampleRate, juce::int32 metre,
                                    const std::atomic<bool>* cancel, BeatTrackingSteps steps);
}
