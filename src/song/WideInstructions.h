#pragma once

namespace vn
{
/** Whether the analysis and the sample-rate conversion (the analysis's
    own, and a song's to the device's rate) take their AVX paths: the
    processor has AVX and nothing has turned them off. Every such path
    gives the plain path's results to the bit (the same operations on each
    value, only more values side by side), which tests check by turning
    them off on a processor that has them: players' processors without AVX
    run the plain paths. */
bool analysisUsesAvx() noexcept;

/** Turns those AVX paths off, or back on where the processor has them. For tests: the analyses running meanwhile may take either path. */
void allowAnalysisAvx (bool allowed) noexcept;

/** Whether the processor has AVX, whatever the switch says. */
bool processorHasAvx() noexcept;

/** The widths an inner loop of the analysis runs at: plain C++ (what a
    build without SSE2 runs), plain (SSE2 where the build has it, else
    plain C++) and wide (AVX). */
enum class Width
{
    portable,
    plain,
    wide
};

/** wide where analysisUsesAvx(), else plain. */
Width widestAllowed() noexcept;

/** The inner loops that have a wide twin, for noting the widths they ran
    at: that the switch turns every one of them off is what a test checks. */
enum class WideKernel
{
    transformFirstPass,
    transformLaterStages,
    realSpectrumSplit,
    autocorrelation,
    phaseCombs,
    repeatSums,
    sumOfSquares,
    resampler,
    count
};

/** Notes that kernel ran at width: any thread, a relaxed load once noted. */
void noteWidth (WideKernel kernel, Width width) noexcept;

/** The widths kernel ran at since forgetWidthsRun(), a bit 1 << width each. */
unsigned widthsRun (WideKernel kernel) noexcept;

void forgetWidthsRun() noexcept;
}
