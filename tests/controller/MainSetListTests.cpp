/*
 * Drives a MainComponent built by MainFixture through its set-list features: creating a set under
 * the first free name, refusing one when every number is taken, opening good and bad set files,
 * reopening the set at start with its current song and page, switching pages, and logging a failed
 * write. The two helpers write SetList files with numbered placeholder song paths into a folder.
 * Each case then checks the component's fields, the settings it stores under setFile, setCur and
 * setTab, and the files left on disk. Most cases build a fresh fixture, so no set or setting
 * written by one case can take a name or a value in the next.
 */
#include "SongTestSupport.h"

#include "panels/MessageDialog.h"

using namespace vn;
using vn::test::MainFixture;

namespace
{
// Uses getSetFileForName only for its file name and puts that in the given folder, so an expected
// path matches whatever file name the component derives for a set name.
juce::File setFileIn (const juce::File& folder, const juce::String& name)
{
    return folder.getChildFile (getSetFileForName (name).getFileName());
}

/** A set of n songs (files that need not exist) written to file. */
void writeSet (const juce::File& file, const juce::String& name, int n)
{
    SetList set;
    set.name = name;
    for (int i = 0; i < n; ++i)
    {
        SetEntry e;
        // Paths are numbered from 1, so n = 2 gives song 1.wav and song 2.wav; the checks only
        // read back how many entries a set holds, so the files need not exist.
        e.state.file = "/music/song " + juce::String (i + 1) + ".wav";
        set.songs.push_back (e);
    }
    // The set's folder is created first because saveToFile is asserted to succeed and a fresh
    // fixture's sets folder may not be there yet.
    file.getParentDirectory().createDirectory();
    // A fatal assertion in a helper returns from writeSet only; the calling test goes on running.
    ASSERT_TRUE (set.saveToFile (file));
}
}

TEST (MainSetList, NewSetTakesTheFirstFreeNameAndWritesItsFileAtOnce)
{
    struct Case { juce::StringArray existing; juce::String asked, expected; };
    // Each case gives the sets already on disk, the name asked for and the name expected: the name
    // itself if free, else the lowest free "name N" from 2 up, so a gap is filled first ("Gig" and
    // "Gig 3" taken gives "Gig 2"), and an empty name becomes "New set".
    const std::vector<Case> cases {
        { {}, "Gig", "Gig" },
        { { "Gig" }, "Gig", "Gig 2" },
        { { "Gig", "Gig 2" }, "Gig", "Gig 3" },
        { { "Gig", "Gig 3" }, "Gig", "Gig 2" },
        { {}, "", "New set" },
        { { "New set" }, "", "New set 2" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.asked + " with " + c.existing.joinIntoString (", "));
        // A fresh fixture per case, so sets written by an earlier case can't take a name here.
        MainFixture fixture;
        auto main = fixture.make();
        const auto folder = main->setsFolder();
        for (const auto& name : c.existing)
            writeSet (setFileIn (folder, name), name, 1);

        main->newSet (c.asked);

        EXPECT_EQ (main->setList.name, c.expected);
        EXPECT_TRUE (main->setList.songs.empty());
        // The new set has a file at once, and that path is also stored under setFile.
        EXPECT_EQ (main->setFile, setFileIn (folder, c.expected));
        const auto written = SetList::loadFromFile (main->setFile);
        ASSERT_TRUE (written.has_value());
        EXPECT_EQ (written->name, c.expected);
        EXPECT_EQ (main->getSettings().getValue ("setFile"), main->setFile.getFullPathName());

        // The sets that were there are untouched.
        for (const auto& name : c.existing)
            EXPECT_EQ (SetList::loadFromFile (setFileIn (folder, name))->songs.size(), 1u);
    }
}

