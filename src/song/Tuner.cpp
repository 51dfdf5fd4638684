#include "song/Tuner.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace vn
{
namespace
{
/** In-place radix-2 FFT of a power-of-two size, in double precision so the
    difference function keeps the accuracy of the direct sum. */
void fft (std::vector<std::complex<double>>& a, const std::vector<std::complex<double>>& twiddles, bool inverse)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }

    for (size_t len = 2; len <= n; len <<= 1)
    {
        const size_t step = n / len, half = len / 2;
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < half; ++k)
            {
                const auto t = inverse ? std::conj (twiddles[k * step]) : twiddles[k * step];
                const auto u = a[i + k], v = a[i + k + half] * t;
                a[i + k] = u + v;
                a[i + k + half] = u - v;
            }
    }
}

/** d(lag) = sum over i < w of (x[i] - x[i + lag])^2 for lags 0 .. maxLag.
    Expanded as the two energies (from running sums) minus twice the
    cross-correlation, which one FFT of x + i * x[0..w) and one inverse give
    for every lag at once: O(n log n) instead of O(n * maxLag). */
std::vector<double> differenceFunction (const float* x, int n, int w, int maxLag)
{
    size_t size = 1;
    while (size < (size_t) (n + w))
        size <<= 1;

    std::vector<std::complex<double>> twiddles (size / 2);
    for (size_t k = 0; k < twiddles.size(); ++k)
    {
        const double angle = -2.0 * 3.14159265358979323846 * (double) k / (double) size;
        twiddles[k] = { std::cos (angle), std::sin (angle) };
    }

    // x in the real part, its first w samples in the imaginary part.
    std::vector<std::complex<double>> z (size);
    for (int i = 0; i < n; ++i)
        z[(size_t) i] = { (double) x[i], i < w ? (double) x[i] : 0.0 };
    fft (z, twiddles, false);

    // Split the two spectra and form conj(Y) * X, the spectrum of the
    // correlation c(lag) = sum y[i] * x[i + lag].
    std::vector<std::complex<double>> product (size);
    for (size_t k = 0; k < size; ++k)
    {
        const auto zk = z[k], zm = std::conj (z[(size - k) % size]);
        const auto xk = 0.5 * (zk + zm);
        const auto yk = std::complex<double> (0.0, -0.5) * (zk - zm);
        product[k] = std::conj (yk) * xk;
    }
    fft (product, twiddles, true);

    std::vector<double> prefix ((size_t) n + 1, 0.0);
    for (int i = 0; i < n; ++i)
        prefix[(size_t) i + 1] = prefix[(size_t) i] + (double) x[i] * x[i];

    std::vector<double> d ((size_t) maxLag + 1, 0.0);
    const double head = prefix[(size_t) w];
    for (int lag = 1; lag <= maxLag; ++lag)
    {
        const double shifted = prefix[(size_t) (lag + w)] - prefix[(size_t) lag];
        const double correlation = product[(size_t) lag].real() / (double) size;
        d[(size_t) lag] = std::max (head + shifted - 2.0 * correlation, 0.0);
    }
    return d;
}
}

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
    const auto d = differenceFunction (x, n, w, maxLag + 1);
    std::vector<double> dn ((size_t) maxLag + 2, 1.0);
    double running = 0.0;
    for (int lag = 1; lag <= maxLag + 1; ++lag)
    {
        running += d[(size_t) lag];
        dn[(size_t) lag] = running > 0.0 ? lag * d[(size_t) lag] / running : 1.0;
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
