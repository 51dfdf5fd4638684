#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#if JUCE_LINUX
 #include <sys/mman.h>
#endif

namespace vn
{
/** Asks the system to back a freshly allocated, not yet written song-sized
    buffer with large pages. A song takes hundreds of megabytes, and taking
    the first touch of every 4 KB page one fault at a time costs more than
    decoding the file; with 2 MB pages the faults all but vanish. Only a
    hint: nothing changes where the system does not support it. */
inline void adviseLargePages (juce::AudioBuffer<float>& buffer)
{
   #if JUCE_LINUX && defined (MADV_HUGEPAGE)
    const int channels = buffer.getNumChannels(), n = buffer.getNumSamples();
    if (channels <= 0 || (size_t) n * sizeof (float) < ((size_t) 8 << 20))
        return;

    // AudioBuffer keeps all channels in one block, one after the other.
    constexpr uintptr_t page = (uintptr_t) 2 << 20;
    const auto begin = reinterpret_cast<uintptr_t> (buffer.getReadPointer (0));
    const auto end = reinterpret_cast<uintptr_t> (buffer.getReadPointer (channels - 1) + n);
    const uintptr_t first = (begin + page - 1) & ~(page - 1), last = end & ~(page - 1);

    if (last > first)
        madvise (reinterpret_cast<void*> (first), last - first, MADV_HUGEPAGE);
   #else
    juce::ignoreUnused (buffer);
   #endif
}
}
