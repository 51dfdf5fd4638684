/*
 * Drives the main component's set page through its menus, dialogs, song panel, file drops and
 * tooltips, checking both what it keeps in memory and what it writes to the set file. Each test
 * builds a SetFixture, which provides a temporary folder and a main component; set files are
 * written with writeSet, and the saved result is read back with readSetFile. A set menu is built
 * from a file list, and the same list must be handed back when a result is handled, because the
 * ids for opening sets are indexes into that list. Dialog buttons and confirmations post their
 * work, so tests pump messages before checking. The last test needs a real window on a display and
 * moves the actual pointer to drive a popup menu and its pause sub-menu.
 */
#include "SetMainTestSupport.h"

#include "panels/NameDialog.h"
#include "setlist/SetSongPanel.h"

#include <set>

using namespace vn;
using vn::test::SetFixture;
using vn::test::SongLog;

namespace
{
namespace ids = setMenuIds;

/** The name dialog the overlay shows, or null. */
NameDialog* shownNameDialog (MainComponent& main)
{
    // The dynamic_cast yields null both when there is no overlay and when the overlay holds some
    // other panel, such as a message, so a test can check for null before using the result.
    return main.overlay != nullptr ? dynamic_cast<NameDialog*> (main.overlay->getPanel()) : nullptr;
}

// Also null when no overlay is open or the overlay holds another kind of panel; tests look the
// panel up again after each action that may have closed it.
SetSongPanel* shownPanel (MainComponent& main)
{
    return main.overlay != nullptr ? dynamic_cast<SetSongPanel*> (main.overlay->getPanel()) : nullptr;
}

// Returns an empty string when no message is shown, so tests can check that no message appeared by
// comparing with "".
juce::String messageTitle (MainComponent& main)
{
    auto* dialog = test::shownMessage (main);
    return dialog != nullptr ? dialog->getTitle() : juce::String();
}
}

//==============================================================================
TEST (MainSetMenu, ListsSetFilesInNaturalOrderWithIdsOfTheirOwn)
{
    SetFixture f;
    auto& main = *f.main;

    // No set files, an unsaved set: nothing to open, nothing to delete.
    main.setList.name = {};
    {
        // An empty name stands for the unsaved set, so Delete and Rename are disabled along with
        // Open set, while New set still works.
        const auto items = SetFixture::itemsOf (main.buildSetMenu ({}));
        EXPECT_FALSE (SetFixture::itemWithText (items, "Open set").enabled);
        EXPECT_FALSE (SetFixture::itemWithId (items, ids::deleteSet).enabled);
        EXPECT_FALSE (SetFixture::itemWithId (items, ids::rename).enabled);
        EXPECT_TRUE (SetFixture::itemWithId (items, ids::newSet).enabled);
    }

    // These names make natural order differ from plain byte order. Byte order puts capitals first
    // and compares digit by digit: "Gig 1", "Gig 10", "gig 2". Natural order ignores case and
    // reads numbers whole: "Gig 1", "gig 2", "Gig 10".
    f.writeSet ("Gig 10", {});
    f.writeSet ("gig 2", {});
    // Opening "Gig 1" makes it the current set, which the menu ticks; the test marks ticked items
    // with "*".
    ASSERT_TRUE (main.openSet (f.writeSet ("Gig 1", {})));
    // The pause is set only in memory, so the label and the tick below must come from
    // main.setList.pause.
    main.setList.pause = 5;
    const auto files = listFilesInNaturalOrder (main.setsFolder(), setFileExtension);
    const auto items = SetFixture::itemsOf (main.buildSetMenu (files));

    juce::StringArray listed;
    // Open items use the id openSetBase + i for the i-th file in the list passed to buildSetMenu.
    for (int i = 0; i < 3; ++i)
    {
        const auto item = SetFixture::itemWithId (items, ids::openSetBase + i);
        listed.add (item.text + (item.ticked ? "*" : ""));
    }
    EXPECT_EQ (listed.joinIntoString ("|"), "Gig 1*|gig 2|Gig 10");
    EXPECT_TRUE (SetFixture::itemWithId (items, ids::deleteSet).enabled);
    EXPECT_TRUE (SetFixture::itemWithText (items, "Pause between songs: 5 s").enabled);
    EXPECT_TRUE (SetFixture::itemWithId (items, ids::pauseBase + 5).ticked);
    EXPECT_FALSE (SetFixture::itemWithId (items, ids::pauseBase + 2).ticked);
    EXPECT_EQ (SetFixture::itemWithId (items, ids::addSongs).text, juce::String::fromUTF8 ("Add songs\xe2\x80\xa6"));

    // 101 set files keep clear of the pauses.
    juce::Array<juce::File> many;
    // These files are never created, so the menu text comes only from the names in the list.
    for (int i = 0; i < 101; ++i)
        many.add (f.temp / ("Set " + juce::String (i) + ".vantreloset"));
    const auto manyItems = SetFixture::itemsOf (main.buildSetMenu (many));
    // Even with 101 sets, openSetBase + 100 is still a set and pauseBase is still the "0 s" pause,
    // so the two id ranges do not overlap.
    EXPECT_EQ (SetFixture::itemWithId (manyItems, ids::openSetBase + 100).text, "Set 100");
    EXPECT_EQ (SetFixture::itemWithId (manyItems, ids::pauseBase).text, "0 s");
    // The unchanged set name shows the id was handled as a pause and did not open one of the
    // listed sets.
    main.handleSetMenuResult (ids::pauseBase, many);
    EXPECT_EQ (main.setList.pause, 0);
    EXPECT_EQ (main.setList.name, "Gig 1");
}

