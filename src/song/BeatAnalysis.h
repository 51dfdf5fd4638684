#pragma once

#include "song/AnalysisParameters.h"
#include "song/AnalysisSamples.h"
#include "song/BeatGrid.h"
#include "song/Median.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <optional>
#include <vector>

/*  Tempo, beat and first-bar detection of a whole song. Runs on a job thread
    (the song pool, the set list's pool); the cancel flag is the only shared
    state. The result is turned into the beat grid on the message thread,
    held by std::shared_ptr made from the returned value.
*/
namespace vn
{
struct Song;


struct BeatAnalysis
{
    BeatGrid grid;                     ///< empty when no reliable beat was found
    double songStart = 0.0;            ///< where the music begins, s
    float stability = 0.0f;            ///< share of neighbouring windows that carry a pulse agreeing within 6 %
    std::vector<double> windowTempos;  ///< tempo of each 12 s window, folded to one octave (0: none)
    std::vector<double> windowStrengths;
    double tempo = 0.0;                ///< median of the positive window tempos, BPM
    double strength = 0.0;             ///< median of the window strengths
};

/** Finds the beats and the first bar. metre is accepted for callers (they
    pass 4); the grid always has 4 beats per bar. A set cancel flag (may be
    null) makes the call return soon with an empty grid. Samples at another
    rate are first brought to analysisSampleRate (analysisSamplesOf). */
BeatAnalysis analyseBeats (const juce::AudioBuffer<float>& samples, double sampleRate, juce::int32 metre,
                           const std::atomic<bool>* cancel);

/** The same of what a load or analysisSamplesOf made: the reading of the
    samples they were made from. */
BeatAnalysis analyseBeats (const AnalysisSamples& samples, const std::atomic<bool>* cancel);

/** The same read with other constants than the defaults (the beat
    benchmark's sweep): the analysis reads `parameters` throughout. */
BeatAnalysis analyseBeats (const AnalysisSamples& samples, const AnalysisParameters& parameters,
                           const std::atomic<bool>* cancel);

/** The same of samples at analysisSampleRate (one or two channels, whose
    mean is read) whose music begins at songStart, from their onset
    envelopes already made (computeOnsetEnvelopes at that rate, with the
    envelope constants of `parameters`): the benchmark's sweep reads one
    song with many sets of the later stages' constants. */
struct OnsetEnvelopes;
BeatAnalysis analyseBeatsFromEnvelopes (const juce::AudioBuffer<float>& samples, double songStart,
                                        const OnsetEnvelopes& envelopes, const AnalysisParameters& parameters,
                                        const std::atomic<bool>* cancel);

/** The beat analysis of a loaded song, as every page makes it: of its
    samples where they are at analysisSampleRate, else of its
    analysisSamples, else (a song loaded only to play, or analysed before)
    of as much of the file decoded again (loadAnalysisSamples), else (a
    file gone) of its samples brought to that rate. Runs on job threads. */
BeatAnalysis analyseSong (const Song& song, juce::AudioFormatManager& formats, const std::atomic<bool>* cancel);

/** What the analysis reads of samples at sampleRate: their mean at
    analysisSampleRate, converted with the project's resampler, and their
    song start there (AnalysisSamplesMaker), made on the calling thread.
    Empty when the cancel flag (may be null) was set. */
std::optional<AnalysisSamples> analysisSamplesOf (const juce::AudioBuffer<float>& samples, double sampleRate,
                                                  const std::atomic<bool>* cancel = nullptr);

}
