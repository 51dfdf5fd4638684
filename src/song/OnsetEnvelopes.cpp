#include "song/OnsetEnvelopes.h"
#include "song/WideInstructions.h"
#include "song/BeatGrid.h"
#include "song/Cancel.h"
#include "song/TempoChoice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined (__SSE2__)
 #include <immintrin.h>
#endif

namespace vn
{
namespace
{
constexpr int fftOrder = 11;
constexpr int fftSize = 1 << fftOrder;
constexpr int half = fftSize / 2;

/** The decisions the envelopes and the window's estimate make, each with
    its unit and the music it is for (the filter maths, the whitening's
    quarter second and the log's compression, are not among them).
    Margins on the beat benchmark's tuning half, each constant moved alone
    ("none": no song's tempo, grid or beats move anywhere in the range):

    | constant                | value | unit | tried: songs that change            |
    |-------------------------|-------|------|-------------------------------------|
    | highestOnsetHz          | 8000  | Hz   | 7600, 8400: 77 and 79 of the first  |
    |                         |       |      | 83 songs move (7600: 2 better, 1    |
    |                         |       |      | worse; 8400: 4 worse); 6400 to 9600 |
    |                         |       |      | every one of them                   |
    | lowBandTopHz            | 100   | Hz   | 86.2 to 107.6: none (the same FFT   |
    |                         |       |      | bins); 80 (a bin fewer): 22 (2      |
    |                         |       |      | better, 13 worse); 110 (a bin more):|
    |                         |       |      | 17 (3 better, 3 worse)              |
    | shortestWindowSeconds   | 4     | s    | 2 to 10: none                       |
    | autocorrelationReachBpm | 50    | BPM  | no range without a change: 45, 55:  |
    |                         |       |      | 2 each (a grid moves by under 0.03  |
    |                         |       |      | BPM, no verdict); 40: 3; 58: 2;     |
    |                         |       |      | 47.5, 52.5: none [first 79 songs]   |

    highestOnsetHz shapes every envelope the analysis reads, so any move
    of it moves every reading a little, as the filter maths would: it has
    no range without a change. The low band is whole bins of the 2048-point
    spectrum (21.5 Hz apart at 44.1 kHz): under 100 Hz lie the bins
    centred on 21.5, 43.1 and 64.6 Hz, and every value from 86.2 to 107.6
    Hz keeps them. The 4 s is the estimate's stated contract (no tempo
    for a shorter window; a test holds it at 3.99 s); the benchmark's
    windows are 12 s, so it never decides there. The reach sets the
    baseline a window's strength is measured against: any move of it
    moves the strength of every window a little (every analysis the song
    tests make moves at 45 and at 55), and with it a grid or two. */
struct EnvelopeLimits
{
    /** The spectrum the onsets are read over ends here, Hz: every hit of
        a drum kit, a strum, a bass's attack lies under it; above lie the
        hiss of cymbals and noise, which would blur the beats. */
    static constexpr double highestOnsetHz = 8000.0;
    /** The low band (kick and bass) lies under this, Hz: a kick's thump
        and a bass's low notes, without the snare's body or the low
        strings of a guitar (the bins under it, at the analysis rate up to
        about 75 Hz). */
    static constexpr double lowBandTopHz = 100.0;
    /** A window shorter than this, s, has no tempo: too few beats at the
        slowest tempo read (60 BPM) for its autocorrelation to repeat at
        two of them. */
    static constexpr double shortestWindowSeconds = 4.0;
    /** The autocorrelation reaches two beats of this tempo, BPM: below
        the slowest tempo read, so that the coarse search's two-beat lag
        at 60 BPM lies inside it; the strength of a window's pulse is
        measured against the mean of the lags from highestBpm's beat to
        this reach. */
    static constexpr double autocorrelationReachBpm = 50.0;
    /** The log envelope reads each bin as log (1 + logCompression |X|),
        |X| the bin's magnitude in the unnormalised transform of the
        frame's channel mean under its Hann window (full scale 1): a soft
        pluck or a ghost note rises almost as far as a loud hit, so that
        quiet playing keeps its beats, while the linear envelope keeps the
        loud hits' weight for the accents. Every window's envelope moves
        with it: at half or twice the value about half the songs of the
        beat benchmark's tuning half move their fine tempo by a step of the
        fine search, and no tempo's octave or relation moves. At 50 four
        are worse: three street-march trios without drums lose beats in
        the trio (one of them its whole grid), soft music whose beats
        wander loses some; one is better. At 200 two are worse: rock after
        8 bars of very soft late notes (-40 and -34 dBFS) follows the soft
        notes (F 1.0 -> 0.6); one trio is better. */
    static constexpr float logCompression = 100.0f;
};

/** Magnitude spectrum of a real 2048-point frame: a 1024-point complex FFT
    of the even and odd samples, then split into the real spectrum. Split
    real and imaginary arrays keep the butterfly loops vectorisable; this is
    the bulk of the analysis time. The frame is read once: the mean of the
    channels, its window, the bit-reversed order and the first two stages
    in one pass, then the remaining stages two at a time, so that each pass
    over the arrays does twice the work. Every butterfly computes what a
    plain radix-2 transform computes, operation for operation. */
class RealSpectrum
{
public:
    static constexpr int m = fftSize / 2; // complex points
    static constexpr int quarter = m / 4;

