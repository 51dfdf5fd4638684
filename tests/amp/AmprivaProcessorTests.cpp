/*
 * Exercises the amp processor through its public surface: factory programs and names, parameter
 * text, clamping of settings, the XML state it saves and restores, bus layouts, audio output and
 * meters. The helpers read plain parameter values straight from the tree, round-trip state through
 * the binary XML wrapper a host stores, build a stereo logarithmic sweep, and feed a buffer to
 * processBlock in host-sized slices. Those slices alias the original memory, so each render is in
 * place. The audio tests rely on that to check finiteness and exact silence, compare whole outputs
 * across block sizes, and hash the output bits against recorded fingerprints.
 */
#include "amp/AmprivaProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Returns the denormalised value held by the tree's atomic, so assertions compare real units such
// as a gain of 5.5 rather than a 0..1 host value.
float raw (const AmprivaProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

juce::MemoryBlock stateOf (AmprivaProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// getXmlFromBinary returns null when the block is not JUCE's binary XML wrapper, which
// FreshProcessorDefaults asserts against before using the result.
std::unique_ptr<juce::XmlElement> stateXml (AmprivaProcessor& p)
{
    const auto block = stateOf (p);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// Wraps edited XML in the same binary format a host stores, so tests can tamper with attributes
// and still go through the normal setStateInformation path.
void setState (AmprivaProcessor& p, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

/** A logarithmic sine sweep from 40 Hz to 12 kHz, stereo, with the given peak. */
juce::AudioBuffer<float> sweep (double rate, double seconds, float peak)
{
    // The sample count truncates, e.g. 48000 Hz for 0.5 s gives 24000 samples.
    const int n = (int) (rate * seconds);
    juce::AudioBuffer<float> buffer (2, n);
    // k is the log of the frequency ratio, so the instantaneous frequency f0 * exp(t / seconds *
    // k) runs from f0 at t = 0 to f1 at t = seconds.
    const double f0 = 40.0, f1 = 12000.0, k = std::log (f1 / f0);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        // The phase is the integral of that frequency and is zero at t = 0, so the first sample is
        // exactly 0.
        const float v = peak * (float) std::sin (2.0 * pi * f0 * seconds / k * (std::exp (t / seconds * k) - 1.0));
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v);
    }
    return buffer;
}

/** Runs the buffer through the processor in host blocks of blockSize. */
void render (AmprivaProcessor& p, juce::AudioBuffer<float>& buffer, int blockSize)
{
    // One empty MIDI buffer serves every block; the processor never receives events.
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        // The last slice is shortened, e.g. 24000 samples in blocks of 7 end with 24000 - 3428 * 7
        // = 4 samples.
        const int n = std::min (blockSize, buffer.getNumSamples() - start);
        // This view refers to the channel data from offset start without copying, so processBlock
        // writes its output back into buffer.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        p.processBlock (view, midi);
    }
}
}

TEST (AmprivaProcessor, FreshProcessorDefaults)
{
    AmprivaProcessor p;
    EXPECT_EQ (p.getName(), "Ampriva");
    EXPECT_EQ (p.getNumPrograms(), 10);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (9), "Growl Bass");
    // Index 10 is one past the ten programs and must yield an empty name rather than fail.
    EXPECT_EQ (p.getProgramName (10), "");
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTailLengthSeconds(), 3.0);

    const auto s = p.getSettings();
    EXPECT_EQ (s.instrument, 0);
    EXPECT_EQ (s.model, 0);
    EXPECT_FLOAT_EQ (s.gain, 0.55f);
    EXPECT_FLOAT_EQ (s.tone, 0.6f);
    EXPECT_EQ (s.volumeDb, 0.0f);
    EXPECT_FLOAT_EQ (s.reverbOrComp, 0.15f);
    EXPECT_TRUE (s.cab);

    const auto xml = stateXml (p);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Ampriva");
    // program0/presetName0 hold the guitar slot and program1/presetName1 the bass slot, which
    // starts on program 7.
    EXPECT_EQ (xml->getStringAttribute ("program0"), "0");
    EXPECT_EQ (xml->getStringAttribute ("presetName0"), "British Crunch");
    EXPECT_EQ (xml->getStringAttribute ("program1"), "7");
    EXPECT_EQ (xml->getStringAttribute ("presetName1"), "Vintage Bass");
    // Adding or removing a stored child element changes this count.
    EXPECT_EQ (xml->getNumChildElements(), 13);
}

