/*
 * Tests how the main component lists, steps through, opens, applies, captures and saves project
 * files in the projects folder, plus the save dialog in a real X window and the one-line song
 * description. Each test builds a SongFixture and drives its main component directly, reading back
 * projectName, the project bar, the overlay, the engine's chain and the transport. The helpers
 * write projects straight into the projects folder and flatten a popup menu into strings, so a
 * whole menu is checked in one comparison. Dialogs open, close and replace one another through the
 * message loop, so several tests pump messages until the overlay closes or a message appears.
 */
#include "SongTestSupport.h"
#include "TestDisplay.h"

#include "documents/DocumentFiles.h"
#include "documents/Project.h"
#include "documents/SetList.h"
#include "panels/SaveDialog.h"
#include "plugins/PluginCatalog.h"

#include <cstring>

using namespace vn;
using vn::test::SongFixture;
using vn::test::SongLog;

namespace
{
// The first built-in description; loading it needs no plug-in list or VST3 bundle, so its slot
// fills at once.
juce::PluginDescription builtInAmp()
{
    return PluginCatalog::getBuiltInDescription().front();
}

/** A stored VST3 description of a plug-in no catalog knows. */
juce::PluginDescription unknownPlugin()
{
    // The path under /nowhere makes sure no scan finds this plug-in, so applying it must mark the
    // slot as not installed while keeping its description and state for the next capture.
    juce::PluginDescription d;
    d.name = "GoneComp";
    d.manufacturerName = "Nobody";
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/nowhere/GoneComp.vst3";
    d.uniqueId = 1234;
    d.deprecatedUid = 1234;
    return d;
}

// strlen leaves out the terminating zero, so the block compares equal to the state read back from
// a slot.
juce::MemoryBlock bytes (const char* text)
{
    return juce::MemoryBlock (text, std::strlen (text));
}

// A default Project is an empty one. ASSERT_TRUE here only returns from this helper, so a failed
// write shows up as a failure while the test goes on.
void writeProject (const juce::String& name, const Project& project = {})
{
    getProjectsFolder().createDirectory();
    ASSERT_TRUE (project.saveToFile (getProjectsFolder().getChildFile (name + ".vantrelo")));
}

// Each entry becomes "id text", plus " (off)" when disabled and " (tick)" when ticked, and a
// separator becomes "--". For example, item 102 named b and ticked gives "102 b (tick)".
juce::StringArray menuItems (const juce::PopupMenu& menu)
{
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        items.add (item.isSeparator ? juce::String ("--")
                                    : juce::String (item.itemID) + " " + item.text
                                          + (item.isEnabled ? "" : " (off)") + (item.isTicked ? " (tick)" : ""));
    }
    return items;
}
}

TEST (MainProjects, BarAndMenuFollowTheProjectFiles)
{
    SongFixture f;
    auto& main = *f.main;
    juce::Array<juce::File> listed;

    // With no saved files there is nothing to step to, so both arrows start disabled.
    EXPECT_EQ (main.projectButton.getButtonText(), "Untitled");
    EXPECT_FALSE (main.previousProjectButton.isEnabled());
    EXPECT_FALSE (main.nextProjectButton.isEnabled());
    const auto ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
    // An empty folder gives a disabled placeholder with id -1, then the fixed commands 1 to 3
    // after a separator.
    EXPECT_EQ (menuItems (main.buildProjectsMenu (listed)),
               (juce::StringArray { "-1 No saved projects yet (off)", "--", "1 Save as" + ellipsis,
                                    "2 New project (empty)", "3 Show projects folder" }));

    // The names check the ordering: "A 9" comes before "A 10", and both come before "b", giving
    // ids 100, 101 and 102 in that order.
    writeProject ("b");
    writeProject ("A 10");
    writeProject ("A 9");
    // projectName is set by hand, so updateProjectBar must be called before the button text and
    // the tick follow it.
    main.projectName = "b";
    main.updateProjectBar();
    EXPECT_EQ (main.projectButton.getButtonText(), "b");
    EXPECT_TRUE (main.nextProjectButton.isEnabled());
    EXPECT_EQ (menuItems (main.buildProjectsMenu (listed)),
               (juce::StringArray { "100 A 9", "101 A 10", "102 b (tick)", "--", "1 Save as" + ellipsis,
                                    "2 New project (empty)", "3 Show projects folder" }));
    // buildProjectsMenu fills listed in menu order, so menu id 100 + i opens listed[i].
    ASSERT_EQ (listed.size(), 3);

    // A menu result for a list that has since changed opens nothing.
    main.handleProjectsMenuResult (105, listed);
    EXPECT_EQ (main.projectName, "b");
    // Id 100 maps to listed[0], "A 9". The id 105 above would be index 5, past the three entries,
    // and leaves "b" open.
    main.handleProjectsMenuResult (100, listed);
    EXPECT_EQ (main.projectName, "A 9");
}

