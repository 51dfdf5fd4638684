#include "amp/AmprivaProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double pi = 3.14159265358979323846;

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

std::unique_ptr<juce::XmlElement> stateXml (AmprivaProcessor& p)
{
    const auto block = stateOf (p);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

void setState (AmprivaProcessor& p, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

/** A logarithmic sine sweep from 40 Hz to 12 kHz, stereo, with the given peak. */
juce::AudioBuffer<float> sweep (double rate, double seconds, float peak)
{
    const int n = (int) (rate * seconds);
    juce::AudioBuffer<float> buffer (2, n);
    const double f0 = 40.0, f1 = 12000.0, k = std::log (f1 / f0);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const float v = peak * (float) std::sin (2.0 * pi * f0 * seconds / k * (std::exp (t / seconds * k) - 1.0));
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v);
    }
    return buffer;
}

/** Runs the buffer through the processor in host blocks of blockSize. */
void render (AmprivaProcessor& p, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, buffer.getNumSamples() - start);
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
    EXPECT_EQ (p.getProgramName (10), "");
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_FALSE (p.hasEditor());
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
    EXPECT_EQ (xml->getStringAttribute ("program0"), "0");
    EXPECT_EQ (xml->getStringAttribute ("presetName0"), "British Crunch");
    EXPECT_EQ (xml->getStringAttribute ("program1"), "7");
    EXPECT_EQ (xml->getStringAttribute ("presetName1"), "Vintage Bass");
    EXPECT_EQ (xml->getNumChildElements(), 13);
}

TEST (AmprivaProcessor, ParameterTexts)
{
    AmprivaProcessor p;
    struct Case { const char* id; float value; const char* text; };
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
        EXPECT_EQ (param->getText (param->convertTo0to1 (c.value), 32), c.text);
    }

    // Between the 0.1 steps, as a host may show them while a knob moves.
    EXPECT_EQ (ampVolumeText (-0.04f), "0.0 dB");
    EXPECT_EQ (ampVolumeText (0.05f), "+0.1 dB");
    EXPECT_EQ (ampVolumeText (-0.05f), "-0.1 dB");

    auto* volume = p.parameters.getParameter ("g_volume");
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
    EXPECT_EQ (p.programs[0], 0);
    EXPECT_EQ (p.presetNames[0], "British Crunch");
    EXPECT_EQ (p.presetNames[1], "Studio DI");
    EXPECT_EQ (p.getCurrentProgram(), 8);

    p.setCurrentProgram (42);   // ignored
    p.setCurrentProgram (-1);
    EXPECT_EQ (p.getCurrentProgram(), 8);

    p.applySettings (0, 7, 12.0f, 3.04f, -1.0f);
    EXPECT_EQ (raw (p, "instrument"), 0.0f);
    EXPECT_EQ (raw (p, "g_model"), 3.0f);
    EXPECT_FLOAT_EQ (raw (p, "g_gain"), 10.0f);
    EXPECT_FLOAT_EQ (raw (p, "g_tone"), 3.0f);
    EXPECT_FLOAT_EQ (raw (p, "g_reverb"), 0.0f);

    p.applySettings (1, -2, 5.0f, 5.0f, 5.0f);
    EXPECT_EQ (raw (p, "b_model"), 0.0f);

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
    a.programs[1] = -1;
    a.presetNames[1] = "My Bass";

    AmprivaProcessor b;
    const auto block = stateOf (a);
    b.setStateInformation (block.getData(), (int) block.getSize());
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
    fresh.setStateInformation (nullptr, 0);
    EXPECT_EQ (fresh.programs[0], 0);
    EXPECT_FLOAT_EQ (raw (fresh, "g_gain"), 5.5f);

    // The tag is compared ignoring case.
    auto upper = stateXml (a);
    upper->setTagName ("AMPRIVA");
    setState (fresh, *upper);
    EXPECT_EQ (fresh.programs[0], 3);
    EXPECT_EQ (stateXml (fresh)->getTagName(), "Ampriva");
}

TEST (AmprivaProcessor, NonFiniteStateValuesNeverReachTheParameters)
{
    AmprivaProcessor a;
    a.setParameterValue ("g_gain", 7.0f);
    auto xml = stateXml (a);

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
    setState (b, *xml);
    EXPECT_FLOAT_EQ (raw (b, "g_gain"), 5.5f);    // kept its present value
    EXPECT_FLOAT_EQ (raw (b, "g_tone"), 2.0f);
    EXPECT_FLOAT_EQ (raw (b, "g_volume"), 0.0f);
    for (auto* param : b.getParameters())
        EXPECT_TRUE (std::isfinite (param->getValue()));
}

TEST (AmprivaProcessor, BusLayouts)
{
    AmprivaProcessor p;
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    struct Case { juce::AudioChannelSet in, out; bool ok; };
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
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
}

TEST (AmprivaProcessor, ProcessingBeforePrepareStaysInBounds)
{
    // A host that never prepares still gets sound from a default rate.
    AmprivaProcessor p;
    auto buffer = sweep (48000.0, 0.5, 0.3f);
    render (p, buffer, 512);
    EXPECT_GT (buffer.getMagnitude (0, 0, buffer.getNumSamples()), 0.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));

    // Empty blocks publish nothing and do no harm.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    p.processBlock (empty, midi);
}

TEST (AmprivaProcessor, OutputDoesNotDependOnTheHostBlockSize)
{
    for (int program : { 1, 3, 9 })
    {
        SCOPED_TRACE (program);
        juce::AudioBuffer<float> reference;
        for (int blockSize : { 4096, 1, 7, 100 })
        {
            SCOPED_TRACE (blockSize);
            AmprivaProcessor p;
            p.setCurrentProgram (program);
            p.prepareToPlay (48000.0, blockSize);
            auto buffer = sweep (48000.0, 0.5, 0.5f);
            render (p, buffer, blockSize);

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

                p.reset();
                juce::AudioBuffer<float> silence (2, (int) rate);
                silence.clear();
                render (p, silence, 512);
                ASSERT_EQ (silence.getMagnitude (0, silence.getNumSamples()), 0.0f);
            }
        }
    }
}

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
    buffer = sweep (48000.0, 0.5, 0.9f);
    render (bass, buffer, 512);
    EXPECT_LT (bass.gainReductionDb.load(), 0.0f);
    EXPECT_EQ (bass.reverbLevel.load(), 0.0f);
}
