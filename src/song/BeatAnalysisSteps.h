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

    /** Space the beats inside a quiet stretch evenly between the beats of
        the music on both sides of it. */
    bool evenBeatsInQuietStretches = true;

    /** Track again on the linear envelope when the beats sit at a fixed
        offset from the strongest onset of each beat (a kick whose sample
        ends in a click louder in the log envelope than its start). */
    bool checkOffsetFromKicks = true;
};

BeatAnalysis analyseBeatsWithSteps (const juce::AudioBuffer<float>& samples, double sampleRate, juce::int32 metre,
                                    const std::atomic<bool>* cancel, BeatTrackingSteps steps);
}