TEST (MainProjects, SteppingWrapsRoundTheSavedProjects)
{
    SongFixture f;
    auto& main = *f.main;
    // With no project files, stepping changes nothing and the name stays empty.
    main.stepProject (1);       // no files: nothing
    EXPECT_EQ (main.projectName, "");

    for (auto* name : { "one", "three", "two" })
        writeProject (name);    // listed as one, three, two

    struct Case { const char* from; int direction; const char* to; };
    // From "three", +1 gives "two"; from "two", +1 wraps to "one"; from "one", -1 wraps to "two".
    // A name not in the list, or an empty one, steps to the first file going forward and to the
    // last going back.
    for (auto c : { Case { "three", 1, "two" }, Case { "two", 1, "one" }, Case { "one", -1, "two" },
                    Case { "nothing like it", 1, "one" }, Case { "nothing like it", -1, "two" },
                    Case { "", -1, "two" } })
    {
        main.projectName = c.from;
        main.stepProject (c.direction);
        EXPECT_EQ (main.projectName, c.to) << c.from << " " << c.direction;
    }
    // Opening stores the name for the next start.
    main.stepProject (1);
    EXPECT_EQ (main.getSettings().getValue ("projectName"), "one");
}

TEST (MainProjects, ASetFileIsNoProject)
{
    SongFixture f;
    auto& main = *f.main;
    main.projectName = "kept";
    SetList set;
    set.name = "Gig";
    const auto file = f.temp / "gig.vantreloset";
    ASSERT_TRUE (set.saveToFile (file));

    // The set file is a valid document of another kind; opening it shows the refusal and leaves
    // the open project's name as it was.
    main.openProject (file);
    auto* message = test::shownMessage (main);
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->getTitle(), "CAN'T OPEN THE PROJECT");
    EXPECT_EQ (message->getMessage(), "gig.vantreloset isn't a Vantrelo project.");
    EXPECT_EQ (main.projectName, "kept");
}

TEST (MainProjects, ApplyAndCaptureKeepEverySlotKind)
{
    SongFixture f;
    auto& main = *f.main;
    SongLog log;

    Project project;
    // The fields are hasPlugin, description, state and bypass, as the captured slots read them
    // back.
    project.slots[0] = { true, builtInAmp(), {}, true };
    project.slots[2] = { true, unknownPlugin(), bytes ("gone state"), false };
    project.blend = 3.0f;       // damage beyond what the reader limits
    project.out = 5.0f;
    // The false third argument makes this an ordinary open rather than a restore; the moved-song
    // test shows that only an ordinary open asks about a missing song.
    main.applyProject (project, "Stage", false);

    auto& chain = main.engine.chain;
    EXPECT_NE (chain.slots[0].instance, nullptr);
    EXPECT_TRUE (chain.slots[0].bypassed.load());
    EXPECT_EQ (chain.slots[1].instance, nullptr);
    EXPECT_TRUE (chain.slots[2].notInstalled);
    EXPECT_EQ (chain.slots[3].description.name, "");
    // Both out-of-range values come back as 1.0 on the knobs.
    EXPECT_FLOAT_EQ (main.blendKnob.getValue(), 1.0f);
    EXPECT_FLOAT_EQ (main.outputKnob.getValue(), 1.0f);
    EXPECT_EQ (main.projectButton.getButtonText(), "Stage");
    // An applied project marks the session as changed, so the autosave will write it.
    EXPECT_TRUE (main.sessionDirty);
    EXPECT_EQ (log.count ("Applying project \"Stage\""), 1);

    // The missing plug-in goes back into the next save as it was stored.
    const auto captured = main.captureProject (true);
    EXPECT_TRUE (captured.slots[0].hasPlugin);
    EXPECT_TRUE (captured.slots[0].bypass);
    EXPECT_FALSE (captured.slots[1].hasPlugin);
    ASSERT_TRUE (captured.slots[2].hasPlugin);
    EXPECT_EQ (captured.slots[2].description.fileOrIdentifier, "/nowhere/GoneComp.vst3");
    EXPECT_EQ (captured.slots[2].state, bytes ("gone state"));
    // No song is loaded, so even a capture with true has no playback section.
    EXPECT_FALSE (captured.hasPlayback);    // no song loaded

    // "New project (empty)" keeps blend and level, empties the slots.
    main.engine.blend = -0.5f;
    main.engine.outputLevel = 0.4f;
    // Command 2 is below the project ids from 100 up, so an empty list is enough; the knobs keep
    // the engine's blend and level while every slot is emptied.
    main.handleProjectsMenuResult (2, {});
    EXPECT_EQ (main.projectButton.getButtonText(), "Untitled");
    EXPECT_EQ (log.count ("Applying project (unnamed)"), 1);
    for (auto& slot : chain.slots)
        EXPECT_TRUE (slot.instance == nullptr && ! slot.notInstalled);
    EXPECT_FLOAT_EQ (main.engine.blend.load(), -0.5f);
    EXPECT_FLOAT_EQ (main.outputKnob.getValue(), 0.4f);
}

