/*
 * Checks that the portable, plain and wide twins of the analysis kernels give the same bits on the
 * same input, and that the three transform passes together compute a frame's magnitude spectrum.
 * Each loop over runnableWidths() runs the portable width first, keeps its results as the
 * reference, and compares every later width to them with memcmp. Inputs start at random offsets of
 * 0 to 7 floats from the vector's start, and output buffers are filled with a sentinel, so that
 * unaligned loads and stray writes both show up as differences.
 */
#include "song/AnalysisKernels.h"
#include "song/EnvelopeReading.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

namespace
{
using vn::Width;

/** The widths this processor runs: the wide twin only where it has AVX
    (elsewhere the kernels would quietly run the plain one). */
std::vector<Width> runnableWidths()
{
    // Portable comes first on purpose: the tests store its results on the first pass and compare
    // the later widths against them.
    std::vector<Width> widths { Width::portable, Width::plain };
    if (vn::processorHasAvx())
        widths.push_back (Width::wide);
    return widths;
}

// Any width other than portable or plain is named "wide".
const char* nameOf (Width width)
{
    return width == Width::portable ? "portable" : width == Width::plain ? "plain" : "wide";
}

template <typename T>
bool sameBits (const std::vector<T>& a, const std::vector<T>& b)
{
    // Compares raw bytes, which is stricter than ==: 0.0 and -0.0 differ, while NaNs with the same
    // bits match. The size check runs first, so memcmp never reads past the shorter vector.
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (T)) == 0;
}

bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

// n is cast to size_t and must not be negative. Values fall in [from, to) because nextFloat
// returns values in [0, 1).
std::vector<float> randomFloats (juce::Random& random, int n, float from, float to)
{
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = from + (to - from) * random.nextFloat();
    return v;
}

/** A value no kernel writes, to see that each writes only where it should. */
const float untouched = -12345.0f;
}

TEST (AnalysisKernels, TheTransformsTwinsAgreeToTheBitOnAnyFrame)
{
    constexpr int points = vn::kernels::transformPoints;
    const vn::kernels::TransformTables tables;
    juce::Random random (86);
    for (int trial = 0; trial < 40; ++trial)
    {
        // The frame, the second channel and the window each at an offset
        // of their own (unaligned loads), one channel or two.
        const int atA = random.nextInt (8), atB = random.nextInt (8), atWindow = random.nextInt (8);
        const bool twoChannels = random.nextBool();
        // 2 * points + 8 leaves room for a frame of 2 * points samples read at an offset of up to
        // 7.
        const auto a = randomFloats (random, 2 * points + 8, -1.0f, 1.0f);
        const auto b = randomFloats (random, 2 * points + 8, -1.0f, 1.0f);
        const auto window = randomFloats (random, 2 * points + 8, 0.0f, 1.0f);
        const auto stagesIn = randomFloats (random, 2 * points, -50.0f, 50.0f);
        // Ranges from 0 to points inclusive, so the split is also tried with no bins and with
        // every bin.
        const int upper = random.nextInt (points + 1);
        const int atMag = random.nextInt (8);

        std::vector<float> firstRe, firstIm, laterRe, laterIm, mags;
        for (Width width : runnableWidths())
        {
            SCOPED_TRACE (testing::Message() << "trial " << trial << ", " << nameOf (width) << ", "
                                             << (twoChannels ? 2 : 1) << " channel(s), upper " << upper);
            std::vector<float> re (points), im (points);
            vn::kernels::transformFirstPass (tables, a.data() + atA, twoChannels ? b.data() + atB : nullptr,
                                             window.data() + atWindow, re.data(), im.data(), width);

            std::vector<float> stagedRe (stagesIn.begin(), stagesIn.begin() + points), stagedIm (stagesIn.begin() + points, stagesIn.end());
            vn::kernels::transformLaterStages (tables, stagedRe.data(), stagedIm.data(), width);

            // Filling the whole buffer with the sentinel and comparing all of it means a twin that
            // writes before atMag or past upper differs from the portable result.
            std::vector<float> mag ((size_t) points + 8, untouched);
            vn::kernels::realSpectrumSplit (tables, stagedRe.data(), stagedIm.data(), mag.data() + atMag, upper, width);

            if (width == Width::portable)
            {
                // Stores the reference; the continue skips comparing portable with itself.
                firstRe = re, firstIm = im, laterRe = stagedRe, laterIm = stagedIm, mags = mag;
                continue;
            }
            EXPECT_TRUE (sameBits (re, firstRe) && sameBits (im, firstIm)) << "first pass";
            EXPECT_TRUE (sameBits (stagedRe, laterRe) && sameBits (stagedIm, laterIm)) << "later stages";
            EXPECT_TRUE (sameBits (mag, mags)) << "split";
        }
    }
}