TEST (MainSetList, LongNamesMakeANewSetFileEveryTime)
{
    // A number added to a name whose file name is cut used to fall off: the
    // second set of a long name froze the window.
    test::Watchdog watchdog (60, "new sets with long names");

    const auto note = juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb5"));
    // Three long names whose file names may be shortened: 200 characters of plain text, and two
    // names built by repeating multibyte UTF-8 text.
    const juce::String names[] { juce::String::repeatedString ("Long night set ", 14).substring (0, 200),
                                 juce::String::repeatedString (juce::CharPointer_UTF8 ("K\xc3\xb6ln "), 40).trim(),
                                 juce::String::repeatedString (note, 70) };

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        MainFixture fixture;
        auto main = fixture.make();

        juce::Array<juce::File> files;
        for (int n = 1; n <= 3; ++n)
        {
            main->newSet (name);
            // Each new set must get a file no earlier one has, so the added number survives
            // however the long name's file name is shortened.
            ASSERT_FALSE (files.contains (main->setFile)) << "set " << n;
            EXPECT_TRUE (main->setFile.existsAsFile());
            // No overlay means newSet raised no NAME IN USE message while numbers were still free.
            EXPECT_EQ (main->overlay, nullptr);

            // Each set keeps what it holds: none is written over by the next.
            main->setList.songs.resize ((size_t) n);
            // Set n holds n entries, so afterwards each file's song count shows which set wrote
            // it: 1, 2 and 3.
            main->saveSet();
            files.add (main->setFile);
        }
        for (int n = 1; n <= 3; ++n)
            EXPECT_EQ (SetList::loadFromFile (files[n - 1])->songs.size(), (size_t) n);
        // Exactly three files: nothing else was written into the sets folder.
        EXPECT_EQ (main->setsFolder().getNumberOfChildFiles (juce::File::findFiles), 3);
    }
}