TEST (MainProjects, APluginLoadingAtAKilledEndIsNotLoadedAgain)
{
    SongFixture f;
    auto& main = *f.main;
    SongLog log;
    // This seeds the identifier as if the previous run had ended while loading the amp.
    main.lastRunLoadingIds.add (builtInAmp().createIdentifierString());

    Project project;
    project.slots[1] = { true, builtInAmp(), bytes ("amp state"), true };
    // With true (a restore), the amp is left unloaded even though it is built in and could be
    // created.
    main.applyProject (project, "Last", true);

    auto& slot = main.engine.chain.slots[1];
    EXPECT_EQ (slot.instance, nullptr);
    EXPECT_FALSE (slot.notInstalled);
    // The slot is not marked as not installed: the plug-in exists, and the error text alone says
    // why it is empty.
    EXPECT_EQ (slot.loadError, MainComponent::notReloadedText);
    EXPECT_TRUE (slot.bypassed.load());
    EXPECT_EQ (main.notReloadedPlugins, juce::StringArray { builtInAmp().name });
    // The log counts slots from one, so slots[1] is "Slot 2".
    EXPECT_EQ (log.count ("Slot 2: not loading " + builtInAmp().name + " (last run ended while loading it)"), 1);

    // The stored state comes back unchanged although nothing was loaded, so a save now does not
    // lose the amp's sound.
    const auto captured = main.captureProject (false);
    EXPECT_TRUE (captured.slots[1].hasPlugin);
    EXPECT_EQ (captured.slots[1].state, bytes ("amp state"));
}