    RealSpectrum()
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
            const double a = -2.0 * juce::MathConstants<double>::pi * k / fftSize;
            splitRe[(size_t) k] = (float) std::cos (a);
            splitIm[(size_t) k] = (float) std::sin (a);
        }
    }

    /** Sample i of the 2048 is (a[i] + b[i]) * window[i], or a[i] * window[i]
        where b is null; mag receives |X[k]| for k = 1 .. upper - 1 (upper <= 1024). */
    void magnitudes (const float* a, const float* b, const float* window, float* mag, int upper) noexcept
    {
#if defined (__SSE2__)
        const bool firstAvx = analysisUsesAvx();
        if (firstAvx && b != nullptr)
            firstStagesAvx<true> (a, b, window);
        else if (firstAvx)
            firstStagesAvx<false> (a, nullptr, window);
        else
#endif
        if (b != nullptr)
            firstStages<true> (a, b, window);
        else
            firstStages<false> (a, nullptr, window);
        // m is a power of 4: the first pass did the stages of half-size 1
        // and 2, each pass here those of h and 2h.
        for (int h = 4; h < m; h *= 4)
        {
#if defined (__SSE2__)
            const bool hasAvx = analysisUsesAvx();
            if (hasAvx && h >= 8)
            {
                twoStagesAvx (h);
                continue;
            }
            if (hasAvx && h == 4)
            {
                twoStagesOfFourAvx();
                continue;
            }
#endif
            twoStages (h);
        }

        // X[k] = E[k] + W^k O[k], with E and O the spectra of the even and odd samples.
        int k = 1;
#if defined (__SSE2__)
        const bool hasAvxToo = analysisUsesAvx();
        if (hasAvxToo)
            k = splitEightAtATimeAvx (mag, upper);
        for (; k + 4 <= upper; k += 4)
        {
            const __m128 zr = _mm_loadu_ps (re.data() + k), zi = _mm_loadu_ps (im.data() + k);
            const __m128 backRe = _mm_loadu_ps (re.data() + (m - k - 3)), backIm = _mm_loadu_ps (im.data() + (m - k - 3));
            const __m128 cr = _mm_shuffle_ps (backRe, backRe, _MM_SHUFFLE (0, 1, 2, 3));   // re[m - k] for k .. k + 3
            const __m128 ci = -_mm_shuffle_ps (backIm, backIm, _MM_SHUFFLE (0, 1, 2, 3));
            const __m128 half4 = _mm_set1_ps (0.5f), minusHalf4 = _mm_set1_ps (-0.5f);
            const __m128 er = half4 * (zr + cr), ei = half4 * (zi + ci);
            const __m128 dr = zr - cr, di = zi - ci;
            const __m128 or_ = half4 * di, oi = minusHalf4 * dr;
            const __m128 wr2 = _mm_loadu_ps (splitRe.data() + k), wi2 = _mm_loadu_ps (splitIm.data() + k);
            const __m128 xr = er + or_ * wr2 - oi * wi2;
            const __m128 xi = ei + or_ * wi2 + oi * wr2;
            _mm_storeu_ps (mag + k, _mm_sqrt_ps (xr * xr + xi * xi));
        }
#endif
        for (; k < upper; ++k)
        {
            const float zr = re[(size_t) k], zi = im[(size_t) k];
            const float cr = re[(size_t) (m - k) & (m - 1)], ci = -im[(size_t) (m - k) & (m - 1)];
            const float er = 0.5f * (zr + cr), ei = 0.5f * (zi + ci);
            const float dr = zr - cr, di = zi - ci;   // 2i * O[k]
            const float or_ = 0.5f * di, oi = -0.5f * dr; // O[k]
            const float wr2 = splitRe[(size_t) k], wi2 = splitIm[(size_t) k];
            const float xr = er + or_ * wr2 - oi * wi2;
            const float xi = ei + or_ * wi2 + oi * wr2;
            mag[k] = std::sqrt (xr * xr + xi * xi);
        }
    }

private:
#if defined (__SSE2__)
    /** The split into the real spectrum as magnitudes does it four bins at
        a time, eight at a time (the same operations on each bin), from bin
        1 as long as eight are left; returns the first bin not done. */
    __attribute__ ((target ("avx"))) int splitEightAtATimeAvx (float* mag, int upper) noexcept
    {
        int k = 1;
        const __m256 half8 = _mm256_set1_ps (0.5f), minusHalf8 = _mm256_set1_ps (-0.5f);
        for (; k + 8 <= upper; k += 8)
        {
            const __m256 zr = _mm256_loadu_ps (re.data() + k), zi = _mm256_loadu_ps (im.data() + k);
            // re[m - k] for k .. k + 7: the eight below m - k + 1, reversed.
            const __m256 backRe = _mm256_loadu_ps (re.data() + (m - k - 7)), backIm = _mm256_loadu_ps (im.data() + (m - k - 7));
            const __m256 swappedRe = _mm256_permute2f128_ps (backRe, backRe, 1), swappedIm = _mm256_permute2f128_ps (backIm, backIm, 1);
            const __m256 cr = _mm256_shuffle_ps (swappedRe, swappedRe, _MM_SHUFFLE (0, 1, 2, 3));
            const __m256 ci = -_mm256_shuffle_ps (swappedIm, swappedIm, _MM_SHUFFLE (0, 1, 2, 3));
            const __m256 er = half8 * (zr + cr), ei = half8 * (zi + ci);
            const __m256 dr = zr - cr, di = zi - ci;
            const __m256 or_ = half8 * di, oi = minusHalf8 * dr;
            const __m256 wr2 = _mm256_loadu_ps (splitRe.data() + k), wi2 = _mm256_loadu_ps (splitIm.data() + k);
            const __m256 xr = er + or_ * wr2 - oi * wi2;
            const __m256 xi = ei + or_ * wi2 + oi * wr2;
            _mm256_storeu_ps (mag + k, _mm256_sqrt_ps (xr * xr + xi * xi));
        }
        return k;
    }