TEST (MainSetMenu, ResultsOpenTheTickedSetAgainAndSaveThePause)
{
    SetFixture f;
    auto& main = *f.main;
    const auto file = f.writeSet ("Gig", { "/music/a.wav" });
    ASSERT_TRUE (main.openSet (file));
    const auto files = listFilesInNaturalOrder (main.setsFolder(), setFileExtension);

    // The ticked set opens again from its file.
    auto changed = *SetList::loadFromFile (file);
    // The file changes behind main's back, so a reload shows up as the song count going from 1 to
    // 2.
    changed.songs.push_back (changed.songs[0]);
    changed.saveToFile (file);
    // openSetBase is the first and only file, which is the set already open and ticked; choosing
    // it reads the file again instead of being ignored.
    main.handleSetMenuResult (ids::openSetBase, files);
    EXPECT_EQ (main.setList.songs.size(), 2u);

    // A pause is saved, also the one already ticked.
    main.handleSetMenuResult (ids::pauseBase + 5, files);
    EXPECT_EQ (f.readSetFile()->pause, 5);
    // After the file is deleted, the same pause is chosen again. The file reappears with pause 5,
    // which shows that choosing the already-ticked pause still saves.
    file.deleteFile();
    main.handleSetMenuResult (ids::pauseBase + 5, files);
    EXPECT_EQ (f.readSetFile()->pause, 5);

    // Dismissed, or an id of nothing: no change.
    for (int id : { 0, ids::openSetBase + 1, ids::pauseBase + 61, 99 })
        main.handleSetMenuResult (id, files);
    // None of these ids matches an item built from this one-file list, so the pause and the open
    // set file stay as they were.
    EXPECT_EQ (main.setList.pause, 5);
    EXPECT_EQ (main.setFile, file);
}

TEST (MainSetMenu, NewSetAsksForANameAndMakesItOnOk)
{
    SetFixture f;
    auto& main = *f.main;
    // A set already named "New set" makes the dialog propose "New set 2".
    f.writeSet ("New set", {});

    main.handleSetMenuResult (ids::newSet, {});
    auto* dialog = shownNameDialog (main);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getTitle(), "NEW SET");
    EXPECT_EQ (dialog->getEditor().getText(), "New set 2");
    EXPECT_EQ (dialog->getOkButton().getButtonText(), "OK");

    dialog->getEditor().setText ("  Friday  ");
    dialog->getOkButton().triggerClick();
    // The OK click's work is posted, so messages are pumped first. After that the overlay is gone
    // and the spaces around the typed name have been trimmed.
    test::pumpMessages (100);
    EXPECT_EQ (main.overlay, nullptr);
    EXPECT_EQ (main.setList.name, "Friday");
    EXPECT_TRUE (f.setFileFor ("Friday").existsAsFile());
}

TEST (MainSetMenu, ShowSetsFolderHandsTheFolderToXdgOpen)
{
    SetFixture f;
    test::FakeOpener opener (f.temp.folder);
    const auto env = opener.use ("0");

    f.main->handleSetMenuResult (ids::showFolder, {});

    // The folder exists after the call, and the opener is run once with its full path as the only
    // argument.
    EXPECT_TRUE (f.main->setsFolder().isDirectory());
    EXPECT_EQ (opener.waitForCalls (1), juce::StringArray ({ f.main->setsFolder().getFullPathName() }));
}

