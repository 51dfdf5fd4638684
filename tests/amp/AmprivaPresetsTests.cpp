/*
 * Tests the processor's preset handling: cleaning names, saving the current instrument to an XML
 * file, loading with forgiving reads of foreign or partial files, listing in natural order, and
 * deleting only preset files that sit directly in the folder. Each fixture points the processor at
 * a Presets subfolder of a fresh temporary folder; that subfolder exists only after a save or a
 * write creates it. Saving over an existing file must keep that file's permissions and symbolic
 * link and leave no other files behind.
 */
#include "amp/AmprivaProcessor.h"
#include "documents/SafeXml.h"
#include "HostileNames.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
float raw (const AmprivaProcessor& p, const char* id)
{
    // Reads the parameter's raw value in its own units, for example a gain of 7.3, not a
    // normalised 0 to 1.
    return p.parameters.getRawParameterValue (id)->load();
}

/** A processor whose presets live in a fresh temporary folder. */
struct PresetFixture
{
    // Only the path is set here; the folder is not created.
    PresetFixture() { amp.setUserPresetFolder (temp.folder.getChildFile ("Presets")); }

    juce::File folder() const { return amp.getUserPresetFolder(); }

    juce::File write (const juce::String& fileName, const juce::String& content) const
    {
        // The folder is created on demand so that hand-made content can be written without saving
        // a preset first.
        folder().createDirectory();
        auto f = folder().getChildFile (fileName);
        f.replaceWithText (content);
        return f;
    }

    // Declared before amp, so members are destroyed in reverse order and the processor goes before
    // its temporary folder is removed.
    vn::test::TempFolder temp;
    AmprivaProcessor amp;
};

juce::StringArray names (const juce::Array<juce::File>& files)
{
    juce::StringArray result;
    for (const auto& f : files)
        result.add (f.getFileNameWithoutExtension());
    return result;
}
}

TEST (AmprivaPresets, NamesAreCleaned)
{
    struct Case { const char* name; juce::String input, expected; };
    // Forbidden characters are dropped and outer blanks trimmed, while inner blanks and points
    // stay. Names longer than 60 are cut to 60, and a name made only of points becomes empty.
    const Case cases[] = {
        { "forbidden characters and spaces", "  My/Lead*Tone  ", "MyLeadTone" },
        { "every forbidden character", "a/b\\c:d*e?f\"g<h>i|j", "abcdefghij" },
        { "only forbidden and blanks", " /*?: ", "" },
        { "cut to 60", juce::String::repeatedString ("x", 70), juce::String::repeatedString ("x", 60) },
        { "inner spaces stay", "Clean  Room 2", "Clean  Room 2" },
        { "only points name nothing", "..", "" },
        { "inner points stay", "v1.2", "v1.2" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (sanitisePresetName (c.input), c.expected);
    }

    // The default folder ends in the platform preset path this assertion names and lies inside the
    // user's home folder.
    EXPECT_TRUE (getPresetFolder().getFullPathName().endsWith ("Library/Audio/Presets/Feldmoor/Ampriva"));
    EXPECT_TRUE (getPresetFolder().isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory)));
}

