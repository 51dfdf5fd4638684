#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/*  The tuner's input queue: the audio callback pushes the instrument's input,
    mixed to mono, while the tuner is open; the tuner panel reads the newest
    samples on the message thread. Owned by the audio engine.

    Lock-free, exactly one producer (the audio thread) and one consumer (the
    message thread); neither side ever waits. A full queue drops input.
*/
namespace vn
{
class TunerFifo
{
public:
    static constexpr int capacity = 32768; ///< one slot always stays free

    TunerFifo();

    /** Queues n samples, (left + right) / 2 when right is given, else left.
        What does not fit is dropped (the end of the chunk). Never allocates.
        [audio thread] */
    void push (const float* left, const float* right, int numSamples) noexcept;

    /** Appends everything queued to buffer, then keeps only its newest count
        samples. The buffer is the caller's sliding window and persists between
        calls. Message thread only. */
    void readLatest (std::vector<float>& buffer, int count);

    /** Drops everything queued so far by moving the read position up to the
        write position. Only the reading side moves, so this is safe while the
        audio thread keeps pushing. Message thread only. */
    void discard() noexcept;

    /** Samples waiting to be read. */
    int getNumReady() const noexcept { return fifo.getNumReady(); }

private:
    juce::AbstractFifo fifo { capacity };
    std::vector<float> storage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TunerFifo)
};
}