//==============================================================================
TEST (MainSetRename, FreeNamesMoveTheFileTakenOnesAreRefused)
{
    // saved means the current set has a file; gigExists adds a set named "gig 1", which differs
    // from "Gig 1" only in case; refused is the expected outcome; otherName defaults to "Other".
    struct Case { const char* what; juce::String newName; bool saved; bool gigExists; bool refused;
                  juce::String otherName = "Other"; };
    // Two long names that share the file their cut file names lead to.
    const auto longOther = juce::String::repeatedString ("a", 200);
    const auto longNew = juce::String::repeatedString ("a", 150) + juce::String::repeatedString ("b", 50);
    // Renaming to the set's own name in any case is allowed. A name that equals another set's
    // name, ignoring case, is refused, and so is a name whose cut file name equals another set's
    // file name.
    const Case cases[] = {
        { "its own name",                  "Gig 1",  true,  false, false },
        { "other letter case",             "gig 1",  true,  false, false },
        { "other case of another set",     "gig 1",  true,  true,  true },
        { "another set's name",            "Other",  true,  false, true },
        { "a new name",                    "Friday", true,  false, false },
        { "never saved",                   "Friday", false, false, false },
        { "a long name cut to another's",  longNew,  true,  false, true, longOther },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetFixture f;
        auto& main = *f.main;
        const auto other = f.writeSet (c.otherName, { "/music/o.wav" });
        // This set has two songs, so a refused rename can be shown to leave it intact rather than
        // overwrite it.
        const auto lower = c.gigExists ? f.writeSet ("gig 1", { "/music/x.wav", "/music/y.wav" }) : juce::File();
        if (c.saved)
        {
            ASSERT_TRUE (main.openSet (f.writeSet ("Gig 1", { "/music/a.wav" })));
        }
        else
        {
            // Unsaved: the set has only a name in memory and no file.
            main.setList = {};
            main.setList.name = "Gig 1";
            main.setFile = juce::File();
        }
        const auto before = main.setFile;

        main.renameSet (c.newName);

        if (c.refused)
        {
            // A refusal shows "NAME IN USE" and changes nothing: name, file and the other sets'
            // song counts stay the same.
            EXPECT_EQ (messageTitle (main), "NAME IN USE");
            EXPECT_EQ (main.setList.name, "Gig 1");
            EXPECT_EQ (main.setFile, before);
            EXPECT_EQ (SetList::loadFromFile (other)->songs.size(), 1u);
            if (c.gigExists)
            {
                EXPECT_EQ (SetList::loadFromFile (lower)->songs.size(), 2u);
            }
            continue;
        }
        EXPECT_EQ (messageTitle (main), "");
        EXPECT_EQ (main.setList.name, c.newName);
        EXPECT_EQ (main.setFile, f.setFileFor (c.newName));
        EXPECT_EQ (f.readSetFile()->name, c.newName);
        // The old file must be gone only when the rename changed the path; for example, "gig 1"
        // gets a different file from "Gig 1".
        if (before != juce::File() && before != main.setFile)
        {
            EXPECT_FALSE (before.exists());
        }
        // The unsaved set is empty, yet the rename still writes a file under the new name.
        EXPECT_EQ (main.setList.songs.size(), c.saved ? 1u : 0u);
        EXPECT_EQ (SetList::loadFromFile (other)->songs.size(), 1u);
    }
}

