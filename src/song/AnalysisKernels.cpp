#include "song/AnalysisKernels.h"
#include "song/EnvelopeReading.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>

#if defined (__SSE2__)
 #include <immintrin.h>
#endif

// The wide twins: AVX through the compilers' per-function target.
#if defined (__SSE2__) && (defined (__GNUC__) || defined (__clang__))
 #define VN_WIDE_KERNELS 1
#else
 #define VN_WIDE_KERNELS 0
#endif

namespace vn::kernels
{
namespace
{
constexpr int m = transformPoints;
constexpr int quarter = m / 4;

/** The width kernel runs at when asked for width: the widest the build and
    the processor have up to it, noted. */
Width runnable (WideKernel kernel, Width width) noexcept
{
#if VN_WIDE_KERNELS
    if (width == Width::wide && ! processorHasAvx())
        width = Width::plain;
#else
    if (width == Width::wide)
        width = Width::plain;
#endif
#if ! defined (__SSE2__)
    if (width == Width::plain)
        width = Width::portable;
#endif
    noteWidth (kernel, width);
    return width;
}

//==============================================================================
// The transform's first pass.

void firstPassPortable (const TransformTables& t, const float* a, const float* b, const float* window, float* re, float* im) noexcept
{
    for (int i = 0; i < m; ++i)
    {
        const int r = t.reversed[(size_t) i];
        float x = a[2 * i], y = a[2 * i + 1];
        if (b != nullptr)
        {
            x += b[2 * i];
            y += b[2 * i + 1];
        }
        re[r] = x * window[2 * i];
        im[r] = y * window[2 * i + 1];
    }
    // The first two stages have twiddles 1 and -i only: one radix-4 pass.
    for (int s = 0; s < m; s += 4)
    {
        float* r = re + s;
        float* q = im + s;
        const float ar = r[0] + r[1], ai = q[0] + q[1], br = r[0] - r[1], bi = q[0] - q[1];
        const float cr = r[2] + r[3], ci = q[2] + q[3], dr = r[2] - r[3], di = q[2] - q[3];
        r[0] = ar + cr; q[0] = ai + ci;
        r[2] = ar - cr; q[2] = ai - ci;
        r[1] = br + di; q[1] = bi - dr; // b + (-i) d
        r[3] = br - di; q[3] = bi + dr;
    }
}

#if defined (__SSE2__)
/** Position 4t + q of the bit-reversed order holds the pair reverse(t) +
    the bits of q reversed to the top, so four neighbouring pairs at each of
    four places give four whole groups of four: loaded side by side,
    transformed across the lanes, and turned back into one group per lane. */
template <bool twoChannels>
void firstPassPlain (const TransformTables& t, const float* a, const float* b, const float* window, float* re, float* im) noexcept
{
    static constexpr int places[4] = { 0, m / 2, m / 4, 3 * m / 4 };
    for (int u = 0; u < quarter; u += 4)
    {
        __m128 xr[4], xi[4];
        for (int q = 0; q < 4; ++q)
        {
            const int at = 2 * (u + places[q]);
            __m128 lo = _mm_loadu_ps (a + at), hi = _mm_loadu_ps (a + at + 4);
            if constexpr (twoChannels)
            {
                lo = _mm_add_ps (lo, _mm_loadu_ps (b + at));
                hi = _mm_add_ps (hi, _mm_loadu_ps (b + at + 4));
            }
            lo = _mm_mul_ps (lo, _mm_loadu_ps (window + at));
            hi = _mm_mul_ps (hi, _mm_loadu_ps (window + at + 4));
            xr[q] = _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0));
            xi[q] = _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (3, 1, 3, 1));
        }
        const __m128 ar = xr[0] + xr[1], ai = xi[0] + xi[1], br = xr[0] - xr[1], bi = xi[0] - xi[1];
        const __m128 cr = xr[2] + xr[3], ci = xi[2] + xi[3], dr = xr[2] - xr[3], di = xi[2] - xi[3];
        __m128 r0 = ar + cr, r1 = br + di, r2 = ar - cr, r3 = br - di; // b + (-i) d, b - (-i) d
        __m128 i0 = ai + ci, i1 = bi - dr, i2 = ai - ci, i3 = bi + dr;
        _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
        _MM_TRANSPOSE4_PS (i0, i1, i2, i3);
        const __m128 rows[2][4] = { { r0, r1, r2, r3 }, { i0, i1, i2, i3 } };
        for (int v = 0; v < 4; ++v)
        {
            // Where the group of the pairs u + v + places[q] lies: four
            // times u + v reversed over the low bits, which is u + v
            // reversed over all of them (u + v < m / 4).
            const int to = t.reversed[(size_t) (u + v)];
            _mm_storeu_ps (re + to, rows[0][v]);
            _mm_storeu_ps (im + to, rows[1][v]);
        }
    }
}
#endif

