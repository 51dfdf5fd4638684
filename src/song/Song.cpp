#include "song/Song.h"
#include "song/WideInstructions.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#if defined (__SSE2__)
 #include <immintrin.h>
#endif

namespace vn
{
namespace
{
/** The sum of the squares of n samples in four running sums (which let
    the loop use vector registers), the one of lane l taking samples l,
    l + 4, ... in their order (those past the last four in lane 0), added
    as (s0 + s1) + (s2 + s3). */
double sumOfSquaresPlain (const float* data, int n)
{
    double s[4] = {};
    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int l = 0; l < 4; ++l)
            s[l] += (double) data[i + l] * data[i + l];
    for (; i < n; ++i)
        s[0] += (double) data[i] * data[i];
    return (s[0] + s[1]) + (s[2] + s[3]);
}

#if defined (__SSE2__)
/** The same four sums, one per lane of a register (no fused multiply-add:
    AVX alone). */
__attribute__ ((target ("avx"))) double sumOfSquaresAvx (const float* data, int n)
{
    __m256d lanes = _mm256_setzero_pd();
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m256d x = _mm256_cvtps_pd (_mm_loadu_ps (data + i));
        lanes = _mm256_add_pd (lanes, _mm256_mul_pd (x, x));
    }
    alignas (32) double s[4];
    _mm256_store_pd (s, lanes);
    for (; i < n; ++i)
        s[0] += (double) data[i] * data[i];
    return (s[0] + s[1]) + (s[2] + s[3]);
}
#endif

double sumOfSquares (const float* data, int n)
{
#if defined (__SSE2__)
    const bool hasAvx = analysisUsesAvx();
    if (hasAvx)
        return sumOfSquaresAvx (data, n);
#endif
    return sumOfSquaresPlain (data, n);
}
}

double findSongStart (const juce::AudioBuffer<float>& samples, double sampleRate)
{
    const int block = std::max (1, (int) (sampleRate * 0.01));
    const int numBlocks = samples.getNumSamples() / block;
    const int channels = samples.getNumChannels();

    if (numBlocks <= 0 || channels <= 0)
        return 0.0;

    std::vector<float> values ((size_t) numBlocks, 0.0f);

    for (int b = 0; b < numBlocks; ++b)
    {
        float value = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
        {
            const double sum = sumOfSquares (samples.getReadPointer (ch, b * block), block);
            value = std::max (value, (float) std::sqrt (sum / block));
        }
        values[(size_t) b] = value;
    }

    return songStartOfBlocks (values);
}

double songStartOfBlocks (const std::vector<float>& values)
{
    float loudest = 0.0f;
    for (const float v : values)
        loudest = std::max (loudest, v);

    const float threshold = std::max (0.01f * loudest, 0.0001f);

    for (size_t b = 0; b < values.size(); ++b)
        if (values[b] >= threshold)
            return std::max ((double) b * 0.01 - 0.01, 0.0);

    return 0.0;
}

std::shared_ptr<Song> makeSong (const juce::AudioBuffer<float>& samples, double sampleRate,
                                const juce::String& path, double fileSampleRate)
{
    juce::AudioBuffer<float> copy;
    copy.makeCopyOf (samples);
    return makeSong (std::move (copy), sampleRate, path, fileSampleRate);
}

std::shared_ptr<Song> makeSong (juce::AudioBuffer<float>&& samples, double sampleRate,
                                const juce::String& path, double fileSampleRate)
{
    auto song = std::make_shared<Song>();
    song->samples = std::move (samples);
    song->path = path;
    song->sampleRate = sampleRate;
    song->fileSampleRate = fileSampleRate > 0.0 ? fileSampleRate : sampleRate;
    const int points = 4096;
    song->overviewPoints = points;
    song->overview.assign ((size_t) points * 2, 0.0f);

    const auto buildOverview = [&song, points]() noexcept {
        const juce::int64 n = song->samples.getNumSamples();
        if (n <= 0)
            return;

        for (int i = 0; i < points; ++i)
        {
            const juce::int64 s = (juce::int64) i * n / points;
            const juce::int64 e = std::max (s + 1, (juce::int64) (i + 1) * n / points);
            float lo = 0.0f, hi = 0.0f;

            for (int ch = 0; ch < song->samples.getNumChannels(); ++ch)
            {
                const auto range = juce::FloatVectorOperations::findMinAndMax (
                    song->samples.getReadPointer (ch, (int) s), (int) (std::min (e, n) - s));
                lo = std::min (lo, range.getStart());
                hi = std::max (hi, range.getEnd());
            }

            song->overview[(size_t) i * 2]     = lo;
            song->overview[(size_t) i * 2 + 1] = hi;
        }
    };

    // Both passes read every sample; for a long song they run side by side.
    std::thread overviewThread;
    bool overviewThreadStarted = false;
    if (song->samples.getNumSamples() >= (1 << 20))
    {
        try
        {
            overviewThread = std::thread (buildOverview);
            overviewThreadStarted = true;
        }
        catch (const std::system_error&) {}
    }

    {
        struct Joiner   // joined also when findSongStart throws
        {
            std::thread& t;
            ~Joiner() { if (t.joinable()) t.join(); }
        } joiner { overviewThread };

        song->songStart = findSongStart (song->samples, sampleRate);
    }

    if (! overviewThreadStarted)
        buildOverview();

    return song;
}
}
