/*
 * Exercises SlotChain with plug-ins from three sources: real VST3 bundles loaded through loadZam,
 * the built-in AmprivaProcessor, and a ProbeProcessor whose accepted layouts, gain, latency and
 * per-block hook each test sets. Each test builds its own chain and fills slots with
 * setSlotPlugin, setSlotMissing or setSlotLoading. It then runs processChain on a buffer from
 * makeInput and checks the returned channel count, the samples, and per-slot fields such as
 * numInputs, bypassed, invalidAudio and resetCount. Layout choice, slot moves, the silencing and
 * reset of invalid output, latency sums, labels and the checking of saved states before a hosted
 * plug-in reads them are each covered by table-driven or step-by-step cases.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "amp/AmprivaProcessor.h"
#include "engine/SampleChecks.h"
#include "engine/SlotChain.h"
#include "documents/SafeXml.h"
#include "HostileXml.h"

#include <cmath>

using namespace vn;
using vn::test::ProbeProcessor;

namespace
{
// Every buffer in the file and every processChain call uses this many samples, and sameChannel
// compares exactly this many.
constexpr int blockLength = 256;

/** A 16-channel buffer like the engine's, with a test tone on channels 0 and 1. */
juce::AudioBuffer<float> makeInput (float left = 0.25f, float right = -0.125f)
{
    // The width is SlotChain::maxChannels, as the comment above says the engine's buffer is;
    // clear() zeroes the unused channels so leftover memory cannot pass for signal.
    juce::AudioBuffer<float> b (SlotChain::maxChannels, blockLength);
    b.clear();
    for (int i = 0; i < blockLength; ++i)
    {
        // One sine at 0.05 rad per sample (a period of about 126 samples) is scaled by left and
        // right; with the defaults, sample 10 is 0.25 * sin (0.5) ≈ 0.120 on channel 0 and about
        // -0.060 on channel 1.
        const float s = std::sin ((float) i * 0.05f);
        b.setSample (0, i, left * s);
        b.setSample (1, i, right * s);
    }
    return b;
}

// Uses exact float equality, not a tolerance, so any processing at all counts as a change; tests
// use it to show a slot was skipped or left the signal alone.
bool sameChannel (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int ch)
{
    for (int i = 0; i < blockLength; ++i)
        if (a.getSample (ch, i) != b.getSample (ch, i))
            return false;
    return true;
}

void loadZam (SlotChain& chain, int slot, const juce::String& name)
{
    juce::PluginDescription d;
    auto instance = vn::test::loadVst3 (vn::test::zamBundle (name), d);
    // A fatal assertion in a void helper returns only from this helper; the calling test carries
    // on but is marked failed.
    ASSERT_NE (instance, nullptr) << name.toStdString() << " did not load from /usr/lib/vst3";
    chain.setSlotPlugin (slot, std::move (instance), d, {});
}

void setProbe (SlotChain& chain, int slot, std::unique_ptr<ProbeProcessor> p, const juce::String& name)
{
    // Probes get their description from vn::test::describe rather than from a bundle, and start
    // with an empty state.
    chain.setSlotPlugin (slot, std::move (p), vn::test::describe (name), {});
}
}

