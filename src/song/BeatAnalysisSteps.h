#pragma once

#include "song/BeatAnalysis.h"
#include "song/OnsetEnvelopes.h"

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

    /** Put the beats of a stretch where the path left the grid that the
        music keeps before and after it (the off-beat hats of a breakdown)
        back on that grid, unless the drums inside hold them. */
    bool keepGridThroughStretches = true;

    /** Space the beats of a quiet stretch evenly only where nothing plays
        inside it (soft notes keep the beats they hold) and the music on
        both sides keeps one tempo; off: wherever the stretch is quiet
        against the song and the two sides agree on the grid. */
    bool evenBeatsOnlyWhereNothingPlays = true;
};

BeatAnalysis analyseBeatsWithSteps (const juce::AudioBuffer<float>& samples, double sampleRate, juce::int32 metre,
                                    const std::atomic<bool>* cancel, BeatTrackingSteps steps);
}

/*  The tempo estimate with its checks of tempos related by 3:2 and 4:3
    left out, for the benchmark and the tests that compare the tempos with
    and without them.
*/
namespace vn::detail
{
struct TempoSearchSteps
{
    /** Take 3/2 of the coarse tempo when the linear envelope pulses clearly
        more strongly there than at the coarse tempo and at its double (two
        thirds of a fast tempo read from a kick and an off-beat hat). */
    bool checkThreeHalves = true;

    /** Leave the coarse tempo when what sounds between the beats of 3/2 of
        it keeps to every third of those off-beats: a backbeat of the coarse
        tempo under a riff in its quarter-note triplets. */
    bool checkThreeHalvesOffBeats = true;

    /** Judge, over the whole song, the tempos 2/3, 3/2, 3/4 and 4/3 of the
        song's against it, and carry the windows that read a related tempo
        over to the one that explains the song. */
    bool judgeRelatedTempos = true;

    /** Judge a related tempo that some windows read at the median of those
        windows; off: at the song's tempo times the ratio. */
    bool judgeRelatedTemposWhereWindowsReadThem = true;
};

double estimateTempoWithSteps (const OnsetEnvelopes& envelopes, juce::int32 startFrame, juce::int32 endFrame,
                               double* strength, TempoSearchSteps steps);

BeatAnalysis analyseBeatsWithSteps (const juce::AudioBuffer<float>& samples, double sampleRate, juce::int32 metre,
                                    const std::atomic<bool>* cancel, BeatTrackingSteps steps,
                                    TempoSearchSteps tempoSteps);
}