TEST (AmprivaPresets, SaveWritesTheCurrentInstrumentAndLoadRestoresIt)
{
    PresetFixture f;
    // Judging by the file checked below, this sets guitar, model 2, gain 7.3, tone 2.1 and reverb
    // 4.4.
    f.amp.applySettings (0, 2, 7.3f, 2.1f, 4.4f);
    f.amp.setParameterValue ("g_volume", -3.0f);

    // "  Glass/Lead*  " is cleaned to "GlassLead". Saving marks the guitar slot as a user preset
    // (-1 with that name), while getCurrentProgram still reports 0.
    const auto file = f.amp.savePreset ("  Glass/Lead*  ");
    ASSERT_EQ (file, f.folder().getChildFile ("GlassLead.ampreset"));
    EXPECT_EQ (f.amp.programs[0], -1);
    EXPECT_EQ (f.amp.presetNames[0], "GlassLead");
    EXPECT_TRUE (f.amp.isUserPresetActive());
    EXPECT_EQ (f.amp.getCurrentProgram(), 0);

    // The file stores the name, the version, the instrument and the model as words, plus the three
    // sound values. A guitar preset has no comp value.
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "AmprivaPreset");
    EXPECT_EQ (xml->getStringAttribute ("name"), "GlassLead");
    EXPECT_EQ (xml->getStringAttribute ("version"), "0.2.1");
    EXPECT_EQ (xml->getStringAttribute ("instrument"), "Guitar");
    EXPECT_EQ (xml->getStringAttribute ("model"), "Chime");
    EXPECT_EQ (xml->getStringAttribute ("gain"), "7.3");
    EXPECT_EQ (xml->getStringAttribute ("tone"), "2.1");
    EXPECT_EQ (xml->getStringAttribute ("reverb"), "4.4");
    EXPECT_FALSE (xml->hasAttribute ("comp"));

    // Change everything, then load: the sound comes back, volume and cab stay.
    f.amp.setCurrentProgram (8);
    f.amp.applySettings (0, 0, 1.0f, 1.0f, 1.0f);
    f.amp.setParameterValue ("g_volume", 5.0f);
    f.amp.setParameterValue ("g_cab", 0.0f);
    f.amp.setInstrument (1);

    // Loading switches back to the guitar and restores model, gain, tone and reverb. Volume and
    // cabinet are not part of a preset and keep their new values, and the bass slot keeps program
    // 8.
    ASSERT_TRUE (f.amp.loadPreset (file));
    EXPECT_EQ (raw (f.amp, "instrument"), 0.0f);   // a guitar preset switches to guitar
    EXPECT_EQ (raw (f.amp, "g_model"), 2.0f);
    EXPECT_FLOAT_EQ (raw (f.amp, "g_gain"), 7.3f);
    EXPECT_FLOAT_EQ (raw (f.amp, "g_tone"), 2.1f);
    EXPECT_FLOAT_EQ (raw (f.amp, "g_reverb"), 4.4f);
    EXPECT_FLOAT_EQ (raw (f.amp, "g_volume"), 5.0f);
    EXPECT_EQ (raw (f.amp, "g_cab"), 0.0f);
    EXPECT_EQ (f.amp.presetNames[0], "GlassLead");
    EXPECT_EQ (f.amp.programs[1], 8);              // the bass keeps its own program

    // Saving while the bass is active writes the bass and leaves the guitar alone.
    f.amp.setInstrument (1);
    const auto bassFile = f.amp.savePreset ("Deep");
    const auto bassXml = juce::parseXML (bassFile);
    ASSERT_NE (bassXml, nullptr);
    EXPECT_EQ (bassXml->getStringAttribute ("instrument"), "Bass");
    EXPECT_EQ (bassXml->getStringAttribute ("model"), "Studio");
    EXPECT_EQ (bassXml->getStringAttribute ("comp"), "5.5");
    EXPECT_EQ (f.amp.presetNames[0], "GlassLead");
    EXPECT_EQ (f.amp.presetNames[1], "Deep");
}

TEST (AmprivaPresets, SavingRefusesEmptyNamesAndStaysInsideTheFolder)
{
    PresetFixture f;
    EXPECT_EQ (f.amp.savePreset (" */ "), juce::File());
    EXPECT_FALSE (f.folder().exists());
    EXPECT_EQ (f.amp.presetNames[0], "British Crunch");

    // Tilde and dot names are kept inside the folder by dropping slashes, so "./y" is saved as
    // ".y".
    for (const char* name : { "~", "~root", "../x", "./y" })
    {
        SCOPED_TRACE (name);
        const auto file = f.amp.savePreset (name);
        ASSERT_NE (file, juce::File());
        EXPECT_EQ (file.getParentDirectory(), f.folder());
        EXPECT_TRUE (file.existsAsFile());
    }

    // A folder that cannot be made: an empty result and nothing changed.
    f.amp.setUserPresetFolder (f.temp.folder.getChildFile ("blocker").getChildFile ("sub"));
    f.temp.folder.getChildFile ("blocker").replaceWithText ("a file, not a folder");
    EXPECT_EQ (f.amp.savePreset ("Nope"), juce::File());
    EXPECT_EQ (f.amp.presetNames[0], ".y");
}