TEST (MainProjects, SavingWritesTheLegalNameAndReportsAFailure)
{
    SongFixture f;
    auto& main = *f.main;
    main.engine.blend = 0.25f;
    // Page 0 is the project page; the export test opens page 1 for a take.
    main.showSaveDialog (0);
    auto* dialog = main.overlay != nullptr ? dynamic_cast<SaveDialog*> (main.overlay->getPanel()) : nullptr;
    ASSERT_NE (dialog, nullptr);
    // The colon is dropped from the file name: "Riff: take 2" is saved as "Riff take 2.vantrelo".
    // The false second argument also turns includePlayback off.
    dialog->onSave ("Riff: take 2", false);
    // The dialog closes through the message loop, not inside onSave.
    test::pumpUntil ([&] { return main.overlay == nullptr; });
    EXPECT_EQ (main.overlay, nullptr);

    const auto file = getProjectsFolder().getChildFile ("Riff take 2.vantrelo");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (main.projectName, "Riff take 2");
    EXPECT_EQ (main.projectButton.getButtonText(), "Riff take 2");
    EXPECT_FALSE (main.includePlayback);
    auto loaded = Project::loadFromFile (file);
    ASSERT_TRUE (loaded.has_value());
    EXPECT_FLOAT_EQ (loaded->blend, 0.25f);

    // A folder standing at the file's place: the message replaces the save
    // dialog only after the dialog's own callback has returned.
    const auto blocked = getProjectsFolder().getChildFile ("Blocked.vantrelo");
    // A folder at the target path makes the write fail.
    blocked.createDirectory();
    main.showSaveDialog (0);
    // The SafePointer turns null if the dialog is deleted, which shows whether onSave tore down
    // its own dialog before returning.
    juce::Component::SafePointer<juce::Component> open (main.overlay->getPanel());
    bool aliveAfterSave = false;
    auto* saving = dynamic_cast<SaveDialog*> (main.overlay->getPanel());
    ASSERT_NE (saving, nullptr);
    saving->onSave ("Blocked", true);
    aliveAfterSave = open != nullptr;
    EXPECT_TRUE (aliveAfterSave);
    test::pumpUntil ([&] { return test::shownMessage (main) != nullptr; });
    auto* message = test::shownMessage (main);
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->getTitle(), "CAN'T SAVE");
    EXPECT_EQ (message->getMessage(), "Vantrelo couldn't write " + blocked.getFullPathName());
    // A failed save keeps the previous name.
    EXPECT_EQ (main.projectName, "Riff take 2");
}

TEST (MainProjects, AFailedSaveSaysWhyAfterThePath)
{
    SongFixture f;
    auto& main = *f.main;

    // A file where the projects folder belongs.
    getProjectsFolder().deleteRecursively();
    getProjectsFolder().getParentDirectory().createDirectory();
    ASSERT_TRUE (getProjectsFolder().replaceWithText ("x"));
    // The path is worked out before saving, to compare it with the path in the message.
    const auto file = getProjectFileForName ("Riff");

    main.saveProject ("Riff", false);
    ASSERT_TRUE (test::pumpUntil ([&] { return test::shownMessage (main) != nullptr; }));
    EXPECT_EQ (test::shownMessage (main)->getTitle(), "CAN'T SAVE");
    EXPECT_EQ (test::shownMessage (main)->getMessage(),
               "Vantrelo couldn't write " + file.getFullPathName() + " (" + std::strerror (ENOTDIR) + ")");
}

TEST (MainProjects, AMovedSongAsksWhereItIsUnlessRestoring)
{
    SongFixture f;
    auto& main = *f.main;

    Project project;
    // The song's folder is never created. As a restore (true), nothing is asked and no load
    // starts.
    project.hasPlayback = true;
    project.playback.file = (f.temp / "moved").getChildFile ("song.wav").getFullPathName();
    main.applyProject (project, "Quiet", true);
    EXPECT_EQ (main.overlay, nullptr);
    EXPECT_FALSE (main.songLoading);

    struct Case { juce::String stored, name, folder; };
    // The message splits the stored path at its last separator. The cases are a POSIX path, a
    // Windows path with backslashes, and a bare leading backslash, whose folder is "\".
    for (const auto& c : { Case { project.playback.file, "song.wav", (f.temp / "moved").getFullPathName() },
                           Case { "C:\\Music\\Old\\riff.flac", "riff.flac", "C:\\Music\\Old" },
                           Case { "\\riff.flac", "riff.flac", "\\" } })
    {
        project.playback.file = c.stored;
        main.applyProject (project, "Moved", false);
        auto* message = test::shownMessage (main);
        ASSERT_NE (message, nullptr);
        EXPECT_EQ (message->getTitle(), "WHERE IS THE AUDIO FILE?");
        EXPECT_EQ (message->getMessage(), "Vantrelo can't find " + c.name + ". It used to be in " + c.folder + ".");
        ASSERT_EQ (message->getNumButtons(), 2);
        EXPECT_EQ (message->getButton (0)->getButtonText(), "SKIP");
        // The name is taken although the song is missing.
        EXPECT_EQ (main.projectName, "Moved");
    }

    // SKIP closes the dialog and leaves the sound applied.
    test::shownMessage (main)->onButton (0);
    test::pumpUntil ([&] { return main.overlay == nullptr; });
    EXPECT_EQ (main.overlay, nullptr);
    EXPECT_FALSE (main.songLoading);
}

