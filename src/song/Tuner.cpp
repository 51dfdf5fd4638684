#include "song/Tuner.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vn
{
PitchEstimate detectPitch (const float* x, int n, double fs, double minHz, double maxHz)
{
    PitchEstimate none;
    if (x == nullptr || n <= 0 || ! (fs > 0.0) || ! (minHz > 0.0) || ! (maxHz > minHz)
        || ! std::isfinite (fs) || ! std::isfinite (maxHz))
        return none;

    const int minLag = std::max ((int) std::floor (fs / maxHz), 2);
    const int maxLag = (int) std::min (std::ceil (fs / minHz), (double) (n / 2));

    if (minLag + 2 >= maxLag)
        return none;

    const int w = n - maxLag - 1;
    if (w < maxLag / 2)
        return none;

    double energy = 0.0;
    for (int i = 0; i < n; ++i)
        energy += (double) x[i] * x[i];
    if (! (energy / n >= 1.0e-7) || ! std::isfinite (energy)) // silence, or a damaged input block
        return none;

    // Difference function and its cumulative-mean normalisation, lags 0 .. maxLag + 1.
    std::vector<double> dn ((size_t) maxLag + 2, 1.0);
    double running = 0.0;
    for (int lag = 1; lag <= maxLag + 1; ++lag)
    {
        double d = 0.0;
        const float* shifted = x + lag;
        for (int i = 0; i < w; ++i)
        {
            const double diff = (double) x[i] - shifted[i];
            d += diff * diff;
        }
        running += d;
        dn[(size_t) lag] = running > 0.0 ? lag * d / running : 1.0;
    }

    int lag = -1;
    for (int l = minLag; l <= maxLag; ++l)
    {
        if (dn[(size_t) l] < 0.12)
        {
            lag = l;
            while (lag + 1 <= maxLag && dn[(size_t) lag + 1] < dn[(size_t) lag])
                ++lag;
            break;
        }
    }

    if (lag < 0)
    {
        lag = minLag;
        for (int l = minLag + 1; l <= maxLag; ++l)
            if (dn[(size_t) l] < dn[(size_t) lag])
                lag = l;
        if (! (dn[(size_t) lag] <= 0.3))
            return none;
    }

    // A dip still falling at either end of the searched lags has its bottom
    // outside the range: the note is too high or too low for this search, and
    // a parabola through the edge would extrapolate to a made-up pitch.
    if ((lag == minLag && dn[(size_t) lag - 1] < dn[(size_t) lag])
        || (lag == maxLag && dn[(size_t) lag + 1] < dn[(size_t) lag]))
        return none;

    double tau = lag;
    if (lag > 1)
    {
        const double a = dn[(size_t) lag - 1], b = dn[(size_t) lag], c = dn[(size_t) lag + 1];
        const double den = a - 2.0 * b + c;
        if (std::abs (den) > 1.0e-12)
            tau += std::clamp (0.5 * (a - c) / den, -0.5, 0.5);
    }

    const double frequency = fs / tau;
    if (frequency < minHz || frequency > maxHz)
        return none;

    PitchEstimate result;
    result.frequency = frequency;
    result.clarity = 1.0 - std::clamp (dn[(size_t) lag], 0.0, 1.0);
    return result;
}

NoteReading noteFromFrequency (double frequency, double referenceA4)
{
    NoteReading reading;
    if (! (frequency > 0.0) || ! (referenceA4 > 0.0) || ! std::isfinite (frequency)
        || ! std::isfinite (referenceA4))
        return reading;

    const double v = 12.0 * std::log2 (frequency / referenceA4) + 69.0;
    if (std::abs (v) > 1.0e6)
        return reading;

    reading.midiNote = (juce::int32) std::round (v);
    reading.cents = (v - reading.midiNote) * 100.0;
    reading.frequency = frequency;
    reading.valid = true;
    return reading;
}

juce::String getNoteName (juce::int32 midiNote)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const int r = midiNote % 12;
    return names[r < 0 ? r + 12 : r];
}

juce::int32 getOctave (juce::int32 midiNote)
{
    const int q = midiNote / 12 - ((midiNote % 12) < 0 ? 1 : 0);
    return q - 1;
}
}
