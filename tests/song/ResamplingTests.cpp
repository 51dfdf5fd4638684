/*
 * Checks the vn resampler against known numbers: the filter each rate pair gets, the output
 * length, where an impulse lands, how closely a sine comes out and how constant and cleared
 * sources convert. The remaining tests demand bit-equal output three ways. The thread count must
 * not change it. Block-by-block conversion through StreamingResampler must match the whole-buffer
 * resampleBuffer. The AVX and plain paths, switched with allowAnalysisAvx, must agree. Those paths
 * are told apart by the width mask widthsRun records after forgetWidthsRun clears it.
 */
#include "song/Resampling.h"
#include "song/WideInstructions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
using Buffer = juce::AudioBuffer<float>;
constexpr double pi = juce::MathConstants<double>::pi;
}

TEST (Resampling, FilterDesignForRatePairs)
{
    // The expected values follow from the rate ratio. 44100 to 48000 reduces to 160/147, so 160
    // phases. 96000 to 48000 is 1/2, so one phase. When downsampling, the cutoff is 0.94 scaled by
    // to/from: 0.94 × 44100/48000 = 0.863625, and 0.94/2 = 0.47.
    struct Case { double from, to; int phases; double cutoff; int perSide, perRow; };
    const Case cases[] = {
        { 44100,   48000,  160, 0.94,     18, 40 },
        { 48000,   44100,  147, 0.863625, 19, 40 },
        { 96000,   48000,  1,   0.47,     35, 72 },
        { 22050,   192000, 1024, 0.94,    18, 40 },   // 1280 phases would be too many
        { 44100.5, 48000,  1024, 0.94,    18, 40 },   // not a whole number
        { 384000,  8000,   1,   0.94 / 48, 818, 1640 },  // rows far longer than usual
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        const auto d = vn::designResampler (c.from, c.to);
        EXPECT_EQ (d.phases, c.phases);
        EXPECT_NEAR (d.cutoff, c.cutoff, 1e-12);
        EXPECT_EQ (d.tapsPerSide, c.perSide);
        EXPECT_EQ (d.tapsPerRow, c.perRow);
    }

    // The modified Bessel function of order zero is exactly 1 at 0, so this pins the series' first
    // term.
    EXPECT_NEAR (vn::besselI0 (0.0), 1.0, 1e-15);
    EXPECT_NEAR (vn::besselI0 (1.0), 1.2660658777520082, 1e-12);
    EXPECT_NEAR (vn::besselI0 (8.6), 750.4611595631661, 1e-9);
}

TEST (Resampling, OutputLengths)
{
    struct Case { int n; double from, to; int expected; };
    // Equal rates do not always pass the length through. 100 samples give 96 while 16 give 16, and
    // one second at 44100 to 48000 gives 47996, four short of 48000.
    const Case cases[] = {
        { 100,   48000, 48000, 96 },
        { 16,    48000, 48000, 16 },
        { 44100, 44100, 48000, 47996 },
        { 48000, 96000, 48000, 23996 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.n) + " at " + juce::String (c.from) + " -> " + juce::String (c.to));
        // The output starts at 3 × 5, so the test also proves resampleBuffer resizes it to the
        // source's one channel and the new length.
        Buffer source (1, c.n), out (3, 5);
        source.clear();
        source.setSample (0, 0, 0.5f);   // not flagged as clear
        vn::resampleBuffer (source, out, c.from, c.to);
        EXPECT_EQ (out.getNumChannels(), 1);
        EXPECT_EQ (out.getNumSamples(), c.expected);
    }
}