TEST (MainSetList, WhenEveryNumberIsTakenANewSetIsRefusedAndNoSetIsOverwritten)
{
    struct Case { const char* what; std::function<void (MainComponent&)> make; };
    // Both ways a set gets its file must refuse: newSet, and saveSet on an open set whose file was
    // cleared, which then has to pick a name.
    const std::vector<Case> cases {
        { "new set", [] (MainComponent& main) { main.newSet ("Full"); } },
        // An open set that has no file yet gets one at its first save.
        { "first save", [] (MainComponent& main)
          {
              main.setList.name = "Full";
              main.setFile = juce::File();
              main.saveSet();
              test::pumpMessages (50);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MainFixture fixture;
        auto main = fixture.make();
        const auto folder = main->setsFolder();
        writeSet (setFileIn (folder, "Full"), "Full", 1);
        // "Full" is a real set and "Full 2" to "Full 999" are empty files, so every name the
        // search could try is taken: 999 files in all.
        for (int i = 2; i <= 999; ++i)
            ASSERT_TRUE (setFileIn (folder, "Full " + juce::String (i)).create());
        // The open set lives outside the sets folder, so the folder count below stays 999 whatever
        // is done to it.
        const auto open = fixture.temp.folder.getChildFile ("Open.vantreloset");
        writeSet (open, "Open", 2);
        ASSERT_TRUE (main->openSet (open));
        // In the first-save case the set in memory holds 3 entries, while no file on disk holds 3,
        // so a save that went to any file would show.
        if (juce::String (c.what) == "first save")
            main->setList.songs.resize (3);

        // With every number taken, makeUniqueSetName gives back the asked name unchanged, so
        // newSet and saveSet must see the clash themselves instead of writing over "Full".
        EXPECT_EQ (main->makeUniqueSetName ("Full"), "Full");
        c.make (*main);

        auto* message = test::shownMessage (*main);
        ASSERT_NE (message, nullptr);
        EXPECT_EQ (message->getTitle(), "NAME IN USE");
        EXPECT_EQ (message->getMessage(), "There is already a set called Full, and the names with the numbers "
                                          "2 to 999 are taken too. Choose another name.");

        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 999);
        EXPECT_EQ (SetList::loadFromFile (setFileIn (folder, "Full"))->songs.size(), 1u);
        // Size 0 means none of the placeholder files was written to.
        for (int i = 2; i <= 999; ++i)
            ASSERT_EQ (setFileIn (folder, "Full " + juce::String (i)).getSize(), 0) << i;
        // The open set's own file keeps its 2 entries although the set in memory was changed.
        EXPECT_EQ (SetList::loadFromFile (open)->songs.size(), 2u);
    }
}

TEST (MainSetList, OpeningAFileThatIsNoSetSaysSoAndKeepsTheOpenSet)
{
    MainFixture fixture;
    auto main = fixture.make();
    const auto good = fixture.temp.folder.getChildFile ("Rehearsal.vantreloset");
    writeSet (good, "Rehearsal", 2);
    main->openSet (good);
    ASSERT_EQ (main->setList.name, "Rehearsal");
    // setGeneration is read before the bad open; it must not move when an open fails.
    const int generation = main->setGeneration;

    const auto bad = fixture.temp.folder.getChildFile ("notes.vantreloset");
    // Parses as XML but is no set list.
    ASSERT_TRUE (bad.replaceWithText ("<SOMETHING/>"));
    main->openSet (bad);

    EXPECT_EQ (main->setList.name, "Rehearsal");
    EXPECT_EQ (main->setList.songs.size(), 2u);
    EXPECT_EQ (main->setFile, good);
    EXPECT_EQ (main->setGeneration, generation);
    EXPECT_EQ (main->getSettings().getValue ("setFile"), good.getFullPathName());
    ASSERT_NE (main->overlay, nullptr);
    auto* message = dynamic_cast<MessageDialog*> (main->overlay->getPanel());
    ASSERT_NE (message, nullptr);
    EXPECT_TRUE (message->getMessage().contains ("notes.vantreloset isn't a Vantrelo set."));
}

TEST (MainSetList, OpeningASetShowsItWithoutACurrentSong)
{
    MainFixture fixture;
    auto main = fixture.make();
    const auto file = fixture.temp.folder.getChildFile ("Sunday.vantreloset");
    writeSet (file, "Sunday", 3);
    // A current song set before opening: openSet must reset the live index to -1 but leave the
    // stored setCur for the next start.
    main->setCurrent = 1;
    main->getSettings().setValue ("setCur", 1);

    main->openSet (file);

    EXPECT_EQ (main->setCurrent, -1);
    EXPECT_EQ (main->setNameButton.getButtonText(), "Sunday");
    ASSERT_NE (main->setView.getState().set, nullptr);
    EXPECT_EQ (main->setView.getState().set->songs.size(), 3u);
    EXPECT_EQ (main->setView.getState().current, -1);
    // The stored current song stays for the next start.
    EXPECT_EQ (main->getSettings().getIntValue ("setCur"), 1);
}

TEST (MainSetList, StartReopensTheSetWithItsCurrentSongClampedAndItsPage)
{
    struct Case { juce::String setCur; int expected; };
    // setCur is clamped to the 3 songs of the set: 7 becomes 2, the last index, 1 stays, and any
    // negative value becomes -1, meaning no current song.
    const std::vector<Case> cases { { "7", 2 }, { "1", 1 }, { "-1", -1 }, { "-5", -1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("setCur " + c.setCur);
        MainFixture fixture;
        const auto file = fixture.temp.folder.getChildFile ("Three.vantreloset");
        writeSet (file, "Three", 3);
        // setTab "1" makes the start come up on the set page, so the song page's waveform is
        // hidden.
        fixture.writeSettings ({ { "setFile", file.getFullPathName() }, { "setCur", c.setCur }, { "setTab", "1" } });

        auto main = fixture.make();

        EXPECT_EQ (main->setList.name, "Three");
        EXPECT_EQ (main->setCurrent, c.expected);
        EXPECT_TRUE (main->setTab);
        EXPECT_TRUE (main->setView.isVisible());
        EXPECT_TRUE (main->setNameButton.isVisible());
        EXPECT_FALSE (main->waveform.isVisible());
        EXPECT_EQ (main->pageTabs.getSelected(), 1);
        EXPECT_EQ (main->setView.getState().current, c.expected);
    }
}

TEST (MainSetList, AMissingSetFileAtStartOpensNothingQuietly)
{
    MainFixture fixture;
    fixture.writeSettings ({ { "setFile", fixture.temp.folder.getChildFile ("gone.vantreloset").getFullPathName() },
                             { "setCur", "2" } });
    auto main = fixture.make();

    EXPECT_TRUE (main->setList.songs.empty());
    EXPECT_EQ (main->setCurrent, -1);
    EXPECT_EQ (main->overlay, nullptr);
    // With nothing open the name button falls back to "New set".
    EXPECT_EQ (main->setNameButton.getButtonText(), "New set");
}

TEST (MainSetList, PageSwitchShowsOnePageAtATimeAndIsRemembered)
{
    MainFixture fixture;
    auto main = fixture.make();
    ASSERT_FALSE (main->setTab);
    EXPECT_FALSE (main->setView.isVisible());
    EXPECT_TRUE (main->fileButton.isVisible());

    main->showSetTab (true);
    EXPECT_TRUE (main->setView.isVisible());
    for (auto* c : main->getSongPageComponents())
        EXPECT_FALSE (c->isVisible());
    EXPECT_EQ (main->pageTabs.getSelected(), 1);
    EXPECT_TRUE (main->getSettings().getBoolValue ("setTab", false));

    // Calling the tab bar's onChange with index 0 takes the same path as choosing the song page.
    main->pageTabs.onChange (0);
    EXPECT_FALSE (main->setView.isVisible());
    EXPECT_FALSE (main->setBackButton.isVisible());
    for (auto* c : main->getSongPageComponents())
        EXPECT_TRUE (c->isVisible());
    EXPECT_FALSE (main->getSettings().getBoolValue ("setTab", true));
}

TEST (MainSetList, AFailedWriteIsLoggedAndTheSettingStillNamesTheFile)
{
    MainFixture fixture;
    auto main = fixture.make();
    // A file where the set's folder should be makes every write fail.
    const auto blocker = fixture.temp.folder.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    main->setFile = blocker.getChildFile ("Gig.vantreloset");

    test::SongLog log;
    // setChanged writes the set: the failure is logged once, and setFile still holds the path that
    // failed.
    main->setChanged();

    EXPECT_EQ (log.count ("Set: can't write " + main->setFile.getFullPathName()), 1);
    EXPECT_EQ (main->getSettings().getValue ("setFile"), main->setFile.getFullPathName());
}

TEST (MainSetList, TheTakeButtonShowsOnlyOnTheSongPageAfterEverySwitch)
{
    enum class Take { none, armed, recorded };
    // Six cases: each start page with no take, with REC armed, and with a recorded take.
    struct Case { const char* name; bool startOnSet; Take take; };
    const Case cases[] = {
        { "song page, no take",        false, Take::none },
        { "song page, REC armed",      false, Take::armed },
        { "song page, take recorded",  false, Take::recorded },
        { "set page, no take",         true,  Take::none },
        { "set page, REC armed",       true,  Take::armed },
        { "set page, take recorded",   true,  Take::recorded },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MainFixture fixture;
        fixture.writeSettings ({ { "setTab", c.startOnSet ? "1" : "0" } });
        auto main = fixture.make();
        auto& m = *main;
        test::loadSongAndGrid (m, 10.0, 120.0);
        // Count-in off, so the one second of engine run below records content at once.
        m.engine.transport.countInOn = false;

        if (c.take != Take::none)
            m.pressTakeButton();   // REC
        if (c.take == Take::recorded)
        {
            m.engine.transport.play();
            test::runEngine (m, 1.0, 0.25f);
            m.engine.transport.pause();
            test::runEngine (m, 0.05);
            // hasContent is atomic, written from the engine's side.
            ASSERT_TRUE (m.engine.recorder.hasContent.load());
        }
        m.timerCallback();

        const bool hasTake = c.take == Take::recorded;
        // Three switches starting away from the start page, so each page is entered at least once
        // after the other.
        for (bool setPage : { ! c.startOnSet, c.startOnSet, ! c.startOnSet })
        {
            SCOPED_TRACE (setPage ? "after SET" : "after SONG");
            m.pageTabs.onChange (setPage ? 1 : 0);
            EXPECT_EQ (m.takeButton.isVisible(), ! setPage);
            EXPECT_EQ (m.clearTakeButton.isVisible(), hasTake && ! setPage);
            // A timer tick must neither bring the take buttons back on the set page nor hide them
            // on the song page.
            m.timerCallback();
            EXPECT_EQ (m.takeButton.isVisible(), ! setPage);
            EXPECT_EQ (m.clearTakeButton.isVisible(), hasTake && ! setPage);
        }
    }
}

TEST (MainSetList, BothPagesShowThePlayStateAtOnceWithoutADevice)
{
    MainFixture fixture;
    auto main = fixture.make();
    auto& m = *main;
    test::loadSongAndGrid (m, 30.0, 120.0);
    SetEntry entry;
    entry.state.file = m.engine.transport.getSong()->path;
    entry.length = 30.0;
    m.setList.songs.push_back (entry);
    m.setCurrent = 0;
    m.showSetTab (true);
    // The set's only song is the loaded one, so both pages drive the same transport.
    ASSERT_TRUE (m.isSetSongLoaded (0));

    // No device runs: the audio thread never takes these commands.
    struct Step { const char* name; std::function<void()> press; bool playing; };
    // The set page's play button toggles: the first press plays, the second pauses; stop ends
    // playing from either state.
    const Step steps[] = {
        { "set page play",  [&] { m.setView.playButton.onClick(); }, true },
        { "set page pause", [&] { m.setView.playButton.onClick(); }, false },
        { "song page play", [&] { m.playButton.onClick(); },         true },
        { "set page stop",  [&] { m.setView.stopButton.onClick(); }, false },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        s.press();
        // After a single timer tick, with no audio callback between, both pages must show the
        // state the press asked for.
        m.timerCallback();
        EXPECT_EQ (m.setView.getState().playing, s.playing);
        EXPECT_EQ (m.playButton.getToggleState(), s.playing);
    }
}
