#include "song/Resampling.h"

#include "song/LargeBuffers.h"
#include "song/WideInstructions.h"

#if JUCE_USE_SSE_INTRINSICS
 #include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <system_error>
#include <thread>
#include <vector>

namespace vn
{
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;

    for (int k = 1; k <= 39; ++k)
    {
        const double f = x / (2.0 * k);
        term *= f * f;
        sum += term;

        if (term < 1.0e-12 * sum)
            break;
    }

    return sum;
}

ResamplerDesign designResampler (double sourceRate, double destinationRate)
{
    ResamplerDesign d;

    const auto isWhole = [] (double x) { return std::abs (x - std::round (x)) < 1.0e-6; };

    if (isWhole (sourceRate) && isWhole (destinationRate))
    {
        const auto a = (long long) std::llround (sourceRate);
        const auto b = (long long) std::llround (destinationRate);
        const auto g = std::gcd (a, b);

        if (g > 0 && b / g <= 1024 && b / g >= 1)
            d.phases = (int) (b / g);
    }

    d.cutoff = std::min (1.0, destinationRate / sourceRate) * 0.94;
    d.tapsPerSide = (int) std::ceil (16.0 / d.cutoff);
    d.tapsPerRow = (2 * d.tapsPerSide + 7) / 8 * 8;
    return d;
}

int resampledLength (int sourceSamples, double sourceRate, double destinationRate)
{
    const double r = sourceRate / destinationRate;
    const double len = std::floor ((double) sourceSamples / r) - 4.0;
    return (int) std::max (16.0, std::min (len, (double) std::numeric_limits<int>::max()));
}

