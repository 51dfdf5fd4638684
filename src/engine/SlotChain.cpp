/*
 * Keeps the four plug-in slots and the table the audio thread runs them from. The edits that
 * replace a slot's contents take the old instance out (resetSlotRuntime or emptySlot), set the
 * slot's new contents, call prepare to rebuild `active` under the lock, and only then retire the
 * old instance. processChain try-locks the same lock, converts between mono and stereo from slot
 * to slot, processes each active plug-in in place over the engine's buffer and flags a slot whose
 * output holds an inf or NaN. resetFlaggedPlugins later resets flagged plug-ins on the message
 * thread.
 */
#include "engine/SlotChain.h"

#include "engine/SampleChecks.h"
#include "documents/SafeXml.h"

namespace vn
{
/** Deletes an instance the audio thread no longer sees, deactivating it
    first: plug-ins expect to be stopped before they are destroyed. */
static void retire (std::unique_ptr<juce::AudioProcessor>& instance)
{
    // An empty, missing or loading slot has no instance and needs no deactivation; reset on an
    // empty unique_ptr does nothing.
    if (instance != nullptr)
        instance->releaseResources();
    instance.reset();
}

SlotChain::SlotChain()
{
    // Reserved once so that clearing it on the audio thread never frees or grows.
    midi.ensureSize (392);
}

SlotChain::~SlotChain()
{
    {
        // The table is cleared under the lock, so processChain cannot be inside any plug-in when
        // the instances are deleted below.
        const juce::ScopedLock sl (lock);
        for (auto& a : active)
            a = {};
    }
    for (auto& slot : slots)
        retire (slot.instance);
}

//==============================================================================
void SlotChain::resetActiveSlots()
{
    const juce::ScopedLock sl (lock);
    for (auto& a : active)
        a = {};
}

void SlotChain::setRateAndBlock (double rate, int block)
{
    JUCE_ASSERT_MESSAGE_THREAD
    sampleRate = rate;
    // The block size has a floor of 16: a device reporting 8 prepares the plug-ins for 16.
    blockSize = juce::jmax (block, 16);
    prepare();
}

void SlotChain::setInputStereo (bool stereo)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (stereo == inputStereo)
        return;

    inputStereo = stereo;
    prepare();
}

void SlotChain::prepare()
{
    const juce::ScopedLock sl (lock);
    prepareLocked();
}

// Sets the first input bus to `ins` and the first output bus to `outs` channels, optionally
// disabling every other bus, and applies the layout only when the plug-in reports it as supported.
// A plug-in with no input bus or no output bus is refused outright.
static bool applyMainBuses (juce::AudioProcessor& p, int ins, int outs, bool disableOthers)
{
    auto layout = p.getBusesLayout();
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;

    layout.inputBuses.getReference (0) = juce::AudioChannelSet::canonicalChannelSet (ins);
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::canonicalChannelSet (outs);

    if (disableOthers)
    {
        for (int i = 1; i < layout.inputBuses.size(); ++i)
            layout.inputBuses.getReference (i) = juce::AudioChannelSet::disabled();
        for (int i = 1; i < layout.outputBuses.size(); ++i)
            layout.outputBuses.getReference (i) = juce::AudioChannelSet::disabled();
    }

    // setBusesLayout is only called once the check has passed.
    return p.checkBusesLayoutSupported (layout) && p.setBusesLayout (layout);
}

