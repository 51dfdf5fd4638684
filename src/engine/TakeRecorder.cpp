#include "engine/TakeRecorder.h"

#include <juce_events/juce_events.h>

#include <new>
#include <thread>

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

//==============================================================================
//==============================================================================
/** The chunks the audio thread wrote since the copy last moved them: a mark
    per chunk, and the newly marked ones in a queue (audio thread in, message
    thread out) so that the last round, under the lock, finds them without
    looking through the whole take. When the queue is full the marks alone
    tell, and the next round looks through them all, outside the lock. */
struct TakeRecorder::CopySession
{
    static constexpr juce::uint32 queueSize = 4096;

    explicit CopySession (int chunkCount)
        : dirty (new std::atomic<bool>[(size_t) chunkCount]), queue (new juce::int32[queueSize]), chunks (chunkCount)
    {
        for (int i = 0; i < chunkCount; ++i)
            dirty[(size_t) i].store (false, std::memory_order_relaxed);
    }

    /** After the chunk's samples were written. [audio thread] */
    void markWritten (juce::int32 chunk)
    {
        if (dirty[(size_t) chunk].exchange (true, std::memory_order_acq_rel))
            return;
        const auto h = head.load (std::memory_order_relaxed);
        if (h - tail.load (std::memory_order_acquire) < queueSize)
        {
            queue[h & (queueSize - 1)] = chunk;
            head.store (h + 1, std::memory_order_release);
        }
        else
        {
            overflow.store (true, std::memory_order_release);
        }
    }

    /** Chunks marked and not moved yet; exact under the lock. */
    juce::uint32 waiting() const
    {
        return overflow.load() ? std::numeric_limits<juce::uint32>::max() : head.load() - tail.load();
    }

    /** Moves every chunk marked since the last call. [message thread] */
    template <typename Move>
    void moveMarked (Move&& move)
    {
        const auto takeIfMarked = [&] (juce::int32 chunk)
        {
            // The mark goes first: what the audio thread writes from here on
            // marks the chunk again.
            if (dirty[(size_t) chunk].exchange (false, std::memory_order_acq_rel))
                move (chunk);
        };

        if (overflow.exchange (false, std::memory_order_acq_rel))
        {
            tail.store (head.load (std::memory_order_acquire), std::memory_order_release);
            for (juce::int32 c = 0; c < chunks; ++c)
                takeIfMarked (c);
            return;
        }

        const auto h = head.load (std::memory_order_acquire);
        for (auto t = tail.load (std::memory_order_relaxed); t != h; ++t)
            takeIfMarked (queue[t & (queueSize - 1)]);
        tail.store (h, std::memory_order_release);
    }

    std::unique_ptr<std::atomic<bool>[]> dirty;
    std::unique_ptr<juce::int32[]> queue;
    const juce::int32 chunks;
    std::atomic<juce::uint32> head { 0 }, tail { 0 };
    std::atomic<bool> overflow { false };
};

/** Shows a copy session to the audio thread for as long as it lives, and
    takes it back under the lock however the copy ends. */
class TakeRecorder::CopyUnderWay
{
public:
    CopyUnderWay (TakeRecorder& r, CopySession& session) : recorder (r)
    {
        const juce::ScopedLock sl (recorder.lock);
        recorder.copyUnderWay = &session;
    }

    ~CopyUnderWay()
    {
        const juce::ScopedLock sl (recorder.lock);
        recorder.copyUnderWay = nullptr;
    }

private:
    TakeRecorder& recorder;
    JUCE_DECLARE_NON_COPYABLE (CopyUnderWay)
};

//==============================================================================
TakeRecorder::TakeRecorder()
    : positionRing ((size_t) ringSize, -1),
      keptPositions ((size_t) keptInputSize, -1),
      keptInput (2, keptInputSize)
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
    keptCount = 0;   // song positions of another rate, or of another run of the device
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
        takeLength = take != nullptr ? take->length : 0;
        ++takeIdentity;   // input kept for the take before is not written into this one
    }
    publishPlayableTake();
    // The old take goes with `incoming`, outside the lock, unless an export
    // still shares it.
}

