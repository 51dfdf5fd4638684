#include "WideInstructions.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace vn
{
namespace
{
std::atomic<bool> avxAllowed { true };
std::array<std::atomic<unsigned>, (std::size_t) WideKernel::count> widths {};
}

bool processorHasAvx() noexcept
{
#if defined (__SSE2__)
    static const bool has = __builtin_cpu_supports ("avx");
    return has;
#else
    return false;
#endif
}

bool analysisUsesAvx() noexcept
{
    return processorHasAvx() && avxAllowed.load (std::memory_order_relaxed);
}

void allowAnalysisAvx (bool allowed) noexcept
{
    avxAllowed.store (allowed, std::memory_order_relaxed);
}

Width widestAllowed() noexcept
{
    return analysisUsesAvx() ? Width::wide : Width::plain;
}

void noteWidth (WideKernel kernel, Width width) noexcept
{
    // Loaded first, so that the threads of an analysis only read the bit
    // once it is set instead of writing one shared word on every call.
    auto& bits = widths[(std::size_t) kernel];
    const unsigned bit = 1u << (unsigned) width;
    if ((bits.load (std::memory_order_relaxed) & bit) == 0)
        bits.fetch_or (bit, std::memory_order_relaxed);
}

unsigned widthsRun (WideKernel kernel) noexcept
{
    return widths[(std::size_t) kernel].load (std::memory_order_relaxed);
}

void forgetWidthsRun() noexcept
{
    for (auto& bits : widths)
        bits.store (0, std::memory_order_relaxed);
}
}
