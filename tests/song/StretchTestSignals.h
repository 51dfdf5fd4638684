#pragma once

#include "song/Song.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

/*  Test signals and measurements shared by the stretch tests. */
namespace vn::test
{
inline std::shared_ptr<Song> songFrom (const juce::AudioBuffer<float>& buffer, double rate)
{
    return makeSong (buffer, rate, "/music/test song.wav", rate);
}

inline juce::AudioBuffer<float> sineBuffer (double rate, double seconds, double frequency, float amplitude, int channels = 1)
{
    juce::AudioBuffer<float> b (channels, (int) std::llround (rate * seconds));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, amplitude * (float) std::sin (2.0 * M_PI * frequency * i / rate));
    return b;
}

/** A sustained chord-like sound: 24 partials from 150 Hz to 2.5 kHz, spaced
    far enough apart (at least 19 Hz) that their beating averages out within
    100 ms, the channels voiced slightly differently. */
inline juce::AudioBuffer<float> chordBuffer (double rate, double seconds, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, (int) std::llround (rate * seconds));
    b.clear();
    for (int c = 0; c < channels; ++c)
    {
        float* x = b.getWritePointer (c);
        double f = 150.0;
        for (int k = 0; k < 24; ++k, f *= 1.13)
        {
            // A rotating phasor, renormalised now and then, is much cheaper
            // than a sine per sample.
            const auto step = std::polar (1.0, 2.0 * M_PI * f / rate);
            auto z = std::polar (0.06 / std::sqrt (k + 1.0), 0.9 * k + 0.4 * c);
            const double amplitude = std::abs (z);
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                x[i] += (float) z.imag();
                z *= step;
                if ((i & 4095) == 4095)
                    z *= amplitude / std::abs (z);
            }
        }
    }
    return b;
}

/** Frequency from the rising zero crossings (linearly interpolated) of
    samples first..first+count-1. */
inline double measureFrequency (const float* x, std::int64_t first, std::int64_t count, double rate)
{
    double firstCrossing = -1.0, lastCrossing = -1.0;
    int crossings = 0;
    for (std::int64_t i = first; i + 1 < first + count; ++i)
        if (x[i] < 0.0f && x[i + 1] >= 0.0f)
        {
            const double t = (double) i + x[i] / (double) (x[i] - x[i + 1]);
            if (firstCrossing < 0.0)
                firstCrossing = t;
            lastCrossing = t;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * rate / (lastCrossing - firstCrossing) : 0.0;
}

inline double rmsDb (const float* x, std::int64_t first, std::int64_t count)
{
    double sum = 0.0;
    for (std::int64_t i = first; i < first + count; ++i)
        sum += (double) x[i] * x[i];
    return 10.0 * std::log10 (sum / (double) count + 1.0e-30);
}

// Onset times (s) of the clicks in x: where a 2 ms envelope first reaches half
// of the loudest click, at least 0.4 s after the previous onset.
inline std::vector<double> clickOnsets (const float* x, std::int64_t n, double rate)
{
    const int window = (int) (rate * 0.002);
    std::vector<float> env ((size_t) n, 0.0f);
    float peak = 0.0f;
    double sum = 0.0;
    for (std::int64_t i = 0; i < n; ++i)
    {
        sum += (double) x[i] * x[i];
        if (i >= window)
            sum -= (double) x[i - window] * x[i - window];
        env[(size_t) i] = (float) std::sqrt (std::max (0.0, sum) / window);
        peak = std::max (peak, env[(size_t) i]);
    }
    std::vector<double> onsets;
    double last = -1.0;
    for (std::int64_t i = 0; i < n; ++i)
        if (env[(size_t) i] >= 0.5f * peak && (last < 0.0 || (double) i / rate - last > 0.4))
            onsets.push_back (last = (double) i / rate);
    return onsets;
}

inline double cents (double frequency, double reference)
{
    return 1200.0 * std::log2 (frequency / reference);
}
} // namespace vn::test