TEST (AmprivaProcessor, ParameterTexts)
{
    AmprivaProcessor p;
    struct Case { const char* id; float value; const char* text; };
    // Positive volumes carry an explicit + but zero carries no sign; gain and compressor show one
    // decimal, and the model choice shows its name.
    const Case cases[] = {
        { "g_volume", 3.0f, "+3.0 dB" },
        { "b_volume", -6.5f, "-6.5 dB" },
        { "b_volume", 0.0f, "0.0 dB" },
        { "g_gain", 10.0f, "10.0" },
        { "b_comp", 3.5f, "3.5" },
        { "g_model", 2.0f, "Chime" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        auto* param = p.parameters.getParameter (c.id);
        // getText takes a normalised value, so the plain value is mapped to 0..1 first; 32 is the
        // maximum text length.
        EXPECT_EQ (param->getText (param->convertTo0to1 (c.value), 32), c.text);
    }

    // Between the 0.1 steps, as a host may show them while a knob moves.
    EXPECT_EQ (ampVolumeText (-0.04f), "0.0 dB");
    // The one-decimal text must not show -0.0 for -0.04, while 0.05 and -0.05 are expected to read
    // as +0.1 and -0.1.
    EXPECT_EQ (ampVolumeText (0.05f), "+0.1 dB");
    EXPECT_EQ (ampVolumeText (-0.05f), "-0.1 dB");

    auto* volume = p.parameters.getParameter ("g_volume");
    // Parsing the shown text back must land on the same plain value, so typed entry in a host
    // round-trips.
    EXPECT_FLOAT_EQ (volume->convertFrom0to1 (volume->getValueForText ("+3.0 dB")), 3.0f);
    EXPECT_EQ (volume->getLabel(), "dB");
}

TEST (AmprivaProcessor, ProgramsAndSettings)
{
    AmprivaProcessor p;

    // Program 8 while the guitar is active switches to bass and keeps the guitar's program.
    p.setCurrentProgram (8);
    EXPECT_EQ (raw (p, "instrument"), 1.0f);
    EXPECT_EQ (raw (p, "b_model"), 1.0f);
    EXPECT_FLOAT_EQ (raw (p, "b_gain"), 2.0f);
    EXPECT_FLOAT_EQ (raw (p, "b_comp"), 5.5f);
    // The guitar slot still holds program 0, while the bass slot's name now follows program 8.
    EXPECT_EQ (p.programs[0], 0);
    EXPECT_EQ (p.presetNames[0], "British Crunch");
    EXPECT_EQ (p.presetNames[1], "Studio DI");
    EXPECT_EQ (p.getCurrentProgram(), 8);

    // Indices outside 0..9 leave the current program unchanged.
    p.setCurrentProgram (42);   // ignored
    p.setCurrentProgram (-1);
    EXPECT_EQ (p.getCurrentProgram(), 8);

    // Arguments are instrument, model, gain, tone and reverbOrComp; each is clamped, so model 7
    // lands on the last guitar model 3, gain 12 on 10, -1 on 0, and tone 3.04 is expected as 3.0.
    p.applySettings (0, 7, 12.0f, 3.04f, -1.0f);
    EXPECT_EQ (raw (p, "instrument"), 0.0f);
    EXPECT_EQ (raw (p, "g_model"), 3.0f);
    EXPECT_FLOAT_EQ (raw (p, "g_gain"), 10.0f);
    EXPECT_FLOAT_EQ (raw (p, "g_tone"), 3.0f);
    EXPECT_FLOAT_EQ (raw (p, "g_reverb"), 0.0f);

    // On the bass, model -2 is clamped up to 0.
    p.applySettings (1, -2, 5.0f, 5.0f, 5.0f);
    EXPECT_EQ (raw (p, "b_model"), 0.0f);

    // An unknown ID and a NaN value are both ignored, so g_gain keeps the 10 set above.
    p.setParameterValue ("no_such_id", 1.0f);
    p.setParameterValue ("g_gain", std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (raw (p, "g_gain"), 10.0f);
}

TEST (AmprivaProcessor, StateRoundTripAndRestoreRules)
{
    AmprivaProcessor a;
    a.applyFactoryProgram (3);
    a.setParameterValue ("g_volume", -7.3f);
    a.setParameterValue ("b_cab", 0.0f);
    a.setParameterValue ("b_tone", 8.8f);
    // A program number of -1 and a custom name in slot 1 must be stored as they are, not replaced
    // by factory values.
    a.programs[1] = -1;
    a.presetNames[1] = "My Bass";

    AmprivaProcessor b;
    const auto block = stateOf (a);
    b.setStateInformation (block.getData(), (int) block.getSize());
    // Every parameter of a must reach b with the identical plain value.
    for (auto* param : a.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        SCOPED_TRACE (ranged->paramID);
        EXPECT_EQ (raw (b, ranged->paramID.toRawUTF8()), raw (a, ranged->paramID.toRawUTF8()));
    }
    EXPECT_EQ (b.programs[0], 3);
    EXPECT_EQ (b.presetNames[0], "Clean Ambience");
    EXPECT_EQ (b.programs[1], -1);
    EXPECT_EQ (b.presetNames[1], "My Bass");

    struct Case { const char* name; const char* program1; int expected; };
    // Stored program numbers are clamped into -1..9 on restore: 42 becomes 9, -5 becomes -1 and 8
    // passes unchanged.
    const Case cases[] = { { "above range", "42", 9 }, { "below range", "-5", -1 }, { "in range", "8", 8 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto xml = stateXml (a);
        xml->setAttribute ("program1", c.program1);
        setState (b, *xml);
        EXPECT_EQ (b.programs[1], c.expected);
    }

    // Another tag, or bytes that are no state at all, change nothing.
    AmprivaProcessor fresh;
    auto other = stateXml (a);
    other->setTagName ("SomethingElse");
    setState (fresh, *other);
    const char junk[] = "not a state";
    fresh.setStateInformation (junk, (int) sizeof (junk));
    // A null pointer with size zero must be tolerated as well.
    fresh.setStateInformation (nullptr, 0);
    EXPECT_EQ (fresh.programs[0], 0);
    // 5.5 is the g_gain a new processor starts with, so none of the three calls applied anything.
    EXPECT_FLOAT_EQ (raw (fresh, "g_gain"), 5.5f);

    // The tag is compared ignoring case.
    auto upper = stateXml (a);
    upper->setTagName ("AMPRIVA");
    setState (fresh, *upper);
    EXPECT_EQ (fresh.programs[0], 3);
    // Saving writes the processor's own tag again, whatever case the restored tag used.
    EXPECT_EQ (stateXml (fresh)->getTagName(), "Ampriva");
}

TEST (AmprivaProcessor, NonFiniteStateValuesNeverReachTheParameters)
{
    AmprivaProcessor a;
    a.setParameterValue ("g_gain", 7.0f);
    auto xml = stateXml (a);

    // Three stored values are corrupted: NaN, a decimal too large for any float that parses to
    // infinity, and negative infinity.
    for (auto* child : xml->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        if (id == "g_gain")
            child->setAttribute ("value", "nan");
        else if (id == "g_tone")
            child->setAttribute ("value", "1e999");
        else if (id == "g_volume")
            child->setAttribute ("value", "-inf");
    }

    AmprivaProcessor b;
    b.setParameterValue ("g_tone", 2.0f);
    // b holds g_tone 2.0 before the restore, so still holding 2.0 afterwards shows the bad value
    // was skipped rather than reset to a default.
    setState (b, *xml);
    // a's 7.0 never arrives because its stored text was replaced with NaN.
    EXPECT_FLOAT_EQ (raw (b, "g_gain"), 5.5f);    // kept its present value
    EXPECT_FLOAT_EQ (raw (b, "g_tone"), 2.0f);
    EXPECT_FLOAT_EQ (raw (b, "g_volume"), 0.0f);
    // getValue is normalised; every parameter must stay finite.
    for (auto* param : b.getParameters())
        EXPECT_TRUE (std::isfinite (param->getValue()));
}

TEST (AmprivaProcessor, BusLayouts)
{
    AmprivaProcessor p;
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    struct Case { juce::AudioChannelSet in, out; bool ok; };
    // Mono or stereo input into an output with at least as many channels is accepted; stereo into
    // mono, three-channel input and quadraphonic output are refused.
    const Case cases[] = {
        { mono, mono, true },     { mono, stereo, true },
        { stereo, stereo, true }, { stereo, mono, false },
        { juce::AudioChannelSet::createLCR(), stereo, false },
        { stereo, juce::AudioChannelSet::quadraphonic(), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in.getDescription() + " -> " + c.out.getDescription());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.ok);
    }

    // Mono in and out: only the left channel exists and is written.
    ASSERT_TRUE (p.setBusesLayout ({ { mono }, { mono } }));
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (1, 256);
    for (int i = 0; i < 256; ++i)
        buffer.setSample (0, i, 0.3f * (float) std::sin (i * 0.05));
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    // Only channel 0 is measured, the sole channel of the mono buffer.
    EXPECT_GT (buffer.getMagnitude (0, 0, 256), 0.0f);
}

TEST (AmprivaProcessor, StereoInputIsSummedToMono)
{
    // Left +x and right -x cancel: silence in, silence out.
    AmprivaProcessor p;
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    for (int i = 0; i < 512; ++i)
    {
        const float v = 0.5f * (float) std::sin (i * 0.05);
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, -v);
    }
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    // Exact zero, not merely small: the sum must cancel bit for bit and the chain must add nothing
    // to silence.
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
}

TEST (AmprivaProcessor, ProcessingBeforePrepareStaysInBounds)
{
    // A host that never prepares still gets sound from a default rate.
    AmprivaProcessor p;
    auto buffer = sweep (48000.0, 0.5, 0.3f);
    // No prepareToPlay call precedes this render.
    render (p, buffer, 512);
    EXPECT_GT (buffer.getMagnitude (0, 0, buffer.getNumSamples()), 0.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));

    // Empty blocks publish nothing and do no harm.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    // There is nothing to assert here; the call only has to return without crashing.
    p.processBlock (empty, midi);
}

