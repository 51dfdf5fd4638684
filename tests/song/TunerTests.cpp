/*
 * Tests the pitch detector and the note naming. detectPitch runs on synthetic sines and sawtooths
 * across the 27 to 1400 Hz range, and on silence, damaged samples, too-short blocks and notes
 * outside the range. It is then compared, on noisy signals, with a plainly summed version of the
 * same difference function. noteFromFrequency, getNoteName and getOctave are checked against a
 * table of frequencies, reference pitches and negative or edge note numbers.
 */
#include "song/Tuner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

/** A sine, or a sawtooth made of its harmonics below 12 kHz. */
std::vector<float> tone (double hz, int n, bool saw, double phase = 0.3)
{
    std::vector<float> x ((size_t) n, 0.0f);
    // A sawtooth gets every harmonic up to 12 kHz at amplitude 1/k: 400 of them for 30 Hz, 9 for
    // 1300 Hz, and always at least one.
    const int harmonics = saw ? std::max (1, (int) (12000.0 / hz)) : 1;
    for (int i = 0; i < n; ++i)
    {
        double v = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            v += std::sin (2.0 * M_PI * hz * k * i / fs + phase * k) / k;
        x[(size_t) i] = (float) (0.3 * v);
    }
    return x;
}

// Signed distance in cents. 445 against 440 Hz gives 1200 · log2(1.01136) ≈ 19.56.
double centsBetween (double a, double b) { return 1200.0 * std::log2 (a / b); }
}

TEST (Tuner, SinesAndSawtoothsWithinACent)
{
    for (bool saw : { false, true })
    {
        for (double hz : { 30.0, 41.2, 55.0, 82.41, 110.0, 146.8, 196.0, 246.9, 329.6, 440.0, 659.3, 987.8, 1300.0 })
        {
            SCOPED_TRACE (juce::String (saw ? "saw " : "sine ") + juce::String (hz));
            // 4800 samples at 48 kHz is 100 ms, which is three periods at 30 Hz.
            const auto x = tone (hz, 4800, saw);
            const auto p = vn::detectPitch (x.data(), 4800, fs, 27.0, 1400.0);
            ASSERT_GT (p.frequency, 0.0);
            EXPECT_LT (std::abs (centsBetween (p.frequency, hz)), 1.0) << p.frequency;
            EXPECT_GT (p.clarity, 0.9);
        }
    }

    // A shorter block of 2400 samples still finds a low E.
    const auto x = tone (82.41, 2400, true);
    const auto p = vn::detectPitch (x.data(), 2400, fs, 27.0, 1400.0);
    EXPECT_LT (std::abs (centsBetween (p.frequency, 82.41)), 1.0);
}

TEST (Tuner, NoPitchForSilenceShortBlocksOrNotesOutsideTheRange)
{
    const std::vector<float> quiet (4800, 1.0e-4f); // mean square 1e-8
    EXPECT_EQ (vn::detectPitch (quiet.data(), 4800, fs, 27.0, 1400.0).frequency, 0.0);

    auto damaged = tone (440.0, 4800, false);
    // A single NaN or infinity anywhere in the block must make it report no pitch instead of a
    // number derived from it.
    damaged[100] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (vn::detectPitch (damaged.data(), 4800, fs, 27.0, 1400.0).frequency, 0.0);
    damaged[100] = std::numeric_limits<float>::infinity();
    EXPECT_EQ (vn::detectPitch (damaged.data(), 4800, fs, 27.0, 1400.0).frequency, 0.0);

    // minLag is 34: a block of 2 * 34 + 5 samples is too short.
    const auto shortBlock = tone (1000.0, 73, false);
    EXPECT_EQ (vn::detectPitch (shortBlock.data(), 73, fs, 27.0, 1400.0).frequency, 0.0);

    // Notes above or below the range never come back as a confident pitch at
    // the edge of the range.
    for (double hz : { 1420.0, 1500.0, 1800.0, 20.0, 24.0, 26.0 })
    {
        for (bool saw : { false, true })
        {
            SCOPED_TRACE (juce::String (hz) + (saw ? " saw" : " sine"));
            const auto x = tone (hz, 4800, saw);
            const auto p = vn::detectPitch (x.data(), 4800, fs, 27.0, 1400.0);
            // An out-of-range note may still come back as an integer relative of itself, or with
            // low clarity. Only confident answers are checked.
            if (p.frequency > 0.0 && p.clarity > 0.8)
            {
                EXPECT_GE (p.frequency, 27.0);
                EXPECT_LE (p.frequency, 1400.0);
                // Only a true subharmonic or harmonic of the note may be found.
                const double ratio = p.frequency > hz ? p.frequency / hz : hz / p.frequency;
                // The ratio must be within 0.01 of a whole number. For example, 1500 Hz found as
                // 750 Hz gives 2.0.
                EXPECT_NEAR (ratio, std::round (ratio), 0.01);
            }
        }
    }
}