//==============================================================================
TEST (MainSetDelete, TheSetGoesToTheTrashAndAnotherOpens)
{
    // button 1 confirms and 0 cancels. spoilTrash puts a plain file where the trash folder
    // belongs, so moving the set there fails.
    struct Case { const char* what; int button; bool others; bool spoilTrash; };
    const Case cases[] = {
        { "the only set", 1, false, false },
        { "one of several", 1, true, false },
        { "cancel", 0, true, false },
        { "a file where the trash belongs", 1, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetFixture f;
        SongLog log;
        const auto dataHome = f.temp / "data";
        // With XDG_DATA_HOME inside the temporary folder, the trash used is data/Trash, with its
        // files and info folders as the freedesktop trash layout requires.
        test::ScopedEnvironment env ({ { "XDG_DATA_HOME", dataHome.getFullPathName() } });
        if (c.spoilTrash)
        {
            dataHome.createDirectory();
            dataHome.getChildFile ("Trash").create();
        }
        auto& main = *f.main;
        if (c.others)
            f.writeSet ("Other", { "/music/o.wav" });
        const auto file = f.writeSet ("Gig", { "/music/a.wav" });
        ASSERT_TRUE (main.openSet (file));

        main.handleSetMenuResult (ids::deleteSet, {});
        auto* confirm = test::shownMessage (main);
        ASSERT_NE (confirm, nullptr);
        EXPECT_EQ (confirm->getTitle(), "DELETE SET");
        ASSERT_NE (confirm->onButton, nullptr);
        // The confirmation's callback is called directly with the chosen button, and the pump then
        // lets its posted work run.
        confirm->onButton (c.button);
        test::pumpMessages (100);

        // Cancelling, or a failed move to the trash, keeps the file and the open set and logs no
        // deletion; only the failure shows a message.
        if (c.button != 1 || c.spoilTrash)
        {
            EXPECT_TRUE (file.existsAsFile());
            EXPECT_EQ (main.setFile, file);
            EXPECT_EQ (main.setList.name, "Gig");
            EXPECT_EQ (log.count ("Set deleted: "), 0);
            EXPECT_EQ (messageTitle (main), c.spoilTrash ? "CAN'T DELETE THE SET" : "");
            continue;
        }
        EXPECT_FALSE (file.exists());
        EXPECT_TRUE (dataHome.getChildFile ("Trash/files/Gig.vantreloset").existsAsFile());
        EXPECT_TRUE (dataHome.getChildFile ("Trash/info/Gig.vantreloset.trashinfo").existsAsFile());
        EXPECT_EQ (log.find ("Set deleted: "), "Set deleted: Gig");
        // Another set is then opened: "Other" if it exists, otherwise a new set named "New set",
        // which gets a file of its own.
        EXPECT_EQ (main.setList.name, c.others ? "Other" : "New set");
        EXPECT_TRUE (main.setFile.existsAsFile());
        EXPECT_FALSE (file.exists());
    }
}

//==============================================================================
TEST (MainSongSound, TheMenuListsProjectsAndTicksTheSongsSoundExactly)
{
    SetFixture f;
    auto& main = *f.main;
    f.makeSet (2);

    // No projects.
    {
        // With no projects, the header comes first and "Keep sound" is ticked because the song has
        // no sound. A disabled placeholder follows, and "Save sound" is last.
        const auto items = SetFixture::itemsOf (main.buildSongSoundMenu (0, {}));
        EXPECT_TRUE (items.at (0).header);
        EXPECT_EQ (items.at (0).text, "SOUND FOR SONG 1");
        EXPECT_TRUE (SetFixture::itemWithId (items, songSoundMenuIds::keepSound).ticked);
        const auto none = SetFixture::itemWithText (items, "No saved projects yet");
        EXPECT_FALSE (none.enabled);
        EXPECT_EQ (items.back().id, songSoundMenuIds::saveSound);
    }

    // "Clean" and "clean" check that the tick matches the name exactly, case included; "Solo 9"
    // and "Solo 10" check natural order.
    const auto projects = main.projectsFolder();
    projects.createDirectory();
    for (auto* name : { "Solo 10", "Clean", "Solo 9", "clean" })
        projects.getChildFile (juce::String (name) + ".vantrelo").create();
    main.setList.songs[0].sound = "Clean";
    const auto files = listFilesInNaturalOrder (projects, projectFileExtension);
    const auto items = SetFixture::itemsOf (main.buildSongSoundMenu (0, files));

    juce::StringArray listed;
    for (int i = 0; i < files.size(); ++i)
    {
        const auto item = SetFixture::itemWithId (items, songSoundMenuIds::projectBase + i);
        listed.add (item.text + (item.ticked ? "*" : ""));
    }
    // contains and indexOf are used because the test does not fix where "Clean" and "clean" fall
    // relative to each other.
    EXPECT_EQ (listed.size(), 4);
    EXPECT_TRUE (listed.contains ("Clean*"));
    EXPECT_TRUE (listed.contains ("clean"));
    EXPECT_LT (listed.indexOf ("Solo 9"), listed.indexOf ("Solo 10"));
    EXPECT_FALSE (SetFixture::itemWithId (items, songSoundMenuIds::keepSound).ticked);

    // Choosing "Keep sound" clears it; a project is stored by its name.
    main.handleSongSoundMenuResult (0, songSoundMenuIds::keepSound, files);
    // "Keep sound" stores an empty sound.
    EXPECT_TRUE (main.setList.songs[0].sound.isEmpty());
    // The id is found from the list, since item i has the id projectBase + i. The choice is saved
    // to the set file as well as kept in memory.
    main.handleSongSoundMenuResult (1, songSoundMenuIds::projectBase + listed.indexOf ("Solo 9"), files);
    EXPECT_EQ (main.setList.songs[1].sound, "Solo 9");
    EXPECT_EQ (f.readSetFile()->songs[1].sound, "Solo 9");
}

TEST (MainSongSound, AChosenSoundIsAppliedAtOnceOnlyForTheLoadedCurrentSong)
{
    SetFixture f;
    SongLog log;
    auto& main = *f.main;
    f.makeSet (2);
    // Only song 0 is loaded, so a sound set for song 1 is just stored and logs nothing, while song
    // 0's sound is applied and logged once.
    f.loadEntry (0);

    main.setSongSound (1, "Lead");
    EXPECT_EQ (log.count ("Set: sound"), 0);
    main.setSongSound (0, "Lead");
    EXPECT_EQ (log.count ("Set: sound"), 1);

    // The open panel shows the new sound.
    main.showSetSongPanel (0);
    // With song 0's panel open, a new sound shows at once on the panel's sound button.
    main.setSongSound (0, "Rhythm");
    ASSERT_NE (shownPanel (main), nullptr);
    EXPECT_TRUE (shownPanel (main)->soundButton.getButtonText().startsWith ("Rhythm"));
}

TEST (MainSongSound, SavingTheSoundProposesANameAndGivesItToTheSong)
{
    SetFixture f;
    auto& main = *f.main;
    f.makeSet (2);
    // With no project name, the proposal comes from the song. makeSet names its songs "/music/song
    // N.wav", so index 1 gives "song 2".
    main.projectName = {};

    main.handleSongSoundMenuResult (1, songSoundMenuIds::saveSound, {});
    auto* dialog = shownNameDialog (main);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getTitle(), "SAVE SOUND");
    EXPECT_EQ (dialog->getEditor().getText(), "song 2");
    EXPECT_EQ (dialog->getOkButton().getButtonText(), "SAVE");

    // An existing project's name: the OK button reads REPLACE.
    main.projectsFolder().createDirectory();
    main.projectsFolder().getChildFile ("Lead.vantrelo").replaceWithText ("old");
    // The true argument sends a change notification so the dialog reacts to the typed name; the
    // pump lets it relabel the button as "REPLACE".
    dialog->getEditor().setText ("Lead", true);
    test::pumpMessages (50);
    EXPECT_EQ (dialog->getOkButton().getButtonText(), "REPLACE");

    // Confirming overwrites the "old" text with a project that loads. The song, the project name
    // and the saved set all take the new name.
    dialog->getOkButton().triggerClick();
    test::pumpMessages (100);
    EXPECT_EQ (main.overlay, nullptr);
    EXPECT_EQ (main.setList.songs[1].sound, "Lead");
    EXPECT_EQ (main.projectName, "Lead");
    EXPECT_TRUE (Project::loadFromFile (main.projectsFolder().getChildFile ("Lead.vantrelo")).has_value());
    EXPECT_EQ (f.readSetFile()->songs[1].sound, "Lead");
}

