#pragma once

#include "song/Song.h"

#include <atomic>
#include <cstdint>
#include <memory>

/*  The speed-and-key render: a whole song stretched and transposed once into
    a new song, which then plays normally.

    The song is split into overlapping chunks of at least 20 seconds; each is
    stretched on a worker thread of its own with its own StretchEngine, and
    the chunks are cross-faded into one buffer. Runs on a job thread (the
    song pool or the speed-and-key pool); the workers are joined before it
    returns, also when cancelled.
*/
namespace vn
{
/** True when speed and key are both practically unchanged (tolerance 1e-4),
    so that callers keep the source song instead of rendering. */
bool isUnchangedSpeedKey (double speed, double semitones) noexcept;

/** Renders source at speed (clamped to 0.5..1.5) and shifted by semitones.
    Returns nullptr when source is null or the cancel flag (optional, owned by
    the caller, may be set from any thread) is set; a running render answers
    it within a fraction of a second.
    threads limits the worker threads (0: one less than the machine has, at
    most eight); the result does not depend on it beyond rounding. */
std::shared_ptr<Song> renderSpeedKey (const std::shared_ptr<Song>& source, double speed, double semitones,
                                      const std::atomic<bool>* cancel, int threads = 0);

/** Stretches the source range inStart..inEnd-1 of every channel into exactly
    outLength samples of chunk (which must have room for them). Returns false
    when it stopped early because cancel was set. */
bool stretchChunk (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& chunk,
                   std::int64_t inStart, std::int64_t inEnd, std::int64_t outLength,
                   double sampleRate, double semitones, const std::atomic<bool>* cancel = nullptr);
}