namespace
{
// P rows of T taps, each row normalised to unity gain.
std::vector<float> buildTable (const ResamplerDesign& d)
{
    const int P = d.phases, T = d.tapsPerRow, v = d.tapsPerSide;
    const double c = d.cutoff, pi = juce::MathConstants<double>::pi;
    const double i0Beta = besselI0 (8.6);

    std::vector<float> table ((size_t) P * (size_t) T, 0.0f);

    for (int p = 0; p < P; ++p)
    {
        float* row = table.data() + (size_t) p * (size_t) T;

        for (int j = 0; j < 2 * v; ++j)
        {
            const double x = (double) p / P - (double) (j - v + 1);
            const double arg = pi * c * x;
            const double sinc = std::abs (arg) < 1.0e-9 ? 1.0 : std::sin (arg) / arg;
            const double u = x / v;
            const double window = std::abs (u) >= 1.0 ? 0.0 : besselI0 (8.6 * std::sqrt (1.0 - u * u)) / i0Beta;
            row[j] = (float) (window * sinc);
        }

        double sum = 0.0;
        for (int j = 0; j < T; ++j)
            sum += row[j];

        for (int j = 0; j < T; ++j)
            row[j] = (float) (row[j] / sum);
    }

    return table;
}

// Sum of T products in single precision, as eight running sums (lane l takes
// taps l, l + 8, ...) joined pairwise at the end. The vector and the plain
// form add in the same order, so both give the same bits.
inline float dot (const float* taps, const float* x, int T) noexcept
{
   #if JUCE_USE_SSE_INTRINSICS
    __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();

    for (int j = 0; j < T; j += 8)
    {
        lo = _mm_add_ps (lo, _mm_mul_ps (_mm_loadu_ps (taps + j),     _mm_loadu_ps (x + j)));
        hi = _mm_add_ps (hi, _mm_mul_ps (_mm_loadu_ps (taps + j + 4), _mm_loadu_ps (x + j + 4)));
    }

    alignas (16) float acc[8];
    _mm_store_ps (acc, lo);
    _mm_store_ps (acc + 4, hi);
   #else
    float acc[8] = {};

    for (int j = 0; j < T; j += 8)
        for (int l = 0; l < 8; ++l)
            acc[l] += taps[j + l] * x[j + l];
   #endif

    return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

#if JUCE_USE_SSE_INTRINSICS && (defined (__GNUC__) || defined (__clang__))
 #define VN_RESAMPLER_AVX 1
// The same sums with one 8-lane register: lane l still takes taps l, l + 8,
// ..., and the multiply and add stay separate, so the bits are the same.
__attribute__ ((target ("avx"))) inline float dotAvx (const float* taps, const float* x, int T) noexcept
{
    __m256 sum = _mm256_setzero_ps();

    for (int j = 0; j < T; j += 8)
        sum = _mm256_add_ps (sum, _mm256_mul_ps (_mm256_loadu_ps (taps + j), _mm256_loadu_ps (x + j)));

    alignas (32) float acc[8];
    _mm256_store_ps (acc, sum);
    return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}
#else
 #define VN_RESAMPLER_AVX 0
#endif

// Output samples [begin, end) of one channel into out[k - outOffset], from
// the source samples [sourceStart, sourceStart + sourceLength); every other
// source sample counts as 0.
struct Job
{
    const float* source;
    juce::int64 sourceStart;
    int sourceLength;
    float* out;
    juce::int64 outOffset;
    juce::int64 begin, end;
    float* window;   // T floats of scratch for the ends
};

struct Kernel
{
    const float* table;
    int P, T, v;
    double r;

    // The taps and the first source sample for output sample k: the phase
    // nearest to k's position (halves to even), rounded up to the next
    // source sample when it reaches P.
    inline const float* locate (juce::int64 k, juce::int64& first) const noexcept
    {
        const double pos = (double) k * r;
        auto base = (juce::int64) std::floor (pos);
        auto q = (int) std::nearbyint ((double) P * (pos - (double) base));

        if (q >= P)
        {
            q = 0;
            ++base;
        }

        first = base - v + 1;
        return table + (size_t) q * (size_t) T;
    }

    // Near the ends: the T samples from `first` with zeros outside the
    // source, which is the same as reading a zero-padded copy without making one.
    inline const float* gather (const Job& job, juce::int64 first, float* window) const noexcept
    {
        for (int j = 0; j < T; ++j)
        {
            const juce::int64 i = first + j - job.sourceStart;
            window[j] = (i >= 0 && i < job.sourceLength) ? job.source[i] : 0.0f;
        }
        return window;
    }

    inline const float* samplesFor (const Job& job, juce::int64 first) const noexcept
    {
        const juce::int64 at = first - job.sourceStart;
        return at >= 0 && at + T <= job.sourceLength ? job.source + at : gather (job, first, job.window);
    }
};

void convertPart (const Job& job, const Kernel& kernel)
{
    for (juce::int64 k = job.begin; k < job.end; ++k)
    {
        juce::int64 first = 0;
        const float* taps = kernel.locate (k, first);
        job.out[k - job.outOffset] = dot (taps, kernel.samplesFor (job, first), kernel.T);
    }
}

#if VN_RESAMPLER_AVX
// The eight lanes of each of four sums joined as dotAvx joins them, all
// four at once: hadd adds neighbouring lanes, so the first two rounds give
// (l0 + l1) + (l2 + l3) in the low half and (l4 + l5) + (l6 + l7) in the
// high half of each sum, and the last add joins the halves.
__attribute__ ((target ("avx"))) inline __m128 joinLanes (__m256 a, __m256 b, __m256 c, __m256 d) noexcept
{
    const __m256 quads = _mm256_hadd_ps (_mm256_hadd_ps (a, b), _mm256_hadd_ps (c, d));
    return _mm_add_ps (_mm256_castps256_ps128 (quads), _mm256_extractf128_ps (quads, 1));
}

// Four output samples at a time where their sources lie inside the window:
// four sums in flight hide the latency of each one's chain of adds. Each
// sum keeps its own lanes and order, so every sample has dotAvx's bits.
__attribute__ ((target ("avx"))) void convertPartAvx (const Job& job, const Kernel& kernel)
{
    const int T = kernel.T;
    juce::int64 k = job.begin;
    for (; k + 4 <= job.end; k += 4)
    {
        const float* taps[4];
        const float* x[4];
        bool inside = true;
        for (int i = 0; i < 4; ++i)
        {
            juce::int64 first = 0;
            taps[i] = kernel.locate (k + i, first);
            const juce::int64 at = first - job.sourceStart;
            inside = inside && at >= 0 && at + T <= job.sourceLength;
            x[i] = job.source + at;
        }
        if (! inside)
        {
            for (int i = 0; i < 4; ++i)
            {
                juce::int64 first = 0;
                const float* t = kernel.locate (k + i, first);
                job.out[k + i - job.outOffset] = dotAvx (t, kernel.samplesFor (job, first), T);
            }
            continue;
        }

        __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
        for (int j = 0; j < T; j += 8)
        {
            s0 = _mm256_add_ps (s0, _mm256_mul_ps (_mm256_loadu_ps (taps[0] + j), _mm256_loadu_ps (x[0] + j)));
            s1 = _mm256_add_ps (s1, _mm256_mul_ps (_mm256_loadu_ps (taps[1] + j), _mm256_loadu_ps (x[1] + j)));
            s2 = _mm256_add_ps (s2, _mm256_mul_ps (_mm256_loadu_ps (taps[2] + j), _mm256_loadu_ps (x[2] + j)));
            s3 = _mm256_add_ps (s3, _mm256_mul_ps (_mm256_loadu_ps (taps[3] + j), _mm256_loadu_ps (x[3] + j)));
        }
        _mm_storeu_ps (job.out + (k - job.outOffset), joinLanes (s0, s1, s2, s3));
    }

    for (; k < job.end; ++k)
    {
        juce::int64 first = 0;
        const float* taps = kernel.locate (k, first);
        job.out[k - job.outOffset] = dotAvx (taps, kernel.samplesFor (job, first), T);
    }
}
#endif

void runJob (const Job& job, const Kernel& kernel)
{
   #if VN_RESAMPLER_AVX
    if (analysisUsesAvx())
    {
        noteWidth (WideKernel::resampler, Width::wide);
        return convertPartAvx (job, kernel);
    }
   #endif

    noteWidth (WideKernel::resampler, Width::plain);
    convertPart (job, kernel);
}

// Two channels of one window through the same taps: the left and the
// right job differ only in their source and output.
void convertPairPart (const Job& left, const Job& right, const Kernel& kernel)
{
    for (juce::int64 k = left.begin; k < left.end; ++k)
    {
        juce::int64 first = 0;
        const float* taps = kernel.locate (k, first);
        left.out[k - left.outOffset] = dot (taps, kernel.samplesFor (left, first), kernel.T);
        right.out[k - right.outOffset] = dot (taps, kernel.samplesFor (right, first), kernel.T);
    }
}

#if VN_RESAMPLER_AVX
// Four output samples of both channels at a time: each row of taps is
// read once for the two channels, and eight sums are in flight. Every
// sample has dotAvx's bits.
__attribute__ ((target ("avx"))) void convertPairPartAvx (const Job& left, const Job& right, const Kernel& kernel)
{
    const int T = kernel.T;
    juce::int64 k = left.begin;
    for (; k + 4 <= left.end; k += 4)
    {
        const float* taps[4];
        juce::int64 at[4];
        bool inside = true;
        for (int i = 0; i < 4; ++i)
        {
            juce::int64 first = 0;
            taps[i] = kernel.locate (k + i, first);
            at[i] = first - left.sourceStart;
            inside = inside && at[i] >= 0 && at[i] + T <= left.sourceLength;
        }
        if (! inside)
        {
            for (int i = 0; i < 4; ++i)
            {
                juce::int64 first = 0;
                const float* t = kernel.locate (k + i, first);
                left.out[k + i - left.outOffset] = dotAvx (t, kernel.samplesFor (left, first), T);
                right.out[k + i - right.outOffset] = dotAvx (t, kernel.samplesFor (right, first), T);
            }
            continue;
        }

        const float* l0 = left.source + at[0], * l1 = left.source + at[1], * l2 = left.source + at[2], * l3 = left.source + at[3];
        const float* r0 = right.source + at[0], * r1 = right.source + at[1], * r2 = right.source + at[2], * r3 = right.source + at[3];
        __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;
        for (int j = 0; j < T; j += 8)
        {
            const __m256 t0 = _mm256_loadu_ps (taps[0] + j), t1 = _mm256_loadu_ps (taps[1] + j);
            const __m256 t2 = _mm256_loadu_ps (taps[2] + j), t3 = _mm256_loadu_ps (taps[3] + j);
            a0 = _mm256_add_ps (a0, _mm256_mul_ps (t0, _mm256_loadu_ps (l0 + j)));
            b0 = _mm256_add_ps (b0, _mm256_mul_ps (t0, _mm256_loadu_ps (r0 + j)));
            a1 = _mm256_add_ps (a1, _mm256_mul_ps (t1, _mm256_loadu_ps (l1 + j)));
            b1 = _mm256_add_ps (b1, _mm256_mul_ps (t1, _mm256_loadu_ps (r1 + j)));
            a2 = _mm256_add_ps (a2, _mm256_mul_ps (t2, _mm256_loadu_ps (l2 + j)));
            b2 = _mm256_add_ps (b2, _mm256_mul_ps (t2, _mm256_loadu_ps (r2 + j)));
            a3 = _mm256_add_ps (a3, _mm256_mul_ps (t3, _mm256_loadu_ps (l3 + j)));
            b3 = _mm256_add_ps (b3, _mm256_mul_ps (t3, _mm256_loadu_ps (r3 + j)));
        }
        _mm_storeu_ps (left.out + (k - left.outOffset), joinLanes (a0, a1, a2, a3));
        _mm_storeu_ps (right.out + (k - right.outOffset), joinLanes (b0, b1, b2, b3));
    }

    for (; k < left.end; ++k)
    {
        juce::int64 first = 0;
        const float* taps = kernel.locate (k, first);
        left.out[k - left.outOffset] = dotAvx (taps, kernel.samplesFor (left, first), T);
        right.out[k - right.outOffset] = dotAvx (taps, kernel.samplesFor (right, first), T);
    }
}
#endif

void runPairJob (const Job& left, const Job& right, const Kernel& kernel)
{
   #if VN_RESAMPLER_AVX
    if (analysisUsesAvx())
    {
        noteWidth (WideKernel::resampler, Width::wide);
        return convertPairPartAvx (left, right, kernel);
    }
   #endif

    noteWidth (WideKernel::resampler, Width::plain);
    convertPairPart (left, right, kernel);
}
} // namespace

void resampleBuffer (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                     double sourceRate, double destinationRate, int maxThreads)
{
    const int channels = source.getNumChannels();
    const int n = source.getNumSamples();
    const int L = resampledLength (n, sourceRate, destinationRate);

    destination.setSize (channels, L, false, false, false);
    adviseLargePages (destination);

    if (channels <= 0)
        return;

    if (source.hasBeenCleared() || n <= 0)
    {
        destination.clear();
        return;
    }

    const double r = sourceRate / destinationRate;
    const auto design = designResampler (sourceRate, destinationRate);
    const auto table = buildTable (design);

    int threads = maxThreads > 0 ? maxThreads : (int) std::thread::hardware_concurrency();
    threads = juce::jlimit (1, 8, threads);
    const int perChannel = std::max (1, threads / channels);

    const int T = design.tapsPerRow;
    std::vector<float> windows ((size_t) (channels * perChannel * T));
    std::vector<Job> jobs;
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < perChannel; ++i)
            jobs.push_back ({ source.getReadPointer (ch), 0, n, destination.getWritePointer (ch), 0,
                              (juce::int64) i * L / perChannel,
                              (juce::int64) (i + 1) * L / perChannel,
                              windows.data() + (size_t) jobs.size() * (size_t) T });