TEST (AmprivaPresets, LoadingHandlesForeignAndPartialFiles)
{
    PresetFixture f;
    struct Case
    {
        const char* name;
        juce::String content;
        bool loads;
        int instrument, model;
        float gain, tone, amount;
    };
    // Root and values are read without regard to case. A model of the other instrument reads as
    // model 0. Missing or non-finite values take the instrument's first factory program, a missing
    // instrument means guitar, and out-of-range values are limited, so 99 reads as 10, -4 as 0 and
    // 3.04 as 3.
    const Case cases[] = {
        { "not XML", "hello", false, 0, 0, 0, 0, 0 },
        { "another root", "<Other gain=\"3\"/>", false, 0, 0, 0, 0, 0 },
        { "root case ignored, bass", "<amprivapreset instrument=\"bass\" model=\"GROWL\" gain=\"2\" tone=\"3\" comp=\"4\"/>", true, 1, 2, 2, 3, 4 },
        { "model of the other instrument", "<AmprivaPreset instrument=\"Guitar\" model=\"Growl\" gain=\"1\" tone=\"1\" reverb=\"1\"/>", true, 0, 0, 1, 1, 1 },
        { "missing values take the first program", "<AmprivaPreset instrument=\"Bass\" model=\"Studio\"/>", true, 1, 1, 4, 4.5f, 3.5f },
        { "missing instrument means guitar", "<AmprivaPreset model=\"Modern\" gain=\"9\"/>", true, 0, 3, 9, 6, 1.5f },
        { "non-finite values take the first program", "<AmprivaPreset instrument=\"Guitar\" model=\"Chime\" gain=\"nan\" tone=\"1e999\" reverb=\"-inf\"/>", true, 0, 2, 5.5f, 6, 1.5f },
        { "values out of range are limited", "<AmprivaPreset instrument=\"Guitar\" gain=\"99\" tone=\"-4\" reverb=\"3.04\"/>", true, 0, 0, 10, 0, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case starts from program 5 on the guitar and 9 on the bass, so a refused file can
        // be seen to leave both slots unchanged.
        f.amp.applyFactoryProgram (5);
        f.amp.applyFactoryProgram (9);
        const auto file = f.write ("case.ampreset", c.content);
        EXPECT_EQ (f.amp.loadPreset (file), c.loads);
        if (! c.loads)
        {
            EXPECT_EQ (f.amp.programs[1], 9);
            EXPECT_EQ (f.amp.programs[0], 5);
            continue;
        }
        const char* prefix = c.instrument == 1 ? "b_" : "g_";
        auto id = [prefix] (const char* name) { return juce::String (prefix) + name; };
        EXPECT_EQ (raw (f.amp, "instrument"), (float) c.instrument);
        EXPECT_EQ (raw (f.amp, id ("model").toRawUTF8()), (float) c.model);
        EXPECT_FLOAT_EQ (raw (f.amp, id ("gain").toRawUTF8()), c.gain);
        EXPECT_FLOAT_EQ (raw (f.amp, id ("tone").toRawUTF8()), c.tone);
        EXPECT_FLOAT_EQ (raw (f.amp, c.instrument == 1 ? "b_comp" : "g_reverb"), c.amount);
        // A loaded file puts its slot into user-preset mode, named after the file without its
        // extension.
        EXPECT_EQ (f.amp.programs[c.instrument], -1);
        EXPECT_EQ (f.amp.presetNames[c.instrument], "case");
    }
}

TEST (AmprivaPresets, ListingIsNaturalAndDeletingIsConfinedToPresetFiles)
{
    PresetFixture f;
    // Saved in this order, so "Clean" is last and becomes the active guitar preset.
    for (const char* name : { "lead 10", "Lead 2", "Clean" })
        ASSERT_NE (f.amp.savePreset (name), juce::File());
    f.write ("notes.txt", "not a preset");
    f.folder().getChildFile ("Sub.ampreset").createDirectory();

    // Natural order ignores case and compares numbers by value. The text file and the folder named
    // like a preset are not listed.
    EXPECT_EQ (names (f.amp.getPresetFiles()), juce::StringArray ({ "Clean", "Lead 2", "lead 10" }));

    // "Clean" was saved last and is active for the guitar.
    const auto clean = f.folder().getChildFile ("Clean.ampreset");
    ASSERT_TRUE (f.amp.isUserPresetActive());
    // Deleting the active preset clears its name but leaves program -1. No user preset is active
    // afterwards, and the current program reads 0.
    ASSERT_TRUE (f.amp.deletePreset (clean));
    EXPECT_FALSE (clean.exists());
    EXPECT_EQ (f.amp.presetNames[0], "");
    EXPECT_EQ (f.amp.programs[0], -1);
    EXPECT_FALSE (f.amp.isUserPresetActive());
    EXPECT_EQ (f.amp.getCurrentProgram(), 0);

    // Deleting what is already gone counts as success.
    EXPECT_TRUE (f.amp.deletePreset (clean));

    // Nothing but a preset file of the folder is ever deleted.
    const auto outside = f.temp.folder.getChildFile ("Outside.ampreset");
    outside.replaceWithText ("<AmprivaPreset/>");
    f.folder().getChildFile ("deeper").createDirectory();
    const auto deeper = f.write ("deeper/Deep.ampreset", "<AmprivaPreset/>");
    // A path that climbs out of the folder through ".." to reach the outside file.
    const auto dotted = juce::File (f.folder().getFullPathName() + "/../Outside.ampreset");

    struct Case { const char* name; juce::File file; };
    const Case refused[] = {
        { "outside the folder", outside },
        { "through ..", dotted },
        { "in a subfolder", deeper },
        { "not a preset file", f.folder().getChildFile ("notes.txt") },
        { "a folder", f.folder().getChildFile ("Sub.ampreset") },
        { "the folder itself", f.folder() },
    };
    // Each refused target makes deletePreset return false and is still there afterwards.
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (f.amp.deletePreset (c.file));
        EXPECT_TRUE (c.file.exists());
    }

    EXPECT_EQ (names (f.amp.getPresetFiles()), juce::StringArray ({ "Lead 2", "lead 10" }));

    // Every listed file can be deleted: the listing follows the same case
    // rules for the extension as deleting does.
    f.write ("Shouty.AMPRESET", "<AmprivaPreset/>");
    for (const auto& listed : f.amp.getPresetFiles())
    {
        SCOPED_TRACE (listed.getFileName());
        EXPECT_TRUE (f.amp.deletePreset (listed));
        EXPECT_FALSE (listed.exists());
    }

    // A missing folder lists nothing.
    f.amp.setUserPresetFolder (f.temp.folder.getChildFile ("none"));
    EXPECT_TRUE (f.amp.getPresetFiles().isEmpty());
}