#if VN_WIDE_KERNELS
/** firstPassPlain for the groups u .. u + 3 in the low halves of AVX
    registers and u + 4 .. u + 7 in the high halves, each lane through the
    same operations. */
template <bool twoChannels>
__attribute__ ((target ("avx"))) void firstPassWide (const TransformTables& t, const float* a, const float* b, const float* window,
                                                     float* re, float* im) noexcept
{
    static constexpr int places[4] = { 0, m / 2, m / 4, 3 * m / 4 };
    for (int u = 0; u < quarter; u += 8)
    {
        __m256 xr[4], xi[4];
        for (int q = 0; q < 4; ++q)
        {
            // Group u's eight samples at `at`, group u + 4's right after them.
            const int at = 2 * (u + places[q]);
            __m256 first = _mm256_loadu_ps (a + at), second = _mm256_loadu_ps (a + at + 8);
            if constexpr (twoChannels)
            {
                first = _mm256_add_ps (first, _mm256_loadu_ps (b + at));
                second = _mm256_add_ps (second, _mm256_loadu_ps (b + at + 8));
            }
            first = _mm256_mul_ps (first, _mm256_loadu_ps (window + at));
            second = _mm256_mul_ps (second, _mm256_loadu_ps (window + at + 8));
            const __m256 lo = _mm256_permute2f128_ps (first, second, 0x20), hi = _mm256_permute2f128_ps (first, second, 0x31);
            xr[q] = _mm256_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0));
            xi[q] = _mm256_shuffle_ps (lo, hi, _MM_SHUFFLE (3, 1, 3, 1));
        }
        const __m256 ar = xr[0] + xr[1], ai = xi[0] + xi[1], br = xr[0] - xr[1], bi = xi[0] - xi[1];
        const __m256 cr = xr[2] + xr[3], ci = xi[2] + xi[3], dr = xr[2] - xr[3], di = xi[2] - xi[3];
        __m256 rows[2][4] = { { ar + cr, br + di, ar - cr, br - di }, { ai + ci, bi - dr, ai - ci, bi + dr } };
        for (auto& row : rows)
        {
            const __m256 t0 = _mm256_unpacklo_ps (row[0], row[1]), t1 = _mm256_unpacklo_ps (row[2], row[3]);
            const __m256 t2 = _mm256_unpackhi_ps (row[0], row[1]), t3 = _mm256_unpackhi_ps (row[2], row[3]);
            row[0] = _mm256_shuffle_ps (t0, t1, _MM_SHUFFLE (1, 0, 1, 0));
            row[1] = _mm256_shuffle_ps (t0, t1, _MM_SHUFFLE (3, 2, 3, 2));
            row[2] = _mm256_shuffle_ps (t2, t3, _MM_SHUFFLE (1, 0, 1, 0));
            row[3] = _mm256_shuffle_ps (t2, t3, _MM_SHUFFLE (3, 2, 3, 2));
        }
        for (int v = 0; v < 4; ++v)
        {
            const int to = t.reversed[(size_t) (u + v)], toNext = t.reversed[(size_t) (u + 4 + v)];
            _mm_storeu_ps (re + to, _mm256_castps256_ps128 (rows[0][v]));
            _mm_storeu_ps (im + to, _mm256_castps256_ps128 (rows[1][v]));
            _mm_storeu_ps (re + toNext, _mm256_extractf128_ps (rows[0][v], 1));
            _mm_storeu_ps (im + toNext, _mm256_extractf128_ps (rows[1][v], 1));
        }
    }
}
#endif

//==============================================================================
// The later stages.

void laterStagesPortable (const TransformTables& t, float* re, float* im) noexcept
{
    for (int stage = 4; stage < m; stage <<= 1)
    {
        const float* wr = t.twRe.data() + (stage - 1);
        const float* wi = t.twIm.data() + (stage - 1);
        for (int s = 0; s < m; s += 2 * stage)
        {
            float* ar = re + s;
            float* ai = im + s;
            float* br = ar + stage;
            float* bi = ai + stage;
            for (int j = 0; j < stage; ++j)
            {
                const float tr = br[j] * wr[j] - bi[j] * wi[j];
                const float ti = br[j] * wi[j] + bi[j] * wr[j];
                br[j] = ar[j] - tr;
                bi[j] = ai[j] - ti;
                ar[j] += tr;
                ai[j] += ti;
            }
        }
    }
}

