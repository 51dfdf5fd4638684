/*
 * A single-producer, single-consumer mono sample queue: push writes through juce::AbstractFifo
 * into storage, readLatest drains it into the caller's window, and discard skips ahead.
 */
#include "song/TunerFifo.h"

#include <algorithm>

namespace vn
{
TunerFifo::TunerFifo() : storage ((size_t) capacity, 0.0f) {}

void TunerFifo::push (const float* left, const float* right, int numSamples) noexcept
{
    if (left == nullptr || numSamples <= 0)
        return;

    // Clamps the write to the free space, so the end of an oversized chunk is dropped. The scope
    // splits the write in two where storage wraps, and the second part takes the input that
    // follows the first.
    const auto scope = fifo.write (std::min (numSamples, fifo.getFreeSpace()));

    auto copy = [&] (int start, int size, int offset)
    {
        float* dest = storage.data() + start;
        if (right != nullptr)
            for (int i = 0; i < size; ++i)
                dest[i] = (left[offset + i] + right[offset + i]) * 0.5f;
        else
            std::copy (left + offset, left + offset + size, dest);
    };

    copy (scope.startIndex1, scope.blockSize1, 0);
    copy (scope.startIndex2, scope.blockSize2, scope.blockSize1);
}

void TunerFifo::discard() noexcept
{
    fifo.finishedRead (fifo.getNumReady());
}

void TunerFifo::readLatest (std::vector<float>& buffer, int count)
{
    {
        // The braces end the read scope here, which releases the read space before the trim below.
        const auto scope = fifo.read (fifo.getNumReady());
        buffer.insert (buffer.end(), storage.begin() + scope.startIndex1,
                       storage.begin() + scope.startIndex1 + scope.blockSize1);
        buffer.insert (buffer.end(), storage.begin() + scope.startIndex2,
                       storage.begin() + scope.startIndex2 + scope.blockSize2);
    }

    const size_t keep = (size_t) std::max (count, 0);
    if (buffer.size() > keep)
        buffer.erase (buffer.begin(), buffer.end() - (std::ptrdiff_t) keep);
}
}