    /** The frame's pairs of samples in bit-reversed order, through the two
        stages whose twiddles are 1 and -i. Position 4t + q of that order
        holds the pair reverse(t) + the bits of q reversed to the top, so
        four neighbouring pairs at each of four places give four whole
        groups of four: loaded side by side, transformed across the lanes,
        and turned back into one group per lane. */
    template <bool twoChannels>
    void firstStages (const float* a, const float* b, const float* window) noexcept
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
                const int to = reversed[(size_t) (u + v)];
                _mm_storeu_ps (re.data() + to, rows[0][v]);
                _mm_storeu_ps (im.data() + to, rows[1][v]);
            }
        }
    }

    /** firstStages for the groups u .. u + 3 in the low halves of AVX
        registers and u + 4 .. u + 7 in the high halves, each lane through
        the same operations (no fused multiply-add: AVX alone). */
    template <bool twoChannels>
    __attribute__ ((target ("avx"))) void firstStagesAvx (const float* a, const float* b, const float* window) noexcept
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
                const int to = reversed[(size_t) (u + v)], toNext = reversed[(size_t) (u + 4 + v)];
                _mm_storeu_ps (re.data() + to, _mm256_castps256_ps128 (rows[0][v]));
                _mm_storeu_ps (im.data() + to, _mm256_castps256_ps128 (rows[1][v]));
                _mm_storeu_ps (re.data() + toNext, _mm256_extractf128_ps (rows[0][v], 1));
                _mm_storeu_ps (im.data() + toNext, _mm256_extractf128_ps (rows[1][v], 1));
            }
        }
    }

    /** Butterflies of half-size h, then of 2h, on each block of 4h points,
        Vec's lanes at a time (h a multiple of them). Inlined into each
        caller, so that the lanes are what the caller's instructions hold. */
    template <typename Vec>
    __attribute__ ((always_inline)) void twoStagesIn (int h) noexcept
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
        const float* w1r = twRe.data() + (h - 1);
        const float* w1i = twIm.data() + (h - 1);
        const float* w2r = twRe.data() + (2 * h - 1);
        const float* w2i = twIm.data() + (2 * h - 1);
        for (int s = 0; s < m; s += 4 * h)
            for (int j = 0; j < h; j += lanes)
            {
                float* pr = re.data() + s + j;
                float* pi = im.data() + s + j;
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

    void twoStages (int h) noexcept { twoStagesIn<__m128> (h); }

    /** The same eight points at a time, for h of 8 and more (no fused
        multiply-add: AVX alone). */
    __attribute__ ((target ("avx"))) void twoStagesAvx (int h) noexcept { twoStagesIn<__m256> (h); }

    /** The stages of half-size 4 and 8 as twoStages does them four lanes
        at a time, two blocks of 16 points at once: the low half of each
        register holds a block's lanes, the high half the next block's
        (whose twiddles are the same). */
    __attribute__ ((target ("avx"))) void twoStagesOfFourAvx() noexcept
    {
        constexpr int h = 4;
        const __m256 ur = _mm256_broadcast_ps ((const __m128*) (twRe.data() + (h - 1)));
        const __m256 ui = _mm256_broadcast_ps ((const __m128*) (twIm.data() + (h - 1)));
        const __m256 vr = _mm256_broadcast_ps ((const __m128*) (twRe.data() + (2 * h - 1)));
        const __m256 vi = _mm256_broadcast_ps ((const __m128*) (twIm.data() + (2 * h - 1)));
        const __m256 xr = _mm256_broadcast_ps ((const __m128*) (twRe.data() + (2 * h - 1) + h));
        const __m256 xi = _mm256_broadcast_ps ((const __m128*) (twIm.data() + (2 * h - 1) + h));
        for (int s = 0; s < m; s += 8 * h)
        {
            __m256 v[2][4];   // re and im of the points at 0, h, 2h and 3h of both blocks
            for (int part = 0; part < 2; ++part)
            {
                const float* p = (part == 0 ? re.data() : im.data()) + s;
                for (int q = 0; q < 4; ++q)
                    v[part][q] = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (p + q * h)), _mm_loadu_ps (p + q * h + 4 * h), 1);
            }
            auto &ar = v[0][0], &br = v[0][1], &cr = v[0][2], &dr = v[0][3];
            auto &ai = v[1][0], &bi = v[1][1], &ci = v[1][2], &di = v[1][3];
            butterflyAvx (ar, ai, br, bi, ur, ui);
            butterflyAvx (cr, ci, dr, di, ur, ui);
            butterflyAvx (ar, ai, cr, ci, vr, vi);
            butterflyAvx (br, bi, dr, di, xr, xi);
            for (int part = 0; part < 2; ++part)
            {
                float* p = (part == 0 ? re.data() : im.data()) + s;
                for (int q = 0; q < 4; ++q)
                {
                    _mm_storeu_ps (p + q * h, _mm256_castps256_ps128 (v[part][q]));
                    _mm_storeu_ps (p + q * h + 4 * h, _mm256_extractf128_ps (v[part][q], 1));
                }
            }
        }
    }

    /** twoStagesIn's butterfly on eight lanes. */
    __attribute__ ((target ("avx"), always_inline)) static inline void butterflyAvx (__m256& ar, __m256& ai, __m256& br, __m256& bi,
                                                                                     const __m256& wr, const __m256& wi) noexcept
    {
        const __m256 tr = br * wr - bi * wi;
        const __m256 ti = br * wi + bi * wr;
        br = ar - tr;
        bi = ai - ti;
        ar = ar + tr;
        ai = ai + ti;
    }