#if defined (__SSE2__)
/** Butterflies of half-size h, then of 2h, on each block of 4h points,
    Vec's lanes at a time (h a multiple of them): each pass over the arrays
    does two stages. Inlined into each caller, so that the lanes are what
    the caller's instructions hold. */
template <typename Vec>
__attribute__ ((always_inline)) inline void twoStagesIn (const TransformTables& t, float* re, float* im, int h) noexcept
{
    constexpr int lanes = (int) (sizeof (Vec) / sizeof (float));
    // Vectors by reference only: a 32-byte one passed by value would
    // take another calling convention outside an AVX function.
    const auto load = [] (Vec& v, const float* p) { std::memcpy (&v, p, sizeof v); };
    const auto store = [] (float* p, const Vec& v) { std::memcpy (p, &v, sizeof v); };
    const auto butterfly = [] (Vec& ar, Vec& ai, Vec& br, Vec& bi, const Vec& wr, const Vec& wi)
    {
        const Vec tr = br * wr - bi * wi;
        const Vec ti = br * wi + bi * wr;
        br = ar - tr;
        bi = ai - ti;
        ar = ar + tr;
        ai = ai + ti;
    };
    const float* w1r = t.twRe.data() + (h - 1);
    const float* w1i = t.twIm.data() + (h - 1);
    const float* w2r = t.twRe.data() + (2 * h - 1);
    const float* w2i = t.twIm.data() + (2 * h - 1);
    for (int s = 0; s < m; s += 4 * h)
        for (int j = 0; j < h; j += lanes)
        {
            float* pr = re + s + j;
            float* pi = im + s + j;
            Vec ar, br, cr, dr, ai, bi, ci, di, ur, ui, vr, vi, xr, xi;
            load (ar, pr), load (br, pr + h), load (cr, pr + 2 * h), load (dr, pr + 3 * h);
            load (ai, pi), load (bi, pi + h), load (ci, pi + 2 * h), load (di, pi + 3 * h);
            load (ur, w1r + j), load (ui, w1i + j);
            load (vr, w2r + j), load (vi, w2i + j);
            load (xr, w2r + h + j), load (xi, w2i + h + j);
            butterfly (ar, ai, br, bi, ur, ui);
            butterfly (cr, ci, dr, di, ur, ui);
            butterfly (ar, ai, cr, ci, vr, vi);
            butterfly (br, bi, dr, di, xr, xi);
            store (pr, ar), store (pr + h, br), store (pr + 2 * h, cr), store (pr + 3 * h, dr);
            store (pi, ai), store (pi + h, bi), store (pi + 2 * h, ci), store (pi + 3 * h, di);
        }
}

// m is a power of 4: the first pass did the stages of half-size 1 and 2,
// each pass here those of h and 2h.
void laterStagesPlain (const TransformTables& t, float* re, float* im) noexcept
{
    for (int h = 4; h < m; h *= 4)
        twoStagesIn<__m128> (t, re, im, h);
}
#endif

#if VN_WIDE_KERNELS
/** twoStagesIn's butterfly on eight lanes. */
__attribute__ ((target ("avx"), always_inline)) inline void butterflyWide (__m256& ar, __m256& ai, __m256& br, __m256& bi,
                                                                           const __m256& wr, const __m256& wi) noexcept
{
    const __m256 tr = br * wr - bi * wi;
    const __m256 ti = br * wi + bi * wr;
    br = ar - tr;
    bi = ai - ti;
    ar = ar + tr;
    ai = ai + ti;
}

/** The stages of half-size 4 and 8 as twoStagesIn does them four lanes at
    a time, two blocks of 16 points at once: the low half of each register
    holds a block's lanes, the high half the next block's (whose twiddles
    are the same). */