TEST (MainSongSound, AFailedSaveIsReportedAfterTheDialogsCallbackReturned)
{
    SetFixture f;
    auto& main = *f.main;
    f.makeSet (1);
    main.projectName = "Keep";
    // A folder with the project's file name makes the save fail.
    main.projectsFolder().getChildFile ("Blocked.vantrelo").createDirectory();

    main.showSongSoundDialog (0);
    auto* dialog = shownNameDialog (main);
    ASSERT_NE (dialog, nullptr);
    // When a project name is set, the dialog proposes it instead of the song's name.
    EXPECT_EQ (dialog->getEditor().getText(), "Keep");
    dialog->getEditor().setText ("Blocked", true);
    dialog->getOkButton().triggerClick();

    // Still the name dialog until the posted message runs.
    EXPECT_EQ (shownNameDialog (main), dialog);
    // After the pump, the failure message ends with the blocked path, and neither the project name
    // nor the song's sound has changed.
    test::pumpMessages (100);
    EXPECT_EQ (messageTitle (main), "CAN'T SAVE");
    EXPECT_TRUE (test::shownMessage (main)->getMessage().endsWith ("Blocked.vantrelo"));
    EXPECT_EQ (main.projectName, "Keep");
    EXPECT_TRUE (main.setList.songs[0].sound.isEmpty());
}

