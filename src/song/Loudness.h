#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/*  Integrated loudness after ITU-R BS.1770 (K-weighting, 400 ms blocks moved
    by 100 ms, absolute and relative gates) and the normalisation gain that
    the song loader applies. Pure functions, safe on any thread.
*/
namespace vn
{
/** Integrated loudness of the first two channels in LUFS, or -70 when it
    cannot be measured (silence, no channels, shorter than one 400 ms block).
    A mono buffer counts as the same signal on two channels. When peakDb is
    not null it receives the sample peak over all channels in dBFS (-120 at
    the lowest). */
double measureLoudness (const juce::AudioBuffer<float>& samples, double sampleRate, double* peakDb);

/** Gain in dB that moves loudness toward target without lifting the sample
    peak above -1 dBFS by a boost, clamped to -40 ... +24 dB; 0 for songs at
    or below -69 LUFS. */
double normalisationGainDb (double loudness, double peakDb, double target);
}