TEST (Resampling, ImpulseLandsOnItsOutputPosition)
{
    struct Case { double from, to; int at, expectedAt; };
    // Each expected position is the input position times to/from: 4410 × 48000/44100 = 4800.
    const Case cases[] = {
        { 44100, 48000, 4410, 4800 },
        { 48000, 44100, 4800, 4410 },
        { 96000, 48000, 2000, 1000 },
        { 22050, 44100, 1000, 2000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        Buffer source (1, 10000), out;
        source.clear();
        source.setSample (0, c.at, 1.0f);
        vn::resampleBuffer (source, out, c.from, c.to);

        const float* y = out.getReadPointer (0);
        // This finds the largest magnitude, keeping the first index on a tie.
        int peak = 0;
        for (int i = 1; i < out.getNumSamples(); ++i)
            if (std::abs (y[i]) > std::abs (y[peak]))
                peak = i;

        EXPECT_EQ (peak, c.expectedAt);
        // The filter is symmetric around the impulse.
        EXPECT_NEAR (y[peak - 3], y[peak + 3], 1e-6);
        // Downsampling keeps the area: an impulse of 1 spreads over 1/r outputs.
        double area = 0;
        for (int i = 0; i < out.getNumSamples(); ++i)
            area += y[i];
        // The sum should be to/from: 0.5 for 96000 to 48000, and 2 for 22050 to 44100, where one
        // input sample spreads over two outputs.
        EXPECT_NEAR (area, c.to / c.from, 1e-3);
    }
}

TEST (Resampling, SineAgainstTheExactSine)
{
    // The Kaiser window keeps ripple and images near -80 dB; a wrong phase
    // or a tap out of place costs far more than this.
    struct Case { double from, to, frequency, maxError; };
    const Case cases[] = {
        { 44100, 48000, 1000,  1e-4 },
        { 44100, 48000, 15000, 1e-4 },
        { 48000, 44100, 997,   1e-4 },
        { 96000, 48000, 5000,  1e-4 },
        { 22050, 48000, 440,   1e-4 },
        { 384000, 8000, 440,   1e-4 },
        { 44100.5, 48000, 3000, 2e-4 },   // nearest of 1024 phases: up to 1/2048 sample off
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to) + " at " + juce::String (c.frequency));
        // The source is one second at the source rate.
        const int n = (int) c.from;
        Buffer source (1, n), out;
        for (int i = 0; i < n; ++i)
            source.setSample (0, i, (float) (0.5 * std::sin (2 * pi * c.frequency * i / c.from)));

        vn::resampleBuffer (source, out, c.from, c.to);

        double worst = 0;
        // This skips 100 outputs at each end, where the filter runs past the source's edges.
        for (int k = 100; k < out.getNumSamples() - 100; ++k)
        {
            const double exact = 0.5 * std::sin (2 * pi * c.frequency * k / c.to);
            worst = std::max (worst, std::abs (out.getSample (0, k) - exact));
        }
        EXPECT_LT (worst, c.maxError);
    }
}

TEST (Resampling, ConstantAndClearSources)
{
    Buffer source (2, 5000), out;
    // Channel 0 stays silent while channel 1 is a constant 0.25. Both are checked 50 outputs in
    // from each end.
    source.clear (0, 0, 5000);
    for (int i = 0; i < 5000; ++i)
        source.setSample (1, i, 0.25f);
    vn::resampleBuffer (source, out, 44100, 48000);

    for (int k = 50; k < out.getNumSamples() - 50; ++k)
    {
        ASSERT_EQ (out.getSample (0, k), 0.0f);
        ASSERT_NEAR (out.getSample (1, k), 0.25f, 1e-6) << k;
    }

    Buffer cleared (2, 5000);
    cleared.clear();
    // This prefills channel 0 with 1, so a cleared source has to overwrite the output rather than
    // leave old samples in place.
    out.setSize (2, out.getNumSamples());
    for (int i = 0; i < out.getNumSamples(); ++i)
        out.setSample (0, i, 1.0f);
    vn::resampleBuffer (cleared, out, 44100, 48000);
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
}

