#include "controller/MainSettings.h"

#include <gtest/gtest.h>
#include "HostileXml.h"
#include "TestSupport.h"

#include <cmath>

namespace
{
juce::PropertySet makeSet (std::initializer_list<std::pair<const char*, const char*>> values)
{
    juce::PropertySet set;
    for (auto& [k, v] : values)
        set.setValue (k, v);
    return set;
}
}

TEST (MainSettings, StoredScaleFromSizeOrLegacyScale)
{
    struct Case { const char* name; std::initializer_list<std::pair<const char*, const char*>> values; double scale; };
    const Case cases[] = {
        { "nothing stored",          {},                                    1.25 },
        { "legacy scale alone",      { { "scale", "1.5" } },                1.5 },
        { "size wins over scale",    { { "size", "1.2" }, { "scale", "0.8" } }, 1.5 },
        { "size 2 clamps to 2",      { { "size", "2.0" } },                 2.0 },
        { "size 0.5 clamps to 0.75", { { "size", "0.5" } },                 0.75 },
        { "size nan is default",     { { "size", "nan" } },                 1.25 },
        { "size inf is default",     { { "size", "inf" } },                 1.25 },
        { "size -inf is default",    { { "size", "-inf" } },                1.25 },
        { "scale nan is default",    { { "scale", "nan" } },                1.25 },
        { "size text reads as 0",    { { "size", "large" } },               0.75 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto set = makeSet (c.values);
        EXPECT_DOUBLE_EQ (vn::readStoredScale (set), c.scale);
    }
}

TEST (MainSettings, StoringTheScaleReplacesTheLegacyKey)
{
    auto set = makeSet ({ { "scale", "1.5" } });
    EXPECT_DOUBLE_EQ (vn::storeScale (set, vn::readStoredScale (set)), 1.5);
    EXPECT_FALSE (set.containsKey ("scale"));
    EXPECT_DOUBLE_EQ (set.getDoubleValue ("size"), 1.2);

    EXPECT_DOUBLE_EQ (vn::storeScale (set, std::nan ("")), 1.25);
    EXPECT_DOUBLE_EQ (set.getDoubleValue ("size"), 1.0);
    EXPECT_DOUBLE_EQ (vn::storeScale (set, 9.0), 2.0);
}

TEST (MainSettings, TunerPitchIsFiniteAndLimited)
{
    struct Case { const char* stored; double expected; };
    const Case cases[] = { { "500", 450.0 }, { "400", 430.0 }, { "441", 441.0 }, { "nan", 440.0 },
                           { "inf", 440.0 }, { "-inf", 440.0 }, { "pitch", 430.0 } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        auto set = makeSet ({ { "tunerA4", c.stored } });
        EXPECT_DOUBLE_EQ (vn::readSettingDouble (set, "tunerA4", 440.0, 430.0, 450.0), c.expected);
    }
    EXPECT_DOUBLE_EQ (vn::readSettingDouble (juce::PropertySet(), "tunerA4", 440.0, 430.0, 450.0), 440.0);
}

TEST (MainSettings, RecentFilesDropEmptyLinesAndKeepTheRest)
{
    auto set = makeSet ({ { "recentFiles", "/a/one.wav\n\n/b/two.mp3\n\n\n/c/three.flac\n" } });
    EXPECT_EQ (vn::readSettingLines (set, "recentFiles"),
               juce::StringArray ({ "/a/one.wav", "/b/two.mp3", "/c/three.flac" }));
    EXPECT_TRUE (vn::readSettingLines (juce::PropertySet(), "recentFiles").isEmpty());
}

TEST (MainSettings, ASettingsFileTheReaderRefusesIsSetAsideAndDefaultsUsed)
{
    for (const auto& c : vn::test::hostileXmlCases ("PROPERTIES"))
    {
        if (c.readerAccepts || c.bytes.empty())
            continue;   // an empty file cannot be written as one: JUCE deletes it
        SCOPED_TRACE (c.name);
        vn::test::TempFolder temp;
        const auto file = temp / "Vantrelo.settings";
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));

        auto settings = vn::openSettingsFile (temp.folder);
        ASSERT_NE (settings, nullptr);
        EXPECT_TRUE (settings->getAllProperties().size() == 0);

        const auto aside = temp / "Vantrelo.settings.bad";
        ASSERT_TRUE (aside.existsAsFile());
        juce::MemoryBlock kept;
        aside.loadFileAsData (kept);
        EXPECT_EQ (kept.getSize(), c.bytes.size());   // set aside as it was

        settings->setValue ("tips", false);
        settings->saveIfNeeded();
        EXPECT_TRUE (file.existsAsFile());            // a fresh file takes its place
    }

    // A good file reads as before.
    vn::test::TempFolder temp;
    (temp / "Vantrelo.settings").replaceWithText (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"tunerA4\" val=\"442.0\"/></PROPERTIES>");
    auto settings = vn::openSettingsFile (temp.folder);
    EXPECT_EQ (vn::readSettingDouble (*settings, "tunerA4", 440.0), 442.0);
    EXPECT_FALSE ((temp / "Vantrelo.settings.bad").exists());
}
