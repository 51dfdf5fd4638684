#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

/*  The four plug-in slots the instrument passes through, in slot order.

    Owned by vn::AudioEngine (the live chain) and by a take export (an offline
    chain of its own). The message thread edits the slots and prepares the
    plug-ins; the audio thread processes them only through the `active` table,
    which `prepare` rebuilds under the chain lock and which the audio thread
    only tries to lock. An instance that an edit replaces is deleted only after
    `active` no longer points at it, so the audio thread never touches a
    deleted plug-in.
*/
namespace vn
{
/** One slot of the chain. Edited on the message thread only, except the two
    atomics, which the audio thread reads (bypassed) and writes (invalidAudio). */
struct PluginSlot
{
    std::unique_ptr<juce::AudioProcessor> instance;  ///< the live plug-in, or none
    juce::PluginDescription description;             ///< what the slot holds; kept while missing or loading
    juce::MemoryBlock savedState;                    ///< state kept while there is no instance
    bool notInstalled = false;                       ///< creating the described plug-in failed
    bool loading = false;                            ///< the instance is being created elsewhere
    juce::String loadError;                          ///< text the slot card shows after a failed load
    std::atomic<bool> bypassed { false };
    std::atomic<bool> invalidAudio { false };        ///< set by the audio thread on an inf or NaN output
    int resetCount = 0;                              ///< resets because of invalid audio
    int numInputs = 2;                               ///< main input channels fed (1 or 2), chosen by prepare
    int numOutputs = 2;                              ///< main output channels taken (1 or 2), chosen by prepare
};

class SlotChain
{
public:
    static constexpr int numSlots = 4;
    /** Channels of the buffer the chain processes in place; a plug-in needing
        more than this is not processed (it passes the instrument unchanged). */
    static constexpr int maxChannels = 16;

    SlotChain();
    ~SlotChain();

    //==============================================================================
    // Message thread

    /** Rebuilds the audio thread's table from the slots: picks each plug-in's
        channel layout, hands it the play head and prepares it. Blocks on the
        chain lock. */
    void prepare();

    /** Clears the audio thread's table. Also called on the device thread
        outside the callback (device start and stop). */
    void resetActiveSlots();

    void setRateAndBlock (double rate, int block);
    void setInputStereo (bool stereo);
    bool isInputStereo() const noexcept { return inputStereo; }

    /** Installs a newly created plug-in (state applied when not empty). */
    void setSlotPlugin (int index, std::unique_ptr<juce::AudioProcessor> newInstance,
                        juce::PluginDescription newDescription, juce::MemoryBlock state);
    void setSlotLoading (int index, juce::PluginDescription newDescription);
    void setSlotMissing (int index, juce::PluginDescription newDescription, juce::MemoryBlock state);
    void clearSlot (int index);
    void clearAll();

    /** Moves slot `from` to position `to`, shifting the slots in between. */
    void moveSlot (int from, int to);

    /** The live instance's state, else the state kept for it. */
    juce::MemoryBlock getSlotState (int index) const;

    /** Sum of the positive latencies of the unbypassed instances, samples. */
    int getLatencySamples() const;

    /** Resets every plug-in flagged for invalid audio; true when any was. */
    bool resetFlaggedPlugins();

    static juce::String getSlotFormatLabel (const PluginSlot& slot);
    static juce::String getSlotChannelLabel (const PluginSlot& slot);

    /** The play head handed to every plug-in in prepare; not owned, may be null. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) noexcept { playHead = newPlayHead; }

    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }

    //==============================================================================
    // Audio thread

    /** Runs the active slots in place over the first channels of `buffer` (which
        needs at least maxChannels channels, or a plug-in's own count) and returns
        the channel count of the result, 1 or 2. A busy chain lock leaves the
        buffer as it is. Allocates nothing. [audio thread] */
    int processChain (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples);

    PluginSlot slots[numSlots];

private:
    struct ActiveSlot
    {
        juce::AudioProcessor* processor = nullptr;
        std::atomic<bool>* bypassed = nullptr;
        std::atomic<bool>* invalidAudio = nullptr;
        int numInputs = 2;
        int numOutputs = 2;
        int bufferChannels = 2;
    };

    void prepareLocked();
    /** Checks a saved state before it is restored; false (and a log line)
        when it must not reach the plug-in. May rewrite the state. */
    static bool isStateSafeToRestore (juce::MemoryBlock& state, const juce::PluginDescription& plugin);

    static void chooseLayout (juce::AudioProcessor&, bool stereoFirst, int& ins, int& outs);
    static void swapSlots (PluginSlot& a, PluginSlot& b);
    /** The one reset of a slot's runtime fields, used by every path that
        replaces or clears what the slot holds: takes the instance out (to be
        retired after prepare) and clears the missing, loading, load-error and
        invalid-audio fields and the reset count. The caller sets the
        description, the saved state and the bypass. */
    static std::unique_ptr<juce::AudioProcessor> resetSlotRuntime (PluginSlot& slot);
    /** resetSlotRuntime, then no description, no saved state, not bypassed. */
    static std::unique_ptr<juce::AudioProcessor> emptySlot (PluginSlot& slot);
    bool isValidIndex (int index) const noexcept { return index >= 0 && index < numSlots; }

    ActiveSlot active[numSlots];
    juce::CriticalSection lock;
    juce::MidiBuffer midi;
    bool inputStereo = false;
    double sampleRate = 48000.0;
    int blockSize = 512;
    juce::AudioPlayHead* playHead = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotChain)
};
}