#else
    template <bool twoChannels>
    void firstStages (const float* a, const float* b, const float* window) noexcept
    {
        for (int i = 0; i < m; ++i)
        {
            const int r = reversed[(size_t) i];
            float x = a[2 * i], y = a[2 * i + 1];
            if constexpr (twoChannels)
            {
                x += b[2 * i];
                y += b[2 * i + 1];
            }
            re[(size_t) r] = x * window[2 * i];
            im[(size_t) r] = y * window[2 * i + 1];
        }
        // The first two stages have twiddles 1 and -i only: one radix-4 pass.
        for (int s = 0; s < m; s += 4)
        {
            float* r = re.data() + s;
            float* q = im.data() + s;
            const float ar = r[0] + r[1], ai = q[0] + q[1], br = r[0] - r[1], bi = q[0] - q[1];
            const float cr = r[2] + r[3], ci = q[2] + q[3], dr = r[2] - r[3], di = q[2] - q[3];
            r[0] = ar + cr; q[0] = ai + ci;
            r[2] = ar - cr; q[2] = ai - ci;
            r[1] = br + di; q[1] = bi - dr; // b + (-i) d
            r[3] = br - di; q[3] = bi + dr;
        }
    }

    void twoStages (int h) noexcept
    {
        for (int stage = h; stage < 4 * h; stage <<= 1)
        {
            const float* wr = twRe.data() + (stage - 1);
            const float* wi = twIm.data() + (stage - 1);
            for (int s = 0; s < m; s += 2 * stage)
            {
                float* ar = re.data() + s;
                float* ai = im.data() + s;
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
#endif

    std::array<int, m> reversed {};
    std::array<float, m> re {}, im {};
    std::array<float, m + 1> splitRe {}, splitIm {};
    std::vector<float> twRe, twIm;
};

/** std::log of n floats into out: the spectrum's bins taken in one pass
    of their own, apart from the sums of their rises. */
void logOfEach (const float* x, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = std::log (x[i]);
}

#if defined (__SSE2__)
/** The lags 1 .. lmax of x's autocorrelation, four at a time as long as
    four are left, each summed in its own lane of one AVX register in the
    order of i (no fused multiply-add: AVX alone), into acf; returns the
    first lag not done. */
__attribute__ ((target ("avx"))) int fourLagsAtATimeAvx (const float* x, int n, int lmax, std::vector<double>& acf)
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

/** The autocorrelation of the log envelope over [a, b) for lags 0 to twice
    the beat period of 50 BPM (plus 2), acf[0] being the energy; false for a
    window under 4 s or without onsets. */
bool windowAutocorrelation (const OnsetEnvelopes& env, int a, int b, std::vector<double>& acf)
{
    const double fps = env.framesPerSecond;
    const int n = b - a;
    if (n < (int) (EnvelopeLimits::shortestWindowSeconds * fps) || n < 3)
        return false;

    const float* x = env.logFlux.data() + a;
    double energy = 0.0;
    for (int i = 0; i < n; ++i)
        energy += (double) x[i] * x[i];
    energy /= n;
    if (! (onsetClarity (env, a, b) > leastOnsetClarity))
        return false;

    const int lmax = std::min (2 * (int) std::ceil (fps * 60.0 / EnvelopeLimits::autocorrelationReachBpm) + 2, n - 1);
    acf.assign ((size_t) lmax + 1, 0.0);
    acf[0] = energy;
    int l = 1;
#if defined (__SSE2__)
    const bool hasAvx = analysisUsesAvx();
    if (hasAvx)
        l = fourLagsAtATimeAvx (x, n, lmax, acf);
    // Four lags at a time, each summed in its own lane in the order of i.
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
#endif
    for (; l <= lmax; ++l)
    {
        double s = 0.0;
        for (int i = l; i < n; ++i)
            s += (double) x[i] * x[i - l];
        acf[(size_t) l] = s / (n - l);
    }
    return true;
}

/** The autocorrelation at a fractional lag, 0 outside lags 1 to the last. */
double interpolatedAcf (const std::vector<double>& acf, double lag)
{
    const int i = (int) lag, lmax = (int) acf.size() - 1;
    if (i < 1 || i + 1 > lmax)
        return 0.0;
    const double f = lag - i;
    return (1.0 - f) * acf[(size_t) i] + f * acf[(size_t) i + 1];
}

#if defined (__SSE2__)
/** combScore (e, q, a + phase, b) for every phase j * phaseStep under q
    (phaseStep 1 or 0.5), into scores: the phases four at a time, each
    one's sum in its own lane in the order of its frames, so that each score
    is the one combScore gives to the bit. The frames of one step k,
    a + phase + k q, rise with the phase: the phases still inside the window
    are always the first ones. Needs 0 <= a and b <= e.size(), as the
    window's estimate has them. sums and counts are room for the phases'
    sums, kept by the caller from one period to the next. */
__attribute__ ((target ("avx"))) void combOfEveryPhaseAvx (const std::vector<float>& e, double q, double phaseStep, int a,
                                                           int b, std::vector<double>& scores, std::vector<double>& sums,
                                                           std::vector<int>& counts)
{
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
            const __m128i whole = _mm256_cvttpd_epi32 (at);
            const __m128 fraction = _mm256_cvtpd_ps (_mm256_sub_pd (at, _mm256_cvtepi32_pd (whole)));
            // Neighbouring phases read neighbouring frames, all but where a
            // frame lies a rounding away from a whole one: four in a row
            // are two loads.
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
            const __m128 value = _mm_add_ps (here, _mm_mul_ps (fraction, _mm_sub_ps (next, here)));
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

/** From a coarse tempo on: the choice among it and the tempos that share
    its beats, the strength, and the fine search within 3 %. */
double finishTempoEstimate (const OnsetEnvelopes& env, int a, int b, double best, bool related,
                            const std::vector<double>& acf, double* strength)
{
    const double fps = env.framesPerSecond;
    const int lmax = (int) acf.size() - 1;
    const double energy = acf[0];
    const auto acfAt = [&acf] (double lag) { return interpolatedAcf (acf, lag); };

    best = chooseTempo (env, a, b, best, related);

    if (strength != nullptr)
    {
        const int from = (int) (fps * 60.0 / TempoChoice::highestBpm);
        double base = 0.0;
        if (from <= lmax)
        {
            for (int l = from; l <= lmax; ++l)
                base += acf[(size_t) l];
            base /= (lmax - from + 1);
        }
        const double peak = acfAt (fps * 60.0 / best);
        *strength = base < energy ? (peak - base) / (energy - base) : 0.0;
    }

    // Fine search on a raster around the chosen tempo, over every whole-frame phase.
    std::vector<double> phaseScores, phaseSums;
    std::vector<int> phaseCounts;
    const double lo = TempoChoice::fineSearchFrom * best, hi = TempoChoice::fineSearchTo * best;
    double result = lo, resultScore = -1.0e300;
    for (int j = 0;; ++j)
    {
        const double d = lo + TempoChoice::fineStepBpm * j;
        if (d > hi + 1.0e-9)
            break;
        const double q = fps * 60.0 / d;
#if defined (__SSE2__)
        const bool hasAvx = analysisUsesAvx();
        if (hasAvx)
        {
            combOfEveryPhaseAvx (env.logFlux, q, 1.0, a, b, phaseScores, phaseSums, phaseCounts);
            for (double score : phaseScores)
                if (score > resultScore)
                {
                    resultScore = score;
                    result = d;
                }
            continue;
        }
#endif
        for (int phase = 0; phase < q; ++phase)
        {
            const double score = combScore (env.logFlux, q, a + phase, b);
            if (score > resultScore)
            {
                resultScore = score;
                result = d;
            }
        }
    }
    return result;
}
}

void combOfEveryPhase (const std::vector<float>& e, double q, double phaseStep, int a, int b, std::vector<double>& scores)
{
#if defined (__SSE2__)
    const bool hasAvx = analysisUsesAvx();
    if (hasAvx && a >= 0 && b <= (int) e.size() && (phaseStep == 1.0 || phaseStep == 0.5))
    {
        std::vector<double> sums;
        std::vector<int> counts;
        combOfEveryPhaseAvx (e, q, phaseStep, a, b, scores, sums, counts);
        return;
    }
#endif
    scores.clear();
    for (double phase = 0.0; phase < q; phase += phaseStep)
        scores.push_back (combScore (e, q, a + phase, b));
}

bool computeOnsetEnvelopes (const juce::AudioBuffer<float>& samples, double fs, OnsetEnvelopes& out,
                            const std::atomic<bool>* cancel)
{
    const int hop = std::max (1, (int) std::lround (fs * analysisFrameSeconds));
    const int n = samples.getNumSamples();
    const int channels = samples.getNumChannels();
    const int frames = n / hop;

    out = {};
    out.framesPerSecond = fs / hop;
    out.numFrames = frames;


    const int upper = std::min ((int) (EnvelopeLimits::highestOnsetHz / fs * fftSize), half);
    const int low = std::max ((int) (EnvelopeLimits::lowBandTopHz / fs * fftSize), 2);

    std::vector<float> rawLog ((size_t) frames, 0.0f), rawLow ((size_t) frames, 0.0f), rawLin ((size_t) frames, 0.0f);
    std::vector<float> prevMag ((size_t) half + 1, 0.0f), prevLog ((size_t) half + 1, 0.0f);
    std::vector<float> data ((size_t) fftSize, 0.0f), mags ((size_t) half + 1, 0.0f);
    std::vector<float> logArgs ((size_t) half + 1, 0.0f), logs ((size_t) half + 1, 0.0f);
    auto spectrum = std::make_unique<RealSpectrum>();
    const float channelScale = channels > 0 ? 1.0f / (float) channels : 0.0f;

    // The Hann window with the mean's 1 / channels in it (each sample's sum
    // over the channels is multiplied by the product of the two).
    std::vector<float> scaledWindow ((size_t) fftSize);
    for (int i = 0; i < fftSize; ++i)
        scaledWindow[(size_t) i] = channelScale
                                   * (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (fftSize - 1)));

    for (int m = 0; m < frames; ++m)
    {
        if ((m & 255) == 0 && isCancelled (cancel))
        {
            out.logFlux.clear();
            out.lowFlux.clear();
            out.linearFlux.clear();
            return false;
        }

        // The mono mean of the 2048 samples centred on this frame, zero outside the song.
        const juce::int64 first = (juce::int64) m * hop - half;
        if (first >= 0 && first + fftSize <= n && (channels == 1 || channels == 2))
        {
            spectrum->magnitudes (samples.getReadPointer (0) + first,
                                  channels == 2 ? samples.getReadPointer (1) + first : nullptr,
                                  scaledWindow.data(), mags.data(), upper);
        }
        else
        {
            const int from = (int) std::max<juce::int64> (0, -first);
            const int to = (int) std::min<juce::int64> (fftSize, (juce::int64) n - first);
            std::fill (data.begin(), data.end(), 0.0f);
            for (int ch = 0; ch < channels; ++ch)
            {
                const float* src = samples.getReadPointer (ch) + first;
                if (ch == 0)
                    for (int i = from; i < to; ++i)
                        data[(size_t) i] = src[i];
                else
                    for (int i = from; i < to; ++i)
                        data[(size_t) i] += src[i];
            }
            spectrum->magnitudes (data.data(), nullptr, scaledWindow.data(), mags.data(), upper);
        }

        for (int k = 1; k < upper; ++k)
            logArgs[(size_t) k] = 1.0f + EnvelopeLimits::logCompression * mags[(size_t) k];
        logOfEach (logArgs.data() + 1, logs.data() + 1, upper - 1);

        // Each sum only ever grows from +0, so adding +0 where a bin fell
        // leaves it as skipping the bin would, without a branch that the
        // rise and fall of the bins makes unforeseeable.
        float sumLog = 0.0f, sumLow = 0.0f, sumLin = 0.0f;
        for (int k = 1; k < upper; ++k)
        {
            const float d = mags[(size_t) k] - prevMag[(size_t) k];
            const float rise = d > 0.0f ? d : 0.0f;
            sumLin += rise;
            if (k < low)
                sumLow += rise;
            const float dl = logs[(size_t) k] - prevLog[(size_t) k];
            sumLog += dl > 0.0f ? dl : 0.0f;
        }
        // This frame's bins 1 .. upper - 1 are the next one's previous; the
        // rest of either is never read.
        std::swap (prevMag, mags);
        std::swap (prevLog, logs);

        if (m > 0)
        {
            rawLog[(size_t) m] = sumLog;
            rawLow[(size_t) m] = sumLow;
            rawLin[(size_t) m] = sumLin;
        }
    }

    out.logFlux = whitenEnvelope (rawLog, out.framesPerSecond);
    out.lowFlux = whitenEnvelope (rawLow, out.framesPerSecond);
    out.linearFlux = whitenEnvelope (rawLin, out.framesPerSecond);
    return true;
}

std::vector<float> whitenEnvelope (const std::vector<float>& e, double fps)
{
    const int n = (int) e.size();
    const int w = std::max (1, (int) std::lround (fps * 0.25));

    std::vector<double> prefix ((size_t) n + 1, 0.0);
    for (int i = 0; i < n; ++i)
        prefix[(size_t) i + 1] = prefix[(size_t) i] + e[(size_t) i];

    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const int lo = std::max (i - w, 0), hi = std::min (i + w + 1, n);
        const double mean = (prefix[(size_t) hi] - prefix[(size_t) lo]) / (hi - lo);
        v[(size_t) i] = (float) std::max ((double) e[(size_t) i] - mean, 0.0);
    }

    static constexpr float taps[] = { 0.06f, 0.24f, 0.4f, 0.24f, 0.06f };
    std::vector<float> r ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        float sum = 0.0f;
        for (int t = -2; t <= 2; ++t)
            if (i + t >= 0 && i + t < n)
                sum += taps[t + 2] * v[(size_t) (i + t)];
        r[(size_t) i] = sum;
    }
    return r;
}

