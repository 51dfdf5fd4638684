#pragma once

#include "song/AnalysisFrame.h"
#include "song/EnvelopeReading.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

/*  Onset envelopes of a song (how much new energy arrives in each 10 ms
    frame) and what every later stage reads of them: combs and repeats. Used by the beat
    analysis on its job thread; the cancel flag is the only shared state.
*/
namespace vn
{
struct OnsetEnvelopes
{
    std::vector<float> logFlux;    ///< log-compressed spectral flux up to 8 kHz, whitened
    std::vector<float> lowFlux;    ///< spectral flux below about 100 Hz, whitened
    std::vector<float> linearFlux; ///< spectral flux up to 8 kHz, whitened
    double framesPerSecond = 100.0;
    juce::int32 numFrames = 0;
};

/** Frame f is the 2048 samples centred at sample f * hop, hop = fs * analysisFrameSeconds.
    Returns false when cancelled; out then keeps only its frame rate and count. */
bool computeOnsetEnvelopes (const juce::AudioBuffer<float>& samples, double sampleRate,
                            OnsetEnvelopes& out, const std::atomic<bool>* cancel);

/** Subtracts a moving mean over +- the parameters' whitenSeconds, keeps the
    positive part and smooths. */
std::vector<float> whitenEnvelope (const std::vector<float>& envelope, double framesPerSecond);

/** How clearly frames [startFrame, endFrame) carry onsets that recur: in
    each of the parameters' clarityParts parts of them (four), the log
    envelope's high mark (all but one frame in clarityHighFrames under it:
    its 99th percentile) over its median (over the parameters'
    onsetClarityFloor where the median lies under it); of the parts, the
    upper middle (of four, the second highest), so that onsets must stand
    out in two quarters at least (one alone, a tone's start or the file's
    cut-off end, is no pulse). A ratio: a tone's ripple is as high between
    its frames as at its highest, an onset stands far above the frames
    around it. A window not above the parameters' leastOnsetClarity has no
    tempo. */
double onsetClarity (const OnsetEnvelopes& envelopes, juce::int32 startFrame, juce::int32 endFrame);

/** combScore (envelope, period, a + phase, b) for every phase 0,
    phaseStep, 2 phaseStep, ... under period, in that order: the same
    scores to the bit, the phases a vector at a time where the processor
    allows (phaseStep 1 or 0.5). */
void combOfEveryPhase (const std::vector<float>& envelope, double period, double phaseStep, int a, int b,
                       std::vector<double>& scores);

/** Where a repeat measure may read the envelope a lag later: on past the
    stretch's end where the envelope goes on (a window of a longer song), or
    only inside the stretch (a tempo section judged on its own music). */
enum class RepeatReach { pastTheEnd, withinTheStretch };

/** How closely the envelope over [from, end) repeats a fractional lag
    later: its correlation about its mean over [from, end), as a share of
    the power of the louder of the two stretches compared; 1 for an exact
    repeat and never more, 0 for too short a stretch. */
double selfSimilarity (const std::vector<float>& envelope, int from, int end, double lag,
                       RepeatReach reach = RepeatReach::pastTheEnd);
}
