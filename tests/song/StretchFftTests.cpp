/*
 * Checks StretchFft against a direct half-bin transform summed in double precision. Every size
 * chooseFftSize picks for the listed device rates, and for blocks of 2 to 400 samples, must be
 * supported. Forward and inverse must match the direct sums to a relative error of 1e-5, and a
 * round trip must scale the input by N. A sinusoid centred on a band must show in that band alone.
 * N real samples map to N/2 bins, each at (k + 0.5)/N cycles per sample.
 */
#include "song/StretchEngine.h"
#include "song/StretchFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

namespace
{
using Complex = std::complex<double>;

// Every FFT size the engine picks for the sample rates a device may run at,
// and for short blocks, which reach all the factors 1, 3 and 5.
std::set<int> engineSizes()
{
    std::set<int> sizes;
    for (double rate : { 8000.0, 11025.0, 16000.0, 22050.0, 24000.0, 32000.0, 44100.0, 48000.0,
                         88200.0, 96000.0, 176400.0, 192000.0 })
        sizes.insert (vn::Stft::chooseFftSize ((int) (rate * 0.12)));
    for (int block = 2; block <= 400; ++block)
        sizes.insert (vn::Stft::chooseFftSize (block));
    return sizes;
}

// The half-bin transform pair, summed directly in double precision. The
// angle index (2k + 1) n is reduced modulo 2N exactly before the table look-up.
struct DirectTransform
{
    // table[i] is e^(-iπ·i/N), and its 2N entries make one full turn.
    explicit DirectTransform (int size) : n (size), table ((size_t) (2 * size))
    {
        for (int i = 0; i < 2 * n; ++i)
            table[(size_t) i] = std::polar (1.0, -M_PI * i / n);
    }

    std::vector<Complex> forward (const std::vector<float>& x) const
    {
        std::vector<Complex> out ((size_t) (n / 2));
        for (int k = 0; k < n / 2; ++k)
        {
            Complex sum;
            for (int i = 0; i < n; ++i)
                sum += (double) x[(size_t) i] * table[(size_t) (((2 * (long) k + 1) * i) % (2 * n))];
            out[(size_t) k] = sum;
        }
        return out;
    }

    std::vector<double> inverse (const std::vector<std::complex<float>>& spectrum) const
    {
        std::vector<double> out ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            Complex sum;
            for (int k = 0; k < n / 2; ++k)
                sum += Complex (spectrum[(size_t) k]) * std::conj (table[(size_t) (((2 * (long) k + 1) * i) % (2 * n))]);
            // The sum covers only N/2 bins, and doubling its real part accounts for the conjugate
            // half. This is why a round trip gives N times the input.
            out[(size_t) i] = 2.0 * sum.real();
        }
        return out;
    }

    int n;
    std::vector<Complex> table;
};

template <typename A, typename B>
double relativeError (const A& got, const B& expected)
{
    double err = 0.0, peak = 0.0;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        err = std::max (err, std::abs (Complex (got[i]) - Complex (expected[i])));
        peak = std::max (peak, std::abs (Complex (expected[i])));
    }
    // The largest error is divided by the largest expected magnitude, so a near-zero element
    // cannot dominate the result.
    return err / peak;
}
} // namespace

TEST (StretchFft, EngineSizesAreSupportedAndMatchTheRule)
{
    struct Case { int block; int size; };
    // 5292 becomes 6144 = 3·2048, and 11520 becomes 12288 = 3·4096.
    const Case cases[] = {
        { 5292, 6144 },   // 44.1 kHz
        { 5760, 6144 },   // 48 kHz
        { 3840, 4096 },   // 32 kHz: m = 7.5 rounds up to 8
        { 11520, 12288 }, // 96 kHz
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.block);
        EXPECT_EQ (vn::Stft::chooseFftSize (c.block), c.size);
    }

    for (int size : engineSizes())
    {
        SCOPED_TRACE (size);
        EXPECT_TRUE (vn::StretchFft::isSupportedSize (size));
    }
    // The chosen size must never be smaller than the block, for every block from 2 to 30000.
    for (int block = 2; block <= 30000; ++block)
        ASSERT_GE (vn::Stft::chooseFftSize (block), block);
}

TEST (StretchFft, MatchesTheDirectTransformBothWaysForEverySize)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    for (int size : engineSizes())
    {
        SCOPED_TRACE (size);
        vn::StretchFft fft (size);
        const DirectTransform direct (size);

        std::vector<float> x ((size_t) size);
        for (auto& v : x)
            v = dist (rng);

        std::vector<std::complex<float>> spectrum ((size_t) size / 2);
        fft.forward (x.data(), spectrum.data());
        // 1e-5 leaves room for single-precision rounding against the double-precision reference.
        EXPECT_LE (relativeError (spectrum, direct.forward (x)), 1.0e-5);

        // The inverse of an arbitrary spectrum, not only of a real signal's.
        std::vector<std::complex<float>> y ((size_t) size / 2);
        // The spectrum is random complex noise with no conjugate structure.
        for (auto& v : y)
            v = { dist (rng), dist (rng) };
        std::vector<float> time ((size_t) size);
        fft.inverse (y.data(), time.data());
        EXPECT_LE (relativeError (time, direct.inverse (y)), 1.0e-5);

        // Round trip: N times the input.
        fft.inverse (spectrum.data(), time.data());
        std::vector<double> scaled (x.begin(), x.end());
        for (auto& v : scaled)
            v *= size;
        EXPECT_LE (relativeError (time, scaled), 1.0e-5);
    }
}

TEST (StretchFft, BandCentredSinusoidFillsOnlyItsBand)
{
    const int size = 6144, band = 137;
    vn::StretchFft fft (size);
    std::vector<float> x ((size_t) size);
    for (int i = 0; i < size; ++i)
        x[(size_t) i] = (float) std::cos (2.0 * M_PI * (band + 0.5) * i / size);
    std::vector<std::complex<float>> spectrum ((size_t) size / 2);
    fft.forward (x.data(), spectrum.data());

    for (int k = 0; k < size / 2; ++k)
        if (k == band)
            EXPECT_NEAR (std::abs (spectrum[(size_t) k]), size / 2.0, 0.05);
        else
            ASSERT_LT (std::abs (spectrum[(size_t) k]), 0.05) << k;
}
