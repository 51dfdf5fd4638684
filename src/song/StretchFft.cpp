/*
 * Implements the half-bin real transform. The forward direction packs even and odd samples into M
 * = N/2 complex points and pre-twists them by half a bin. It then reorders them through the
 * permutation table, runs radix-2 and radix-4 stages over each P-point group, and finishes with
 * one radix-3 or radix-5 pass across the L groups. Last, it untangles the result into N/2 bands.
 * The inverse runs the same path backwards with conjugate twiddles. The constructor builds every
 * table, and forward and inverse share the work and output buffers, so one plan runs one transform
 * at a time.
 */
#include "song/StretchFft.h"

#include <cassert>
#include <cmath>

namespace vn
{
namespace
{
// Tables are computed in double and rounded to float once, so the twiddle error does not grow with
// the index.
constexpr double twoPi = 6.283185307179586476925286766559;

// Order in which a radix-4 decimation-in-time FFT of `size` points wants its
// input, starting at `start` with `stride` between neighbours: each size
// above 4 splits into four interleaved quarters; 4, 2 and 1 are leaves.
void appendDigitReversed (std::vector<int>& order, int size, int start, int stride)
{
    // Size 8 from start 0, stride 1 recurses into four size-2 leaves at stride 4, giving
    // 0,4,1,5,2,6,3,7. Each adjacent pair is what the radix-2 leaf pass combines. Size 16 gives
    // 0,4,8,12,1,5,9,13,… for the size-4 butterflies.
    if (size <= 4)
    {
        for (int i = 0; i < size; ++i)
            order.push_back (start + i * stride);
        return;
    }

    for (int r = 0; r < 4; ++r)
        appendDigitReversed (order, size / 4, start + r * stride, stride * 4);
}

// One radix-4 decimation-in-time pass over a block of 4q points, split
// layout; tw holds w^k, w^2k, w^3k (real and imaginary parts) for k below q.
template <bool inverseDirection>
inline void radix4Pass (float* __restrict re, float* __restrict im, const float* __restrict tw, int q) noexcept
{
    // The four inputs of each butterfly lie q apart, and results are written back in place: r0..r3
    // become outputs k, k+q, k+2q and k+3q of the 4q-point block.
    float* __restrict r0 = re;
    float* __restrict r1 = re + q;
    float* __restrict r2 = re + 2 * q;
    float* __restrict r3 = re + 3 * q;
    float* __restrict i0 = im;
    float* __restrict i1 = im + q;
    float* __restrict i2 = im + 2 * q;
    float* __restrict i3 = im + 3 * q;
    const float* __restrict w1r = tw;
    const float* __restrict w1i = tw + q;
    const float* __restrict w2r = tw + 2 * q;
    const float* __restrict w2i = tw + 3 * q;
    const float* __restrict w3r = tw + 4 * q;
    const float* __restrict w3i = tw + 5 * q;
    // The inverse uses the conjugate twiddles and rotates by +i for -i.
    const float sg = inverseDirection ? -1.0f : 1.0f;

    for (int k = 0; k < q; ++k)
    {
        // Negating the sine turns each forward twiddle into its conjugate, so one table serves
        // both directions.
        const float c1 = w1r[k], s1 = sg * w1i[k];
        const float c2 = w2r[k], s2 = sg * w2i[k];
        const float c3 = w3r[k], s3 = sg * w3i[k];

        const float a0r = r0[k], a0i = i0[k];
        const float a1r = r1[k] * c1 - i1[k] * s1, a1i = r1[k] * s1 + i1[k] * c1;
        const float a2r = r2[k] * c2 - i2[k] * s2, a2i = r2[k] * s2 + i2[k] * c2;
        const float a3r = r3[k] * c3 - i3[k] * s3, a3i = r3[k] * s3 + i3[k] * c3;

        const float b0r = a0r + a2r, b0i = a0i + a2i;
        const float b1r = a0r - a2r, b1i = a0i - a2i;
        const float b2r = a1r + a3r, b2i = a1i + a3i;
        const float b3r = a1r - a3r, b3i = a1i - a3i;

        // (s i) * b3 with s = -1 forward, +1 inverse.
        const float rr = inverseDirection ? -b3i : b3i;
        const float ri = inverseDirection ? b3r : -b3r;

        r0[k] = b0r + b2r;
        i0[k] = b0i + b2i;
        r2[k] = b0r - b2r;
        i2[k] = b0i - b2i;
        r1[k] = b1r + rr;
        i1[k] = b1i + ri;
        r3[k] = b1r - rr;
        i3[k] = b1i - ri;
    }
}

// In two's complement, value & -value keeps only the lowest set bit. For example, 24 gives 8, and
// 15 gives 1.
int largestPowerOfTwoDividing (int value)
{
    return value & -value;
}
} // namespace

bool StretchFft::isSupportedSize (int size) noexcept
{
    // Examples: 48 has half 24 = 8·3 and is accepted; 30 has half 15, whose rest is 15, and is
    // rejected; 2 has half 1 and passes with P = L = 1. Zero, negative and odd sizes are rejected.
    if (size < 2 || size % 2 != 0)
        return false;
    const int half = size / 2;
    const int rest = half / largestPowerOfTwoDividing (half);
    return rest == 1 || rest == 3 || rest == 5;
}

StretchFft::StretchFft (int size)
    : n (size), m (size / 2)
{
    assert (isSupportedSize (size));
    // For example, n = 48 gives m = 24, p = 8 and l = 3.
    p = largestPowerOfTwoDividing (m);
    l = m / p;

    twistRe.resize ((size_t) m);
    twistIm.resize ((size_t) m);
    untangleRe.resize ((size_t) m);
    untangleIm.resize ((size_t) m);
    for (int j = 0; j < m; ++j)
    {
        const double a = -twoPi * j / n;
        twistRe[(size_t) j] = (float) std::cos (a);
        twistIm[(size_t) j] = (float) std::sin (a);
        const double b = -twoPi * (j + 0.5) / n;
        untangleRe[(size_t) j] = (float) std::cos (b);
        untangleIm[(size_t) j] = (float) std::sin (b);
    }

    // Radix-4 stages above the leaves (size 2 leaves when P is not a power of 4).
    int log2p = 0;
    // An odd log2 of P means P is not a power of four, so a radix-2 leaf pass runs first and the
    // radix-4 stages start at 8. P = 8 gives one stage of 8, P = 16 gives stages 4 and 16, and P =
    // 1 or 2 gives no radix-4 stage.
    while ((1 << log2p) < p)
        ++log2p;
    radix2Leaves = (log2p % 2) == 1;

    size_t offset = 0;
    for (int s = radix2Leaves ? 8 : 4; s <= p; s *= 4)
    {
        stages.push_back ({ s, offset });
        // Each stage reserves six arrays of size/4 floats: the real and imaginary parts of w^k,
        // w^2k and w^3k.
        offset += (size_t) (6 * (s / 4));
    }
    stageTw.resize (offset);
    for (auto& stage : stages)
    {
        const int q = stage.size / 4;
        float* t = stageTw.data() + stage.offset;
        for (int k = 0; k < q; ++k)
        {
            for (int j = 1; j <= 3; ++j)
            {
                const double a = -twoPi * j * k / stage.size;
                // Row 2(j-1) holds the cosine and row 2(j-1)+1 the sine of w^{jk}, matching the
                // w1r..w3i pointers in radix4Pass.
                t[(size_t) (2 * (j - 1)) * (size_t) q + (size_t) k] = (float) std::cos (a);
                t[(size_t) (2 * (j - 1) + 1) * (size_t) q + (size_t) k] = (float) std::sin (a);
            }
        }
    }

    if (l > 1)
    {
        // Row j-1 holds e^(-2πijk/M) for one nonzero output offset j of the radix-L pass. j = 0
        // needs no twiddle.
        outerRe.resize ((size_t) ((l - 1) * p));
        outerIm.resize ((size_t) ((l - 1) * p));
        for (int j = 1; j < l; ++j)
            for (int k = 0; k < p; ++k)
            {
                const double a = -twoPi * j * k / m;
                outerRe[(size_t) ((j - 1) * p + k)] = (float) std::cos (a);
                outerIm[(size_t) ((j - 1) * p + k)] = (float) std::sin (a);
            }
    }

    std::vector<int> orderP;
    orderP.reserve ((size_t) p);
    appendDigitReversed (orderP, p, 0, 1);
    permutation.resize ((size_t) m);
    // Workspace block j holds the packed elements congruent to j modulo L, in digit-reversed
    // order. For L = 3 and P = 4, block 0 holds elements 0,3,6,9 and block 1 holds 1,4,7,10.
    for (int j = 0; j < l; ++j)
        for (int i = 0; i < p; ++i)
            permutation[(size_t) (j * p + i)] = j + l * orderP[(size_t) i];

    for (auto* v : { &inRe, &inIm, &workRe, &workIm, &outRe, &outIm })
        v->assign ((size_t) m, 0.0f);
}

template <bool inverseDirection>
void StretchFft::powerOfTwoStages (float* re, float* im) noexcept
{
    if (radix2Leaves)
    {
        // The digit-reversed order put each pair's two inputs side by side, so adjacent entries
        // are combined across all L groups at once.
        for (int i = 0; i + 1 < m; i += 2)
        {
            const float ar = re[i], ai = im[i], br = re[i + 1], bi = im[i + 1];
            re[i] = ar + br;
            im[i] = ai + bi;
            re[i + 1] = ar - br;
            im[i + 1] = ai - bi;
        }
    }

    for (const auto& stage : stages)
    {
        const int q = stage.size / 4;
        // When q is 1 every twiddle is 1, so this stage skips the complex multiplies.
        if (q == 1)
        {
            // The first stage over single points: no twiddles.
            for (int base = 0; base < m; base += 4)
            {
                float* r = re + base;
                float* i = im + base;
                const float b0r = r[0] + r[2], b0i = i[0] + i[2];
                const float b1r = r[0] - r[2], b1i = i[0] - i[2];
                const float b2r = r[1] + r[3], b2i = i[1] + i[3];
                const float b3r = r[1] - r[3], b3i = i[1] - i[3];
                const float rr = inverseDirection ? -b3i : b3i;
                const float ri = inverseDirection ? b3r : -b3r;
                r[0] = b0r + b2r;
                i[0] = b0i + b2i;
                r[2] = b0r - b2r;
                i[2] = b0i - b2i;
                r[1] = b1r + rr;
                i[1] = b1i + ri;
                r[3] = b1r - rr;
                i[3] = b1i - ri;
            }
            continue;
        }

        const float* t = stageTw.data() + stage.offset;
        // The base steps by the stage size over the whole workspace, which covers every P-point
        // group, since M = L·P.
        for (int base = 0; base < m; base += stage.size)
            radix4Pass<inverseDirection> (re + base, im + base, t, q);
    }
}

template <bool inverseDirection>
void StretchFft::complexFft() noexcept
{
    // The workspace already holds the permuted input.
    powerOfTwoStages<inverseDirection> (workRe.data(), workIm.data());

    // With L = 1 the result stays in workRe/workIm. Forward and inverse therefore pick their
    // source buffer by the same test.
    if (l == 1)
        return;

    const float sg = inverseDirection ? -1.0f : 1.0f;
    const float* __restrict wr = workRe.data();
    const float* __restrict wi = workIm.data();
    float* __restrict yr = outRe.data();
    float* __restrict yi = outIm.data();

    if (l == 3)
    {
        const float c = -0.5f;
        // With the sign folded in, s is sin(-2π/3) forward and sin(+2π/3) inverse. Both 3-point
        // outputs then share c·(a1+a2) and differ only by ±i·s·(a1−a2).
        const float s = sg * -0.86602540378443864676f; // sin (s * 2 pi / 3)
        const float* __restrict o1r = outerRe.data();
        const float* __restrict o1i = outerIm.data();
        const float* __restrict o2r = o1r + p;
        const float* __restrict o2i = o1i + p;
        for (int k = 0; k < p; ++k)
        {
            const float a0r = wr[k], a0i = wi[k];
            const float x1r = wr[p + k], x1i = wi[p + k];
            const float x2r = wr[2 * p + k], x2i = wi[2 * p + k];
            const float t1s = sg * o1i[k], t2s = sg * o2i[k];
            const float a1r = x1r * o1r[k] - x1i * t1s, a1i = x1r * t1s + x1i * o1r[k];
            const float a2r = x2r * o2r[k] - x2i * t2s, a2i = x2r * t2s + x2i * o2r[k];

            const float sr = a1r + a2r, si = a1i + a2i;
            const float dr = a1r - a2r, di = a1i - a2i;
            const float mr = a0r + c * sr, mi = a0i + c * si;
            // i * s * d, with s = sin of the sign-carrying angle (negative forward).
            const float er = -s * di, ei = s * dr;

            yr[k] = a0r + sr;
            yi[k] = a0i + si;
            yr[p + k] = mr + er;
            yi[p + k] = mi + ei;
            yr[2 * p + k] = mr - er;
            yi[2 * p + k] = mi - ei;
        }
        return;
    }

    // l == 5
    const float c1 = 0.30901699437494742410f;   // cos (2 pi / 5)
    const float c2 = -0.80901699437494742410f;  // cos (4 pi / 5)
    const float s1 = sg * -0.95105651629515357212f; // sin (s * 2 pi / 5)
    const float s2 = sg * -0.58778525229247312917f; // sin (s * 4 pi / 5)
    for (int k = 0; k < p; ++k)
    {
        float ar[5], ai[5];
        ar[0] = wr[k];
        ai[0] = wi[k];
        for (int j = 1; j < 5; ++j)
        {
            const float xr = wr[j * p + k], xi = wi[j * p + k];
            const float cr = outerRe[(size_t) ((j - 1) * p + k)];
            const float ci = sg * outerIm[(size_t) ((j - 1) * p + k)];
            ar[j] = xr * cr - xi * ci;
            ai[j] = xr * ci + xi * cr;
        }

        const float b1r = ar[1] + ar[4], b1i = ai[1] + ai[4];
        const float b2r = ar[2] + ar[3], b2i = ai[2] + ai[3];
        const float d1r = ar[1] - ar[4], d1i = ai[1] - ai[4];
        const float d2r = ar[2] - ar[3], d2i = ai[2] - ai[3];

        const float t1r = ar[0] + c1 * b1r + c2 * b2r, t1i = ai[0] + c1 * b1i + c2 * b2i;
        const float t2r = ar[0] + c2 * b1r + c1 * b2r, t2i = ai[0] + c2 * b1i + c1 * b2i;
        const float u1r = s1 * d1r + s2 * d2r, u1i = s1 * d1i + s2 * d2i;
        const float u2r = s2 * d1r - s1 * d2r, u2i = s2 * d1i - s1 * d2i;

        yr[k] = ar[0] + b1r + b2r;
        yi[k] = ai[0] + b1i + b2i;
        // i * u
        yr[p + k] = t1r - u1i;
        yi[p + k] = t1i + u1r;
        yr[4 * p + k] = t1r + u1i;
        yi[4 * p + k] = t1i - u1r;
        yr[2 * p + k] = t2r - u2i;
        yi[2 * p + k] = t2i + u2r;
        yr[3 * p + k] = t2r + u2i;
        yi[3 * p + k] = t2i - u2r;
    }
}

void StretchFft::forward (const float* time, std::complex<float>* spectrum) noexcept
{
    // Pack even and odd samples into one complex sequence, pre-twist it by
    // half a bin, and lay it out in the order the FFT consumes.
    float* __restrict wr = workRe.data();
    float* __restrict wi = workIm.data();
    for (int i = 0; i < m; ++i)
    {
        const int j = permutation[(size_t) i];
        // Packed point j is x[2j] + i·x[2j+1], multiplied by e^(-2πij/N); the permutation stores
        // it straight into its FFT position.
        const float xr = time[2 * j], xi = time[2 * j + 1];
        const float tr = twistRe[(size_t) j], ti = twistIm[(size_t) j];
        wr[i] = xr * tr - xi * ti;
        wi[i] = xr * ti + xi * tr;
    }

    complexFft<false>();

    const float* zr = l == 1 ? workRe.data() : outRe.data();
    const float* zi = l == 1 ? workIm.data() : outIm.data();
    // The standard lays out std::complex<float> as two floats, real first, so the spectrum can be
    // written as interleaved pairs.
    auto* out = reinterpret_cast<float*> (spectrum);
    for (int k = 0; k < m; ++k)
    {
        // In a half-bin transform the mirror of band k is band M−1−k, not M−k. The even-sample
        // spectrum is E = (Z[k] + conj Z[c])/2 and the odd one is O = (Z[k] − conj Z[c])/(2i). The
        // band is E + e^(-2πi(k+0.5)/N)·O.
        const int c = m - 1 - k;
        const float er = 0.5f * (zr[k] + zr[c]), ei = 0.5f * (zi[k] - zi[c]);
        const float dr = zr[k] - zr[c], di = zi[k] + zi[c];
        const float orr = 0.5f * di, oi = -0.5f * dr; // d / (2i)
        const float ur = untangleRe[(size_t) k], ui = untangleIm[(size_t) k];
        out[2 * k] = er + orr * ur - oi * ui;
        out[2 * k + 1] = ei + orr * ui + oi * ur;
    }
}

void StretchFft::inverse (const std::complex<float>* spectrum, float* time) noexcept
{
    const auto* x = reinterpret_cast<const float*> (spectrum);
    float* __restrict wr = workRe.data();
    float* __restrict wi = workIm.data();
    for (int i = 0; i < m; ++i)
    {
        const int k = permutation[(size_t) i];
        const int c = m - 1 - k;
        const float xr = x[2 * k], xi = x[2 * k + 1];
        // This rebuilds the packed spectrum from band k and its mirror M−1−k: ar is 2E, and d
        // times the conjugate untangle factor is 2O. The result is stored as 2E + 2i·O. That
        // factor 2, times M from the unnormalised M-point inverse, gives the documented N.
        const float yr = x[2 * c], yi = -x[2 * c + 1]; // conj (X[M - 1 - k])
        const float ar = xr + yr, ai = xi + yi;
        const float dr = xr - yr, di = xi - yi;
        const float ur = untangleRe[(size_t) k], ui = -untangleIm[(size_t) k];
        const float br = dr * ur - di * ui, bi = dr * ui + di * ur;
        wr[i] = ar - bi;
        wi[i] = ai + br;
    }

    complexFft<true>();

    const float* zr = l == 1 ? workRe.data() : outRe.data();
    const float* zi = l == 1 ? workIm.data() : outIm.data();
    for (int j = 0; j < m; ++j)
    {
        // Multiplying by e^(+2πij/N) undoes the forward pre-twist. The real and imaginary parts
        // are then the even and odd samples.
        const float tr = twistRe[(size_t) j], ti = -twistIm[(size_t) j];
        time[2 * j] = zr[j] * tr - zi[j] * ti;
        time[2 * j + 1] = zr[j] * ti + zi[j] * tr;
    }
}
} // namespace vn