#if defined (__SSE2__)
/** selfSimilarity's sums over the frames from `from` on, as far as four at
    a time reach up to `last` and read inside the envelope: each frame's
    later value, its three products worked out as the plain loop works
    them out, four frames at a time in AVX registers, then added to the sums
    one frame after another, in its order. Returns the first frame not
    added. */
__attribute__ ((target ("avx"))) int repeatSumsAvx (const std::vector<float>& e, int from, int last, double lag, double mean,
                                                    double& product, double& power, double& laterPower)
{
    const float* env = e.data();
    const __m256d lagV = _mm256_set1_pd (lag), meanV = _mm256_set1_pd (mean), limit = _mm256_set1_pd ((double) e.size() - 1.0);
    int i = from;
    for (; i + 3 <= last; i += 4)
    {
        const __m256d frame = _mm256_add_pd (_mm256_cvtepi32_pd (_mm_add_epi32 (_mm_set1_epi32 (i), _mm_setr_epi32 (0, 1, 2, 3))), lagV);
        // A later frame past the last but one reads 0: the plain loop's.
        if (_mm256_movemask_pd (_mm256_cmp_pd (frame, limit, _CMP_LT_OQ)) != 15)
            break;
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
            alignas (16) int w[4];
            _mm_store_si128 ((__m128i*) w, whole);
            here = _mm_setr_ps (env[w[0]], env[w[1]], env[w[2]], env[w[3]]);
            next = _mm_setr_ps (env[w[0] + 1], env[w[1] + 1], env[w[2] + 1], env[w[3] + 1]);
        }
        const __m128 later = _mm_add_ps (here, _mm_mul_ps (fraction, _mm_sub_ps (next, here)));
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

/** The envelope over [from, end) correlated with itself a fractional lag
    later (running past end where the envelope goes on), about its mean
    over [from, end), as a share of the power of the louder of the two
    stretches: 1 where it repeats exactly and never more. Shared by the
    window's own power alone, a quiet window whose lag reaches into louder
    music (soft notes before the drums come back) scored several times
    more than an exact repeat, and outweighed every steady window. */
double selfSimilarity (const std::vector<float>& e, int from, int end, double lag, RepeatReach reach)
{
    // The last frame whose later one is read: past end where the envelope
    // goes on, else the last whose later one still lies inside [from, end).
    const int last = reach == RepeatReach::pastTheEnd
                         ? std::min (end, (int) e.size() - (int) std::ceil (lag) - 1) - 1
                         : (int) std::floor ((double) (std::min (end, (int) e.size()) - 1) - lag);
    const int n = last + 1 - from;
    if (n < 2 || ! (lag > 0.0))
        return 0.0;
    double mean = 0.0;
    for (int i = from; i < end; ++i)
        mean += e[(size_t) i];
    mean /= (end - from);
    double product = 0.0, power = 0.0, laterPower = 0.0;
    int i = from;
#if defined (__SSE2__)
    const bool hasAvx = analysisUsesAvx();
    if (hasAvx)
        i = repeatSumsAvx (e, from, last, lag, mean, product, power, laterPower);
#endif
    for (; i <= last; ++i)
    {
        const double x = e[(size_t) i] - mean;
        const double y = (double) sampleEnvelope (e, i + lag) - mean;
        product += x * y;
        power += x * x;
        laterPower += y * y;
    }
    const double louder = std::max (power, laterPower);
    return louder > 0.0 ? product / louder : 0.0;
}

double onsetClarity (const OnsetEnvelopes& env, juce::int32 a, juce::int32 b)
{
    a = std::max (a, 0);
    b = std::min (b, (juce::int32) env.logFlux.size());
    const int quarter = (b - a) / 4;
    if (quarter < 2)
        return 0.0;
    std::array<double, 4> ratios {};
    std::vector<float> frames;
    for (int q = 0; q < 4; ++q)
    {
        const auto from = env.logFlux.begin() + a + q * quarter;
        frames.assign (from, q == 3 ? env.logFlux.begin() + b : from + quarter);
        const auto n = frames.size();
        std::nth_element (frames.begin(), frames.begin() + (long) (n / 2), frames.end());
        const double middle = frames[n / 2];
        std::nth_element (frames.begin(), frames.begin() + (long) (n - 1 - n / 100), frames.end());
        const double high = frames[n - 1 - n / 100];
        ratios[(size_t) q] = high / std::max (middle, onsetFloor);
    }
    std::sort (ratios.begin(), ratios.end());
    return ratios[2];
}

double estimateTempo (const OnsetEnvelopes& env, juce::int32 a, juce::int32 b, double* strength)
{
    if (strength != nullptr)
        *strength = 0.0;

    const double fps = env.framesPerSecond;
    a = std::max (a, 0);
    b = std::min (b, (juce::int32) env.logFlux.size());
    std::vector<double> acf;
    if (! windowAutocorrelation (env, a, b, acf))
        return 0.0;
    const auto acfAt = [&acf] (double lag) { return interpolatedAcf (acf, lag); };

    // Coarse search, leaning towards the tempo a player taps.
    double best = TempoChoice::lowestBpm, bestScore = -1.0e300;
    for (int j = 0, steps = (int) std::lround ((TempoChoice::highestBpm - TempoChoice::lowestBpm) / TempoChoice::coarseStepBpm); j <= steps; ++j)
    {
        const double t = TempoChoice::lowestBpm + TempoChoice::coarseStepBpm * j;
        const double lag = fps * 60.0 / t;
        const double score = (acfAt (lag) + TempoChoice::twoBeatLagWeight * acfAt (2.0 * lag)) * tempoPreference (t);
        if (score > bestScore)
        {
            bestScore = score;
            best = t;
        }
    }

    return finishTempoEstimate (env, a, b, best, true, acf, strength);
}

double estimateTempoFrom (const OnsetEnvelopes& env, juce::int32 a, juce::int32 b, double coarse, double* strength)
{
    if (strength != nullptr)
        *strength = 0.0;
    a = std::max (a, 0);
    b = std::min (b, (juce::int32) env.logFlux.size());
    std::vector<double> acf;
    if (! windowAutocorrelation (env, a, b, acf) || ! (coarse > 0.0))
        return 0.0;
    return finishTempoEstimate (env, a, b, coarse, false, acf, strength);
}
}