void TakeRecorder::publishPlayableTake()
{
    playable.store (take.get());
    // The audio thread reads `playable` only while `reading` is set: once it
    // is clear, no chunk still plays the take that was there before.
    while (reading.load())
        std::this_thread::yield();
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
    std::unique_ptr<CopySession> session;
    try
    {
        copy = std::make_shared<TakeBuffer>();
        copy->length = take->length;
        copy->audio.setSize (take->audio.getNumChannels(), (int) take->length, false, false, false);
        copy->chunkCount = take->chunkCount;
        copy->chunkWritten.reset (new std::atomic<bool>[(size_t) take->chunkCount]);
        session = std::make_unique<CopySession> (take->chunkCount);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    auto& from = *take;
    auto& to = *copy;
    const auto length = from.length;
    const auto moveRange = [&] (juce::int64 start, juce::int64 end)
    {
        for (int ch = 0; ch < to.audio.getNumChannels(); ++ch)
            juce::FloatVectorOperations::copy (to.audio.getWritePointer (ch, (int) start),
                                               from.audio.getReadPointer (ch, (int) start), (int) (end - start));
        for (auto i = start / TakeBuffer::chunkSize; i < (end + TakeBuffer::chunkSize - 1) / TakeBuffer::chunkSize; ++i)
            to.chunkWritten[(size_t) i] = from.chunkWritten[(size_t) i].load();
    };
    const auto moveChunk = [&] (juce::int32 chunk)
    {
        const auto start = (juce::int64) chunk * TakeBuffer::chunkSize;
        moveRange (start, juce::jmin (length, start + TakeBuffer::chunkSize));
    };
    const auto hook = [this] (CopyPoint point)
    {
        if (copyHook != nullptr)
            copyHook (point);
    };

    // From here on the audio thread marks every chunk it writes, until the
    // copy ends, whichever way.
    const CopyUnderWay underWay (*this, *session);

    // The whole take, outside the lock, while the audio thread records on.
    for (juce::int64 start = 0; start < length; start += copySlice)
    {
        moveRange (start, juce::jmin (length, start + copySlice));
        hook (CopyPoint::outsideLock);
    }

    // What it wrote meanwhile, again and again, until so little is left
    // that the rest is moved under the lock, where the copy takes the
    // take's place.
    for (;;)
    {
        session->moveMarked (moveChunk);
        hook (CopyPoint::beforeHandOver);

        const juce::ScopedLock sl (lock);
        hook (CopyPoint::underLock);
        if (session->waiting() > (juce::uint32) maxChunksUnderLock)
            continue;
        session->moveMarked (moveChunk);
        copyUnderWay = nullptr;
        std::swap (take, copy);
        break;
    }

    // The audio thread plays the copy from here on; the take shared goes with
    // its last holder, outside the lock.
    publishPlayableTake();
    ++version;
    return true;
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
template <typename PositionOf>
bool TakeRecorder::writeInput (TakeBuffer& t, const juce::AudioBuffer<float>& source, int channels, int n,
                               PositionOf positionOf)
{
    const int recChannels = juce::jmin (t.audio.getNumChannels(), channels, source.getNumChannels());
    bool newlyMarked = false, wrote = false;
    for (int i = 0; i < n; ++i)
    {
        const auto h = positionOf (i);
        if (h < 0 || h >= t.length)
            continue;
        for (int j = 0; j < recChannels; ++j)
            t.audio.setSample (j, (int) h, source.getSample (j, i));
        wrote = true;

        auto& mark = t.chunkWritten[(size_t) (h / TakeBuffer::chunkSize)];
        if (! mark.load (std::memory_order_relaxed))
        {
            mark.store (true);
            newlyMarked = true;
        }
    }

    // A copy being made moves these chunks again: marked once the samples
    // are in.
    if (copyUnderWay != nullptr)
    {
        juce::int64 last = -1;
        for (int i = 0; i < n; ++i)
        {
            const auto h = positionOf (i);
            if (h < 0 || h >= t.length || h / TakeBuffer::chunkSize == last)
                continue;
            last = h / TakeBuffer::chunkSize;
            copyUnderWay->markWritten ((juce::int32) last);
        }
    }

    if (wrote)
        writeCount.fetch_add (1, std::memory_order_relaxed);
    return newlyMarked;
}

void TakeRecorder::process (juce::AudioBuffer<float>& input, int channels, int n,
                            const juce::int64* positions, const float* gains, bool playing)
{
    constexpr juce::int64 mask = ringSize - 1;
    const juce::int64 d = juce::jlimit (0, (int) maxLatency, latency.load (std::memory_order_relaxed));

    for (int i = 0; i < n; ++i)
        positionRing[(size_t) ((samplesProcessed + i) & mask)] = positions[i];

    const juce::ScopedTryLock sl (lock);
    const bool locked = sl.isLocked();
    TakeBuffer* t = locked ? take.get() : nullptr;
    bool newlyMarked = false;

    // Input kept while the lock was held goes in first, into the take it was
    // played for (or the copy that took its place): it is older than this
    // chunk's.
    if (locked && keptCount > 0)
    {
        if (t != nullptr && keptIdentity == takeIdentity.load (std::memory_order_relaxed))
            newlyMarked = writeInput (*t, keptInput, keptChannels, keptCount,
                                      [this] (int i) { return keptPositions[(size_t) i]; });
        keptCount = 0;
    }

    // Without the lock the take's length stands for the take: the mode
    // follows the song whether or not this chunk reaches the take.
    const juce::int64 length = locked ? (t != nullptr ? t->length : 0) : takeLength.load (std::memory_order_relaxed);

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
    else if (length > 0)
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

    // The song position that was sounding when input sample i was played.
    const auto heardAt = [&] (int i) { return positionRing[(size_t) ((samplesProcessed + i - d) & mask)]; };

    if (length > 0 && count > 0)
    {
        if (locked)
        {
            newlyMarked = writeInput (*t, input, channels, count, heardAt) || newlyMarked;
        }
        else
        {
            // The lock is held: the input waits for the next chunk that gets
            // it, for the take that is there now.
            const int identity = takeIdentity.load (std::memory_order_relaxed);
            if (keptCount > 0 && keptIdentity != identity)
                keptCount = 0;
            keptIdentity = identity;
            const int keepChannels = juce::jmin (channels, keptInput.getNumChannels());
            keptChannels = keptCount > 0 ? juce::jmin (keptChannels, keepChannels) : keepChannels;
            for (int i = 0; i < count && keptCount < keptInputSize; ++i)
            {
                const auto h = heardAt (i);
                if (h < 0 || h >= length)
                    continue;
                keptPositions[(size_t) keptCount] = h;
                for (int j = 0; j < keepChannels; ++j)
                    keptInput.setSample (j, keptCount, input.getSample (j, i));
                ++keptCount;
            }
        }

        if (m == rec)
            for (int i = 0; i < count && ! recordedSinceArm; ++i)
                recordedSinceArm = heardAt (i) >= 0 && heardAt (i) < length;
    }

    if (newlyMarked)
    {
        hasContent = true;
        ++version;
    }

    if (m != rec)
        tailRemaining = juce::jmax ((juce::int64) 0, tailRemaining - count);

    // After this chunk's writes: once it reads false, nothing writes the
    // take until REC is armed again.
    mayWrite.store (m == rec || tailRemaining > 0 || keptCount > 0, std::memory_order_release);

    takeMix.setTargetValue (m == playTake && playing ? 1.0f : 0.0f);

    if (takeMix.isSmoothing() || takeMix.getCurrentValue() != 0.0f)
    {
        // Without the lock the take is read through `playable`, which the
        // message thread keeps alive while `reading` is set.
        if (! locked)
        {
            reading.store (true);
            t = playable.load();
        }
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

        if (! locked)
            reading.store (false);
    }

    samplesProcessed += n;
}
}
