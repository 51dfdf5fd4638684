#include "engine/TakeRecorder.h"

#include <juce_events/juce_events.h>

#include <new>

namespace vn
{
std::unique_ptr<TakeBuffer> createTakeBuffer (juce::int64 length, int channels)
{
    if (length <= 0 || length > std::numeric_limits<int>::max())
        return {};

    auto t = std::make_unique<TakeBuffer>();
    t->length = length;
    t->audio.setSize (juce::jlimit (1, 2, channels), (int) length);
    t->audio.clear();
    t->chunkCount = (juce::int32) ((length + TakeBuffer::chunkSize - 1) / TakeBuffer::chunkSize);
    t->chunkWritten.reset (new std::atomic<bool>[(size_t) t->chunkCount]);
    for (int i = 0; i < t->chunkCount; ++i)
        t->chunkWritten[(size_t) i] = false;
    return t;
}

std::unique_ptr<TakeBuffer> copyTakeBuffer (const TakeBuffer& take)
{
    if (take.length <= 0 || take.length > std::numeric_limits<int>::max())
        return {};

    // Not cleared first: every sample is copied over.
    auto t = std::make_unique<TakeBuffer>();
    t->length = take.length;
    t->audio.setSize (juce::jlimit (1, 2, take.audio.getNumChannels()), (int) take.length, false, false, false);
    t->chunkCount = take.chunkCount;
    t->chunkWritten.reset (new std::atomic<bool>[(size_t) t->chunkCount]);

    // By the read pointers: the source's own flags may be changing.
    for (int ch = 0; ch < t->audio.getNumChannels(); ++ch)
        juce::FloatVectorOperations::copy (t->audio.getWritePointer (ch), take.audio.getReadPointer (ch), (int) take.length);
    for (int i = 0; i < t->chunkCount; ++i)
        t->chunkWritten[(size_t) i] = take.chunkWritten[(size_t) i].load();
    return t;
}

//==============================================================================
TakeRecorder::TakeRecorder()
    : positionRing ((size_t) ringSize, -1)
{
    prepare (48000.0);
}

TakeRecorder::~TakeRecorder() = default;

void TakeRecorder::prepare (double rate)
{
    takeMix.reset ((int) std::floor (0.03 * rate));
    takeMix.setCurrentAndTargetValue (0.0f);
    std::fill (positionRing.begin(), positionRing.end(), (juce::int64) -1);
    samplesProcessed = 0;
}

juce::AudioBuffer<float> copyTakeRange (const TakeBuffer& take, juce::int64 start, juce::int64 end)
{
    start = juce::jlimit ((juce::int64) 0, take.length, start);
    end = juce::jlimit ((juce::int64) 0, take.length, end);
    const int n = (int) juce::jmax ((juce::int64) 0, end - start);

    juce::AudioBuffer<float> out (take.audio.getNumChannels(), n);
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        out.copyFrom (ch, 0, take.audio, ch, (int) start, n);
    return out;
}

void TakeRecorder::swapTake (std::unique_ptr<TakeBuffer>& newTake)
{
    std::shared_ptr<TakeBuffer> incoming (std::move (newTake));
    {
        const juce::ScopedLock sl (lock);
        std::swap (take, incoming);
    }
    // The old take goes here, outside the lock, unless an export still
    // shares it.
}

int TakeRecorder::setMode (int requested, juce::int64 songLength, int channels)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (requested == rec)
    {
        if (take != nullptr && take->length == songLength)
        {
            // Recording goes on over this take; an export that still reads
            // it keeps it as it is, and the recording goes into a copy.
            if (take.use_count() > 1 && ! writeIntoCopy())
                requested = off;   // no memory for a copy: nothing records into a take an export reads
            else
                resetPending = true;
        }
        else if (auto fresh = createTakeBuffer (songLength, channels))
        {
            swapTake (fresh);
            hasContent = false;
            ++version;
            fresh.reset();   // the old take, now outside the lock
            resetPending = true;
        }
        else
        {
            requested = off;
        }
    }
    else if (requested == playTake)
    {
        if (! hasContent.load())
            requested = off;
    }
    else
    {
        requested = off;
    }

    if (requested == rec)
        mayWrite = true;
    return mode.exchange (requested);
}

std::shared_ptr<const TakeBuffer> TakeRecorder::shareTake()
{
    JUCE_ASSERT_MESSAGE_THREAD
    std::shared_ptr<const TakeBuffer> shared = take;
    if (shared != nullptr && (mode.load() == rec || mayWrite.load (std::memory_order_acquire)) && ! writeIntoCopy())
        return {};
    return shared;
}