    const Kernel kernel { table.data(), design.phases, design.tapsPerRow, design.tapsPerSide, r };

    if (jobs.size() == 1)
    {
        runJob (jobs.front(), kernel);
        return;
    }

    std::vector<std::thread> workers;
    workers.reserve (jobs.size());
    for (const auto& job : jobs)
    {
        try
        {
            workers.emplace_back ([&kernel, job] { runJob (job, kernel); });
        }
        catch (const std::system_error&)
        {
            // Out of threads: do this part here; the result is the same.
            runJob (job, kernel);
        }
    }

    for (auto& w : workers)
        w.join();
}

StreamingResampler::StreamingResampler (double sourceRate, double destinationRate)
    : design (designResampler (sourceRate, destinationRate)),
      ratio (sourceRate / destinationRate),
      table (buildTable (design))
{
}

juce::int64 StreamingResampler::outputsReady (juce::int64 sourceEnd) const noexcept
{
    const Kernel kernel { table.data(), design.phases, design.tapsPerRow, design.tapsPerSide, ratio };
    const auto ready = [&] (juce::int64 k) {
        juce::int64 first = 0;
        kernel.locate (k, first);
        return first + kernel.T <= sourceEnd;
    };

    // Output positions only move forward with k: start from the estimate
    // and step to the first output sample that still needs more source.
    auto k = std::max<juce::int64> (0, (juce::int64) std::floor ((double) (sourceEnd - kernel.T + kernel.v - 1) / ratio));
    while (k > 0 && ! ready (k - 1))
        --k;
    while (ready (k))
        ++k;
    return k;
}