void SlotChain::chooseLayout (juce::AudioProcessor& p, bool stereoFirst, int& ins, int& outs)
{
    // Each row is {inputs, outputs}: mono first tries 1 in 2 out, then 1/1, then 2/2; stereo first
    // tries 2/2 before the mono layouts.
    static constexpr int monoFirstOrder[3][2] { { 1, 2 }, { 1, 1 }, { 2, 2 } };
    static constexpr int stereoFirstOrder[3][2] { { 2, 2 }, { 1, 2 }, { 1, 1 } };
    const auto& order = stereoFirst ? stereoFirstOrder : monoFirstOrder;

    for (auto& candidate : order)
    {
        // For each candidate, disabling the other buses is tried first; keeping them as the
        // plug-in has them is the second try.
        if (applyMainBuses (p, candidate[0], candidate[1], true)
            || applyMainBuses (p, candidate[0], candidate[1], false))
        {
            ins = candidate[0];
            outs = candidate[1];
            return;
        }
    }

    // None accepted: keep the plug-in's own main buses, as far as we can feed them.
    auto mainChannels = [] (const juce::AudioProcessor::Bus* bus)
    {
        // The width is limited to 1 or 2: a six-channel bus gives 2, a missing or empty bus gives
        // 1.
        return bus != nullptr ? juce::jlimit (1, 2, bus->getNumberOfChannels()) : 1;
    };
    ins = mainChannels (p.getBus (true, 0));
    outs = mainChannels (p.getBus (false, 0));
}

void SlotChain::prepareLocked()
{
    // Emptied first, so a slot skipped below (empty, missing, loading or too wide) stays out of
    // the audio path.
    for (auto& a : active)
        a = {};

    bool first = true;
    for (int i = 0; i < numSlots; ++i)
    {
        auto& slot = slots[i];
        if (slot.instance == nullptr)
            continue;

        auto& p = *slot.instance;
        // Deactivated before its layout changes and it is prepared again.
        p.releaseResources();

        // Later slots get whatever the one before gives, stereo at best.
        chooseLayout (p, first ? inputStereo : true, slot.numInputs, slot.numOutputs);
        first = false;

        p.setPlayHead (playHead);
        p.setRateAndBufferSizeDetails (sampleRate, blockSize);
        p.prepareToPlay (sampleRate, blockSize);

        // The view handed to the plug-in spans the larger of its total input and output channels
        // and never fewer than 2; extra buses that stayed enabled can push this past maxChannels.
        const int channels = juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels(), 2);

        // A plug-in whose other buses could not be switched off may want more
        // channels than the buffer holds; handing it a shorter buffer would let
        // it read and write past the end, so it stays out of the audio path.
        if (channels > maxChannels)
            continue;

        // The entry holds raw pointers into the slot: the plug-in and the slot position's two
        // atomics.
        active[i] = { &p, &slot.bypassed, &slot.invalidAudio, slot.numInputs, slot.numOutputs, channels };
    }
}

//==============================================================================
std::unique_ptr<juce::AudioProcessor> SlotChain::resetSlotRuntime (PluginSlot& slot)
{
    // Everything here described the plug-in that leaves (the flag and the
    // count of resets included): what comes in starts clean.
    auto old = std::move (slot.instance);
    slot.notInstalled = false;
    slot.loading = false;
    slot.loadError.clear();
    slot.invalidAudio = false;
    slot.resetCount = 0;
    return old;
}

std::unique_ptr<juce::AudioProcessor> SlotChain::emptySlot (PluginSlot& slot)
{
    auto old = resetSlotRuntime (slot);
    slot.description = {};
    slot.savedState.reset();
    slot.bypassed = false;
    return old;
}

void SlotChain::setSlotPlugin (int index, std::unique_ptr<juce::AudioProcessor> newInstance,
                               juce::PluginDescription newDescription, juce::MemoryBlock state)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! isValidIndex (index))
        return;

    auto& slot = slots[index];
    auto old = resetSlotRuntime (slot);
    slot.instance = std::move (newInstance);
    slot.description = std::move (newDescription);
    // The live instance now holds the state, so the kept copy goes; getSlotState reads from the
    // instance while there is one.
    slot.savedState.reset();

    // The state is applied before prepare, so the plug-in is prepared with its restored settings;
    // a refused state never reaches it.
    if (slot.instance != nullptr && state.getSize() > 0 && isStateSafeToRestore (state, slot.description))
        slot.instance->setStateInformation (state.getData(), (int) state.getSize());

    prepare();
    retire (old);
}

