#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

/*  Records the player's dry instrument while the song plays, aligned sample by
    sample to the song, and plays that take back in place of the live input.

    Lives inside vn::AudioEngine, which calls `process` once per chunk between
    the transport and the plug-in chain. The message thread arms, clears and
    reads the take; it replaces the take only under the recorder lock, which
    the audio thread only tries, and lets go of old takes after leaving it
    (an export that still shares one deletes it on its own thread).

    A take shared with an export is never written again: whenever the audio
    thread could write into it (REC, or the tail of a pass), the recorder
    goes on in a copy that the message thread makes (copy on write), so the
    export keeps the take as it was when it was shared. The copy is made
    outside the lock while the audio thread records on; the chunks it
    writes meanwhile are copied again, and only the last few are copied
    under the lock, when the copy takes the recorder's place. A chunk of
    the audio thread that meets the lock held keeps its input until the
    next chunk, which writes it, and plays the take all the same: nothing
    the player plays is lost and no chunk goes out silent.
*/
namespace vn
{
/** One take: exactly as long as the song, with a mark per 2048-sample chunk
    that has been recorded. */
struct TakeBuffer
{
    static constexpr int chunkSize = 2048;

    juce::AudioBuffer<float> audio;                       ///< 1 or 2 channels x length, cleared
    std::unique_ptr<std::atomic<bool>[]> chunkWritten;    ///< one mark per chunk
    juce::int32 chunkCount = 0;                           ///< ceil (length / chunkSize)
    juce::int64 length = 0;                               ///< samples
};

/** A take of length samples; none when length <= 0. Channels clamped to 1..2. */
std::unique_ptr<TakeBuffer> createTakeBuffer (juce::int64 length, int channels);

/** The take's channels between start and end (clamped). */
juce::AudioBuffer<float> copyTakeRange (const TakeBuffer& take, juce::int64 start, juce::int64 end);

/** One run of recorded chunks, in seconds. */
struct TakeRegion
{
    double start = 0.0;
    double end = 0.0;
};

class TakeRecorder
{
public:
    enum Mode { off = 0, rec = 1, playTake = 2 };

    static constexpr int ringSize = 131072;
    static constexpr int maxLatency = ringSize - 16384;

    TakeRecorder();
    ~TakeRecorder();

    //==============================================================================
    // Message thread (prepare also on the device thread before callbacks start)

    void prepare (double rate);

    /** The TAKE button's cycle; returns the previous mode. */
    int setMode (int requested, juce::int64 songLength, int channels);

    /** "Clear take": a fresh empty take when in REC, otherwise off without one. */
    void restartTake (juce::int64 songLength, int channels);

    /** Off, no take. Called whenever the song is removed or replaced. */
    void clear();

    /** Puts a take made elsewhere in place of the current one (under the
        recorder lock), with its mode: used to keep the player's take when the
        song is converted to a new device rate. TAKE without recorded chunks,
        or no take at all, becomes off. The old take is deleted here, outside
        the lock. */
    void restoreTake (std::unique_ptr<TakeBuffer> restored, int newMode);

    /** The take's channels between start and end (clamped); empty without a take. */
    juce::AudioBuffer<float> copyRange (juce::int64 start, juce::int64 end) const;

    std::vector<TakeRegion> getRecordedRegions (double sampleRate) const;

    /** The current take, or null; message thread only (it is the only writer). */
    const TakeBuffer* getTake() const noexcept { return take.get(); }

    /** The current take, or null, as it is now, for a reader on another
        thread (a take export): it stays alive while the reader holds it and
        is never written again. When the audio thread could still write into
        it, the recorder goes on in a copy from here on (made here); a take
        that is shared when REC is armed again is copied then. Null too when
        that copy is needed and there is no memory for it: the take then
        stays the recorder's alone. Message thread only. */
    std::shared_ptr<const TakeBuffer> shareTake();

    /** How much of a take a copy moves at a time outside the lock. */
    static constexpr int copySlice = 16 * TakeBuffer::chunkSize;

    /** The most chunks a copy moves under the lock, when it takes the
        recorder's place: the longest the audio thread can meet the lock held
        does not grow with the take. */
    static constexpr int maxChunksUnderLock = 8;