bool StreamingResampler::convert (const float* window, juce::int64 windowStart, int windowLength,
                                  float* out, juce::int64 outOffset, juce::int64 begin, juce::int64 end,
                                  const std::atomic<bool>* cancel) const
{
    if (end <= begin)
        return true;

    const Kernel kernel { table.data(), design.phases, design.tapsPerRow, design.tapsPerSide, ratio };
    std::vector<float> scratch ((size_t) kernel.T);
    if (cancel == nullptr)
    {
        runJob ({ window, windowStart, windowLength, out, outOffset, begin, end, scratch.data() }, kernel);
        return true;
    }

    for (auto from = begin; from < end; from += cancelCheckOutputs)
    {
        if (cancel->load (std::memory_order_relaxed))
            return false;
        const auto to = std::min (end, from + cancelCheckOutputs);
        runJob ({ window, windowStart, windowLength, out, outOffset, from, to, scratch.data() }, kernel);
    }
    return true;
}

bool StreamingResampler::convertPair (const float* left, const float* right, juce::int64 windowStart, int windowLength,
                                      float* outLeft, float* outRight, juce::int64 outOffset,
                                      juce::int64 begin, juce::int64 end, const std::atomic<bool>* cancel) const
{
    const Kernel kernel { table.data(), design.phases, design.tapsPerRow, design.tapsPerSide, ratio };
    std::vector<float> scratch ((size_t) kernel.T * 2);
    for (auto from = begin; from < end; from += cancelCheckOutputs)
    {
        if (cancel != nullptr && cancel->load (std::memory_order_relaxed))
            return false;
        const auto to = std::min (end, from + cancelCheckOutputs);
        runPairJob ({ left, windowStart, windowLength, outLeft, outOffset, from, to, scratch.data() },
                    { right, windowStart, windowLength, outRight, outOffset, from, to, scratch.data() + kernel.T },
                    kernel);
    }
    return true;
}
} // namespace vn