bool SlotChain::isStateSafeToRestore (juce::MemoryBlock& state, const juce::PluginDescription& plugin)
{
    // A state in JUCE's binary XML reaches JUCE's own XML parser inside the
    // plug-in or its VST3 host wrapper, which hangs or crashes on some
    // texts. Only a state our reader accepts goes on, written out again.
    juce::String why;
    // Every result other than refused lets the state through, possibly rewritten by the check.
    if (checkBinaryXmlState (state, &why) != BinaryStateCheck::refused)
        return true;

    juce::Logger::writeToLog ("Plugin state not restored: " + plugin.name + " (" + why + ")");
    return false;
}

void SlotChain::setSlotLoading (int index, juce::PluginDescription newDescription)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! isValidIndex (index))
        return;

    auto& slot = slots[index];
    auto old = resetSlotRuntime (slot);
    slot.description = std::move (newDescription);
    // With no instance, prepare leaves the slot out of the table until setSlotPlugin installs one.
    slot.loading = true;
    prepare();
    retire (old);
}

void SlotChain::setSlotMissing (int index, juce::PluginDescription newDescription, juce::MemoryBlock state)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! isValidIndex (index))
        return;

    auto& slot = slots[index];
    auto old = resetSlotRuntime (slot);
    slot.description = std::move (newDescription);
    // Kept so getSlotState can still return the plug-in's settings while it cannot be created.
    slot.savedState = std::move (state);
    slot.notInstalled = true;
    prepare();
    retire (old);
}

void SlotChain::clearSlot (int index)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! isValidIndex (index))
        return;

    auto old = emptySlot (slots[index]);
    prepare();
    retire (old);
}

void SlotChain::clearAll()
{
    JUCE_ASSERT_MESSAGE_THREAD
    std::unique_ptr<juce::AudioProcessor> old[numSlots];

    for (int i = 0; i < numSlots; ++i)
        old[i] = emptySlot (slots[i]);

    prepare();

    for (auto& o : old)
        retire (o);
}

void SlotChain::swapSlots (PluginSlot& a, PluginSlot& b)
{
    std::swap (a.instance, b.instance);
    std::swap (a.description, b.description);
    std::swap (a.savedState, b.savedState);
    std::swap (a.notInstalled, b.notInstalled);
    std::swap (a.loading, b.loading);
    std::swap (a.loadError, b.loadError);
    // std::swap does not work on std::atomic, so the values are exchanged: b takes a's value and a
    // takes b's old one.
    a.bypassed = b.bypassed.exchange (a.bypassed.load());

    // The invalid-audio flag and the reset count describe the plug-in, not the
    // position: left behind, a move would reset the plug-in that moved in and
    // forget the one that misbehaved.
    a.invalidAudio = b.invalidAudio.exchange (a.invalidAudio.load());
    std::swap (a.resetCount, b.resetCount);
}

void SlotChain::moveSlot (int from, int to)
{
    JUCE_ASSERT_MESSAGE_THREAD
    from = juce::jlimit (0, numSlots - 1, from);
    to = juce::jlimit (0, numSlots - 1, to);
    if (from == to)
        return;

    // The table points at slot positions; cleared before the swaps, it leaves the audio thread
    // with no active slot until prepare, so the instrument passes unchanged instead of one slot's
    // bypass being applied to another slot's plug-in.
    resetActiveSlots();

    // Adjacent swaps carry slot `from` to `to` and shift the slots between by one: moving 0 to 2
    // swaps 0/1 then 1/2, so A B C becomes B C A.
    const int step = to > from ? 1 : -1;
    for (int i = from; i != to; i += step)
        swapSlots (slots[i], slots[i + step]);

    prepare();
}

//==============================================================================
juce::MemoryBlock SlotChain::getSlotState (int index) const
{
    if (! isValidIndex (index))
        return {};

    auto& slot = slots[index];
    if (slot.instance != nullptr)
    {
        juce::MemoryBlock state;
        slot.instance->getStateInformation (state);
        return state;
    }
    return slot.savedState;
}

