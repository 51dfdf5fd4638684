// The amp's state and presets come from project and preset files that users
// pass to each other: every hostile text leaves the amp as it was.
#include "amp/AmprivaProcessor.h"
#include "HostileXml.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
float raw (const AmprivaProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

void setState (AmprivaProcessor& p, const juce::MemoryBlock& block)
{
    EXPECT_NO_THROW (p.setStateInformation (block.getData(), (int) block.getSize()));
}

/** A processor moved away from its defaults, to see that nothing changed. */
void moveAway (AmprivaProcessor& p)
{
    p.applyFactoryProgram (3);
    p.setParameterValue ("g_gain", 7.5f);
}

void expectMovedAway (const AmprivaProcessor& p)
{
    EXPECT_FLOAT_EQ (raw (p, "g_gain"), 7.5f);
    EXPECT_EQ (p.programs[0], 3);
    EXPECT_EQ (p.presetNames[0], "Clean Ambience");
}
}

TEST (AmprivaHostile, HostileStatesLeaveTheStateAsItWasOrAreReadHarmlessly)
{
    for (const auto& c : vn::test::hostileXmlCases ("Ampriva"))
    {
        SCOPED_TRACE (c.name);
        AmprivaProcessor amp;
        moveAway (amp);
        setState (amp, vn::test::asBinaryXml (c.bytes));
        if (! c.readerAccepts)
            expectMovedAway (amp);
    }
}

TEST (AmprivaHostile, Base64ValuesWithImpossibleSizesAreRefused)
{
    AmprivaProcessor source;
    juce::MemoryBlock good;
    source.getStateInformation (good);
    const auto text = juce::String::fromUTF8 ((const char*) good.getData() + 8);

    // A negative size threw std::bad_alloc out of setStateInformation; 2 GB
    // was allocated from a few hundred bytes.
    for (auto* value : { "-1.AAAA", "2000000000.AAAA", "2147483647.A", "5.AB" })
    {
        SCOPED_TRACE (value);
        const auto hostile = text.replaceFirstOccurrenceOf ("<Ampriva ", juce::String ("<Ampriva base64:x=\"") + value + "\" ");
        ASSERT_NE (hostile, text);

        AmprivaProcessor amp;
        moveAway (amp);
        setState (amp, vn::test::asBinaryXml (hostile.toStdString()));
        expectMovedAway (amp);
    }

    // A size the text can hold is read as before.
    AmprivaProcessor amp;
    moveAway (amp);
    setState (amp, vn::test::asBinaryXml (text.replaceFirstOccurrenceOf ("<Ampriva ", "<Ampriva base64:x=\"3.ABCD\" ").toStdString()));
    EXPECT_FLOAT_EQ (raw (amp, "g_gain"), 5.5f);
    EXPECT_EQ (amp.programs[0], 0);
}

TEST (AmprivaHostile, PresetsTheReaderRefusesAreNotLoaded)
{
    vn::test::TempFolder temp;
    for (const auto& c : vn::test::hostileXmlCases ("AmprivaPreset"))
    {
        SCOPED_TRACE (c.name);
        const auto file = temp / "Hostile.ampreset";
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));

        AmprivaProcessor amp;
        moveAway (amp);
        bool loaded = false;
        EXPECT_NO_THROW (loaded = amp.loadPreset (file));
        EXPECT_EQ (loaded, c.readerAccepts);
        if (! loaded)
            expectMovedAway (amp);
    }
}

TEST (AmprivaHostile, NumbersBeyondRangeReadAsDefaults)
{
    vn::test::TempFolder temp;
    const auto preset = temp / "Huge.ampreset";
    preset.replaceWithText ("<AmprivaPreset instrument=\"Guitar\" model=\"Chime\" gain=\"2e3080231850\" tone=\"1e999\" reverb=\"4\"/>");
    AmprivaProcessor amp;
    ASSERT_TRUE (amp.loadPreset (preset));
    EXPECT_FLOAT_EQ (raw (amp, "g_gain"), 5.5f);    // the first guitar program's values
    EXPECT_FLOAT_EQ (raw (amp, "g_tone"), 6.0f);
    EXPECT_FLOAT_EQ (raw (amp, "g_reverb"), 4.0f);

    juce::MemoryBlock good;
    AmprivaProcessor source;
    source.getStateInformation (good);
    auto text = juce::String::fromUTF8 ((const char*) good.getData() + 8);
    text = text.replace ("program0=\"0\"", "program0=\"99999999999\"");
    const int at = text.indexOf ("id=\"g_gain\"");
    ASSERT_GT (at, 0);
    const int value = text.indexOf (at, "value=\"") + 7;
    text = text.substring (0, value) + "2e3080231850" + text.substring (text.indexOfChar (value, '"'));

    AmprivaProcessor b;
    b.setParameterValue ("g_gain", 7.5f);
    setState (b, vn::test::asBinaryXml (text.toStdString()));
    EXPECT_FLOAT_EQ (raw (b, "g_gain"), 7.5f);   // kept its present value
    EXPECT_EQ (b.programs[0], 0);                // the present program
}