TEST (Resampling, SameResultWithAnyNumberOfThreads)
{
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (juce::String (channels) + " channels");
        // The length is odd and the random seed is fixed, so every run converts the same data.
        Buffer source (channels, 30011);
        juce::Random random (7);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < source.getNumSamples(); ++i)
                source.setSample (ch, i, random.nextFloat() - 0.5f);

        Buffer one, two, eight;
        // The fifth argument is the thread count. The memcmp below demands the same bits, not
        // merely close values.
        vn::resampleBuffer (source, one, 44100, 48000, 1);
        vn::resampleBuffer (source, two, 44100, 48000, 2);
        vn::resampleBuffer (source, eight, 44100, 48000, 8);

        ASSERT_EQ (one.getNumSamples(), eight.getNumSamples());
        for (int ch = 0; ch < channels; ++ch)
        {
            const size_t bytes = sizeof (float) * (size_t) one.getNumSamples();
            EXPECT_EQ (std::memcmp (one.getReadPointer (ch), two.getReadPointer (ch), bytes), 0);
            EXPECT_EQ (std::memcmp (one.getReadPointer (ch), eight.getReadPointer (ch), bytes), 0);
        }
    }
}

TEST (Resampling, InBlocksEqualsTheWholeBuffer)
{
    // A song converted block by block, each block with just the history the
    // filter needs, must give exactly the samples of the whole-buffer
    // conversion, whatever the block sizes (including blocks shorter than
    // the filter) and at both ends.
    struct Case { double from, to; };
    for (const Case c : { Case { 44100, 48000 }, Case { 96000, 44100 }, Case { 22050, 48000 }, Case { 48000, 44100.5 } })
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        const int n = 40000;
        Buffer source (1, n);
        juce::Random random (7);
        for (int i = 0; i < n; ++i)
            source.setSample (0, i, (float) (0.5 * std::sin (i * 0.013) + 0.2 * (random.nextFloat() - 0.5f)));

        Buffer whole;
        vn::resampleBuffer (source, whole, c.from, c.to);

        const vn::StreamingResampler resampler (c.from, c.to);
        // This is how many earlier source samples each block must carry for the filter to see
        // everything it needs.
        const int history = resampler.historySamples();
        // The output is prefilled with -1 so any output never written shows up in the comparison.
        std::vector<float> out ((size_t) whole.getNumSamples(), -1.0f);
        juce::int64 done = 0, converted = 0;

        // The 1 << 20 block is longer than what remains, so it takes all of the rest and sets
        // ended.
        for (const int blockLength : { 1, 7, history / 2, 5000, 333, 12000, 1 << 20 })
        {
            const int got = (int) std::min<juce::int64> (blockLength, n - done);
            const bool ended = done + got >= n;
            // This takes the full history once enough has been read, otherwise everything read so
            // far, e.g. nothing for the first block.
            const int keep = (int) std::min<juce::int64> (history, done);
            done += got;

            // The window holds only the history and the new samples.
            std::vector<float> window (source.getReadPointer (0, (int) done - got - keep),
                                       source.getReadPointer (0, (int) done - got - keep) + keep + got);
            // Before the end, only the outputs that the samples read so far fully determine are
            // converted. At the end, every output of the whole conversion is asked for.
            const auto ready = ended ? (juce::int64) vn::resampledLength (n, c.from, c.to) : resampler.outputsReady (done);
            ASSERT_GE (ready, converted);
            // The arguments are the window, its first sample's index in the song and its length,
            // then the output array, the song output index of its first element (0 here) and the
            // range converted to ready.
            resampler.convert (window.data(), done - got - keep, keep + got, out.data(), 0, converted, ready);
            converted = ready;
            if (ended)
                break;
        }

        ASSERT_EQ (converted, whole.getNumSamples());
        EXPECT_EQ (std::memcmp (out.data(), whole.getReadPointer (0), out.size() * sizeof (float)), 0);
    }
}

