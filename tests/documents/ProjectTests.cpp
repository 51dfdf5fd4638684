/*
 * These tests check the project document from writing to reading back. They cover what a default
 * project writes, that save, load and save again gives identical bytes, how the reader drops or
 * clamps what it cannot use, and what unreadable files and failed saves give. They also check how
 * project names map to files in the projects folder, and the order in which those files are
 * listed. Two helpers build a plug-in description and a project with most parts set, and the
 * round-trip, hostile-state and hostile-name tests reuse them. Tests that touch the projects
 * folder run under a temporary home, so no real folder is read or written.
 */
#include "documents/Project.h"
#include "documents/SetList.h"
#include "DocumentTestSupport.h"
#include "HostileBytes.h"
#include "HostileNames.h"

#include <gtest/gtest.h>

using vn::Project;
using vn::test::xml;

namespace
{
// A plug-in description with fixed values, including distinct uniqueId and deprecatedUid and one
// channel in and one out. It is the plug-in of every slot these tests fill, so swapping or
// dropping one of its fields shows up in a comparison.
juce::PluginDescription zamComp()
{
    juce::PluginDescription d;
    d.name = "ZamComp";
    d.pluginFormatName = "VST3";
    d.manufacturerName = "Damien Zammit";
    d.fileOrIdentifier = "/usr/lib/vst3/ZamComp.vst3";
    d.uniqueId = 0x1234;
    d.deprecatedUid = 0x5678;
    d.numInputChannels = 1;
    d.numOutputChannels = 1;
    return d;
}

// Slots 1 and 3 are filled and 0 and 2 are left empty, with slot 3 bypassed. Input channels, blend
// and level are set away from their defaults, and a looping playback file is added, so the round
// trip goes through both present and absent parts.
Project fullProject()
{
    Project p;
    p.slots[1].hasPlugin = true;
    p.slots[1].description = zamComp();
    // Eight bytes given with an explicit length, because the text holds a zero byte that would end
    // a C string. Its zero and high bytes check that binary state survives the round trip
    // unchanged.
    p.slots[1].state.append ("\x00\x01state\xff", 8);
    p.slots[3].hasPlugin = true;
    p.slots[3].description = zamComp();
    p.slots[3].bypass = true;
    p.hasInputChannels = true;
    p.inputFirst = 2;
    p.inputStereo = true;
    p.blend = -0.25f;
    p.out = 0.6f;
    p.hasPlayback = true;
    p.playback.file = "/music/take five.wav";
    p.playback.loop = true;
    p.playback.loopEnd = 8.5;
    return p;
}
}

TEST (Project, DefaultWritesOnlyTheSound)
{
    // Single-line and headerless, so the whole document compares as one string. Only SOUND with
    // the default blend 0 and out 0.75 is written: no empty slots, no input channels, no playback.
    const auto text = Project().createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    EXPECT_EQ (text, R"(<VANTRELO version="1"><SOUND blend="0.0" out="0.75"/></VANTRELO>)");
}

TEST (Project, SaveLoadSaveIsByteIdenticalWithCrLfAndWidth60)
{
    vn::test::TempFolder temp;
    const auto first = temp / "a.vantrelo";
    const auto second = temp / "b.vantrelo";

    // The file loaded from the first save is saved again, so any field the reader loses, or the
    // writer formats differently on a second pass, makes the two byte blocks differ.
    ASSERT_TRUE (fullProject().saveToFile (first));
    auto loaded = Project::loadFromFile (first);
    ASSERT_TRUE (loaded.has_value());
    ASSERT_TRUE (loaded->saveToFile (second));

    juce::MemoryBlock a, b;
    first.loadFileAsData (a);
    second.loadFileAsData (b);
    EXPECT_EQ (a, b);

    const auto text = first.loadFileAsString();
    // The header ends in CRLF, and once every CRLF is removed no bare newline is left, so every
    // line break in the file is CRLF.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    // A CRLF followed by an indent shows an element whose attributes were wrapped onto further
    // lines instead of one long line.
    EXPECT_TRUE (text.contains ("\r\n       ")) << "long elements wrap their attributes";

    EXPECT_FALSE (loaded->slots[0].hasPlugin);
    EXPECT_TRUE (loaded->slots[1].hasPlugin);
    EXPECT_EQ (loaded->slots[1].description.name, "ZamComp");
    EXPECT_EQ (loaded->slots[1].state, fullProject().slots[1].state);
    EXPECT_FALSE (loaded->slots[2].hasPlugin);
    EXPECT_TRUE (loaded->slots[3].bypass);
    EXPECT_EQ (loaded->inputFirst, 2);
    EXPECT_TRUE (loaded->inputStereo);
    EXPECT_EQ (loaded->blend, -0.25f);
    EXPECT_TRUE (loaded->hasPlayback);
    EXPECT_EQ (loaded->playback.file, "/music/take five.wav");
}