    /** How many samples of input the audio thread keeps while the lock is
        held, to write them when it is next free. */
    static constexpr int keptInputSize = 16384;

    //==============================================================================
    // Audio thread

    /** Records the chunk's input at the song positions heard `latency` samples
        earlier, switches REC to TAKE when the song jumps back or stops, and
        cross-fades the input to the take while it plays. Allocates nothing.
        [audio thread] */
    void process (juce::AudioBuffer<float>& input, int channels, int n,
                  const juce::int64* positions, const float* gains, bool playing);

    //==============================================================================
    std::atomic<int> mode { off };
    std::atomic<int> latency { 0 };          ///< device round trip, samples
    std::atomic<int> playbackOffset { 0 };   ///< summed plug-in latency, samples
    std::atomic<int> version { 0 };          ///< moves whenever the take's content or identity changes
    std::atomic<bool> hasContent { false };
    std::atomic<bool> resetPending { false };
    /** Moves on every chunk that writes into the take, also over samples
        recorded before: whether the take changed since it was exported. */
    std::atomic<juce::uint32> writeCount { 0 };

    /** Where a copy of the take stands when it calls its test hook: between
        two slices of its first pass, before it takes the lock to take the
        recorder's place, and holding the lock for that. */
    enum class CopyPoint { outsideLock, beforeHandOver, underLock };

private:
    friend struct TakeRecorderTestPeer;
    struct CopySession;
    class CopyUnderWay;

    /** Called by a copy at each of its points; unset in the program. A test
        runs the audio thread there, so that its chunks land at known points
        of the copy, the lock held or free. */
    std::function<void (CopyPoint)> copyHook;

    void swapTake (std::unique_ptr<TakeBuffer>& newTake);

    /** The recorder goes on in a copy of its take, which whoever shares the
        take no longer sees written; false, with nothing changed, when there
        is no memory for the copy. Message thread. */
    bool writeIntoCopy();

    /** Points the audio thread's lock-free reading at the current take and
        waits until it no longer reads the one before, which may then go.
        Message thread, after the take was replaced. */
    void publishPlayableTake();

    /** Writes n samples of input at the take positions positionOf (i)
        gives (those outside the take are skipped) and marks their chunks,
        for a copy under way too; true when a chunk was newly marked.
        [audio thread] */
    template <typename PositionOf>
    bool writeInput (TakeBuffer& t, const juce::AudioBuffer<float>& source, int channels, int n, PositionOf positionOf);

    /** Whether the audio thread may write into the take (REC, the tail of a
        pass, or input kept from a chunk that met the lock held), as the
        audio thread saw it at the end of its last chunk; set at once when
        REC is armed. */
    std::atomic<bool> mayWrite { false };

    std::shared_ptr<TakeBuffer> take;
    juce::CriticalSection lock;
    std::vector<juce::int64> positionRing;
    juce::int64 samplesProcessed = 0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> takeMix;
    bool recordedSinceArm = false;
    juce::int64 lastPosition = -1;
    juce::int64 tailRemaining = 0;

    /** What the audio thread knows of the take while the lock is held: its
        length (0 without one), which take it is (moves whenever a take
        takes the place of another, except a copy of the same take), and
        the take to play (read while `reading` is set; the message thread
        waits for that before it lets a take go). Set under the lock. */
    std::atomic<juce::int64> takeLength { 0 };
    std::atomic<int> takeIdentity { 0 };
    std::atomic<TakeBuffer*> playable { nullptr };
    std::atomic<bool> reading { false };

    /** Input of chunks that met the lock held: the take positions and the
        samples, for the take they were meant for (audio thread). */
    std::vector<juce::int64> keptPositions;
    juce::AudioBuffer<float> keptInput;
    int keptCount = 0;
    int keptChannels = 0;
    int keptIdentity = 0;

    /** The copy under way: the audio thread marks there each chunk it
        writes, so that it is copied again. Both sides touch the pointer
        only under the lock; it is cleared however the copy ends. */
    CopySession* copyUnderWay = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TakeRecorder)
};
}