TEST (Tuner, NotesAndNames)
{
    struct Case
    {
        double hz, ref;
        bool valid;
        int note;
        double cents;
        const char* name;
        int octave;
    };
    // In the 453 Hz row, 12 · log2(453/440) ≈ 0.504 semitones above A4, so the note rounds up to
    // 70 and lies 49.59 cents below it. Invalid input comes back as note 0, which is named C in
    // octave -1.
    const Case cases[] = {
        { 440.0, 440.0, true, 69, 0.0, "A", 4 },
        { 445.0, 440.0, true, 69, 19.56, "A", 4 },
        { 453.0, 440.0, true, 70, -49.59, "A#", 4 },
        { 261.6256, 440.0, true, 60, 0.0, "C", 4 },
        { 442.0, 442.0, true, 69, 0.0, "A", 4 },
        { 41.2034, 440.0, true, 28, 0.0, "E", 1 },
        { 0.0, 440.0, false, 0, 0.0, "C", -1 },
        { 440.0, 0.0, false, 0, 0.0, "C", -1 },
        { -5.0, 440.0, false, 0, 0.0, "C", -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hz);
        const auto r = vn::noteFromFrequency (c.hz, c.ref);
        EXPECT_EQ (r.valid, c.valid);
        EXPECT_EQ (r.midiNote, c.note);
        EXPECT_NEAR (r.cents, c.cents, 0.01);
        EXPECT_EQ (vn::getNoteName (r.midiNote), c.name);
        EXPECT_EQ (vn::getOctave (r.midiNote), c.octave);
    }

    // Note numbers below 0 still wrap: -1 is named B in octave -2. Octaves change at multiples of
    // 12, so -12 stays in -2 and -13 moves to -3.
    EXPECT_EQ (vn::getNoteName (-1), "B");
    EXPECT_EQ (vn::getOctave (-1), -2);
    EXPECT_EQ (vn::getOctave (-12), -2);
    EXPECT_EQ (vn::getOctave (-13), -3);
    EXPECT_EQ (vn::getNoteName (127), "G");
    EXPECT_FALSE (vn::noteFromFrequency (std::nan (""), 440.0).valid);
}

namespace
{
/** The difference function summed directly, as YIN defines it, followed by
    the same lag search: what the FFT-based detector must reproduce. */
vn::PitchEstimate directSumPitch (const float* x, int n, double rate)
{
    // At 48 kHz the lags run from floor(48000/1400) = 34 up to the smaller of ceil(48000/27) =
    // 1778 and n/2. The lowest lag is never under 2.
    const int minLag = std::max ((int) std::floor (rate / 1400.0), 2);
    const int maxLag = (int) std::min (std::ceil (rate / 27.0), (double) (n / 2));
    // The window is shortened so that x[i + lag] stays inside the block for the largest lag used,
    // maxLag + 1.
    const int w = n - maxLag - 1;
    // Lag 0 keeps 1.0. One lag past maxLag is filled so the interpolation below can read the
    // neighbour of the last lag.
    std::vector<double> dn ((size_t) maxLag + 2, 1.0);
    double running = 0.0;
    for (int lag = 1; lag <= maxLag + 1; ++lag)
    {
        double d = 0.0;
        for (int i = 0; i < w; ++i)
            d += ((double) x[i] - x[i + lag]) * ((double) x[i] - x[i + lag]);
        running += d;
        // Each difference is divided by the running mean of the differences up to its lag, lag · d
        // / sum. A sum of 0, as in silence, gives 1.0.
        dn[(size_t) lag] = running > 0.0 ? lag * d / running : 1.0;
    }
    int lag = -1;
    // The first lag under 0.12 is followed downhill to the bottom of its dip, so the search stops
    // at that local minimum and not at the threshold crossing.
    for (int l = minLag; l <= maxLag && lag < 0; ++l)
        if (dn[(size_t) l] < 0.12)
            for (lag = l; lag + 1 <= maxLag && dn[(size_t) lag + 1] < dn[(size_t) lag];)
                ++lag;
    // With no dip under 0.12, the deepest lag is taken instead and rejected above 0.3. Written as
    // not-less-or-equal, the test rejects a NaN too.
    if (lag < 0)
    {
        lag = minLag;
        for (int l = minLag + 1; l <= maxLag; ++l)
            if (dn[(size_t) l] < dn[(size_t) lag])
                lag = l;
        if (! (dn[(size_t) lag] <= 0.3))
            return {};
    }
    const double a = dn[(size_t) lag - 1], b = dn[(size_t) lag], c = dn[(size_t) lag + 1];
    const double den = a - 2.0 * b + c;
    // A parabola through the three values moves the lag by at most half a step. A flat curve, with
    // a denominator near 0, leaves the lag whole.
    const double tau = lag + (std::abs (den) > 1.0e-12 ? std::clamp (0.5 * (a - c) / den, -0.5, 0.5) : 0.0);
    // Clarity is one minus the normalised difference at the chosen lag, clamped into 0 to 1.
    return { rate / tau, 1.0 - std::clamp (b, 0.0, 1.0) };
}
}

TEST (Tuner, FastDifferenceFunctionGivesTheDirectSumsEstimates)
{
    juce::Random random (3);
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (double hz : { 41.2, 98.0, 233.1, 440.0, 1046.5 })
            for (double noise : { 0.0, 0.05, 0.4 })
            {
                SCOPED_TRACE (juce::String (rate) + " Hz rate, " + juce::String (hz) + " Hz, noise " + juce::String (noise));
                // 100 ms of signal: 4410, 4800 or 9600 samples.
                const int n = (int) (rate * 0.1);
                std::vector<float> x ((size_t) n);
                // A fundamental at 0.3 with its third harmonic at 0.1, plus uniform noise whose
                // span is the noise value. The seeded Random makes each run identical.
                for (int i = 0; i < n; ++i)
                    x[(size_t) i] = (float) (0.3 * std::sin (2.0 * M_PI * hz * i / rate) + 0.1 * std::sin (6.0 * M_PI * hz * i / rate)
                                             + noise * (random.nextDouble() - 0.5));
                const auto fast = vn::detectPitch (x.data(), n, rate, 27.0, 1400.0);
                const auto direct = directSumPitch (x.data(), n, rate);
                // Frequencies must agree to a relative 1e-7, or an absolute 1e-7 below 1 Hz, and
                // clarity must agree to 1e-9.
                EXPECT_NEAR (fast.frequency, direct.frequency, 1e-7 * std::max (1.0, direct.frequency));
                EXPECT_NEAR (fast.clarity, direct.clarity, 1e-9);
            }
}