TEST (Project, ReaderSkipsWhatItCannotUse)
{
    const auto plugin = zamComp().createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    // Index 4, index -1 and a SLOT with no index must fill none of slots 0 to 3. Slot 2 has a
    // state but no plug-in, and slot 0 has a plug-in, bypass and an empty state. The second
    // SOUND's blend of 1 must not replace the first SOUND's default.
    const auto doc = "<VANTRELO><SOUND inputStereo=\"1\">"
                     "<SLOT index=\"4\">" + plugin + "</SLOT>"
                     "<SLOT index=\"-1\">" + plugin + "</SLOT>"
                     "<SLOT>" + plugin + "</SLOT>"
                     "<SLOT index=\"2\"><STATE>3.abcd</STATE></SLOT>"
                     "<SLOT index=\"0\" bypass=\"1\">" + plugin + "<STATE>0.</STATE></SLOT>"
                     "</SOUND><SOUND blend=\"1\"/></VANTRELO>";
    auto p = Project::fromXml (*juce::parseXML (doc));
    ASSERT_TRUE (p.has_value());
    EXPECT_TRUE (p->slots[0].hasPlugin);
    EXPECT_TRUE (p->slots[0].bypass);
    EXPECT_FALSE (p->slots[1].hasPlugin);
    EXPECT_FALSE (p->slots[2].hasPlugin) << "a state without a plug-in is an empty slot";
    EXPECT_FALSE (p->slots[3].hasPlugin);
    EXPECT_FALSE (p->hasInputChannels) << "inputStereo alone names no channels";
    EXPECT_EQ (p->blend, 0.0f) << "a second SOUND is ignored";

    // inputFirst alone is enough to name channels: hasInputChannels turns on and the input stays
    // mono.
    auto mono = Project::fromXml (*xml (R"(<VANTRELO><SOUND inputFirst="3"/></VANTRELO>)"));
    EXPECT_TRUE (mono->hasInputChannels);
    EXPECT_EQ (mono->inputFirst, 3);
    EXPECT_FALSE (mono->inputStereo);

    // A set-list root is another document kind, so the reader gives no project at all rather than
    // an empty one.
    EXPECT_FALSE (Project::fromXml (*xml ("<VANTRELOSET/>")).has_value());
}

