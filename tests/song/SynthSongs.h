#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

/*  Songs synthesised in memory for the beat-analysis tests and benchmark:
    drums (kick on the bar, accented clicks or snare on the beats, hi-hats),
    bass and chords, with a metre, pick-ups, silence or a quiet intro, swing
    and a slow tempo drift. Deterministic for a given seed.
*/
namespace vn::test
{
struct SynthSong
{
    double bpm = 120.0;
    int beatsPerBar = 4;
    double seconds = 30.0;      ///< length of the music
    double leadSilence = 0.0;   ///< silence before the music, s
    double quietIntro = 0.0;    ///< seconds of soft chords (no drums) before the first bar
    int pickUpBeats = 0;        ///< beats of drums before bar 1
    double swing = 0.0;         ///< 0..1: delay of the off-beat eighth hi-hats (0.33 = triplet feel)
    double driftBpm = 0.0;      ///< tempo change over the whole song, BPM (linear)
    bool bass = false;
    bool chords = false;
    bool hats = false;
    double sampleRate = 44100.0;
    unsigned seed = 1;

    /** Tempo jumps: at each of these times (s, from the first beat) the tempo
        becomes the paired value. */
    std::vector<std::pair<double, double>> jumps;
};

struct Synthesised
{
    juce::AudioBuffer<float> samples;
    std::vector<double> beats;  ///< true beat times, s
    std::vector<int> bar1Beats; ///< indices into beats that begin a bar
};

namespace synth
{
inline float noise (unsigned& state)
{
    state = state * 1664525u + 1013904223u;
    return (float) ((state >> 8) & 0xffff) / 32768.0f - 1.0f;
}

inline void addKick (juce::AudioBuffer<float>& b, double t, double fs, float gain)
{
    const int s0 = (int) std::lround (t * fs), n = (int) (0.25 * fs);
    double phase = 0.0;
    for (int i = 0; i < n && s0 + i < b.getNumSamples(); ++i)
    {
        if (s0 + i < 0)
            continue;
        const double tt = i / fs;
        phase += 2.0 * M_PI * (50.0 + 90.0 * std::exp (-tt * 30.0)) / fs;
        const float v = gain * (float) (std::sin (phase) * std::exp (-tt * 14.0));
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            b.addSample (ch, s0 + i, v);
    }
}

inline void addBurst (juce::AudioBuffer<float>& b, double t, double fs, float gain, double decay,
                      double toneHz, unsigned& state)
{
    const int s0 = (int) std::lround (t * fs), n = (int) (6.0 / decay * fs);
    float prev = 0.0f;
    for (int i = 0; i < n && s0 + i < b.getNumSamples(); ++i)
    {
        if (s0 + i < 0)
            continue;
        const double tt = i / fs;
        const float white = noise (state);
        const float bright = white - prev; // a crude high-pass
        prev = white;
        const float v = gain * (float) (std::exp (-tt * decay)
                                        * (0.6 * bright + 0.4 * std::sin (2.0 * M_PI * toneHz * tt)));
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            b.addSample (ch, s0 + i, v);
    }
}

inline void addTone (juce::AudioBuffer<float>& b, double t, double length, double fs, double hz, float gain,
                     int harmonics)
{
    const int s0 = (int) std::lround (t * fs), n = (int) (length * fs);
    const int attack = (int) (0.01 * fs);
    for (int i = 0; i < n && s0 + i < b.getNumSamples(); ++i)
    {
        if (s0 + i < 0)
            continue;
        const double tt = i / fs;
        double v = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            v += std::sin (2.0 * M_PI * hz * k * tt) / k;
        const double env = std::min (1.0, (double) i / attack) * std::min (1.0, (double) (n - i) / attack)
                         * std::exp (-tt * 1.5);
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            b.addSample (ch, s0 + i, gain * (float) (v * env));
    }
}
}

/** Builds the song; beats[] are where the drums hit. */
inline Synthesised synthesise (const SynthSong& s)
{
    Synthesised out;
    const double fs = s.sampleRate;
    const double total = s.leadSilence + s.quietIntro + s.seconds;
    out.samples.setSize (2, (int) (total * fs));
    out.samples.clear();
    unsigned state = s.seed * 2654435761u + 7u;

    // Beat times: the tempo drifts linearly or jumps.
    const double first = s.leadSilence + s.quietIntro;
    double t = first, bpm = s.bpm;
    size_t nextJump = 0;
    while (t < total - 0.3)
    {
        out.beats.push_back (t);
        const double since = t - first;
        while (nextJump < s.jumps.size() && since >= s.jumps[nextJump].first)
            bpm = s.jumps[nextJump++].second;
        const double current = bpm + s.driftBpm * since / s.seconds;
        t += 60.0 / current;
    }

    static const double roots[] = { 55.0, 73.42, 61.74, 82.41 };
    for (size_t i = 0; i < out.beats.size(); ++i)
    {
        const int inBar = ((int) i - s.pickUpBeats) % s.beatsPerBar;
        const bool barStart = (int) i >= s.pickUpBeats && inBar == 0;
        const double bt = out.beats[i];
        const double period = i + 1 < out.beats.size() ? out.beats[i + 1] - bt : 60.0 / s.bpm;

        if (barStart)
            out.bar1Beats.push_back ((int) i);

        if (barStart || (s.beatsPerBar == 4 && inBar == 2 && s.bass))
            synth::addKick (out.samples, bt, fs, 0.8f);

        const bool backbeat = s.beatsPerBar % 2 == 0 ? (inBar % 2 == 1) : (inBar == s.beatsPerBar - 1);
        if (s.bass && backbeat)
            synth::addBurst (out.samples, bt, fs, 0.5f, 25.0, 190.0, state); // snare
        else
            synth::addBurst (out.samples, bt, fs, barStart ? 0.5f : 0.3f, 60.0, 2000.0, state); // click

        if (s.hats)
        {
            synth::addBurst (out.samples, bt, fs, 0.08f, 120.0, 7000.0, state);
            synth::addBurst (out.samples, bt + period * (0.5 + 0.5 * s.swing), fs, 0.06f, 120.0, 7000.0, state);
        }

        const int bar = ((int) i - s.pickUpBeats) / s.beatsPerBar;
        const double root = roots[(size_t) ((bar % 4) + 4) % 4];
        if (s.bass && (barStart || inBar == s.beatsPerBar / 2))
            synth::addTone (out.samples, bt, period * 1.8, fs, root, 0.3f, 3);
        if (s.chords && barStart)
            for (double ratio : { 4.0, 5.04, 5.99 })
                synth::addTone (out.samples, bt + 0.02, period * s.beatsPerBar, fs, root * ratio, 0.05f, 6);
    }

    // The quiet intro: soft sustained chords, a bar each, before the drums.
    if (s.quietIntro > 0.0)
        for (double it = s.leadSilence; it < first - 0.1; it += 2.0)
            for (double ratio : { 4.0, 5.04, 5.99 })
                synth::addTone (out.samples, it, 2.0, fs, 55.0 * ratio, 0.01f, 4);

    return out;
}

/** White noise of the given length. */
inline juce::AudioBuffer<float> whiteNoise (double seconds, double fs, unsigned seed)
{
    juce::AudioBuffer<float> b (1, (int) (seconds * fs));
    unsigned state = seed;
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, 0.3f * synth::noise (state));
    return b;
}
}