__attribute__ ((target ("avx"))) void stagesOfFourWide (const TransformTables& t, float* re, float* im) noexcept
{
    constexpr int h = 4;
    const __m256 ur = _mm256_broadcast_ps ((const __m128*) (t.twRe.data() + (h - 1)));
    const __m256 ui = _mm256_broadcast_ps ((const __m128*) (t.twIm.data() + (h - 1)));
    const __m256 vr = _mm256_broadcast_ps ((const __m128*) (t.twRe.data() + (2 * h - 1)));
    const __m256 vi = _mm256_broadcast_ps ((const __m128*) (t.twIm.data() + (2 * h - 1)));
    const __m256 xr = _mm256_broadcast_ps ((const __m128*) (t.twRe.data() + (2 * h - 1) + h));
    const __m256 xi = _mm256_broadcast_ps ((const __m128*) (t.twIm.data() + (2 * h - 1) + h));
    for (int s = 0; s < m; s += 8 * h)
    {
        __m256 v[2][4];   // re and im of the points at 0, h, 2h and 3h of both blocks
        for (int part = 0; part < 2; ++part)
        {
            const float* p = (part == 0 ? re : im) + s;
            for (int q = 0; q < 4; ++q)
                v[part][q] = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (p + q * h)), _mm_loadu_ps (p + q * h + 4 * h), 1);
        }
        auto &ar = v[0][0], &br = v[0][1], &cr = v[0][2], &dr = v[0][3];
        auto &ai = v[1][0], &bi = v[1][1], &ci = v[1][2], &di = v[1][3];
        butterflyWide (ar, ai, br, bi, ur, ui);
        butterflyWide (cr, ci, dr, di, ur, ui);
        butterflyWide (ar, ai, cr, ci, vr, vi);
        butterflyWide (br, bi, dr, di, xr, xi);
        for (int part = 0; part < 2; ++part)
        {
            float* p = (part == 0 ? re : im) + s;
            for (int q = 0; q < 4; ++q)
            {
                _mm_storeu_ps (p + q * h, _mm256_castps256_ps128 (v[part][q]));
                _mm_storeu_ps (p + q * h + 4 * h, _mm256_extractf128_ps (v[part][q], 1));
            }
        }
    }
}

/** The stages of half-size 16 and up eight points at a time. */
__attribute__ ((target ("avx"))) void laterStagesWide (const TransformTables& t, float* re, float* im) noexcept
{
    stagesOfFourWide (t, re, im);
    for (int h = 16; h < m; h *= 4)
        twoStagesIn<__m256> (t, re, im, h);
}
#endif

//==============================================================================
// The real spectrum's split.

/** The split's bins from k to upper - 1, one at a time. */
void splitPortable (const TransformTables& t, const float* re, const float* im, float* mag, int k, int upper) noexcept
{
    for (; k < upper; ++k)
    {
        const float zr = re[k], zi = im[k];
        const float cr = re[(m - k) & (m - 1)], ci = -im[(m - k) & (m - 1)];
        const float er = 0.5f * (zr + cr), ei = 0.5f * (zi + ci);
        const float dr = zr - cr, di = zi - ci;   // 2i * O[k]
        const float or_ = 0.5f * di, oi = -0.5f * dr; // O[k]
        const float wr2 = t.splitRe[(size_t) k], wi2 = t.splitIm[(size_t) k];
        const float xr = er + or_ * wr2 - oi * wi2;
        const float xi = ei + or_ * wi2 + oi * wr2;
        mag[k] = std::sqrt (xr * xr + xi * xi);
    }
}

#if defined (__SSE2__)
/** The split four bins at a time from k as long as four are left; returns
    the first bin not done. */
int splitPlain (const TransformTables& t, const float* re, const float* im, float* mag, int k, int upper) noexcept
{
    for (; k + 4 <= upper; k += 4)
    {
        const __m128 zr = _mm_loadu_ps (re + k), zi = _mm_loadu_ps (im + k);
        const __m128 backRe = _mm_loadu_ps (re + (m - k - 3)), backIm = _mm_loadu_ps (im + (m - k - 3));
        const __m128 cr = _mm_shuffle_ps (backRe, backRe, _MM_SHUFFLE (0, 1, 2, 3));   // re[m - k] for k .. k + 3
        const __m128 ci = -_mm_shuffle_ps (backIm, backIm, _MM_SHUFFLE (0, 1, 2, 3));
        const __m128 half4 = _mm_set1_ps (0.5f), minusHalf4 = _mm_set1_ps (-0.5f);
        const __m128 er = half4 * (zr + cr), ei = half4 * (zi + ci);
        const __m128 dr = zr - cr, di = zi - ci;
        const __m128 or_ = half4 * di, oi = minusHalf4 * dr;
        const __m128 wr2 = _mm_loadu_ps (t.splitRe.data() + k), wi2 = _mm_loadu_ps (t.splitIm.data() + k);
        const __m128 xr = er + or_ * wr2 - oi * wi2;
        const __m128 xi = ei + or_ * wi2 + oi * wr2;
        _mm_storeu_ps (mag + k, _mm_sqrt_ps (xr * xr + xi * xi));
    }
    return k;
}
#endif