TEST (AmprivaPresets, HostileNamesSaveWithinTheByteLimitOrNotAtAll)
{
    for (const auto& name : vn::test::hostileNames())
    {
        SCOPED_TRACE (name.label);
        PresetFixture f;
        const auto file = f.amp.savePreset (name.text);

        // Names that clean to nothing save no file, and the folder is left without even a hidden
        // one.
        if (name.givesFallback)
        {
            // Presets have no fallback name: nothing is saved, as for an
            // empty name, and no hidden file appears.
            EXPECT_EQ (sanitisePresetName (name.text), "");
            EXPECT_EQ (file, juce::File());
            EXPECT_TRUE (vn::test::fileNamesIn (f.folder()).isEmpty());
            continue;
        }

        ASSERT_NE (file, juce::File());
        // The file name must begin with a fitting start of the given name and stay within the 60
        // limit; the 9 is passed through as given.
        vn::test::expectFittingStart (file.getFileNameWithoutExtension(), name, 9, 60);
        EXPECT_EQ (vn::test::fileNamesIn (f.folder()), juce::StringArray { file.getFileName() });
        // The slot name, the file's name attribute and the file name all agree, and the file loads
        // back.
        EXPECT_EQ (f.amp.presetNames[0], file.getFileNameWithoutExtension());
        EXPECT_EQ (vn::parseXmlFileSafely (file)->getStringAttribute ("name"), file.getFileNameWithoutExtension());
        EXPECT_TRUE (f.amp.loadPreset (file));
    }
}

TEST (AmprivaPresets, SavingOverAPresetKeepsItsPermissionsAndItsLink)
{
    PresetFixture f;
    const auto first = f.amp.savePreset ("Lead");
    ASSERT_NE (first, juce::File());
    // The first save is made readable and writable by the owner only, to check that a later save
    // keeps these permissions.
    ASSERT_EQ (::chmod (first.getFullPathName().toRawUTF8(), 0600), 0);

    // The preset file is a link into a shared folder.
    const auto shared = f.temp / "shared.ampreset";
    ASSERT_TRUE (shared.replaceWithText ("old"));
    const auto linked = f.folder().getChildFile ("Shared.ampreset");
    // Shared.ampreset in the folder becomes a link to a file outside it that holds "old".
    ASSERT_TRUE (shared.createSymbolicLink (linked, false));

    // Saving again under either name returns the same path as before.
    ASSERT_EQ (f.amp.savePreset ("Lead"), first);
    ASSERT_EQ (f.amp.savePreset ("Shared"), linked);

    struct stat info {};
    ASSERT_EQ (::stat (first.getFullPathName().toRawUTF8(), &info), 0);
    // The owner-only mode survives the overwrite, the link is still a link, and its target now
    // holds preset XML. The folder lists only the two presets, so the save leaves no other files
    // behind.
    EXPECT_EQ (info.st_mode & 07777, 0600u);
    EXPECT_TRUE (linked.isSymbolicLink());
    EXPECT_TRUE (shared.loadFileAsString().contains ("<AmprivaPreset"));
    EXPECT_EQ (vn::test::fileNamesIn (f.folder()), (juce::StringArray { "Lead.ampreset", "Shared.ampreset" }));
}