TEST (Project, HostileFilesAreLimitedNotTrusted)
{
    // Each case pairs a hostile document with checks on what the reader kept. Non-finite numbers
    // fall back to the defaults 0 and 0.75, blend and out clamp to -1 and 1, and the first input
    // channel clamps into 0 to maxInputChannel.
    struct Case { const char* name; const char* doc; std::function<void (const Project&)> check; };
    const Case cases[] = {
        { "nan blend and level", R"(<VANTRELO><SOUND blend="nan" out="inf"/></VANTRELO>)",
          [] (auto& p) { EXPECT_EQ (p.blend, 0.0f); EXPECT_EQ (p.out, 0.75f); } },
        { "levels out of range", R"(<VANTRELO><SOUND blend="-7" out="1e6"/></VANTRELO>)",
          [] (auto& p) { EXPECT_EQ (p.blend, -1.0f); EXPECT_EQ (p.out, 1.0f); } },
        { "input channel far away", R"(<VANTRELO><SOUND inputFirst="2000000000"/></VANTRELO>)",
          [] (auto& p) { EXPECT_EQ (p.inputFirst, vn::maxInputChannel); } },
        { "negative input channel", R"(<VANTRELO><SOUND inputFirst="-5"/></VANTRELO>)",
          [] (auto& p) { EXPECT_EQ (p.inputFirst, 0); } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = Project::fromXml (*xml (c.doc));
        ASSERT_TRUE (p.has_value());
        c.check (*p);
    }

    // A state block claiming a negative or huge size is rejected, not allocated.
    const auto plugin = zamComp().createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    // Each text breaks the size-dot-data form of a stored block: a negative size, sizes far too
    // large (4294967296 is 2^32), a size with trailing junk, or no dot at all. Each must keep the
    // plug-in and give an empty state.
    for (auto* state : { "-1.abc", "99999999999.abc", "4294967296.", "12x.abc", "nonsense" })
    {
        SCOPED_TRACE (state);
        const auto doc = "<VANTRELO><SOUND><SLOT index=\"0\">" + plugin + "<STATE>" + state + "</STATE></SLOT></SOUND></VANTRELO>";
        auto p = Project::fromXml (*juce::parseXML (doc));
        ASSERT_TRUE (p.has_value());
        EXPECT_TRUE (p->slots[0].hasPlugin);
        EXPECT_EQ (p->slots[0].state.getSize(), 0u);
    }
}

TEST (Project, UnreadableFilesGiveNothing)
{
    vn::test::TempFolder temp;
    const auto garbage = temp / "x.vantrelo";
    garbage.replaceWithText ("this is not xml <<<");
    const auto set = temp / "y.vantrelo";
    set.replaceWithText ("<VANTRELOSET name=\"s\"/>");

    // A missing file, text that is not XML and a well-formed file with the wrong root all give no
    // value, without throwing.
    EXPECT_FALSE (Project::loadFromFile (temp / "missing.vantrelo").has_value());
    EXPECT_FALSE (Project::loadFromFile (garbage).has_value());
    EXPECT_FALSE (Project::loadFromFile (set).has_value());
}

TEST (Project, SavingReplacesOrLeavesThePreviousFile)
{
    vn::test::TempFolder temp;
    const auto file = (temp / "nested").getChildFile ("p.vantrelo");
    ASSERT_TRUE (Project().saveToFile (file)) << "missing folders are created";
    ASSERT_TRUE (fullProject().saveToFile (file));
    EXPECT_TRUE (Project::loadFromFile (file)->hasPlayback);

    // A target that cannot be replaced: the save fails and says so.
    const auto blocker = temp / "blocker";
    blocker.replaceWithText ("a file where a folder should be");
    // The parent path runs through an ordinary file, so no folder can be made there and the save
    // must report failure.
    EXPECT_FALSE (Project().saveToFile (blocker.getChildFile ("p.vantrelo")));

    const auto folderTarget = temp / "dir.vantrelo";
    ASSERT_TRUE (folderTarget.createDirectory());
    ASSERT_TRUE (folderTarget.getChildFile ("inside").replaceWithText ("x"));
    // A folder stands where the file should go. The save fails, and the check on its child shows
    // the failed save left the folder's contents in place.
    EXPECT_FALSE (Project().saveToFile (folderTarget));
    EXPECT_TRUE (folderTarget.getChildFile ("inside").existsAsFile());
}

TEST (Project, NamesMapToFilesInsideTheProjectsFolder)
{
    vn::test::TemporaryHome home;
    const auto folder = vn::getProjectsFolder();
    EXPECT_TRUE (folder.isAChildOf (home.temp.folder));
    EXPECT_TRUE (folder.getFullPathName().endsWith ("Feldmoor/Vantrelo/Projects"));

    struct Case { const char* name; const char* file; };
    // Names are cleaned, not refused: surrounding spaces are trimmed, and characters such as ':',
    // '/', '?' and leading dots are dropped. A name that is left empty, or made only of dots,
    // becomes Untitled, so path parts like ../ cannot lead out of the folder.
    const Case cases[] = {
        { "Blues in A",        "Blues in A.vantrelo" },
        { "  Blues: in A  ",   "Blues in A.vantrelo" },
        { "???",               "Untitled.vantrelo" },
        { "",                  "Untitled.vantrelo" },
        { "../../etc/passwd",  "etcpasswd.vantrelo" },
        { "..",                "Untitled.vantrelo" },
        { ".hidden",           "hidden.vantrelo" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto f = vn::getProjectFileForName (c.name);
        // Comparing the parent, not only the file name, is what shows that no name reaches outside
        // the projects folder.
        EXPECT_EQ (f.getParentDirectory(), folder);
        EXPECT_EQ (f.getFileName(), c.file);
    }
}

TEST (Project, ListingIsNaturalAndCaseBlind)
{
    vn::test::TemporaryHome home;
    const auto folder = vn::getProjectsFolder();
    EXPECT_TRUE (vn::listProjectFiles().isEmpty()) << "an absent folder lists nothing";

    // Saved out of order, with mixed case and numbers of one and two digits. The expected
    // A,a9,a10,b shows both numeric order (9 before 10) and a sort that ignores case.
    for (auto* name : { "b", "A", "a10", "a9" })
        ASSERT_TRUE (Project().saveToFile (folder.getChildFile (juce::String (name) + ".vantrelo")));
    // A file with another extension and a project in a subfolder, neither of which may appear in
    // the listing.
    folder.getChildFile ("notes.txt").replaceWithText ("x");
    folder.getChildFile ("sub").getChildFile ("c.vantrelo").replaceWithText ("<VANTRELO/>");
    // A name JUCE's String can't hold is left out: JUCE's own listing made a
    // String of it that wrote past its buffer.
    for (const auto& run : vn::test::hostileByteRuns())
        if (run.safe != run.bytes)
            ASSERT_TRUE (vn::test::makeFileNamed (folder, "Take " + run.bytes + ".vantrelo")) << run.name;

    juce::StringArray names;
    for (auto& f : vn::listProjectFiles())
        names.add (f.getFileNameWithoutExtension());
    EXPECT_EQ (names.joinIntoString (","), "A,a9,a10,b");
}

TEST (DocumentNames, HostileNamesSaveAsProjectsAndSetsOrTakeTheFallback)
{
    vn::test::TemporaryHome home;
    // The extensions as Strings, so that their lengths can be passed to the fitting check below.
    const juce::String projectExtension (vn::projectFileExtension), setExtension (vn::setFileExtension);

    for (const auto& name : vn::test::hostileNames())
    {
        SCOPED_TRACE (name.label);

        // Every hostile name must map into the right folder for both document kinds, whatever
        // bytes it holds.
        const auto project = vn::getProjectFileForName (name.text);
        const auto set = vn::getSetFileForName (name.text);
        EXPECT_EQ (project.getParentDirectory(), vn::getProjectsFolder());
        EXPECT_EQ (set.getParentDirectory(), vn::getSetsFolder());

        // Names that clean to nothing take each kind's own fallback. Every other name must keep a
        // start of the original that fits within 128 characters together with its extension.
        if (name.givesFallback)
        {
            EXPECT_EQ (project.getFileName(), "Untitled" + projectExtension);
            EXPECT_EQ (set.getFileName(), "Untitled set" + setExtension);
        }
        else
        {
            // JUCE's legal names also stop at 128 characters.
            vn::test::expectFittingStart (project.getFileNameWithoutExtension(), name, (int) projectExtension.length(), 128);
            vn::test::expectFittingStart (set.getFileNameWithoutExtension(), name, (int) setExtension.length(), 128);
        }

        // Saved under exactly that name, read back, and nothing else left in
        // the folder (no temporary file).
        ASSERT_TRUE (fullProject().saveToFile (project));
        ASSERT_TRUE (Project::loadFromFile (project).has_value());
        EXPECT_TRUE (vn::listProjectFiles().contains (project));
        // Counting every entry in the folder against the listing catches a leftover file that the
        // listing's own extension filter would hide.
        EXPECT_EQ (vn::test::fileNamesIn (project.getParentDirectory()).size(), vn::listProjectFiles().size());

        vn::SetList list;
        list.name = name.text;
        ASSERT_TRUE (list.saveToFile (set));
        ASSERT_TRUE (vn::SetList::loadFromFile (set).has_value());
        // The set stores its name inside the document, so the original text comes back, not the
        // cleaned file name.
        EXPECT_EQ (vn::SetList::loadFromFile (set)->name, name.text);
    }
}
