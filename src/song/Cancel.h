#pragma once

#include <atomic>

namespace vn
{
/** True when a job's cancel flag is given and set. Long song work (decoding,
    analysis, rendering) polls this between slices; a null flag never
    cancels. */
inline bool isCancelled (const std::atomic<bool>* cancel) noexcept
{
    return cancel != nullptr && cancel->load (std::memory_order_relaxed);
}
}
