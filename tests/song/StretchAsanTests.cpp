// Built into a program of its own with AddressSanitizer, together with the
// stretch sources: a whole song rendered as one chunk of more than 2^24
// output samples, where input positions worked out in single precision
// drift and run past the end of the input.
#include "StretchTestSignals.h"
#include "song/SpeedKeyRender.h"

#include <gtest/gtest.h>

using namespace vn::test;

TEST (SpeedKeyRenderLong, OneChunkOfMoreThan2To24OutputSamplesStaysInBoundsAndInTime)
{
    const double rate = 8000.0, speed = 0.5;
    const int length = (1 << 23) + 40000; // 17.5 minutes; twice that comes out
    auto in = sineBuffer (rate, length / rate, 300.0, 0.1f);

    // Clicks in the last minute show whether the end is still in time.
    std::vector<double> times;
    for (double t = length / rate - 50.0; t < length / rate - 2.0; t += 9.5)
    {
        times.push_back (t);
        const auto start = (int) std::llround (t * rate);
        for (int i = 0; i < (int) (rate * 0.01); ++i)
            in.getWritePointer (0)[start + i] += 0.9f * std::exp (-i / (float) (rate * 0.002))
                                                 * (float) std::sin (2.0 * M_PI * 1500.0 * i / rate);
    }

    const auto source = songFrom (in, rate);
    auto out = vn::renderSpeedKey (source, speed, 0.0, nullptr, 1); // one thread: one chunk
    ASSERT_NE (out, nullptr);
    const auto n = (std::int64_t) out->samples.getNumSamples();
    ASSERT_EQ (n, 2 * (std::int64_t) length);
    ASSERT_GT (n, (std::int64_t) 1 << 24);

    const float* x = out->samples.getReadPointer (0);
    const auto tail = (std::int64_t) (120.0 * rate);
    const auto onsets = clickOnsets (x + n - tail, tail, rate);
    ASSERT_EQ (onsets.size(), times.size());
    for (size_t k = 0; k < times.size(); ++k)
        EXPECT_NEAR (onsets[k] + (double) (n - tail) / rate, times[k] / speed, 0.020) << "click " << k;

    // Between the clicks, near the end, the sine is still the sine.
    const auto quiet = n - tail + (std::int64_t) (5.0 * rate);
    EXPECT_NEAR (cents (measureFrequency (x, quiet, (std::int64_t) (8.0 * rate), rate), 300.0), 0.0, 2.0);
}