TEST (MainProjects, ASavedSongComesBackWithItsLoop)
{
    SongFixture f;
    auto& main = *f.main;
    const auto file = f.song ("loop.wav", 20.0, 120.0);
    main.loadSong (file, std::nullopt);
    ASSERT_TRUE (test::waitForSong (main));
    auto& transport = main.engine.transport;
    transport.loopStart = 4.0;
    transport.loopEnd = 8.0;
    transport.loop = true;

    // Saved with its song and a 4 to 8 s loop; then another song is loaded and the loop turned
    // off, so reopening must bring both back.
    main.saveProject ("With song", true);
    main.loadSong (f.song ("other.wav", 10.0, 100.0), std::nullopt);
    ASSERT_TRUE (test::waitForSong (main));
    transport.loop = false;

    main.openProject (getProjectsFolder().getChildFile ("With song.vantrelo"));
    ASSERT_TRUE (test::waitForSong (main));
    ASSERT_NE (transport.getSong(), nullptr);
    EXPECT_EQ (transport.getSong()->path, file.getFullPathName());
    EXPECT_TRUE (transport.loop.load());
    EXPECT_NEAR (transport.loopStart.load(), 4.0, 0.01);
    EXPECT_NEAR (transport.loopEnd.load(), 8.0, 0.01);
}

TEST (MainProjects, TheSongAlreadyLoadedKeepsItsTake)
{
    SongFixture f;
    auto& main = *f.main;
    auto& transport = main.engine.transport;
    auto& recorder = main.engine.recorder;
    main.loadSong (f.song ("take.wav", 20.0, 120.0), std::nullopt);
    ASSERT_TRUE (test::waitForSong (main));
    transport.loopStart = 4.0;
    transport.loopEnd = 8.0;
    transport.loop = true;
    main.engine.blend = 0.25f;
    main.saveProject ("Only one", true);
    ASSERT_EQ (main.projectName, "Only one");

    // A take, the blend turned and the loop moved after saving.
    const auto recordTake = [&] { test::recordTake (main, 2.0, 2.0); };
    recordTake();
    ASSERT_TRUE (recorder.hasContent.load());
    const auto* take = recorder.getTake();
    const auto song = transport.getSong();
    main.engine.blend = -0.5f;
    transport.loopStart = 10.0;

    // The only project is the current one: the arrows have nowhere to go.
    for (int direction : { 1, -1 })
    {
        SongLog log;
        main.stepProject (direction);
        EXPECT_EQ (log.count ("Applying project"), 0) << direction;
        EXPECT_EQ (main.engine.blend.load(), -0.5f);
        EXPECT_TRUE (recorder.hasContent.load());
    }

    // Opening it again applies its sound and settings to the song that is
    // loaded, without loading it anew: the take stays.
    main.openProject (getProjectsFolder().getChildFile ("Only one.vantrelo"));
    EXPECT_FALSE (main.songLoading);
    EXPECT_EQ (transport.getSong(), song);
    EXPECT_EQ (recorder.getTake(), take);
    EXPECT_TRUE (recorder.hasContent.load());
    EXPECT_EQ (main.engine.blend.load(), 0.25f);
    EXPECT_TRUE (transport.loop.load());
    EXPECT_NEAR (transport.loopStart.load(), 4.0, 1.0e-9);
    EXPECT_NEAR (transport.loopEnd.load(), 8.0, 1.0e-9);
    ASSERT_NE (transport.getBeatGrid(), nullptr);

    // A project with another song loads that one, and the take goes.
    main.loadSong (f.song ("other.wav", 10.0, 100.0), std::nullopt);
    ASSERT_TRUE (test::waitForSong (main));
    recordTake();
    ASSERT_TRUE (recorder.hasContent.load());
    main.openProject (getProjectsFolder().getChildFile ("Only one.vantrelo"));
    // Here the stored song differs from the loaded one, so a load starts and the take is cleared
    // once it finishes.
    EXPECT_TRUE (main.songLoading);
    ASSERT_TRUE (test::waitForSong (main));
    EXPECT_FALSE (recorder.hasContent.load());
    EXPECT_NE (transport.getSong(), song);
}