int SlotChain::getLatencySamples() const
{
    int total = 0;
    for (auto& slot : slots)
        if (slot.instance != nullptr && ! slot.bypassed.load())
            total += juce::jmax (0, slot.instance->getLatencySamples());
    return total;
}

bool SlotChain::resetFlaggedPlugins()
{
    bool any = false;
    for (auto& slot : slots)
    {
        if (! slot.invalidAudio.load() || slot.instance == nullptr)
            continue;

        {
            // The reset runs under the chain lock, so it never overlaps a processBlock of the same
            // plug-in.
            const juce::ScopedLock sl (lock);
            slot.instance->reset();
            slot.invalidAudio = false;
        }
        // The count is read and written on the message thread only, so it needs no lock.
        ++slot.resetCount;
        any = true;
    }
    return any;
}

juce::String SlotChain::getSlotFormatLabel (const PluginSlot& slot)
{
    const auto& format = slot.description.pluginFormatName;
    if (format == "AudioUnit")
        return "AU";
    if (format == "Built-in")
        return "BUILT-IN";
    // Other format names pass through unchanged.
    return format;
}

juce::String SlotChain::getSlotChannelLabel (const PluginSlot& slot)
{
    if (slot.instance == nullptr)
        return {};
    // A mono-input slot gets one of two labels by its output count; a slot fed two channels shows
    // ST.
    if (slot.numInputs == 1)
        return slot.numOutputs == 2 ? juce::String (juce::CharPointer_UTF8 ("M\xe2\x86\x92S")) : juce::String ("MONO");
    return "ST";
}

//==============================================================================
int SlotChain::processChain (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    // The audio thread never waits: while the message thread holds the lock, the block passes
    // unprocessed and the incoming channel count is returned.
    const juce::ScopedTryLock sl (lock);
    if (! sl.isLocked())
        return numChannels;

    int count = numChannels;
    auto channels = buffer.getArrayOfWritePointers();

    for (auto& a : active)
    {
        if (a.processor == nullptr || a.bypassed->load (std::memory_order_relaxed))
            continue;
        // A buffer narrower than this plug-in's view would let it run past the end, so the plug-in
        // is skipped.
        if (a.bufferChannels > buffer.getNumChannels())
            continue;

        // Stereo into a mono input is averaged into channel 0: samples 0.4 and 0.2 become 0.3.
        if (a.numInputs == 1 && count == 2)
        {
            juce::FloatVectorOperations::add (channels[0], channels[1], numSamples);
            juce::FloatVectorOperations::multiply (channels[0], 0.5f, numSamples);
        }
        else if (a.numInputs == 2 && count == 1)
            juce::FloatVectorOperations::copy (channels[1], channels[0], numSamples);

        // The view's channels beyond the plug-in's main inputs are zeroed, so its other buses read
        // silence rather than what an earlier slot left there.
        for (int ch = a.numInputs; ch < a.bufferChannels; ++ch)
            juce::FloatVectorOperations::clear (channels[ch], numSamples);

        // A view over the engine's channels: no copy, no allocation (up to 32
        // channel pointers live inside the buffer object itself).
        juce::AudioBuffer<float> view (channels, a.bufferChannels, numSamples);

        if (a.processor->isSuspended())
            continue;

        a.processor->processBlock (view, midi);
        // Cleared after each plug-in so events one plug-in writes never reach the next; the
        // capacity reserved in the constructor keeps this free of allocation.
        midi.clear();
        // From here the chain is as wide as this plug-in's main output, which decides the next
        // slot's conversion.
        count = a.numOutputs;

        for (int ch = 0; ch < count; ++ch)
        {
            // Only the main output channels are checked; on the first bad one the whole view is
            // silenced and the slot is flagged for a reset on the message thread.
            if (containsInvalidSamples (channels[ch], numSamples))
            {
                for (int c = 0; c < a.bufferChannels; ++c)
                    juce::FloatVectorOperations::clear (channels[c], numSamples);
                a.invalidAudio->store (true);
                break;
            }
        }
    }

    // The width after the last processed plug-in, or the incoming width when none ran.
    return count;
}
}