bool TakeRecorder::writeIntoCopy()
{
    if (take == nullptr)
        return true;

    // Made outside the lock, not cleared: every sample is copied over.
    std::shared_ptr<TakeBuffer> copy;
    try
    {
        copy = std::make_shared<TakeBuffer>();
        copy->length = take->length;
        copy->audio.setSize (take->audio.getNumChannels(), (int) take->length, false, false, false);
        copy->chunkCount = take->chunkCount;
        copy->chunkWritten.reset (new std::atomic<bool>[(size_t) take->chunkCount]);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    // A slice at a time under the lock, so that the audio thread, which only
    // tries it, misses no more than a slice's copying whatever the take's
    // length. Between slices it records on: into the take, and into the
    // copy too where the copy has been made already (copyUnderWay), so that
    // nothing it writes meanwhile is lost from the copy.
    const auto length = take->length;
    for (juce::int64 start = 0; start < length; start += copySlice)
    {
        {
            const juce::ScopedLock sl (lock);
            const auto end = juce::jmin (length, start + copySlice);
            for (int ch = 0; ch < copy->audio.getNumChannels(); ++ch)
                juce::FloatVectorOperations::copy (copy->audio.getWritePointer (ch, (int) start),
                                                   take->audio.getReadPointer (ch, (int) start), (int) (end - start));
            for (auto i = start / TakeBuffer::chunkSize; i < (end + TakeBuffer::chunkSize - 1) / TakeBuffer::chunkSize; ++i)
                copy->chunkWritten[(size_t) i] = take->chunkWritten[(size_t) i].load();
            copyUnderWay = copy.get();
            copiedUpTo = end;
        }
        if (betweenCopySlices != nullptr)
            betweenCopySlices();
    }

    {
        const juce::ScopedLock sl (lock);
        copyUnderWay = nullptr;
        copiedUpTo = 0;
        std::swap (take, copy);
    }
    ++version;
    return true;   // the old take goes with its last holder, outside the lock
}

void TakeRecorder::restartTake (juce::int64 songLength, int channels)
{
    JUCE_ASSERT_MESSAGE_THREAD
    std::unique_ptr<TakeBuffer> fresh;
    if (mode.load() == rec)
    {
        fresh = createTakeBuffer (songLength, channels);
        resetPending = true;
    }
    else
    {
        mode = off;
    }

    swapTake (fresh);
    hasContent = false;
    ++version;
    fresh.reset();
}

void TakeRecorder::clear()
{
    JUCE_ASSERT_MESSAGE_THREAD
    mode = off;
    std::unique_ptr<TakeBuffer> none;
    swapTake (none);
    hasContent = false;
    ++version;
    none.reset();
}

void TakeRecorder::restoreTake (std::unique_ptr<TakeBuffer> restored, int newMode)
{
    bool content = false;
    if (restored != nullptr)
        for (int i = 0; i < restored->chunkCount && ! content; ++i)
            content = restored->chunkWritten[(size_t) i].load();

    if (restored == nullptr || (newMode == playTake && ! content) || (newMode != rec && newMode != playTake))
        newMode = off;
    if (newMode == rec)
        mayWrite = true;

    mode = off;   // nothing records into the old take while it is replaced
    swapTake (restored);
    hasContent = content;
    ++version;
    resetPending = true;
    mode = newMode;
    restored.reset();
}

juce::AudioBuffer<float> TakeRecorder::copyRange (juce::int64 start, juce::int64 end) const
{
    return take != nullptr ? copyTakeRange (*take, start, end) : juce::AudioBuffer<float>();
}

std::vector<TakeRegion> TakeRecorder::getRecordedRegions (double sampleRate) const
{
    std::vector<TakeRegion> regions;
    if (take == nullptr || ! (sampleRate > 0.0))
        return regions;

    const auto chunk = (juce::int64) TakeBuffer::chunkSize;
    int i = 0;
    while (i < take->chunkCount)
    {
        if (! take->chunkWritten[(size_t) i].load())
        {
            ++i;
            continue;
        }

        const int first = i;
        while (i < take->chunkCount && take->chunkWritten[(size_t) i].load())
            ++i;

        regions.push_back ({ (double) (first * chunk) / sampleRate,
                             (double) juce::jmin (take->length, (juce::int64) i * chunk) / sampleRate });
    }
    return regions;
}

//==============================================================================
void TakeRecorder::process (juce::AudioBuffer<float>& input, int channels, int n,
                            const juce::int64* positions, const float* gains, bool playing)
{
    constexpr juce::int64 mask = ringSize - 1;
    const juce::int64 d = juce::jlimit (0, (int) maxLatency, latency.load (std::memory_order_relaxed));

    for (int i = 0; i < n; ++i)
        positionRing[(size_t) ((samplesProcessed + i) & mask)] = positions[i];

    const juce::ScopedTryLock sl (lock);
    TakeBuffer* t = sl.isLocked() ? take.get() : nullptr;

    int m = mode.load();
    if (resetPending.exchange (false))
    {
        recordedSinceArm = false;
        lastPosition = -1;
        tailRemaining = 0;
    }

    int count = 0;
    if (m != rec)
    {
        lastPosition = -1;
        count = (int) juce::jmin (tailRemaining, (juce::int64) n);
    }
    else if (t != nullptr)
    {
        int switchAt = -1;
        for (int i = 0; i < n; ++i)
        {
            const auto p = positions[i];
            if (p < 0)
                continue;
            if (recordedSinceArm && lastPosition >= 0 && p < lastPosition)
            {
                switchAt = i;   // the song jumped back: a loop wrap, a return or a seek
                break;
            }
            lastPosition = p;
        }

        if (switchAt < 0 && recordedSinceArm && ! playing)
            switchAt = n;       // the song stopped after something was recorded

        if (switchAt >= 0)
        {
            int expected = rec;
            if (mode.compare_exchange_strong (expected, playTake))
            {
                recordedSinceArm = false;
                tailRemaining = d + switchAt;   // the last `latency` samples still belong to the pass
                m = playTake;
            }
        }

        count = m == rec ? n : (int) juce::jmin (tailRemaining, (juce::int64) n);
    }
    else
    {
        count = n;
    }

    if (t != nullptr)
    {
        const int recChannels = juce::jmin (t->audio.getNumChannels(), channels);
        bool newlyMarked = false;

        for (int i = 0; i < count; ++i)
        {
            // The song position that was sounding when this input sample was played.
            const auto h = positionRing[(size_t) ((samplesProcessed + i - d) & mask)];
            if (h < 0 || h >= t->length)
                continue;

            for (int j = 0; j < recChannels; ++j)
                t->audio.setSample (j, (int) h, input.getSample (j, i));

            auto& mark = t->chunkWritten[(size_t) (h / TakeBuffer::chunkSize)];
            if (! mark.load (std::memory_order_relaxed))
            {
                mark.store (true);
                newlyMarked = true;
            }

            // A copy being made has its own part of the chunk already: the
            // sample goes there too.
            if (copyUnderWay != nullptr && h < copiedUpTo)
            {
                for (int j = 0; j < recChannels; ++j)
                    copyUnderWay->audio.setSample (j, (int) h, input.getSample (j, i));
                copyUnderWay->chunkWritten[(size_t) (h / TakeBuffer::chunkSize)].store (true, std::memory_order_relaxed);
            }

            if (m == rec)
                recordedSinceArm = true;
        }

        if (newlyMarked)
        {
            hasContent = true;
            ++version;
        }
    }

    if (m != rec)
        tailRemaining = juce::jmax ((juce::int64) 0, tailRemaining - count);

    // After this chunk's writes: once it reads false, nothing writes the
    // take until REC is armed again.
    mayWrite.store (m == rec || tailRemaining > 0, std::memory_order_release);

    takeMix.setTargetValue (m == playTake && playing ? 1.0f : 0.0f);

    if (takeMix.isSmoothing() || takeMix.getCurrentValue() != 0.0f)
    {
        const int takeChannels = t != nullptr ? t->audio.getNumChannels() : 0;

        for (int i = 0; i < n; ++i)
        {
            const float g = takeMix.getNextValue();
            const auto q = positions[i] >= 0 ? positions[i] + playbackOffset.load (std::memory_order_relaxed) : (juce::int64) -1;

            if (t != nullptr && q >= 0 && q < t->length)
            {
                for (int j = 0; j < channels; ++j)
                {
                    const float s = t->audio.getSample (juce::jmin (j, takeChannels - 1), (int) q);
                    input.setSample (j, i, s * gains[i] * g + (1.0f - g) * input.getSample (j, i));
                }
            }
            else
            {
                for (int j = 0; j < channels; ++j)
                    input.setSample (j, i, (1.0f - g) * input.getSample (j, i));
            }
        }
    }

    samplesProcessed += n;
}
}
