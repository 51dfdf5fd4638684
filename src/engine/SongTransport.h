#pragma once

#include "song/BeatGrid.h"
#include "song/Song.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <limits>
#include <memory>

/*  Plays the loaded song on the audio thread: play, pause, stop, return and
    seek as sample-exact position changes with 4 ms fades around them, count-in
    (or a silent pre-roll without a beat grid), a loop range with three restart
    modes, the end of the song, and the click on the grid's beats.

    A member of vn::AudioEngine, which calls renderSong once per chunk. The
    message thread has four ways in: the settings (atomics), commands through
    a lock-free queue of 64 slots (it is the only producer), setSong and
    setBeatGrid (which swap under the transport lock), and getPlayPlan (its own
    references only). The audio thread only ever tries the lock; a chunk in
    which it is held is silent and changes nothing.
*/
namespace vn
{
/** One entry of the transport's command queue. */
struct TransportCommand
{
    enum : juce::int32 { play = 0, pause = 1, stop = 2, returnToStart = 3, seekBy = 4, seekTo = 5 };

    juce::int32 command = play;
    double value = 0.0;   ///< seconds, for the two seeks
};

class SongTransport
{
public:
    static constexpr juce::int64 none = std::numeric_limits<juce::int64>::max();
    static constexpr int queueSize = 64;

    SongTransport();
    ~SongTransport();

    //==============================================================================
    // Settings: stored by the message thread at any time, read by the audio thread.

    std::atomic<bool> loop { false };
    std::atomic<double> loopStart { 0.0 };          ///< s
    std::atomic<double> loopEnd { 0.0 };            ///< s; its sample is not played
    std::atomic<double> songStart { 0.0 };          ///< s; start without a loop, anchor of bar 1
    std::atomic<bool> countInOn { true };
    std::atomic<int> countInBars { 1 };             ///< clamped to 1..4 where used
    std::atomic<int> midSong { 0 };                 ///< 0 previous bar, 1 next bar, 2 no count-in
    std::atomic<int> loopRestart { 0 };             ///< 0 jump, 1 count in again, 2 pause
    std::atomic<float> loopPause { 2.0f };          ///< s of silence before the loop start (mode 2)
    std::atomic<float> preRoll { 0.0f };            ///< s of silent lead-in without a grid
    std::atomic<float> clickLevel { 0.6f };
    std::atomic<bool> clickOn { false };
    std::atomic<bool> clickFromSongStart { false };
    std::atomic<bool> clickOnlyOne { false };
    std::atomic<bool> clickAccent { true };
    std::atomic<bool> returnOnStop { true };

    //==============================================================================
    // Published by the audio thread at the end of each rendered chunk.

    std::atomic<bool> isPlaying { false };
    std::atomic<bool> playRequested { false };      ///< what the user last asked for; the play button shows it
    std::atomic<bool> inLeadIn { false };
    std::atomic<bool> songDuringLeadIn { false };
    std::atomic<juce::int64> displayPosition { 0 };
    std::atomic<juce::int64> chunkStartPosition { 0 };   ///< written before the lock is tried
    std::atomic<int> countInBeatShown { 0 };
    std::atomic<int> songEndCount { 0 };
    std::atomic<juce::int64> lastDownbeatIndex { 0 };
    std::atomic<double> publishedSampleRate { 48000.0 };

    //==============================================================================
    // Message thread

    /** Queues a command without locking; 1 when written, 0 when the queue was
        full and the command dropped. The message thread is the only producer. */
    int postCommand (int command, double value);

    void play();
    void pause();
    void stop();
    void togglePlay();
    void returnToStart();
    void seekBy (double seconds);
    void seekTo (double seconds);

    /** Replaces the song (null removes it): stopped at position 0, queue emptied.
        Blocks on the transport lock; the old song is released after it. */
    void setSong (std::shared_ptr<Song> newSong);

