#pragma once

#include "song/BeatGrid.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

/*  Tempo, beat and first-bar detection of a whole song. Runs on a job thread
    (the song pool, the set list's pool); the cancel flag is the only shared
    state. The result is turned into the beat grid on the message thread,
    held by std::shared_ptr made from the returned value.
*/
namespace vn
{
struct BeatAnalysis
{
    BeatGrid grid;                     ///< empty when no reliable beat was found
    double songStart = 0.0;            ///< where the music begins, s
    float stability = 0.0f;            ///< share of neighbouring windows agreeing within 6 %
    std::vector<double> windowTempos;  ///< tempo of each 12 s window, folded to one octave (0: none)
    std::vector<double> windowStrengths;
    double tempo = 0.0;                ///< median of the positive window tempos, BPM
    double strength = 0.0;             ///< median of the window strengths
};

/** Finds the beats and the first bar. metre is accepted for callers (they
    pass 4); the grid always has 4 beats per bar. A set cancel flag (may be
    null) makes the call return soon with an empty grid. */
BeatAnalysis analyseBeats (const juce::AudioBuffer<float>& samples, double sampleRate, juce::int32 metre,
                           const std::atomic<bool>* cancel);

/** The middle value (mean of the two middle values for an even count); 0 when empty. */
double median (std::vector<double> values);
}