TEST (AnalysisKernels, TheTransformReadsAFramesSpectrum)
{
    // The three passes together against the spectrum summed out in double,
    // at each width: twins that agree on a wrong transform would pass the
    // test above.
    constexpr int points = vn::kernels::transformPoints, n = 2 * points;
    const vn::kernels::TransformTables tables;
    juce::Random random (3);
    const auto a = randomFloats (random, n, -1.0f, 1.0f), b = randomFloats (random, n, -1.0f, 1.0f);
    const auto window = randomFloats (random, n, 0.0f, 1.0f);
    std::vector<double> expected (points);
    for (int k = 1; k < points; ++k)
    {
        std::complex<double> sum;
        // The product (a + b) * window is formed in float before the cast, as the kernels see it;
        // only the sum runs in double. polar (1, -2πki/n) is the DFT twiddle for bin k.
        for (int i = 0; i < n; ++i)
            sum += (double) ((a[(size_t) i] + b[(size_t) i]) * window[(size_t) i])
                   * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * k * i / n);
        expected[(size_t) k] = std::abs (sum);
    }
    for (Width width : runnableWidths())
    {
        SCOPED_TRACE (nameOf (width));
        std::vector<float> re (points), im (points), mag (points, untouched);
        vn::kernels::transformFirstPass (tables, a.data(), b.data(), window.data(), re.data(), im.data(), width);
        vn::kernels::transformLaterStages (tables, re.data(), im.data(), width);
        vn::kernels::realSpectrumSplit (tables, re.data(), im.data(), mag.data(), points, width);
        EXPECT_EQ (mag[0], untouched);
        double worst = 0.0;
        for (int k = 1; k < points; ++k)
            worst = std::max (worst, std::abs (mag[(size_t) k] - expected[(size_t) k]));
        // A tolerance of 1e-3 on magnitudes that can reach the hundreds allows for float rounding
        // in the fast passes.
        EXPECT_LT (worst, 1.0e-3);
    }
}

TEST (AnalysisKernels, TheOtherKernelsTwinsAgreeToTheBitOverAnyLengthAndOffset)
{
    // Lengths from 0 up, starts at every offset from an aligned address,
    // tails of every length past the last whole vector.
    juce::Random random (8);
    for (int trial = 0; trial < 400; ++trial)
    {
        // The first 40 trials cover every length from 0 to 39, which includes every tail past the
        // last whole vector; later trials pick lengths below 300.
        const int n = trial < 40 ? trial : random.nextInt (300);
        const int offset = random.nextInt (8);
        const auto values = randomFloats (random, n + offset + 1, 0.0f, 2.0f);
        const std::vector<float> e (values.begin() + offset, values.begin() + offset + n);
        const float* x = values.data() + offset;

        // The autocorrelation up to any lag below n.
        const int lmax = n > 0 ? random.nextInt (n) : 0;
        // The combs over a window reaching past the envelope's ends now and
        // then, at a step the wide twin takes and one it leaves.
        const double period = 0.5 + 40.0 * random.nextDouble();
        const double phaseStep = std::array { 1.0, 0.5, 0.25 }[(size_t) random.nextInt (3)];
        // a can start 3 frames before the envelope, and b can end up to 5 past it, so some windows
        // read past the envelope's ends.
        const int a = random.nextInt (n + 6) - 3, b = a + random.nextInt (n + 6);
        // The repeats from any frame to any frame of the envelope.
        const int from = n > 0 ? random.nextInt (n) : 0;
        // last ranges from from - 1 to n - 1; from - 1 gives an empty range. With n == 0, from is
        // 0 and last is -1.
        const int last = n > 0 ? from - 1 + random.nextInt (n - from + 1) : -1;
        const double lag = 0.1 + 60.0 * random.nextDouble(), mean = random.nextDouble();

        std::vector<double> acf0, scores0;
        double sums0[3] {}, squares0 = 0.0;
        for (Width width : runnableWidths())
        {
            SCOPED_TRACE (testing::Message() << "trial " << trial << ", " << nameOf (width) << ", n " << n << ", offset " << offset);
            // The -1.0 fill stays in place when n == 0 skips the call, so every width then
            // compares the same untouched vector.
            std::vector<double> acf ((size_t) lmax + 1, -1.0);
            if (n > 0)
                vn::kernels::autocorrelation (x, n, lmax, acf, width);

            std::vector<double> scores;
            // A fresh CombRoom for each width, so no width reuses scratch space another left
            // behind.
            vn::kernels::CombRoom room;
            vn::kernels::phaseCombs (e, period, phaseStep, a, b, scores, room, width);

            // Non-zero starting sums make any difference between twins in overwriting or adding to
            // the outputs show up.
            double sums[3] = { 1.0, 2.0, 3.0 };
            vn::kernels::repeatSums (e, from, last, lag, mean, sums[0], sums[1], sums[2], width);

            const double squares = vn::kernels::sumOfSquares (x, n, width);

            if (width == Width::portable)
            {
                acf0 = acf, scores0 = scores, squares0 = squares;
                std::copy (sums, sums + 3, sums0);
                continue;
            }
            EXPECT_TRUE (sameBits (acf, acf0)) << "autocorrelation to lag " << lmax;
            EXPECT_TRUE (sameBits (scores, scores0)) << "combs of " << period << " from " << a << " to " << b << " every " << phaseStep;
            for (int s = 0; s < 3; ++s)
                EXPECT_TRUE (sameBits (sums[s], sums0[s])) << "repeat sum " << s << " from " << from << " to " << last << " at " << lag;
            EXPECT_TRUE (sameBits (squares, squares0)) << "sum of squares";
        }
    }
}
