#include "WideInstructions.h"

#include <atomic>

namespace vn
{
namespace
{
std::atomic<bool> avxAllowed { true };

bool processorHasAvx() noexcept
{
#if defined (__SSE2__)
    static const bool has = __builtin_cpu_supports ("avx");
    return has;
#else
    return false;
#endif
}
}

bool analysisUsesAvx() noexcept
{
    return processorHasAvx() && avxAllowed.load (std::memory_order_relaxed);
}

void allowAnalysisAvx (bool allowed) noexcept
{
    avxAllowed.store (allowed, std::memory_order_relaxed);
}
}