#if VN_WIDE_KERNELS
/** The split eight bins at a time from bin 1 as long as eight are left;
    returns the first bin not done. */
__attribute__ ((target ("avx"))) int splitWide (const TransformTables& t, const float* re, const float* im, float* mag, int upper) noexcept
{
    int k = 1;
    const __m256 half8 = _mm256_set1_ps (0.5f), minusHalf8 = _mm256_set1_ps (-0.5f);
    for (; k + 8 <= upper; k += 8)
    {
        const __m256 zr = _mm256_loadu_ps (re + k), zi = _mm256_loadu_ps (im + k);
        // re[m - k] for k .. k + 7: the eight below m - k + 1, reversed.
        const __m256 backRe = _mm256_loadu_ps (re + (m - k - 7)), backIm = _mm256_loadu_ps (im + (m - k - 7));
        const __m256 swappedRe = _mm256_permute2f128_ps (backRe, backRe, 1), swappedIm = _mm256_permute2f128_ps (backIm, backIm, 1);
        const __m256 cr = _mm256_shuffle_ps (swappedRe, swappedRe, _MM_SHUFFLE (0, 1, 2, 3));
        const __m256 ci = -_mm256_shuffle_ps (swappedIm, swappedIm, _MM_SHUFFLE (0, 1, 2, 3));
        const __m256 er = half8 * (zr + cr), ei = half8 * (zi + ci);
        const __m256 dr = zr - cr, di = zi - ci;
        const __m256 or_ = half8 * di, oi = minusHalf8 * dr;
        const __m256 wr2 = _mm256_loadu_ps (t.splitRe.data() + k), wi2 = _mm256_loadu_ps (t.splitIm.data() + k);
        const __m256 xr = er + or_ * wr2 - oi * wi2;
        const __m256 xi = ei + or_ * wi2 + oi * wr2;
        _mm256_storeu_ps (mag + k, _mm256_sqrt_ps (xr * xr + xi * xi));
    }
    return k;
}
#endif

//==============================================================================
// The autocorrelation.

/** The lags from l to lmax one at a time. */
void lagsPortable (const float* x, int n, int l, int lmax, std::vector<double>& acf) noexcept
{
    for (; l <= lmax; ++l)
    {
        double s = 0.0;
        for (int i = l; i < n; ++i)
            s += (double) x[i] * x[i - l];
        acf[(size_t) l] = s / (n - l);
    }
}

#if defined (__SSE2__)
/** The lags from l four at a time as long as four are left, each summed in
    its own lane in the order of i; returns the first lag not done. */
int lagsPlain (const float* x, int n, int l, int lmax, std::vector<double>& acf) noexcept
{
    for (; l + 3 <= lmax; l += 4)
    {
        double s[4] = {};   // lags l + 3, l + 2, l + 1, l
        for (int i = l; i < l + 3; ++i)
            for (int k = 0; k < 4; ++k)
                if (i - (l + 3 - k) >= 0)
                    s[k] += (double) x[i] * x[i - (l + 3 - k)];
        __m128d farther = _mm_loadu_pd (s), nearer = _mm_loadu_pd (s + 2);
        for (int i = l + 3; i < n; ++i)
        {
            const __m128d xi = _mm_set1_pd ((double) x[i]);
            const __m128 earlier = _mm_loadu_ps (x + i - l - 3);   // x[i - l - 3] .. x[i - l]
            farther = _mm_add_pd (farther, _mm_mul_pd (xi, _mm_cvtps_pd (earlier)));
            nearer = _mm_add_pd (nearer, _mm_mul_pd (xi, _mm_cvtps_pd (_mm_movehl_ps (earlier, earlier))));
        }
        _mm_storeu_pd (s, farther);
        _mm_storeu_pd (s + 2, nearer);
        for (int k = 0; k < 4; ++k)
            acf[(size_t) (l + 3 - k)] = s[k] / (n - (l + 3 - k));
    }
    return l;
}
#endif

#if VN_WIDE_KERNELS
/** The lags from 1 four at a time in the lanes of one AVX register; returns
    the first lag not done. */
