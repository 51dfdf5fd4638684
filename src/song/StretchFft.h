#pragma once

#include <complex>
#include <vector>

/*  The half-bin real transform of the stretch engine.

    A block of N real samples becomes K = N / 2 complex bands; band k sits at
    (k + 0.5) / N cycles per sample, so there is neither a DC nor a Nyquist
    band and every band is a full complex value. Both directions are
    unnormalised: inverse (forward (x)) = N * x.

    It runs as one complex FFT of size M = N / 2 = P * L, P a power of two and
    L one of 1, 3, 5 (the stretch engine only chooses such sizes): a radix-4
    decimation-in-time FFT over P points (with a radix-2 stage when P is not a
    power of four), then one radix-L pass. Complex data are kept split (real
    and imaginary parts in separate arrays) so the butterflies vectorise.

    A plan belongs to one thread. Every table and scratch buffer is made by the
    constructor; forward and inverse allocate nothing.
*/
namespace vn
{
class StretchFft
{
public:
    /** A plan for real blocks of n samples; n / 2 must be 2^a times 1, 3 or 5. */
    explicit StretchFft (int n);

    int getSize() const noexcept { return n; }
    int getBands() const noexcept { return m; }

    /** time: N floats in; spectrum: N / 2 complex values out. */
    void forward (const float* time, std::complex<float>* spectrum) noexcept;

    /** spectrum: N / 2 complex values in; time: N floats out (N times the
        signal that forward analysed). */
    void inverse (const std::complex<float>* spectrum, float* time) noexcept;

    /** True when n is a size the plan supports. */
    static bool isSupportedSize (int n) noexcept;

private:
    template <bool inverseDirection>
    void complexFft() noexcept;

    template <bool inverseDirection>
    void powerOfTwoStages (float* re, float* im) noexcept;

    int n, m, p, l;

    // Pre-twist e^(-2 pi i j / N) and untangle e^(-2 pi i (k + 0.5) / N).
    std::vector<float> twistRe, twistIm, untangleRe, untangleIm;

    // Per radix-4 stage, the twiddles w^k, w^2k, w^3k for k below a quarter of
    // the stage size, laid out contiguously so each stage reads them in order.
    struct Stage
    {
        int size;
        size_t offset; // into stageTw
    };
    std::vector<Stage> stages;
    std::vector<float> stageTw; // 6 arrays of size/4 per stage: re1 im1 re2 im2 re3 im3
    bool radix2Leaves = false;

    // Outer pass: e^(-2 pi i j k / M), j in 1..L-1, k in 0..P-1.
    std::vector<float> outerRe, outerIm;

    // Input permutation: workspace index -> element of the packed sequence.
    std::vector<int> permutation;

    // Split-layout scratch: packed input, workspace and output, M each.
    std::vector<float> inRe, inIm, workRe, workIm, outRe, outIm;
};
}
