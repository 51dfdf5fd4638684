#pragma once

namespace vn
{
/** Whether the analysis takes its AVX paths: the processor has AVX and
    nothing has turned them off. Every such path gives the plain path's
    results to the bit (the same operations on each value, only more values
    side by side), which a test checks by turning them off on a processor
    that has them: players' processors without AVX run the plain paths. */
bool analysisUsesAvx() noexcept;

/** Turns the analysis's AVX paths off, or back on where the processor has
    them. For tests: the analyses running meanwhile may take either path. */
void allowAnalysisAvx (bool allowed) noexcept;
}