__attribute__ ((target ("avx"))) int lagsWide (const float* x, int n, int lmax, std::vector<double>& acf) noexcept
{
    int l = 1;
    for (; l + 3 <= lmax; l += 4)
    {
        alignas (32) double s[4] = {};   // lags l + 3, l + 2, l + 1, l
        for (int i = l; i < l + 3; ++i)
            for (int k = 0; k < 4; ++k)
                if (i - (l + 3 - k) >= 0)
                    s[k] += (double) x[i] * x[i - (l + 3 - k)];
        __m256d sums = _mm256_load_pd (s);
        for (int i = l + 3; i < n; ++i)
        {
            // x[i] times x[i - l - 3] .. x[i - l]
            const __m256d earlier = _mm256_cvtps_pd (_mm_loadu_ps (x + i - l - 3));
            sums = _mm256_add_pd (sums, _mm256_mul_pd (_mm256_set1_pd ((double) x[i]), earlier));
        }
        _mm256_store_pd (s, sums);
        for (int k = 0; k < 4; ++k)
            acf[(size_t) (l + 3 - k)] = s[k] / (n - (l + 3 - k));
    }
    return l;
}
#endif

//==============================================================================
// The combs of every phase.

void phaseCombsPlain (const std::vector<float>& e, double q, double phaseStep, int a, int b, std::vector<double>& scores)
{
    scores.clear();
    for (double phase = 0.0; phase < q; phase += phaseStep)
        scores.push_back (combScore (e, q, a + phase, b));
}

#if VN_WIDE_KERNELS
/** The envelope at four frames (each at least 0 and under its last frame),
    as sampleEnvelope reads each one: its whole frame and the next, the
    fraction between them in single precision. Neighbouring frames, all but
    where one lies a rounding away from a whole one, are two loads. */
__attribute__ ((target ("avx"), always_inline)) inline __m128 envelopeAtFour (const float* env, __m256d frame) noexcept
{
    const __m128i whole = _mm256_cvttpd_epi32 (frame);
    const __m128 fraction = _mm256_cvtpd_ps (_mm256_sub_pd (frame, _mm256_cvtepi32_pd (whole)));
    const int i0 = _mm_cvtsi128_si32 (whole);
    __m128 here, next;
    if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (whole, _mm_add_epi32 (_mm_set1_epi32 (i0), _mm_setr_epi32 (0, 1, 2, 3)))) == 0xffff)
    {
        here = _mm_loadu_ps (env + i0);
        next = _mm_loadu_ps (env + i0 + 1);
    }
    else
    {
        alignas (16) int i[4];
        _mm_store_si128 ((__m128i*) i, whole);
        here = _mm_setr_ps (env[i[0]], env[i[1]], env[i[2]], env[i[3]]);
        next = _mm_setr_ps (env[i[0] + 1], env[i[1] + 1], env[i[2] + 1], env[i[3] + 1]);
    }
    return _mm_add_ps (here, _mm_mul_ps (fraction, _mm_sub_ps (next, here)));
}

/** The phases four at a time, each one's sum in its own lane in the order
    of its frames. The frames of one step k, a + phase + k q, rise with the
    phase: the phases still inside the window are always the first ones.
    Needs 0 <= a, b <= e.size() and a phaseStep of 1 or 0.5. */
__attribute__ ((target ("avx"))) void phaseCombsWide (const std::vector<float>& e, double q, double phaseStep, int a, int b,
                                                      std::vector<double>& scores, CombRoom& room)
{
    auto& sums = room.sums;
    auto& counts = room.counts;
    const double last = b - 1.0;
    int phases = 0;
    while (phases * phaseStep < q)
        ++phases;
    scores.assign ((size_t) phases, 0.0);
    sums.assign ((size_t) phases + 4, 0.0);
    counts.assign ((size_t) phases, 0);

    // Step 0: the phases whose first frame lies inside the window.
    int inside = 0;
    while (inside < phases && ! (a + inside * phaseStep >= last))
    {
        sums[(size_t) inside] += sampleEnvelope (e, a + inside * phaseStep);
        ++inside;
    }
    const int scored = inside;

    const float* env = e.data();
    const __m256d lastV = _mm256_set1_pd (last), four = _mm256_set1_pd (4.0), fourSteps = _mm256_set1_pd (4.0 * phaseStep);
    for (int k = 1; inside > 0; ++k)
    {
        const __m256d step = _mm256_set1_pd (k * q), insideV = _mm256_set1_pd (inside);
        // The lanes' phases p .. p + 3 and first frames a + p .. a + p + 3
        // (in steps of phaseStep): whole numbers and halves that the steps
        // of 4 keep exact.
        __m256d lane = _mm256_setr_pd (0.0, 1.0, 2.0, 3.0);
        __m256d first = _mm256_add_pd (_mm256_mul_pd (lane, _mm256_set1_pd (phaseStep)), _mm256_set1_pd (a));
        int still = inside;
        for (int p = 0; p < inside; p += 4, lane = _mm256_add_pd (lane, four), first = _mm256_add_pd (first, fourSteps))
        {
            const __m256d frame = _mm256_add_pd (first, step);
            const __m256d valid = _mm256_and_pd (_mm256_cmp_pd (frame, lastV, _CMP_LT_OQ),
                                                 _mm256_cmp_pd (lane, insideV, _CMP_LT_OQ));
            const int mask = _mm256_movemask_pd (valid);
            if (mask == 0)
            {
                still = p;
                break;
            }
            // Lanes past the window read frame 0 and add nothing.
            const __m256d at = _mm256_and_pd (frame, valid);
            const __m128 value = envelopeAtFour (env, at);
            const __m256d add = _mm256_and_pd (_mm256_cvtps_pd (value), valid);
            _mm256_storeu_pd (sums.data() + p, _mm256_add_pd (_mm256_loadu_pd (sums.data() + p), add));
            if (mask != 15)
            {
                still = p + __builtin_ctz ((unsigned) ~mask & 15u);
                break;
            }
        }
        // The phases that left the window at this step had k frames.
        for (int p = still; p < inside; ++p)
            counts[(size_t) p] = k;
        inside = still;
    }
    for (int p = 0; p < scored; ++p)
        scores[(size_t) p] = sums[(size_t) p] / counts[(size_t) p];
}
#endif

