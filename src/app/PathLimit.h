#pragma once

#include <juce_core/juce_core.h>

namespace vn
{
/** The longest path that can name a file, in bytes: the system's PATH_MAX
    (4096) counts the closing zero. A longer path read from one of our files
    names nothing and is never kept. */
constexpr int maxPathBytes = 4095;

/** The bytes a path takes on disk: its UTF-8 as the String holds it. */
inline int pathByteCount (const juce::String& path) noexcept
{
    return (int) path.getNumBytesAsUTF8();
}
}