    /** Puts a song that is stopped at `seconds` (clamped to it) and makes it
        the return position, under the transport lock, as a seek would; for a
        song just set, so that it waits there though no device takes queued
        commands. A playing song is left alone. */
    void waitAt (double seconds);

    /** Replaces the beat grid; fewer than 2 beats counts as none. Ends a
        sounding click and a running count-in. */
    void setBeatGrid (std::shared_ptr<BeatGrid> newGrid);

    const std::shared_ptr<Song>& getSong() const noexcept { return song; }
    const std::shared_ptr<BeatGrid>& getBeatGrid() const noexcept { return grid; }

    /** What a play request at `time` seconds would do, from the message
        thread's own grid and the settings. */
    PlayStart getPlayPlan (double time) const;

    double getPositionSeconds() const noexcept;
    double getChunkStartSeconds() const noexcept;

    /** The transport lock. The message thread enters it only through the swaps
        above; tests hold it to see what a chunk does while it is busy. */
    juce::CriticalSection& getLock() const noexcept { return lock; }

    //==============================================================================
    // Audio thread

    /** Renders one chunk of song (left, right) and click; positions and gains,
        when given, receive the song sample and fade gain of each output sample
        (-1 and 0 where no song sounds). [audio thread] */
    void renderSong (float* outLeft, float* outRight, float* clickOut, int numSamples,
                     juce::int64* positions, float* gains);

    /** Called only by AudioEngine::prepare, before callbacks start. */
    void setSampleRate (double rate);

    /** Beat values for the play head at time t seconds. */
    struct BeatInfo
    {
        double tempo = 120.0;
        int beatsPerBar = 4;
        double ppq = 0.0;           ///< beats from the grid's bar offset
    };
    enum class BeatQuery { ok, noGrid, busy };

    /** Fills info from the grid under a try of the transport lock; never waits.
        [any thread] */
    BeatQuery getBeatInfo (double t, BeatInfo& info) const;

private:
    void applyCommand (const TransportCommand&);
    void playFrom (juce::int64 p);
    void startAt (juce::int64 p, bool forceBarStart);
    void clearCountIn() noexcept;
    juce::int64 getStartPosition() const noexcept;
    juce::int64 clampToSong (double samplePosition) const noexcept;
    juce::int64 getLength() const noexcept;
    juce::int64 toSample (double seconds) const noexcept;
    juce::int64 beatSample (juce::int64 beatIndex) const noexcept;
    bool hasGrid() const noexcept { return gridAudio != nullptr; }

    void startClick (bool accent) noexcept;
    float nextClickSample() noexcept;
    void syncBeatClick() noexcept;
    void beatClickStep() noexcept;

    // Message thread's owning references.
    std::shared_ptr<Song> song;
    std::shared_ptr<BeatGrid> grid;

    // Audio side: set under the lock only.
    mutable juce::CriticalSection lock;
    const Song* songAudio = nullptr;
    const BeatGrid* gridAudio = nullptr;

    juce::AbstractFifo fifo { queueSize };
    TransportCommand commands[queueSize];
    double sampleRate = 48000.0;

    bool playing = false;
    juce::int64 position = 0;
    juce::int64 audibleStart = 0;
    juce::int64 returnPosition = 0;
    juce::int64 clickStart = 0;
    juce::int64 countInBeat = 0;
    juce::int64 countInEnd = 0;
    juce::int64 nextCountInSample = none;
    float fadeGain = 0.0f;
    int fadeDirection = 0;
    bool commandPending = false;
    TransportCommand pendingCommand;

    double clickPhase = 0.0;
    double clickPhaseStep = 0.0;
    float clickEnvelope = 0.0f;
    float clickDecay = 0.0f;
    float clickAmplitude = 0.0f;
    int clickSamplesLeft = 0;

    int countInDisplay = 0;
    juce::int64 nextBeat = 0;
    juce::int64 nextBeatSample = none;
    juce::int64 expectedPosition = -1;
    const BeatGrid* gridAtSync = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SongTransport)
};
}