//==============================================================================
// The repeat measure's sums.

void repeatSumsPlain (const std::vector<float>& e, int i, int last, double lag, double mean,
                      double& product, double& power, double& laterPower) noexcept
{
    for (; i <= last; ++i)
    {
        const double x = e[(size_t) i] - mean;
        const double y = (double) sampleEnvelope (e, i + lag) - mean;
        product += x * y;
        power += x * x;
        laterPower += y * y;
    }
}

#if VN_WIDE_KERNELS
/** The frames from `from` on, as far as four at a time reach up to `last`
    and read inside the envelope: each frame's later value and its three
    products worked out as the plain twin works them out, four frames at a
    time, then added to the sums one frame after another, in its order.
    Returns the first frame not added. */
__attribute__ ((target ("avx"))) int repeatSumsWide (const std::vector<float>& e, int from, int last, double lag, double mean,
                                                     double& product, double& power, double& laterPower) noexcept
{
    const float* env = e.data();
    const __m256d lagV = _mm256_set1_pd (lag), meanV = _mm256_set1_pd (mean), limit = _mm256_set1_pd ((double) e.size() - 1.0);
    int i = from;
    for (; i + 3 <= last; i += 4)
    {
        const __m256d frame = _mm256_add_pd (_mm256_cvtepi32_pd (_mm_add_epi32 (_mm_set1_epi32 (i), _mm_setr_epi32 (0, 1, 2, 3))), lagV);
        // A later frame past the last but one reads 0: the plain twin's.
        if (_mm256_movemask_pd (_mm256_cmp_pd (frame, limit, _CMP_LT_OQ)) != 15)
            break;
        const __m128 later = envelopeAtFour (env, frame);
        const __m256d x = _mm256_sub_pd (_mm256_cvtps_pd (_mm_loadu_ps (env + i)), meanV);
        const __m256d y = _mm256_sub_pd (_mm256_cvtps_pd (later), meanV);
        alignas (32) double xy[4], xx[4], yy[4];
        _mm256_store_pd (xy, _mm256_mul_pd (x, y));
        _mm256_store_pd (xx, _mm256_mul_pd (x, x));
        _mm256_store_pd (yy, _mm256_mul_pd (y, y));
        for (int j = 0; j < 4; ++j)
        {
            product += xy[j];
            power += xx[j];
            laterPower += yy[j];
        }
    }
    return i;
}
#endif

//==============================================================================
// The song start's sums of squares.

double sumOfSquaresPlain (const float* data, int n) noexcept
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

#if VN_WIDE_KERNELS
__attribute__ ((target ("avx"))) double sumOfSquaresWide (const float* data, int n) noexcept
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
} // namespace