TEST (Resampling, TheWideAndThePlainPathGiveTheSameBits)
{
    // The switch that turns the analysis's AVX off turns the conversion's
    // off too, and the two paths agree to the bit: over any length of
    // source, any range of output (tails of 1 to 3 past the last four
    // samples the wide path takes at once, ranges that reach past the
    // source's ends), windows at any offset, one channel or two.
    struct AvxBack
    {
        // The destructor turns AVX back on even when an ASSERT leaves the test early, so later
        // tests don't run on the plain path.
        ~AvxBack() { vn::allowAnalysisAvx (true); }
    } avxBack;
    // This is the bit that marks the wide width in the mask widthsRun returns.
    const unsigned wideBit = 1u << (unsigned) vn::Width::wide;
    juce::Random random (86);
    struct Rates { double from, to; };
    for (const Rates rates : { Rates { 44100, 48000 }, Rates { 48000, 44100 }, Rates { 96000, 44100 }, Rates { 48000, 44100.5 } })
        for (int trial = 0; trial < 25; ++trial)
        {
            // The offset of 0 to 7 floats moves where the data starts in memory, while n is 1 to
            // 3000 samples.
            const int n = 1 + random.nextInt (3000), offset = random.nextInt (8);
            std::vector<float> left ((size_t) (n + offset)), right ((size_t) (n + offset));
            for (size_t i = 0; i < left.size(); ++i)
                left[i] = random.nextFloat() - 0.5f, right[i] = random.nextFloat() - 0.5f;
            const vn::StreamingResampler resampler (rates.from, rates.to);
            // The window claims to start 0 to 49 samples into the song, so output indices are
            // shifted relative to the array.
            const juce::int64 windowStart = random.nextInt (50);
            // Twenty extra outputs let the requested range run past the last real output.
            const juce::int64 outputs = vn::resampledLength (n, rates.from, rates.to) + 20;
            // The end can equal begin, which requests an empty range.
            const juce::int64 begin = random.nextInt ((int) outputs), end = begin + random.nextInt ((int) (outputs - begin) + 1);
            Buffer whole (2, n);
            whole.copyFrom (0, 0, left.data() + offset, n);
            whole.copyFrom (1, 0, right.data() + offset, n);

            std::vector<float> one[2], pair[2][2];
            Buffer converted[2];
            for (int wide = 0; wide < 2; ++wide)
            {
                SCOPED_TRACE (testing::Message() << rates.from << " -> " << rates.to << ", trial " << trial << (wide ? ", wide" : ", plain"));
                vn::allowAnalysisAvx (wide == 1);
                // Clearing the record means widthsRun reports only the widths used in this pass.
                vn::forgetWidthsRun();
                one[wide].assign ((size_t) (end - begin), -1.0f);
                pair[wide][0] = pair[wide][1] = one[wide];
                resampler.convert (left.data() + offset, windowStart, n, one[wide].data(), begin, begin, end);
                resampler.convertPair (left.data() + offset, right.data() + offset, windowStart, n,
                                       pair[wide][0].data(), pair[wide][1].data(), begin, begin, end);
                // Each pass uses 1 to 3 threads, which by the thread test above must not change
                // the bits.
                vn::resampleBuffer (whole, converted[wide], rates.from, rates.to, 1 + random.nextInt (3));

                const unsigned widths = vn::widthsRun (vn::WideKernel::resampler);
                EXPECT_NE (widths, 0u);
                // With AVX turned off or absent, the wide width must never appear. With it on, the
                // resampler must use the wide width alone.
                if (wide == 0 || ! vn::processorHasAvx())
                {
                    EXPECT_EQ (widths & wideBit, 0u);
                }
                else
                {
                    EXPECT_EQ (widths, wideBit);
                }
            }
            EXPECT_EQ (one[0], one[1]);
            EXPECT_EQ (pair[0][0], pair[1][0]);
            EXPECT_EQ (pair[0][1], pair[1][1]);
            // The pair's left channel must equal the single-channel conversion of the same
            // samples.
            EXPECT_EQ (pair[0][0], one[0]);
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (std::memcmp (converted[0].getReadPointer (ch), converted[1].getReadPointer (ch),
                                        sizeof (float) * (size_t) converted[0].getNumSamples()), 0);
        }
}