//==============================================================================
TEST (MainSetSongPanel, OpensUnderItsCardWithinTheContentArea)
{
    SetFixture f;
    auto& main = *f.main;
    f.makeSet (12);
    main.showSetTab (true);

    struct Case { int index; float scroll; int x; };
    // The expected x values are for an unscrolled first card, a second card scrolled 200 to the
    // left (held at 24), and the last card of twelve (at 596). In each case the 300-wide panel
    // stays inside the content area.
    const Case cases[] = { { 0, 0.0f, 34 }, { 1, 200.0f, 24 }, { 11, 0.0f, 596 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        main.setView.strip.setScroll (c.scroll);
        ASSERT_EQ (main.setView.strip.getScroll(), c.scroll);
        main.showSetSongPanel (c.index);
        ASSERT_NE (shownPanel (main), nullptr);
        const auto bounds = shownPanel (main)->getBounds();
        EXPECT_EQ (bounds.getX(), c.x);
        // The panel's top is always 76 below the strip's top, measured in main's coordinates.
        EXPECT_EQ (bounds.getY(), main.setView.getY() + main.setView.strip.getY() + 76);
        EXPECT_EQ (bounds.getWidth(), 300);
        EXPECT_EQ (bounds.getHeight(), 366);
    }
}

TEST (MainSetSongPanel, CountInAndGridEditsReachTheLoadedSong)
{
    SetFixture f;
    auto& main = *f.main;
    f.makeSet (2);
    f.loadEntry (0, 20.0, 60.0);   // at half speed: 120 BPM at speed 1
    main.currentSpeed = 0.5;
    // The entry's grid is at 120 BPM while the transport plays at speed 0.5, so the transport's
    // grid reads 60 BPM.
    main.setList.songs[0].state.grid = std::make_shared<BeatGrid> (BeatGrid::fromTempo (120.0, 0.0, 10.0, 4));
    main.setList.songs[0].state.countInBars = 2;
    main.showSetSongPanel (0);
    auto* panel = shownPanel (main);
    ASSERT_NE (panel, nullptr);
    auto& entry = main.setList.songs[0];
    auto& transport = main.engine.transport;

    // A count-in of 0 turns it off but keeps the stored bar count of 2; a count-in of 1 turns it
    // on with one bar, reaches the transport and is saved.
    panel->onCountInChanged (0);
    EXPECT_FALSE (entry.state.countInOn);
    EXPECT_EQ (entry.state.countInBars, 2);
    EXPECT_FALSE (transport.countInOn.load());
    panel->onCountInChanged (1);
    EXPECT_TRUE (transport.countInOn.load());
    EXPECT_EQ (transport.countInBars.load(), 1);
    EXPECT_EQ (f.readSetFile()->songs[0].state.countInBars, 1);

    const auto tempoOfEntry = [&] { return entry.state.grid->getTempoAt (1.0); };
    const auto tempoOfTransport = [&] { return transport.getBeatGrid()->getTempoAt (1.0); };

    // +1 doubles the entry's tempo from 120 to 240, and the transport at half speed shows 120; -1
    // brings them back to 120 and 60.
    panel->onTempoScaled (+1);
    EXPECT_NEAR (tempoOfEntry(), 240.0, 0.01);
    EXPECT_NEAR (tempoOfTransport(), 120.0, 0.01);
    panel->onTempoScaled (-1);
    EXPECT_NEAR (tempoOfEntry(), 120.0, 0.01);
    EXPECT_NEAR (tempoOfTransport(), 60.0, 0.01);

    panel->onTimeSignature (3);
    EXPECT_EQ (entry.state.grid->beatsPerBar, 3);
    EXPECT_EQ (transport.getBeatGrid()->beatsPerBar, 3);

    const auto before = entry.state.grid;
    // Moving bar one swaps in a new grid object instead of changing the old one. The transport
    // gets the same bar offset, and the saved grid keeps the 3 beats per bar.
    panel->onMoveBarOne (1);
    EXPECT_NE (entry.state.grid, before);
    EXPECT_EQ (transport.getBeatGrid()->barOffset, entry.state.grid->barOffset);
    EXPECT_EQ (f.readSetFile()->songs[0].state.grid->beatsPerBar, 3);

    panel->onStopAfterChanged (true);
    panel->onPauseChanged (10);
    EXPECT_TRUE (f.readSetFile()->songs[0].stopAfter);
    EXPECT_EQ (f.readSetFile()->songs[0].pauseAfter, 10);
}

TEST (MainSetSongPanel, GridEditsWithoutAGridWriteNothing)
{
    SetFixture f;
    auto& main = *f.main;
    f.makeSet (1);
    main.showSetSongPanel (0);
    auto* panel = shownPanel (main);
    ASSERT_NE (panel, nullptr);
    // With the file deleted, any save would bring it back. Its absence, together with the
    // unchanged generation, shows that no edit happened.
    main.setFile.deleteFile();
    const int generation = main.setGeneration;

    panel->onMoveBarOne (-1);
    panel->onTempoScaled (-1);
    panel->onTimeSignature (6);

    EXPECT_EQ (main.setList.songs[0].state.grid, nullptr);
    EXPECT_EQ (main.setGeneration, generation);
    EXPECT_FALSE (main.setFile.exists());
}

TEST (MainSetSongPanel, MovingASongTakesTheCurrentAndPendingSongsAlong)
{
    struct Case { int from, to, current, expected; };
    // Moving 4 to 1 takes current song 4 to 1. Moving 0 to 3 shifts songs 1 to 3 down, so current
    // 2 becomes 1. Moving 4 to 1 shifts songs 1 to 3 up, so current 2 becomes 3. A move onto its
    // own place changes nothing.
    const Case cases[] = {
        { 4, 1, 4, 1 },
        { 0, 3, 2, 1 },
        { 4, 1, 2, 3 },
        { 1, 1, 1, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " to " + juce::String (c.to) + ", current " + juce::String (c.current));
        SetFixture f;
        auto& main = *f.main;
        f.makeSet (5);
        // Pending is set equal to current so both indexes can be checked for the same shift.
        main.setCurrent = main.setPending = c.current;
        const auto moved = main.setList.songs[(size_t) c.from].state.file;

        main.moveSetSong (c.from, c.to);

        EXPECT_EQ (main.setList.songs[(size_t) c.to].state.file, moved);
        EXPECT_EQ (main.setCurrent, c.expected);
        EXPECT_EQ (main.setPending, c.expected);
        // The setting and the set file are checked only when a move happened.
        if (c.from != c.to)
        {
            EXPECT_EQ (main.getSettings().getIntValue ("setCur", -9), c.expected);
            EXPECT_EQ (f.readSetFile()->songs[(size_t) c.to].state.file, moved);
        }
    }
}

TEST (MainSetSongPanel, RemovingASongKeepsTheRightSongCurrent)
{
    {
        SCOPED_TRACE ("the current song while the set plays");
        SetFixture f;
        auto& main = *f.main;
        f.makeSet (3);
        f.loadEntry (1);
        // The set is marked as playing, and a play request is marked on the transport.
        main.setPlaying = true;
        main.engine.transport.playRequested = true;

        main.showSetSongPanel (1);
        // Removing the current song while playing stops play and leaves no current song (-1), but
        // the transport keeps a song loaded.
        shownPanel (main)->onRemove();
        test::pumpMessages (100);

        EXPECT_EQ (main.overlay, nullptr);
        EXPECT_FALSE (main.setPlaying);
        EXPECT_FALSE (main.engine.transport.playRequested.load());
        EXPECT_EQ (main.setCurrent, -1);
        EXPECT_EQ (main.setList.songs.size(), 2u);
        EXPECT_NE (main.engine.transport.getSong(), nullptr);
        EXPECT_EQ (f.readSetFile()->songs.size(), 2u);
    }
    {
        SCOPED_TRACE ("a song before the current one, whose start is pending");
        SetFixture f;
        auto& main = *f.main;
        f.makeSet (3);
        // Removing song 0 shifts current and pending from 2 to 1; play continues, and the file
        // that was third is now at index 1.
        main.setCurrent = main.setPending = 2;
        main.setPlaying = true;

        main.removeSetSong (0);

        EXPECT_EQ (main.setCurrent, 1);
        EXPECT_EQ (main.setPending, 1);
        EXPECT_TRUE (main.setPlaying);
        EXPECT_EQ (main.setList.songs[1].state.file, "/music/song 3.wav");
        EXPECT_EQ (main.getSettings().getIntValue ("setCur", -9), 1);

        // An index that is gone by the time the posted remove runs.
        main.removeSetSong (5);
        // An index past the end, here 5 in a two-song set, is ignored.
        EXPECT_EQ (main.setList.songs.size(), 2u);
    }
}

//==============================================================================
TEST (MainSetDrop, ASetFileOpensOnTheSetPageAndSongsDroppedThereAreAdded)
{
    SetFixture f;
    auto& main = *f.main;
    const auto song = f.song ("one.wav", 1.0, 120.0);
    const auto set = f.writeSet ("Gig", { "/music/a.wav" });
    main.showSetTab (false);
    // A message is open before the drop; opening the set must close it.
    main.showMessage ("SOMETHING", "else");

    // When a set comes in the same drop, the song is neither added nor loaded. The set opens on
    // the set page, which is saved as a setting, and keeps its one song.
    main.filesDropped ({ song.getFullPathName(), set.getFullPathName() }, 10, 10);

    EXPECT_EQ (main.overlay, nullptr);
    EXPECT_EQ (main.setFile, set);
    EXPECT_TRUE (main.setTab);
    EXPECT_TRUE (main.setView.isVisible());
    EXPECT_TRUE (main.getSettings().getBoolValue ("setTab", false));
    EXPECT_FALSE (main.songLoading);
    EXPECT_EQ (main.setList.songs.size(), 1u);

    // A song dropped on its own while the set page shows is added to the set.
    main.filesDropped ({ song.getFullPathName() }, 10, 10);
    EXPECT_EQ (main.setList.songs.size(), 2u);
    EXPECT_FALSE (main.songLoading);
}

TEST (MainSetDrop, AnUnreadableSetKeepsItsMessageAndThePage)
{
    SetFixture f;
    auto& main = *f.main;
    const auto bad = f.temp / "broken.vantreloset";
    // "<nothing" cannot be read as a set, so the posted error message appears and the page stays
    // where it was.
    bad.replaceWithText ("<nothing");
    main.showSetTab (false);

    main.filesDropped ({ bad.getFullPathName() }, 10, 10);
    test::pumpMessages (100);

    EXPECT_EQ (messageTitle (main), "CAN'T OPEN THE SET");
    EXPECT_FALSE (main.setTab);
    EXPECT_FALSE (main.setView.isVisible());
}

TEST (MainSetTooltips, TheSetPageButtonsNameTheirKeys)
{
    SetFixture f;
    auto& main = *f.main;
    main.tipsOn = true;
    // The tooltip shows the binding's name text in brackets; a key code of -1 leaves a tooltip
    // without a key.
    main.keyBindings[KeyAction::nextSong] = { 0x22, 0, "PgDn", false };
    main.keyBindings[KeyAction::previousSong].keyCode = -1;
    main.updateTooltips();

    EXPECT_EQ (main.setView.nextButton.getTooltip(), "Next song [PgDn]");
    EXPECT_EQ (main.setView.prevButton.getTooltip(), "Previous song");
    // The auto-next switch and its button share one tooltip.
    EXPECT_EQ (main.setView.autoNextSwitch.getTooltip(), main.setView.autoNextButton.getTooltip());
    EXPECT_EQ (main.setView.stopButton.getTooltip(), "Stop and go to the start of the song");

    main.tipsOn = false;
    // With tips off, tooltips are empty.
    main.updateTooltips();
    EXPECT_TRUE (main.setView.practiseButton.getTooltip().isEmpty());
}

//==============================================================================
namespace
{
/** Puts the real pointer at p (in c's coordinates) and hands the window's
    peer a mouse event there with the given buttons held (none: a move). */
void mouseAt (juce::Component& c, juce::Point<int> p, juce::ModifierKeys buttons = {})
{
    // ASSERT_NE in a void helper returns only from the helper; the calling test goes on.
    auto* peer = c.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto global = c.localPointToGlobal (p);
    // The real pointer is moved as well, so code that asks the desktop where the mouse is agrees
    // with the event.
    juce::Desktop::setMousePosition (global);
    // The global modifier state matches the held buttons, so anything that reads it during the
    // event sees the same press.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons()
                                               .withFlags (buttons.getRawFlags());
    // The peer expects the position in its own component's coordinates.
    const auto inPeer = peer->getComponent().getLocalPoint (nullptr, global).toFloat();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, buttons,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::Time::currentTimeMillis());
    // Pumping lets the menu's timers and posted messages react to the event.
    test::pumpMessages (30);
}

void clickAt (juce::Component& c, juce::Point<int> p)
{
    // A move, then a left press, then a release, which is an event with no buttons held.
    mouseAt (c, p);
    mouseAt (c, p, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    mouseAt (c, p);
}

/** The popup menu windows the main component holds, oldest first. */
std::vector<juce::Component*> menuWindows (MainComponent& main, const std::set<juce::Component*>& before)
{
    // Only visible children added since before count, so the main component's own children never
    // pass for menus.
    std::vector<juce::Component*> found;
    for (auto* child : main.getChildren())
        if (before.count (child) == 0 && child->isVisible())
            found.push_back (child);
    return found;
}
}

TEST (MainSetMenuInWindow, ThePauseChosenFromTheSetNameButtonIsSaved)
{
    VN_NEEDS_PART (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()) << "needs a display (run under xvfb-run with openbox)";

    SetFixture f;
    auto& main = *f.main;
    f.makeSet (2);
    main.showSetTab (true);
    // A real peer is needed, because mouseAt sends its events through the window's peer.
    main.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    main.setVisible (true);
    main.toFront (true);
    // A popup menu closes itself while none of our windows has the focus.
    VN_NEEDS_PART (test::pumpUntil ([&] { return main.getPeer() != nullptr && main.getPeer()->isFocused(); }))
        << "no window manager gave the window the focus";
    ASSERT_TRUE (main.setNameButton.isShowing());

    // A snapshot of the children before any menu opens.
    const std::set<juce::Component*> before (main.getChildren().begin(), main.getChildren().end());
    clickAt (main, main.setNameButton.getBounds().getCentre());
    // The new window is the set name button's menu.
    ASSERT_TRUE (test::pumpUntil ([&] { return menuWindows (main, before).size() == 1; }));

    // The menu opens inside the window, under the button.
    auto* menu = menuWindows (main, before)[0];
    EXPECT_GE (menu->getY(), main.setNameButton.getY());
    EXPECT_TRUE (main.getLocalBounds().contains (menu->getBounds()));

    // Its items are its children in order: New set, Open set, Rename,
    // Delete, a separator, Add songs, then the pause sub-menu.
    ASSERT_GE (menu->getNumChildComponents(), 7);
    const auto pauseItem = menu->getChildComponent (6);
    const auto at = main.getLocalArea (pauseItem, pauseItem->getLocalBounds()).getCentre();
    test::pumpMessages (300);
    mouseAt (main, at);
    // A second move of 2 pixels over the pause item makes the menu see the pointer there and open
    // the pause sub-menu as a second window.
    mouseAt (main, at + juce::Point<int> (2, 0));
    ASSERT_TRUE (test::pumpUntil ([&] { return menuWindows (main, before).size() == 2; }));

    auto* pauses = menuWindows (main, before)[1];
    ASSERT_EQ (pauses->getNumChildComponents(), 4);
    // The pause sub-menu has four items; the third, at index 2, is 5 seconds.
    auto* fiveSeconds = pauses->getChildComponent (2);
    const auto five = main.getLocalArea (fiveSeconds, fiveSeconds->getLocalBounds()).getCentre();
    // A menu takes a click on the item its own timer has seen the pointer
    // over; on a busy machine that timer may not have come round yet, and
    // the click is then let go: the player would click again.
    for (int attempt = 0; attempt < 5 && main.setList.pause != 5; ++attempt)
    {
        // The pointer comes in from 4 pixels to the left and rests before the click, so the menu's
        // timer can see it over the item; up to five attempts are made.
        mouseAt (main, five.translated (-4, 0));
        test::pumpMessages (300);
        clickAt (main, five);
        test::pumpUntil ([&] { return main.setList.pause == 5; });
    }
    // The chosen pause is kept in memory and written to the set file.
    ASSERT_EQ (main.setList.pause, 5);
    EXPECT_EQ (f.readSetFile()->pause, 5);
    // The menus close after a choice; the window is then taken off the desktop.
    EXPECT_TRUE (test::pumpUntil ([&] { return menuWindows (main, before).empty(); }));
    main.removeFromDesktop();
}