//==============================================================================
TransformTables::TransformTables()
{
    for (int i = 0; i < m; ++i)
    {
        int r = 0;
        for (int b = 1, v = i; b < m; b <<= 1, v >>= 1)
            r = (r << 1) | (v & 1);
        reversed[(size_t) i] = r;
    }
    for (int h = 1; h < m; h <<= 1)
        for (int j = 0; j < h; ++j)
        {
            const double a = -juce::MathConstants<double>::pi * j / h;
            twRe.push_back ((float) std::cos (a));
            twIm.push_back ((float) std::sin (a));
        }
    for (int k = 0; k <= m; ++k)
    {
        const double a = -2.0 * juce::MathConstants<double>::pi * k / (2 * m);
        splitRe[(size_t) k] = (float) std::cos (a);
        splitIm[(size_t) k] = (float) std::sin (a);
    }
}

void transformFirstPass (const TransformTables& tables, const float* a, const float* b, const float* window,
                         float* re, float* im, Width width)
{
    switch (runnable (WideKernel::transformFirstPass, width))
    {
#if VN_WIDE_KERNELS
        case Width::wide:
            return b != nullptr ? firstPassWide<true> (tables, a, b, window, re, im)
                                : firstPassWide<false> (tables, a, nullptr, window, re, im);
#endif
#if defined (__SSE2__)
        case Width::plain:
            return b != nullptr ? firstPassPlain<true> (tables, a, b, window, re, im)
                                : firstPassPlain<false> (tables, a, nullptr, window, re, im);
#endif
        default:
            return firstPassPortable (tables, a, b, window, re, im);
    }
}

void transformLaterStages (const TransformTables& tables, float* re, float* im, Width width)
{
    switch (runnable (WideKernel::transformLaterStages, width))
    {
#if VN_WIDE_KERNELS
        case Width::wide:
            return laterStagesWide (tables, re, im);
#endif
#if defined (__SSE2__)
        case Width::plain:
            return laterStagesPlain (tables, re, im);
#endif
        default:
            return laterStagesPortable (tables, re, im);
    }
}

void realSpectrumSplit (const TransformTables& tables, const float* re, const float* im, float* mag, int upper, Width width)
{
    int k = 1;
    switch (runnable (WideKernel::realSpectrumSplit, width))
    {
#if VN_WIDE_KERNELS
        case Width::wide:
            k = splitWide (tables, re, im, mag, upper);
            k = splitPlain (tables, re, im, mag, k, upper);
            break;
#endif
#if defined (__SSE2__)
        case Width::plain:
            k = splitPlain (tables, re, im, mag, k, upper);
            break;
#endif
        default:
            break;
    }
    splitPortable (tables, re, im, mag, k, upper);
}

void autocorrelation (const float* x, int n, int lmax, std::vector<double>& acf, Width width)
{
    int l = 1;
    switch (runnable (WideKernel::autocorrelation, width))
    {
#if VN_WIDE_KERNELS
        case Width::wide:
            l = lagsWide (x, n, lmax, acf);
            l = lagsPlain (x, n, l, lmax, acf);
            break;
#endif
#if defined (__SSE2__)
        case Width::plain:
            l = lagsPlain (x, n, l, lmax, acf);
            break;
#endif
        default:
            break;
    }
    lagsPortable (x, n, l, lmax, acf);
}

void phaseCombs (const std::vector<float>& e, double period, double phaseStep, int a, int b,
                 std::vector<double>& scores, CombRoom& room, Width width)
{
    if (! (a >= 0 && b <= (int) e.size() && (phaseStep == 1.0 || phaseStep == 0.5)) && width == Width::wide)
        width = Width::plain;
#if VN_WIDE_KERNELS
    if (runnable (WideKernel::phaseCombs, width) == Width::wide)
        return phaseCombsWide (e, period, phaseStep, a, b, scores, room);
#else
    runnable (WideKernel::phaseCombs, width);
#endif
    phaseCombsPlain (e, period, phaseStep, a, b, scores);
}

void repeatSums (const std::vector<float>& e, int from, int last, double lag, double mean,
                 double& product, double& power, double& laterPower, Width width)
{
    int i = from;
#if VN_WIDE_KERNELS
    if (runnable (WideKernel::repeatSums, width) == Width::wide)
        i = repeatSumsWide (e, from, last, lag, mean, product, power, laterPower);
#else
    runnable (WideKernel::repeatSums, width);
#endif
    repeatSumsPlain (e, i, last, lag, mean, product, power, laterPower);
}

double sumOfSquares (const float* data, int n, Width width)
{
#if VN_WIDE_KERNELS
    if (runnable (WideKernel::sumOfSquares, width) == Width::wide)
        return sumOfSquaresWide (data, n);
#else
    runnable (WideKernel::sumOfSquares, width);
#endif
    return sumOfSquaresPlain (data, n);
}
}
