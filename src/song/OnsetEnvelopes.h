#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

/*  Onset envelopes of a song (how much new energy arrives in each 10 ms
    frame) and the tempo estimate of a window of them. Used by the beat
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

/** Subtracts a moving mean over +-0.25 s, keeps the positive part and smooths. */
std::vector<float> whitenEnvelope (const std::vector<float>& envelope, double framesPerSecond);

/** How clearly frames [startFrame, endFrame) carry onsets that recur: in
    each quarter of them, the log envelope's 99th percentile over its median
    (over onsetFloor where the median lies under it); of the four, the
    second highest, so that onsets must stand out in two quarters at least
    (one alone, a tone's start or the file's cut-off end, is no pulse). A
    ratio: a tone's ripple is as high between its frames as at its highest,
    an onset stands far above the frames around it. */
double onsetClarity (const OnsetEnvelopes& envelopes, juce::int32 startFrame, juce::int32 endFrame);

/** The log envelope's median under this, per frame in its units (the rise
    of the log magnitudes above their moving mean, summed over the bins),
    counts as this much: a window of near silence, whose envelope holds
    only rounding, shows no onset for its few nonzero frames. */
constexpr double onsetFloor = 1.0e-3;

/** A window whose onsetClarity is not above this carries no onset and has
    no tempo: steady tones, chords, pads that fade in, drones that swell
    slowly, and stretches of songs without onsets, such as pads alone in a
    breakdown or a song's last notes ringing out. bench_BeatAnalysis
    --onsets --half T prints its margins on the tuning half: the clearest
    window of the music without onsets 4.52 (a pad fading in), 1.33 times
    under it; the least clear window that carries a grid 6.09, 1.02 times
    over it, a steel guitar's last notes ringing out (such windows lie on
    both sides: 58 of 7667 windows of songs lie under it, most of them pads
    alone in breakdowns, held strings or notes ringing out, and no song
    reads worse for them); of a song all through its playing, the least
    clear window is a loose bebop's, whose ride cymbal and walking bass are
    as loud between the beats as on them, at 7.61, 1.27 times over it. */
constexpr double leastOnsetClarity = 6.0;

/** Tempo in BPM of frames [startFrame, endFrame); 0 for windows under 4 s or
    without onsets (onsetClarity not above leastOnsetClarity). strength (may
    be null) receives how clearly it pulses. */
double estimateTempo (const OnsetEnvelopes& envelopes, juce::int32 startFrame, juce::int32 endFrame,
                      double* strength);

/** The same estimate continued from a given coarse tempo in BPM: the
    octave steps, the strength and the fine search. Used when the whole
    song shows that a window's coarse tempo stands in a 3:2 or 4:3 relation
    to the song's beat. */
double estimateTempoFrom (const OnsetEnvelopes& envelopes, juce::int32 startFrame, juce::int32 endFrame,
                          double coarse, double* strength);

/** Linear interpolation into an envelope; 0 outside it. Defined here, as
    the tempo choice, the phase and the tracking read it in their inner
    loops. */
inline float sampleEnvelope (const std::vector<float>& envelope, double frame)
{
    // Past the last frame but one there is nothing to interpolate towards;
    // for a frame at or past 0, the integer part is its floor.
    if (! (frame >= 0.0) || frame >= (double) envelope.size() - 1.0)
        return 0.0f;
    const auto i = (size_t) frame;
    return envelope[i] + (float) (frame - (double) i) * (envelope[i + 1] - envelope[i]);
}

/** Mean of the envelope at start, start + period, ... below endFrame - 1. */
inline double combScore (const std::vector<float>& envelope, double period, double startFrame, double endFrame)
{
    // Written as "not below" so that a start or end that is no number
    // returns at once instead of stepping forever.
    const double last = endFrame - 1.0;
    if (! (startFrame < last))
        return 0.0;

    double sum = 0.0;
    sum += sampleEnvelope (envelope, startFrame);
    int count = 1;
    if (period > 0.0)
        for (int k = 1;; ++k)
        {
            const double frame = startFrame + k * period;
            if (! (frame < last))
                break;
            sum += sampleEnvelope (envelope, frame);
            ++count;
        }
    return sum / count;
}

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