TEST (AmprivaProcessor, OutputDoesNotDependOnTheHostBlockSize)
{
    // Two guitar programs and one bass program.
    for (int program : { 1, 3, 9 })
    {
        SCOPED_TRACE (program);
        juce::AudioBuffer<float> reference;
        for (int blockSize : { 4096, 1, 7, 100 })
        {
            SCOPED_TRACE (blockSize);
            AmprivaProcessor p;
            p.setCurrentProgram (program);
            // The real block size is announced; 7 does not divide the 24000-sample sweep, so its
            // last slice is short.
            p.prepareToPlay (48000.0, blockSize);
            auto buffer = sweep (48000.0, 0.5, 0.5f);
            render (p, buffer, blockSize);

            // An empty reference marks the first pass, at 4096, whose output every other block
            // size must match bit for bit.
            if (reference.getNumSamples() == 0)
            {
                reference = buffer;
                continue;
            }
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (std::memcmp (buffer.getReadPointer (ch), reference.getReadPointer (ch),
                                        sizeof (float) * (size_t) buffer.getNumSamples()), 0)
                    << "channel " << ch;
        }
    }
}

TEST (AmprivaProcessor, EveryProgramStaysFiniteAndResetGivesExactSilence)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int program = 0; program < 10; ++program)
        {
            for (float peak : { 0.1f, 10.0f })   // -20 dBFS and +20 dB over full scale
            {
                SCOPED_TRACE (juce::String (rate) + " Hz, program " + juce::String (program) + ", peak " + juce::String (peak));
                AmprivaProcessor p;
                p.setCurrentProgram (program);
                // Programs 0 to 6 are guitar and 7 to 9 bass, so the active instrument's volume is
                // raised to 12 dB.
                p.setParameterValue (program < 7 ? "g_volume" : "b_volume", 12.0f);
                p.prepareToPlay (rate, 512);
                auto buffer = sweep (rate, 1.0, peak);
                render (p, buffer, 512);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << ch << ", " << i;
                EXPECT_GT (buffer.getMagnitude (0, buffer.getNumSamples()), 0.0f);
                EXPECT_TRUE (std::isfinite (p.gainReductionDb.load()));
                EXPECT_TRUE (std::isfinite (p.reverbLevel.load()));

                // After reset, one second of zeros must render as exact zeros, even after a +20 dB
                // overdrive, so reset has to leave no stored signal.
                p.reset();
                juce::AudioBuffer<float> silence (2, (int) rate);
                silence.clear();
                render (p, silence, 512);
                ASSERT_EQ (silence.getMagnitude (0, silence.getNumSamples()), 0.0f);
            }
        }
    }
}

