#pragma once

#include "song/Biquad.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/*  Integrated loudness after ITU-R BS.1770 (K-weighting, 400 ms blocks moved
    by 100 ms, absolute and relative gates) and the normalisation gain that
    the song loader applies. Pure functions, safe on any thread.
*/
namespace vn
{
/** The lowest rate at which the K-weighting's filters, made for the rate,
    hold their shape. The shelf rises around 1.7 kHz: below about 3.4 kHz it
    lies above the Nyquist frequency and the filter weights nothing as it
    should (music at 2 kHz measured -70 LUFS), and up to 8 kHz its rise is
    cut short. The song loader measures a song of a lower rate after its
    conversion to the song's rate. */
constexpr double lowestWeightedRate = 8000.0;

/** Integrated loudness of the first two channels in LUFS, or -70 when it
    cannot be measured (silence, no channels, shorter than one 400 ms block).
    A mono buffer counts as the same signal on two channels. When peakDb is
    not null it receives the sample peak over all channels in dBFS (-120 at
    the lowest). Meaningful from lowestWeightedRate up. */
double measureLoudness (const juce::AudioBuffer<float>& samples, double sampleRate, double* peakDb);

/** Gain in dB that moves loudness toward target without lifting the sample
    peak above -1 dBFS by a boost, clamped to -40 ... +24 dB; 0 for songs at
    or below -69 LUFS. */
double normalisationGainDb (double loudness, double peakDb, double target);

/** The same measurement fed a block at a time, so that a song can be
    measured while it decodes without being held at its own rate. Blocks of
    any length give the same result, to the bit, as measureLoudness over the
    whole buffer. Different channels may be fed from different threads at
    once; one channel from one thread at a time. */
class LoudnessMeter
{
public:
    /** channels: all the channels whose peak counts; the first two are
        measured. */
    LoudnessMeter (double sampleRate, int channels);

    /** The next n samples of channel ch. */
    void addChannel (int ch, const float* samples, int n);

    /** Integrated loudness of everything added so far, LUFS (-70 when it
        cannot be measured). */
    double getLoudness() const;

    /** Sample peak of everything added so far, dBFS (-120 at the lowest). */
    double getPeakDb() const;

private:
    struct Channel
    {
        Biquad<double> shelf, highPass;          // the K-weighting, with its state
        double partial = 0;                      // squares of the hop in progress
        int filled = 0;                          // samples in the hop in progress
        float peak = 0;
        std::vector<double> energy;              // per complete hop
    };

    int hop = 1;
    std::vector<Channel> channels;
};
}