TEST (SlotChain, ChoosesLayoutsForRealAndProbePlugins)
{
    struct Case
    {
        const char* name;
        bool inputStereo;
        juce::String zam;      // a real bundle, or empty for the probe
        // Consulted only when zam is empty; it decides which input and output counts the probe
        // allows.
        std::function<bool (int, int)> probeAccepts;
        int ins, outs;
        juce::String label;
    };

    // The probe rows show the order of preference. With mono input, a 1-in 2-out layout wins if
    // accepted, else 2-in 2-out; with stereo input, 2-in 2-out. When nothing is accepted, the slot
    // still reports 2 and 2 with the stereo label. A mono real bundle stays 1-in 1-out even with
    // stereo input.
    const Case cases[] = {
        { "mono zam, mono input",        false, "ZamComp",   {}, 1, 1, "MONO" },
        { "mono zam, stereo input",      true,  "ZamComp",   {}, 1, 1, "MONO" },
        { "stereo zam, stereo input",    true,  "ZamCompX2", {}, 2, 2, "ST" },
        { "mono-to-stereo first tried",  false, {}, [] (int i, int o) { return i <= 2 && o <= 2; }, 1, 2, juce::CharPointer_UTF8 ("M\xe2\x86\x92S") },
        { "stereo first with stereo in", true,  {}, [] (int i, int o) { return i <= 2 && o <= 2; }, 2, 2, "ST" },
        { "only stereo accepted",        false, {}, [] (int i, int o) { return i == 2 && o == 2; }, 2, 2, "ST" },
        { "nothing accepted",            false, {}, [] (int, int) { return false; }, 2, 2, "ST" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SlotChain chain;
        chain.setInputStereo (c.inputStereo);

        if (c.zam.isNotEmpty())
        {
            loadZam (chain, 0, c.zam);
        }
        else
        {
            auto p = std::make_unique<ProbeProcessor>();
            // ProbeProcessor::accepts takes a third BusesLayout argument; this adapter drops it
            // and copies the row's two-argument predicate into the closure.
            p->accepts = [f = c.probeAccepts] (int i, int o, const auto&) { return f (i, o); };
            setProbe (chain, 0, std::move (p), "probe");
        }

        EXPECT_EQ (chain.slots[0].numInputs, c.ins);
        EXPECT_EQ (chain.slots[0].numOutputs, c.outs);
        EXPECT_EQ (SlotChain::getSlotChannelLabel (chain.slots[0]), c.label);

        auto buffer = makeInput();
        // The count passed is the input width; the return is the width after the last slot, here
        // slot 0's numOutputs.
        const int result = chain.processChain (buffer, c.inputStereo ? 2 : 1, blockLength);
        EXPECT_EQ (result, c.outs);
    }
}

TEST (SlotChain, ProcessesBypassesAndAdaptsChannels)
{
    SlotChain chain;
    chain.setInputStereo (true);
    loadZam (chain, 0, "ZamTube");
    // The mixdown check below depends on this bundle offering a mono input.
    ASSERT_EQ (chain.slots[0].numInputs, 1);

    // A stereo signal into a mono plug-in is mixed down before it; the real
    // plug-in then changes the sound.
    auto in = makeInput (0.5f, 0.5f);
    auto buffer = in;
    // Returns 1: the stereo pair is mixed down for the mono slot, and the output width follows the
    // slot.
    EXPECT_EQ (chain.processChain (buffer, 2, blockLength), 1);
    EXPECT_FALSE (sameChannel (buffer, in, 0));

    // Bypassed, the slot is skipped and the channel count passes through.
    chain.slots[0].bypassed = true;
    buffer = in;
    // A bypassed slot returns the incoming 2, with both channels equal to the input bit for bit.
    EXPECT_EQ (chain.processChain (buffer, 2, blockLength), 2);
    EXPECT_TRUE (sameChannel (buffer, in, 0));
    EXPECT_TRUE (sameChannel (buffer, in, 1));

    // A mono signal into a stereo probe is duplicated; the probe halves it.
    auto probe = std::make_unique<ProbeProcessor>();
    probe->accepts = [] (int i, int o, const auto&) { return i == 2 && o == 2; };
    probe->gain = 0.5f;
    // Slot 1 is added while slot 0 stays bypassed, so the probe receives the raw mono input copied
    // to both channels.
    setProbe (chain, 1, std::move (probe), "half");
    buffer = in;
    EXPECT_EQ (chain.processChain (buffer, 1, blockLength), 2);
    // Every 17th sample on both outputs is checked against half of input channel 0.
    for (int i = 0; i < blockLength; i += 17)
    {
        EXPECT_FLOAT_EQ (buffer.getSample (0, i), 0.5f * in.getSample (0, i));
        EXPECT_FLOAT_EQ (buffer.getSample (1, i), 0.5f * in.getSample (0, i));
    }

    // Empty chain: untouched.
    chain.clearAll();
    buffer = in;
    // With no slots, processChain returns the channel count it was given.
    EXPECT_EQ (chain.processChain (buffer, 1, blockLength), 1);
    EXPECT_TRUE (sameChannel (buffer, in, 0));
}

TEST (SlotChain, MovesSlotsWithRealPlugins)
{
    SlotChain chain;
    loadZam (chain, 0, "ZamComp");
    loadZam (chain, 1, "ZamTube");
    loadZam (chain, 2, "ZamEQ2");
    // Slot 3 holds no instance, only a description and three bytes of saved state; moves must
    // carry both.
    chain.setSlotMissing (3, vn::test::describe ("Gone"), juce::MemoryBlock ("abc", 3));
    chain.slots[1].bypassed = true;

    auto names = [&chain]
    {
        juce::StringArray n;
        for (auto& s : chain.slots)
            n.add (s.description.name);
        return n.joinIntoString (",");
    };
    const auto first = names();

    chain.moveSlot (0, 3);
    // moveSlot (0, 3) rotates rather than swaps: slots 1 to 3 shift up one and the old slot 0
    // lands at 3. The expected string, first with its leading name moved to the end, matches only
    // if slot 3 is the last slot.
    EXPECT_EQ (names(), first.fromFirstOccurrenceOf (",", false, false) + "," + first.upToFirstOccurrenceOf (",", false, false));
    EXPECT_TRUE (chain.slots[0].bypassed.load());    // the bypass moved with ZamTube
    EXPECT_FALSE (chain.slots[3].bypassed.load());
    EXPECT_TRUE (chain.slots[2].notInstalled);        // the missing slot moved down
    // The three-byte state followed the missing slot from 3 to 2.
    EXPECT_EQ (chain.slots[2].savedState.getSize(), 3u);

    // The reverse move restores the original order exactly.
    chain.moveSlot (3, 0);
    EXPECT_EQ (names(), first);

    // A move onto the same index changes nothing, and neither does an out-of-range source.
    chain.moveSlot (2, 2);
    chain.moveSlot (-4, 0);   // clamps onto itself
    EXPECT_EQ (names(), first);

    // After the moves every live plug-in still processes.
    auto buffer = makeInput();
    // Mono input comes out mono through the loaded slots, past the bypassed slot and the missing
    // one.
    EXPECT_EQ (chain.processChain (buffer, 1, blockLength), 1);

    // Clearing turns bypass off; marking missing keeps bypass and state.
    chain.slots[0].bypassed = true;
    // Marking a live slot missing keeps its bypass flag and replaces its saved state with the new
    // two bytes, which getSlotState then reports.
    chain.setSlotMissing (0, vn::test::describe ("Lost"), juce::MemoryBlock ("xy", 2));
    EXPECT_TRUE (chain.slots[0].bypassed.load());
    EXPECT_EQ (chain.getSlotState (0).getSize(), 2u);
    chain.clearSlot (0);
    EXPECT_FALSE (chain.slots[0].bypassed.load());
    // clearSlot also empties the description and the state.
    EXPECT_TRUE (chain.slots[0].description.name.isEmpty());
    EXPECT_EQ (chain.getSlotState (0).getSize(), 0u);
}

TEST (SlotChain, SilencesInvalidOutputWhereverItIs)
{
    struct Case
    {
        const char* name;
        int channel, sample;
        float value;
    };
    // The bad value goes at the first, a middle and the last index, on either channel, and one NaN
    // is negated, so the check cannot depend on position or sign bit.
    const Case cases[] = {
        { "NaN first sample left",    0, 0,               std::numeric_limits<float>::quiet_NaN() },
        { "NaN middle sample right",  1, blockLength / 2, std::numeric_limits<float>::quiet_NaN() },
        { "NaN last sample right",    1, blockLength - 1, -std::numeric_limits<float>::quiet_NaN() },
        { "infinity last sample left", 0, blockLength - 1, std::numeric_limits<float>::infinity() },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SlotChain chain;
        chain.setInputStereo (true);
        auto probe = std::make_unique<ProbeProcessor>();
        auto* raw = probe.get();
        // onBlock plants one bad value in each block the probe processes; the row is captured by
        // value.
        probe->onBlock = [c] (juce::AudioBuffer<float>& b) { b.setSample (c.channel, c.sample, c.value); };
        setProbe (chain, 0, std::move (probe), "bad");

        auto buffer = makeInput();
        EXPECT_EQ (chain.processChain (buffer, 2, blockLength), 2);
        // A magnitude of 0 over the whole block on both channels shows that a single bad sample
        // silences the entire output, not just that sample.
        EXPECT_EQ (buffer.getMagnitude (0, 0, blockLength), 0.0f);
        EXPECT_EQ (buffer.getMagnitude (1, 0, blockLength), 0.0f);
        for (int i = 0; i < blockLength; ++i)
            ASSERT_FALSE (std::isnan (buffer.getSample (0, i)) || std::isnan (buffer.getSample (1, i)));
        // The flag marks the slot whose output held the bad sample, for a later reset.
        EXPECT_TRUE (chain.slots[0].invalidAudio.load());

        // The first call resets the flagged plug-in once and returns true; the second finds no
        // flag and returns false, so a reset is never repeated.
        EXPECT_TRUE (chain.resetFlaggedPlugins());
        EXPECT_EQ (raw->resets, 1);
        EXPECT_EQ (chain.slots[0].resetCount, 1);
        EXPECT_FALSE (chain.slots[0].invalidAudio.load());
        EXPECT_FALSE (chain.resetFlaggedPlugins());
    }
}

TEST (SlotChain, InvalidAudioFlagStaysWithThePluginThatCausedIt)
{
    SlotChain chain;
    auto bad = std::make_unique<ProbeProcessor>();
    auto* badRaw = bad.get();
    bad->onBlock = [] (juce::AudioBuffer<float>& b) { b.setSample (0, 3, std::numeric_limits<float>::quiet_NaN()); };
    setProbe (chain, 0, std::move (bad), "bad");
    auto good = std::make_unique<ProbeProcessor>();
    auto* goodRaw = good.get();
    setProbe (chain, 1, std::move (good), "good");

    auto buffer = makeInput();
    // Only slot 0, which writes NaN at sample 3, should be flagged.
    chain.processChain (buffer, 1, blockLength);
    ASSERT_TRUE (chain.slots[0].invalidAudio.load());

    // Moving the bad plug-in down must not make the good one pay for it.
    chain.moveSlot (0, 1);
    EXPECT_FALSE (chain.slots[0].invalidAudio.load());
    EXPECT_TRUE (chain.slots[1].invalidAudio.load());
    // The reset follows the flag, so the bad probe, now in slot 1, is reset and the good one is
    // not.
    chain.resetFlaggedPlugins();
    EXPECT_EQ (goodRaw->resets, 0);
    EXPECT_EQ (badRaw->resets, 1);
    EXPECT_EQ (chain.slots[1].resetCount, 1);

    // A new plug-in in a flagged slot starts clean.
    chain.processChain (buffer, 1, blockLength);
    // Processing again re-flags slot 1, because the bad probe still writes NaN.
    ASSERT_TRUE (chain.slots[1].invalidAudio.load());
    // Replacing the plug-in clears the flag, leaving nothing to reset.
    setProbe (chain, 1, std::make_unique<ProbeProcessor>(), "fresh");
    EXPECT_FALSE (chain.slots[1].invalidAudio.load());
    EXPECT_FALSE (chain.resetFlaggedPlugins());
}

TEST (SlotChain, PluginWantingMoreThanSixteenChannelsIsNotProcessed)
{
    // Two stereo main buses plus a 16-channel side bus it refuses to give up.
    auto probe = ProbeProcessor::withSideInput (16);
    probe->accepts = [] (int i, int o, const juce::AudioProcessor::BusesLayout& l)
    {
        return i == 2 && o == 2 && l.inputBuses.size() > 1 && l.inputBuses[1].size() == 16;
    };
    auto* raw = probe.get();
    // 18 inputs: two on the main bus plus the 16-channel side bus.
    ASSERT_EQ (raw->getTotalNumInputChannels(), 18);

    SlotChain chain;
    setProbe (chain, 0, std::move (probe), "wide");
    auto in = makeInput();
    auto buffer = in;
    // The chain returns the input width of 2 and leaves channel 0 unchanged, and blocks stays 0,
    // so the probe was never called.
    EXPECT_EQ (chain.processChain (buffer, 2, blockLength), 2);
    EXPECT_EQ (raw->blocks, 0);
    EXPECT_TRUE (sameChannel (buffer, in, 0));
}

TEST (SlotChain, LatencyAndLabels)
{
    SlotChain chain;
    const int latencies[] = { 64, -10, 100, 7 };
    for (int i = 0; i < 4; ++i)
    {
        auto p = std::make_unique<ProbeProcessor>();
        p->latency = latencies[i];
        setProbe (chain, i, std::move (p), "p");
    }
    chain.slots[3].bypassed = true;
    // 164 = 64 + 0 + 100: the negative latency adds nothing, and the bypassed slot's 7 is left
    // out.
    EXPECT_EQ (chain.getLatencySamples(), 164);

    struct Label { const char* format; const char* label; };
    // Format names map to short labels; an empty format gives an empty label.
    const Label labels[] = { { "AudioUnit", "AU" }, { "Built-in", "BUILT-IN" }, { "VST3", "VST3" }, { "", "" } };
    for (auto& l : labels)
    {
        SCOPED_TRACE (l.format);
        PluginSlot slot;
        slot.description.pluginFormatName = l.format;
        EXPECT_EQ (SlotChain::getSlotFormatLabel (slot), juce::String (l.label));
    }
    PluginSlot empty;
    // A slot without a plug-in has no channel label.
    EXPECT_TRUE (SlotChain::getSlotChannelLabel (empty).isEmpty());
}

TEST (SlotChain, BuiltInAmpAndARealVst3ShareTheChain)
{
    SlotChain chain;   // mono instrument input
    // The second argument to describe is the format name, which getSlotFormatLabel turns into
    // BUILT-IN.
    chain.setSlotPlugin (0, std::make_unique<AmprivaProcessor>(), vn::test::describe ("Ampriva", "Built-in"), {});
    loadZam (chain, 1, "ZamComp");

    // The amp takes the mono input and gives stereo; the mono compressor after
    // it gets the two sides mixed down.
    EXPECT_EQ (SlotChain::getSlotChannelLabel (chain.slots[0]), juce::String (juce::CharPointer_UTF8 ("M\xe2\x86\x92S")));
    EXPECT_EQ (SlotChain::getSlotChannelLabel (chain.slots[1]), "MONO");
    EXPECT_EQ (SlotChain::getSlotFormatLabel (chain.slots[0]), "BUILT-IN");

    // Runs 20 blocks of a mono tone. Each block must return the expected width and contain no NaN
    // or infinity, and the peak over all channels and blocks must pass 1e-3, so a silent chain
    // fails.
    auto processAndCheck = [&chain] (int expectedChannels)
    {
        float peak = 0.0f;
        for (int block = 0; block < 20; ++block)
        {
            auto buffer = makeInput (0.5f, 0.0f);
            EXPECT_EQ (chain.processChain (buffer, 1, blockLength), expectedChannels);
            for (int ch = 0; ch < expectedChannels; ++ch)
            {
                ASSERT_FALSE (vn::containsInvalidSamples (buffer.getReadPointer (ch), blockLength));
                peak = std::max (peak, buffer.getMagnitude (ch, 0, blockLength));
            }
        }
        EXPECT_GT (peak, 1.0e-3f);
    };
    processAndCheck (1);

    // Moved behind the compressor, the amp is a later slot: stereo first, fed
    // the compressor's mono output on both sides.
    chain.moveSlot (0, 1);
    EXPECT_EQ (chain.slots[1].description.name, "Ampriva");
    EXPECT_EQ (SlotChain::getSlotChannelLabel (chain.slots[0]), "MONO");
    EXPECT_EQ (SlotChain::getSlotChannelLabel (chain.slots[1]), "ST");
    // The output is now 2 wide, coming from the amp in the last slot.
    processAndCheck (2);

    // Bypassed, the chain ends with the compressor's mono output.
    chain.slots[1].bypassed = true;
    processAndCheck (1);

    // Its state survives into a fresh instance.
    const auto state = chain.getSlotState (1);
    EXPECT_GT (state.getSize(), 0u);
    chain.setSlotPlugin (1, std::make_unique<AmprivaProcessor>(), vn::test::describe ("Ampriva", "Built-in"), state);
    EXPECT_TRUE (chain.slots[1].bypassed.load());   // bypass belongs to the slot's card, not the instance
    chain.slots[1].bypassed = false;
    processAndCheck (2);
}

#ifdef VN_AMP_VST3_BUNDLE
TEST (SlotChain, StereoVst3OfOurAmpLoadsProcessesBypassesMovesAndResets)
{
    const juce::File bundle (VN_AMP_VST3_BUNDLE);
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();

    // The fatal assertion returns only from this lambda.
    auto load = [&bundle] (SlotChain& chain, int slot)
    {
        juce::PluginDescription d;
        auto p = vn::test::loadVst3 (bundle, d);
        ASSERT_NE (p, nullptr);
        chain.setSlotPlugin (slot, std::move (p), d, {});
    };

    struct Case { const char* name; bool stereoInput; const char* label; int channels; };
    // Mono input gives the 1-in 2-out label and stereo input the stereo label; both give two
    // outputs.
    const Case cases[] = {
        { "stereo input", true,  "ST", 2 },
        { "mono input",   false, "M\xe2\x86\x92S", 2 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SlotChain chain;
        chain.setInputStereo (c.stereoInput);
        load (chain, 0);
        EXPECT_EQ (SlotChain::getSlotChannelLabel (chain.slots[0]), juce::String (juce::CharPointer_UTF8 (c.label)));

        float peak = 0.0f;
        for (int block = 0; block < 20; ++block)
        {
            auto buffer = makeInput (0.5f, 0.3f);
            EXPECT_EQ (chain.processChain (buffer, c.stereoInput ? 2 : 1, blockLength), c.channels);
            // The peak is read from channel 1, so the right-hand output must sound too.
            peak = std::max (peak, buffer.getMagnitude (1, 0, blockLength));
        }
        EXPECT_GT (peak, 1.0e-3f);
    }

    // Between two mono compressors, moved, bypassed and reset.
    SlotChain chain;
    loadZam (chain, 0, "ZamComp");
    load (chain, 1);
    loadZam (chain, 2, "ZamCompX2");
    // Slot 2 shifts up to 1 and slot 3 shifts to 2, leaving slot 2 empty, with the amp at 3.
    chain.moveSlot (1, 3);
    EXPECT_EQ (chain.slots[3].description.name, "Ampriva");
    EXPECT_EQ (SlotChain::getSlotChannelLabel (chain.slots[1]), "ST");   // ZamCompX2 moved up
    EXPECT_TRUE (chain.slots[2].description.name.isEmpty());
    auto buffer = makeInput();
    EXPECT_EQ (chain.processChain (buffer, 1, blockLength), 2);
    chain.slots[3].bypassed = true;
    buffer = makeInput();
    EXPECT_EQ (chain.processChain (buffer, 1, blockLength), 2);   // the stereo compressor's output

    chain.slots[3].bypassed = false;
    // The flag is set by hand so that resetFlaggedPlugins acts on a real hosted plug-in.
    chain.slots[3].invalidAudio = true;
    EXPECT_TRUE (chain.resetFlaggedPlugins());
    EXPECT_EQ (chain.slots[3].resetCount, 1);
    buffer = makeInput();
    EXPECT_EQ (chain.processChain (buffer, 1, blockLength), 2);
    EXPECT_FALSE (vn::containsInvalidSamples (buffer.getReadPointer (0), blockLength));
}
#endif

TEST (SlotChain, HostedStatesAreCheckedBeforeThePluginSeesThem)
{
    SlotChain chain;
    chain.setRateAndBlock (48000.0, blockLength);
    juce::PluginDescription d;

#ifdef VN_AMP_VST3_BUNDLE
    {
        // A real hosted state (JUCE's VST3 host wraps the plug-in's own
        // binary XML in binary XML) passes the check and arrives whole.
        const juce::File bundle (VN_AMP_VST3_BUNDLE);
        auto source = vn::test::loadVst3 (bundle, d);
        ASSERT_NE (source, nullptr);
        // Parameter 2 is set to 0.8 on a separate instance whose state is then saved.
        auto* gain = source->getParameters()[2];
        gain->setValueNotifyingHost (0.8f);
        juce::MemoryBlock state;
        source->getStateInformation (state);
        ASSERT_TRUE (vn::hasBinaryXmlHeader (state.getData(), state.getSize()));

        chain.setSlotPlugin (0, vn::test::loadVst3 (bundle, d), d, state);
        ASSERT_NE (chain.slots[0].instance, nullptr);
        // Reading 0.8 back within 1e-4 shows that the state reached the new instance intact.
        EXPECT_NEAR (chain.slots[0].instance->getParameters()[2]->getValue(), 0.8f, 1.0e-4f);
    }
#endif

    // A project's STATE holding a text that hung JUCE's parser, and the
    // rest of the table: ZamComp loads, without the state, at once.
    for (const auto& c : vn::test::hostileXmlCases ("VST3PluginState"))
    {
        SCOPED_TRACE (c.name);
        // Each hostile text is wrapped as binary XML and passed as the state; the only check is
        // that the slot gets an instance, so a hang or crash would stop the test instead.
        chain.setSlotPlugin (1, vn::test::loadVst3 (vn::test::zamBundle ("ZamComp"), d), d,
                             vn::test::asBinaryXml (c.bytes));
        ASSERT_NE (chain.slots[1].instance, nullptr);
    }

    // A size that JUCE's host would allocate before decoding anything.
    chain.setSlotPlugin (2, vn::test::loadVst3 (vn::test::zamBundle ("ZamComp"), d), d,
                         vn::test::asBinaryXml ("<VST3PluginState><IComponent>2000000000.AB</IComponent></VST3PluginState>"));
    // The slot still gets an instance despite the state's oversized length.
    ASSERT_NE (chain.slots[2].instance, nullptr);
}

TEST (SlotChain, EveryPathThatReplacesOrClearsASlotStartsItClean)
{
    const juce::MemoryBlock oldState ("old", 3), newState ("new", 3);

    struct Case
    {
        const char* name;
        std::function<void (SlotChain&)> apply;
        bool loading, notInstalled;
        juce::MemoryBlock savedState;
        juce::String description;
    };
    // Only set installs an instance; loading keeps the old state, missing takes the new one, and
    // both clears drop the state and the name.
    const Case cases[] = {
        { "set",       [&] (SlotChain& c) { setProbe (c, 0, std::make_unique<ProbeProcessor>(), "New"); },
                       false, false, {},       "New" },
        { "loading",   [&] (SlotChain& c) { c.setSlotLoading (0, vn::test::describe ("New")); },
                       true,  false, oldState, "New" },
        { "missing",   [&] (SlotChain& c) { c.setSlotMissing (0, vn::test::describe ("New"), newState); },
                       false, true,  newState, "New" },
        { "clear",     [&] (SlotChain& c) { c.clearSlot (0); },
                       false, false, {},       "" },
        { "clear all", [&] (SlotChain& c) { c.clearAll(); },
                       false, false, {},       "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SlotChain chain;

        // The slot as an earlier plug-in left it: flagged for invalid
        // audio, reset once, a load error shown, a state kept.
        setProbe (chain, 0, std::make_unique<ProbeProcessor>(), "Old");
        auto& slot = chain.slots[0];
        slot.invalidAudio = true;
        slot.resetCount = 1;
        slot.loadError = "could not load";
        slot.savedState = oldState;

        c.apply (chain);

        // Whatever the path, the invalid-audio flag, the reset count and the load error are all
        // cleared.
        EXPECT_FALSE (slot.invalidAudio.load());
        EXPECT_EQ (slot.resetCount, 0);
        EXPECT_TRUE (slot.loadError.isEmpty());
        EXPECT_EQ (slot.loading, c.loading);
        EXPECT_EQ (slot.notInstalled, c.notInstalled);
        EXPECT_EQ (slot.savedState, c.savedState);
        EXPECT_EQ (slot.description.name, c.description);
        EXPECT_EQ (slot.instance != nullptr, juce::String (c.name) == "set");
        // With no flag left, nothing is reset, even on paths that leave no instance.
        EXPECT_FALSE (chain.resetFlaggedPlugins());
    }
}