// Each instrument drives only its own meter: guitar reports reverb level with zero gain reduction,
// bass reports negative gain reduction in dB with zero reverb.
TEST (AmprivaProcessor, MetersFollowTheInstrument)
{
    AmprivaProcessor guitar;
    guitar.setCurrentProgram (3);   // lots of reverb
    guitar.prepareToPlay (48000.0, 512);
    auto buffer = sweep (48000.0, 0.5, 0.5f);
    render (guitar, buffer, 512);
    EXPECT_GT (guitar.reverbLevel.load(), 0.0f);
    EXPECT_EQ (guitar.gainReductionDb.load(), 0.0f);

    AmprivaProcessor bass;
    bass.setCurrentProgram (8);     // compressor at 5.5
    bass.prepareToPlay (48000.0, 512);
    // A louder 0.9 peak makes the compressor act.
    buffer = sweep (48000.0, 0.5, 0.9f);
    render (bass, buffer, 512);
    EXPECT_LT (bass.gainReductionDb.load(), 0.0f);
    EXPECT_EQ (bass.reverbLevel.load(), 0.0f);
}

// The processing is kept exact to the bit (a saved sound must not drift
// between versions), so any rework of the DSP for speed must leave the
// output exactly as it was. Each program runs a loud-and-soft
// sweep with knob moves (ramps), a cabinet switch and a model change (fade and
// swap) at three rates and two host block sizes; the FNV-1a hash of the output
// bits must match the one recorded when the DSP was written.
TEST (AmprivaProcessor, OutputMatchesTheRecordedFingerprints)
{
    // One row per rate and host block size, with one expected hash per program 0 to 9.
    struct Case { double rate; int blockSize; std::uint64_t hashes[10]; };
    const Case cases[] = {
        { 44100.0, 64, { 0x748e37001360bf5bull, 0xe25c1604c85b6efdull, 0xa926fe0fd068981aull, 0x782dded399e88191ull, 0x6408ce263caba996ull,
                       0xd025c824d4deaf76ull, 0xcd745fc6f20b7d58ull, 0xed1f7dd90d35e525ull, 0xdca10b3f2b1705ull, 0xf6cf506fb240b691ull } },
        { 44100.0, 512, { 0x4fc78bb529acda01ull, 0xf4bca661e8c29103ull, 0x5804d44b52826ed0ull, 0x90502d39f9fffdd0ull, 0xf1a00d20f2871d3eull,
                       0x6c9c9042ece8185ull, 0x821cef2198f93d25ull, 0x2188e1ba921b83b9ull, 0x1aa40f248e343e0dull, 0xb6234fa9fffe4295ull } },
        { 48000.0, 64, { 0x82ceeadce8273c41ull, 0xae7148225a96b824ull, 0x86791698809e3f1aull, 0xb3418952f2fefd62ull, 0xd2e6ffc6f0b2fdc7ull,
                       0x90ea70f1a7ab4048ull, 0xaf502856d03259d2ull, 0xadc798f66caded3dull, 0xff7df398e737a931ull, 0x48073520e6182229ull } },
        { 48000.0, 512, { 0x64f8cead5cd52ed9ull, 0x76bb54133c935cc2ull, 0x328420549af86c01ull, 0xd77282ceaf8ff026ull, 0x3d728e4d0d68e33ull,
                       0xf5abbaad0c59c464ull, 0x4eda4fd93ce7390full, 0x4d72904b5dd566a5ull, 0xbe8392fd2790f735ull, 0x122ac4444acbe771ull } },
        { 96000.0, 64, { 0x912a1ff1974fc12cull, 0xa716fa848e5148d1ull, 0x7b9736b63605709full, 0x100f2a4ee043c748ull, 0x5fffcb97ab767472ull,
                       0x483bd601fd723f18ull, 0x4daf3571087b0d03ull, 0x7f0e81837d4fda6dull, 0x8a1b1dbe42f58089ull, 0x14b0448604d7b9a5ull } },
        { 96000.0, 512, { 0x151bdba65f185791ull, 0x5bfb64594c3b93b1ull, 0x76d1eb0e8aa29be9ull, 0x62ba494ca337b9a4ull, 0xedf7b39930abb87ull,
                       0x5d280a0fbd4b555cull, 0x1d6b0847463570b1ull, 0x4605cddd5dfaf9c9ull, 0x467e836c084fc675ull, 0xd3a52c079244a715ull } },
    };

    for (const auto& c : cases)
    {
        for (int program = 0; program < 10; ++program)
        {
            SCOPED_TRACE (juce::String (c.rate) + " Hz, block " + juce::String (c.blockSize) + ", program " + juce::String (program));
            const bool bass = program >= 7;
            AmprivaProcessor p;
            p.setCurrentProgram (program);
            p.prepareToPlay (c.rate, c.blockSize);

            auto buffer = sweep (c.rate, 1.2, 0.5f);
            const int n = buffer.getNumSamples();
            for (int i = 0; i < n; ++i)
            {
                // A louder middle third drives the clippers and the compressor hard,
                // and the two inputs differ so that the stereo sum counts.
                const float g = (i > n / 3 && i < 2 * n / 3) ? 8.0f : 1.0f;
                buffer.setSample (0, i, buffer.getSample (0, i) * g);
                // Right is a quarter of left, so the stereo sum differs from either channel alone.
                buffer.setSample (1, i, buffer.getSample (1, i) * g * 0.25f);
            }

            juce::MidiBuffer midi;
            // The 64-bit FNV offset basis; 1099511628211 below is the 64-bit FNV prime.
            std::uint64_t hash = 14695981039346656037ull;
            for (int start = 0; start < n; start += c.blockSize)
            {
                // Each event fires in the one block that contains its sample index, e.g. index
                // 13230 with 512-sample blocks lies in the slice 12800..13311.
                if (start <= n / 4 && n / 4 < start + c.blockSize)
                {
                    // Gain, tone and the third control (reverb on guitar, compressor on bass) all
                    // jump at once.
                    p.setParameterValue (bass ? "b_gain" : "g_gain", 9.0f);
                    p.setParameterValue (bass ? "b_tone" : "g_tone", 2.0f);
                    p.setParameterValue (bass ? "b_comp" : "g_reverb", 8.0f);
                }
                if (start <= n / 2 && n / 2 < start + c.blockSize)
                    p.setParameterValue (bass ? "b_cab" : "g_cab", 0.0f);
                if (start <= 3 * n / 4 && 3 * n / 4 < start + c.blockSize)
                    p.setParameterValue (bass ? "b_model" : "g_model", (float) ((program + 1) % (bass ? 3 : 4)));

                const int count = std::min (c.blockSize, n - start);
                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, count);
                p.processBlock (view, midi);
            }

            for (int ch = 0; ch < 2; ++ch)
            {
                const auto* data = buffer.getReadPointer (ch);
                for (int i = 0; i < n; ++i)
                {
                    std::uint32_t bits;
                    // memcpy reads the raw float bits, so -0.0 against 0.0, or any last-bit
                    // change, alters the hash.
                    std::memcpy (&bits, data + i, sizeof bits);
                    // Each 32-bit sample is folded in as one word, left channel first, so the
                    // recorded hashes match only this exact loop.
                    hash = (hash ^ bits) * 1099511628211ull;
                }
            }

            // On a mismatch the message prints the new hash in the table's literal form.
            EXPECT_EQ (hash, c.hashes[program]) << "0x" << std::hex << hash << "ull";
        }
    }
}