TEST (MainProjectsInWindow, ANameTypedIntoTheSaveDialogSavesTheProject)
{
    // The real window and real keys through the X server: Save, type, Return.
    VN_NEEDS_PART (std::getenv ("DISPLAY") != nullptr) << "no display";
    SongFixture f;
    auto& main = *f.main;
    main.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    main.setVisible (true);
    main.toFront (true);
    // xdotool types into whichever window has focus, so the test waits until this one has it.
    ASSERT_TRUE (test::pumpUntil ([&] { return main.getPeer() != nullptr && main.getPeer()->isFocused(); }));
    test::pumpMessages (300);

    // Moves the real pointer to the component's centre on screen and clicks button 1.
    const auto click = [] (juce::Component& c)
    {
        const auto p = c.getScreenBounds().getCentre();
        test::runCommand ({ "xdotool", "mousemove", juce::String (p.x), juce::String (p.y), "click", "1" });
    };
    const auto saveDialog = [&]
    {
        return main.overlay != nullptr ? dynamic_cast<SaveDialog*> (main.overlay->getPanel()) : nullptr;
    };

    // The dialog opens with "New project" in the box: typing replaces it.
    const auto nameBoxHasTheKeys = [&]
    {
        return test::pumpUntil ([&] { return saveDialog() != nullptr && saveDialog()->getNameEditor().hasKeyboardFocus (false); });
    };
    click (main.saveButton);
    ASSERT_TRUE (test::pumpUntil ([&] { return saveDialog() != nullptr; }));
    EXPECT_TRUE (nameBoxHasTheKeys());
    // The whole default name, 11 characters, starts selected, so typed keys replace it.
    EXPECT_EQ (saveDialog()->getNameEditor().getHighlightedRegion().getLength(), juce::String ("New project").length());
    test::runCommand ({ "xdotool", "type", "--delay", "20", "Gig night" });
    test::runCommand ({ "xdotool", "key", "Return" });
    const auto first = getProjectsFolder().getChildFile ("Gig night.vantrelo");
    // On failure, this prints what the name box holds.
    EXPECT_TRUE (test::pumpUntil ([&] { return first.existsAsFile(); }))
        << "the box holds \"" << (saveDialog() != nullptr ? saveDialog()->getNameEditor().getText() : juce::String())
        << "\"";
    ASSERT_TRUE (test::pumpUntil ([&] { return main.overlay == nullptr; }));

    // Again, now that the box opens on an existing name (REPLACE).
    click (main.saveButton);
    ASSERT_TRUE (test::pumpUntil ([&] { return saveDialog() != nullptr; }));
    EXPECT_TRUE (nameBoxHasTheKeys());
    test::runCommand ({ "xdotool", "type", "--delay", "20", "Encore" });
    test::runCommand ({ "xdotool", "key", "Return" });
    EXPECT_TRUE (test::pumpUntil ([&] { return getProjectsFolder().getChildFile ("Encore.vantrelo").existsAsFile(); }));
    EXPECT_EQ (main.projectName, "Encore");
    main.removeFromDesktop();
}

TEST (MainDialogs, TheSongDescriptionNamesLoopTempoAndCountIn)
{
    SongFixture f;
    auto& main = *f.main;
    EXPECT_EQ (main.getSongDescription(), "");

    main.loadSong (f.song ("Blues in A.wav", 100.0, 121.6), std::nullopt);
    ASSERT_TRUE (test::waitForSong (main));
    auto& transport = main.engine.transport;
    // 65.0 s shows as 1:05 and 92.4 s as 1:32; the 121.6 BPM song shows as 122 BPM.
    transport.loopStart = 65.0;
    transport.loopEnd = 92.4;
    transport.loop = true;
    transport.countInOn = true;
    transport.countInBars = 2;
    ASSERT_NE (transport.getBeatGrid(), nullptr);
    const auto dash = juce::String::fromUTF8 (" \xe2\x80\x93 ");
    EXPECT_EQ (main.getSongDescription(), "Blues in A.wav, loop 1:05" + dash + "1:32, 122 BPM, count-in 2 bars");

    // With the loop off, the loop part is dropped, and a disabled count-in reads "count-in off".
    transport.loop = false;
    transport.countInOn = false;
    EXPECT_EQ (main.getSongDescription(), "Blues in A.wav, 122 BPM, count-in off");
}
