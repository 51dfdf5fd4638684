#include "SongTestSupport.h"

#include "amp/AmprivaEditor.h"
#include "amp/AmprivaProcessor.h"
#include "app/SafeText.h"
#include "documents/Project.h"
#include "setlist/SetFiles.h"

#include <unistd.h>

/*  Names as they come in. A name whose bytes are not UTF-8 reaches the
    program repaired: each bad byte is U+FFFD. Beside "a<0x80>.wav" a real
    file may carry that repaired name (or the Windows-1252 reading "a€.wav");
    whichever way a repaired name comes in, neither of those other files is
    ever read or written, and the player is told that the name can't be
    read. A name that comes in as UTF-8 is used as it is, U+FFFD or not. */
namespace vn::test
{
namespace
{
const char* const rawName = "a\x80.wav";
const juce::String repairedName = juce::String::fromUTF8 ("a\xef\xbf\xbd.wav");
const juce::String cp1252Name = juce::String::fromUTF8 ("a\xe2\x82\xac.wav");

/** A stand-in for zenity first on PATH: prints the answer's bytes (as
    zenity does, with a newline after them) and records its arguments. */
struct StandInZenity
{
    StandInZenity (const juce::File& folder, const std::string& answer) : bin (folder.getChildFile ("bin"))
    {
        bin.createDirectory();
        const auto script = bin.getChildFile ("zenity");
        const auto answerFile = bin.getChildFile ("answer");
        answerFile.replaceWithData (answer.data(), answer.size());
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + bin.getFullPathName() + "/args'\n"
                                "cat '" + answerFile.getFullPathName() + "'\n", false, false, "\n");
        script.setExecutePermission (true);

        // JUCE looks for a chooser with which(1), which this system may lack.
        const auto which = bin.getChildFile ("which");
        which.replaceWithText ("#!/bin/sh\ncommand -v \"$1\"\n", false, false, "\n");
        which.setExecutePermission (true);
    }

    juce::StringArray arguments() const
    {
        juce::StringArray lines;
        lines.addLines (bin.getChildFile ("args").loadFileAsString());
        return lines;
    }

    juce::File bin;
    ScopedEnvironment path { { "PATH", bin.getFullPathName() + ":/usr/bin:/bin" } };
};

/** A folder with the song "a<0x80>.wav" (3 s) and its two lookalikes, both
    real songs of other lengths: "a\uFFFD.wav" (7 s) and "a€.wav" (5 s). */
struct LookalikeSongs : SongFixture
{
    LookalikeSongs()
    {
        music.createDirectory();
        const auto raw = writeSong (music.getChildFile ("raw.wav"), makeClicks (3.0, 120.0));
        rawPath = (music.getFullPathName() + "/").toStdString() + rawName;
        ::rename (raw.getFullPathName().toRawUTF8(), rawPath.c_str());
        writeSong (music.getChildFile (repairedName), makeClicks (7.0, 120.0));
        writeSong (music.getChildFile (cp1252Name), makeClicks (5.0, 120.0));
    }

    // JUCE can't name the raw file to delete it with the folder.
    ~LookalikeSongs() { ::unlink (rawPath.c_str()); }

    /** The path as every part of JUCE hands it to the program. */
    juce::String repairedPath() const { return music.getChildFile (repairedName).getFullPathName(); }

    /** After the load that was asked for: nothing loaded, and the player
        told that the name can't be read. */
    void expectRefusedLoad (SongLog& log)
    {
        ASSERT_TRUE (waitFor ([&] { return log.count ("Song failed: ") + log.count ("Song loaded: ") > 0; }));
        ASSERT_TRUE (waitForSong (*main));
        EXPECT_EQ (log.find ("Song loaded: "), "") << "another file was read";
        EXPECT_EQ (log.find ("Song failed: "), "Song failed: " + unreadableNameText (repairedName));
        EXPECT_EQ (main->engine.transport.getSong(), nullptr);
        ASSERT_NE (shownMessage (*main), nullptr);
        EXPECT_EQ (shownMessage (*main)->getMessage(), unreadableNameText (repairedName));
    }

    /** After the load that was asked for: the file whose name holds U+FFFD
        (7 s) is loaded. */
    void expectLookalikeLoaded (SongLog& log)
    {
        ASSERT_TRUE (waitFor ([&] { return log.count ("Song failed: ") + log.count ("Song loaded: ") > 0; }));
        ASSERT_TRUE (waitForSong (*main));
        EXPECT_EQ (log.find ("Song failed: "), "");
        EXPECT_TRUE (log.find ("Song loaded: ").startsWith ("Song loaded: 7.0 s")) << log.find ("Song loaded: ");
        ASSERT_NE (main->engine.transport.getSong(), nullptr);
        EXPECT_EQ (main->engine.transport.getSong()->path, repairedPath());
    }

    /** A document file holding the song's path with the repaired byte
        written as earlier versions escaped it. */
    void escapeTheByteIn (const juce::File& file) const
    {
        const auto text = file.loadFileAsString();
        ASSERT_TRUE (text.contains ("a@@.wav"));
        file.replaceWithText (text.replace ("a@@.wav", "a&#xDC80;.wav"), false, false, nullptr);
    }

    juce::String escapedPath() const { return music.getChildFile ("a@@.wav").getFullPathName(); }

    /** Quits, leaves a session whose song is `path` (its byte escaped as
        earlier versions did, when `escaped`) and starts again: the start
        restores the session. */
    void restartWithSessionSong (const juce::String& path, bool escaped)
    {
        main.reset();
        Project session;
        session.hasPlayback = true;
        session.playback.file = path;
        const auto file = settingsFolder().getChildFile ("session.vantrelo");
        ASSERT_TRUE (session.saveToFile (file));
        if (escaped)
            escapeTheByteIn (file);
        main = make();
        main->engine.prepare (48000.0, 512);
    }

    /** Opens a project whose song is `path` (its byte escaped as earlier
        versions did, when `escaped`). */
    void openProjectWithSong (const juce::String& path, bool escaped)
    {
        Project project;
        project.hasPlayback = true;
        project.playback.file = path;
        const auto file = temp / "Gig.vantrelo";
        ASSERT_TRUE (project.saveToFile (file));
        if (escaped)
            escapeTheByteIn (file);
        main->openProject (file);
    }

    /** Puts a stand-in zenity first on PATH that answers these bytes. */
    void answerChoosersWith (const std::string& answer)
    {
        zenity = std::make_unique<StandInZenity> (temp.folder, answer);
    }

    juce::File music { temp / "music" };
    std::string rawPath;
    std::unique_ptr<StandInZenity> zenity;
};

/** Copies `file` beside itself under the raw bytes `rawName` (JUCE can't
    name such a file itself); the copy's path, or empty where that failed. */
std::string rawCopyOf (const juce::File& file, const std::string& rawName)
{
    const auto folder = file.getParentDirectory();
    const auto raw = (folder.getFullPathName() + "/").toStdString() + rawName;
    const auto copy = folder.getChildFile ("copy");
    if (! file.copyFileTo (copy) || ::rename (copy.getFullPathName().toRawUTF8(), raw.c_str()) != 0)
        return {};
    return raw;
}

std::vector<juce::Component*> allChildren (juce::Component& parent)
{
    std::vector<juce::Component*> found;
    for (auto* child : parent.getChildren())
    {
        found.push_back (child);
        const auto below = allChildren (*child);
        found.insert (found.end(), below.begin(), below.end());
    }
    return found;
}
}

//==============================================================================
TEST (RepairedNames, NeverReachTheFileThatCarriesTheRepairedName)
{
    struct Case
    {
        const char* where;
        std::function<void (LookalikeSongs&)> bringIn;
    };
    const Case cases[] = {
        { "dropped on the song page",
          [] (LookalikeSongs& f) { f.main->filesDroppedWithRepairs ({ f.repairedPath() }, { true }, 10, 10); } },
        { "a session's song, as earlier versions escaped the byte",
          [] (LookalikeSongs& f) { f.restartWithSessionSong (f.escapedPath(), true); } },
        { "a project's song, as earlier versions escaped the byte",
          [] (LookalikeSongs& f) { f.openProjectWithSong (f.escapedPath(), true); } },
        { "a set's song, as earlier versions escaped the byte",
          [] (LookalikeSongs& f)
          {
              SetList set;
              set.name = "Gig";
              SetEntry entry;
              entry.state.file = f.escapedPath();
              set.songs.push_back (entry);
              const auto file = f.temp / "Gig.vantreloset";
              ASSERT_TRUE (set.saveToFile (file).wasOk());
              f.escapeTheByteIn (file);
              ASSERT_TRUE (f.main->openSet (file));
              f.main->practiseSetSong (0);
          } },
        { "zenity answering with the name's bytes",
          [] (LookalikeSongs& f)
          {
              // Read as UTF-8 (repaired), never as Windows-1252, which
              // would name "a€.wav".
              f.answerChoosersWith (f.rawPath + "\n");
              f.main->handleLoadMenuResult (1);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        LookalikeSongs f;
        SongLog log;
        c.bringIn (f);
        f.expectRefusedLoad (log);
    }
}

// Written as text, U+FFFD is a character like any other: the file whose
// name holds it is the one meant, whichever way its name comes in.
TEST (RepairedNames, ANameThatHoldsUFFFDAsTextIsUsedAsItIs)
{
    struct Case
    {
        const char* where;
        std::function<void (LookalikeSongs&)> bringIn;
    };
    const Case cases[] = {
        { "dropped on the song page",
          [] (LookalikeSongs& f) { f.main->filesDroppedWithRepairs ({ f.repairedPath() }, { false }, 10, 10); } },
        { "a session's song",
          [] (LookalikeSongs& f) { f.restartWithSessionSong (f.repairedPath(), false); } },
        { "a project's song",
          [] (LookalikeSongs& f) { f.openProjectWithSong (f.repairedPath(), false); } },
        { "zenity answering with the name's UTF-8",
          [] (LookalikeSongs& f)
          {
              f.answerChoosersWith (f.repairedPath().toStdString() + "\n");
              f.main->handleLoadMenuResult (1);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        LookalikeSongs f;
        SongLog log;
        c.bringIn (f);
        f.expectLookalikeLoaded (log);
    }
}

// JUCE's own chooser lists the folder itself: the name that is not UTF-8 is
// not listed at all, so the one "a\uFFFD.wav" it shows is the file of that
// name, and Open loads that file.
TEST (RepairedNames, JucesOwnChooserListsOnlyNamesThatAreText)
{
    LookalikeSongs f;
    // No zenity or kdialog on PATH: JUCE shows its own chooser.
    ScopedEnvironment path ({ { "PATH", (f.temp / "empty").getFullPathName() } });
    f.main->recentFiles.add (f.repairedPath());   // opens in the music folder
    SongLog log;
    f.main->handleLoadMenuResult (1);

    juce::FileBrowserComponent* browser = nullptr;
    juce::TextButton* open = nullptr;
    ASSERT_TRUE (waitFor ([&]
    {
        // It opens over the page, a child of the main component.
        for (auto* child : f.main->getChildren())
            if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (child))
                for (auto* c : allChildren (*box))
                {
                    if (auto* b = dynamic_cast<juce::FileBrowserComponent*> (c))
                        browser = b;
                    if (auto* t = dynamic_cast<juce::TextButton*> (c); t != nullptr && t->getButtonText() == "Open")
                        open = t;
                }
        return browser != nullptr && open != nullptr;
    }, 20.0)) << "no chooser";

    // The folder is listed on a thread of its own.
    auto* list = &browser->getDisplayComponent()->directoryContentsList;
    ASSERT_TRUE (waitFor ([&] { return ! list->isStillLoading() && list->getNumFiles() >= 2; }, 20.0));
    juce::StringArray listed;
    for (int i = 0; i < list->getNumFiles(); ++i)
        listed.add (list->getFile (i).getFileName());
    listed.sort (false);
    EXPECT_EQ (listed.joinIntoString ("|"), cp1252Name + "|" + repairedName);

    browser->getDisplayComponent()->setSelectedFile (juce::File (f.repairedPath()));
    ASSERT_TRUE (browser->getNumSelectedFiles() > 0);
    ASSERT_TRUE (open->isEnabled());
    open->triggerClick();
    f.expectLookalikeLoaded (log);
}

// Songs added to a set: dropped on the set page, or chosen through
// Add songs… (zenity answering with the name's bytes or its UTF-8).
TEST (RepairedNames, SetSongsWhoseNamesCantBeReadAreNotAddedAndThePlayerIsTold)
{
    struct Case
    {
        const char* where;
        bool chosen, repaired;
    };
    const Case cases[] = {
        { "dropped, not UTF-8",   false, true },
        { "chosen, not UTF-8",    true,  true },
        { "dropped, U+FFFD text", false, false },
        { "chosen, U+FFFD text",  true,  false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        LookalikeSongs f;
        f.answerChoosersWith (c.repaired ? f.rawPath + "\n" : f.repairedPath().toStdString() + "\n");
        auto& main = *f.main;
        main.setTab = true;
        if (c.chosen)
            main.chooseSongsForSet();
        else
            main.filesDroppedWithRepairs ({ f.repairedPath() }, { c.repaired }, 10, 10);

        if (c.repaired)
        {
            ASSERT_TRUE (waitFor ([&] { return shownMessage (main) != nullptr; }, 20.0));
            EXPECT_EQ (shownMessage (main)->getMessage(), unreadableNameText (repairedName));
            EXPECT_TRUE (main.setList.songs.empty());
        }
        else
        {
            ASSERT_TRUE (waitFor ([&] { return ! main.setList.songs.empty(); }, 20.0));
            EXPECT_EQ (main.setList.songs[0].state.file, f.repairedPath());
            EXPECT_EQ (shownMessage (main), nullptr);
            // Its length comes from the file of that name (7 s).
            EXPECT_TRUE (waitFor ([&] { return main.setList.songs[0].length > 6.5; }, 20.0));
        }
    }
}

// A set file whose name is not UTF-8, dropped beside a real set that
// carries the repaired name: that other set is not opened, so "Delete set…"
// can't move it to the trash. The set of that name, dropped itself, opens
// and goes to the trash.
TEST (RepairedNames, ADroppedSetNeverOpensOrTrashesItsLookalike)
{
    LookalikeSongs f;
    const auto dataHome = f.temp / "data";
    ScopedEnvironment env ({ { "XDG_DATA_HOME", dataHome.getFullPathName() } });
    auto& main = *f.main;

    SetList other;
    other.name = "Other";
    const auto lookalike = f.music.getChildFile (juce::String::fromUTF8 ("s\xef\xbf\xbd.vantreloset"));
    ASSERT_TRUE (other.saveToFile (lookalike).wasOk());
    const auto raw = rawCopyOf (lookalike, "s\x80.vantreloset");
    ASSERT_FALSE (raw.empty());

    main.filesDroppedWithRepairs ({ lookalike.getFullPathName() }, { true }, 10, 10);
    ASSERT_NE (shownMessage (main), nullptr);
    EXPECT_EQ (shownMessage (main)->getTitle(), "CAN'T OPEN THE SET");
    EXPECT_EQ (shownMessage (main)->getMessage(), unreadableNameText (lookalike.getFileName()));
    EXPECT_NE (main.setList.name, "Other");
    EXPECT_NE (main.setFile, lookalike);

    main.filesDroppedWithRepairs ({ lookalike.getFullPathName() }, { false }, 10, 10);
    EXPECT_EQ (main.setList.name, "Other");
    ASSERT_EQ (main.setFile, lookalike);
    main.deleteSet (1);
    EXPECT_FALSE (lookalike.exists());
    EXPECT_TRUE (dataHome.getChildFile ("Trash/files").getChildFile (lookalike.getFileName()).existsAsFile());
    ::unlink (raw.c_str());
}

// Folder lists of the program's own folders: a name that is not UTF-8 is
// left out, a name holding U+FFFD as text is listed.
TEST (RepairedNames, ProjectListsKeepNamesThatAreText)
{
    SongFixture f;
    const auto folder = getProjectsFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto text = folder.getChildFile (juce::String::fromUTF8 ("Gig \xef\xbf\xbd.vantrelo"));
    ASSERT_TRUE (Project().saveToFile (text));
    const auto raw = rawCopyOf (text, "Gig \x80.vantrelo");
    ASSERT_FALSE (raw.empty());

    EXPECT_EQ (listProjectFiles(), juce::Array<juce::File> { text });
    f.main->updateProjectBar();
    EXPECT_TRUE (f.main->nextProjectButton.isEnabled());
    f.main->stepProject (1);
    EXPECT_EQ (f.main->projectName, juce::String::fromUTF8 ("Gig \xef\xbf\xbd"));
    ::unlink (raw.c_str());
}

//==============================================================================
/*  Writes to a chooser's answer: the take export and the amp manual's copy.
    A name that is not UTF-8 (the lookalike beside it) and zenity's "(null)"
    are names nobody chose: nothing is written, and the player is told. A
    folder the answer names that does not exist is not made. */
namespace
{
struct ChosenWrite
{
    const char* what;
    std::function<std::string (const juce::File& folder)> answer;
    juce::String message;    ///< the text shown, empty when the file is written
    juce::String written;    ///< the name written in folder, empty for none
};

std::vector<ChosenWrite> chosenWrites()
{
    const auto lookalikeName = juce::String::fromUTF8 ("t\xef\xbf\xbd.wav");
    return {
        { "a name that is not UTF-8",
          [] (const juce::File& folder) { return (folder.getFullPathName() + "/").toStdString() + "t\x80.wav\n"; },
          unreadableNameText (lookalikeName, true), {} },
        { "zenity's (null)",
          [] (const juce::File&) { return std::string ("(null)\n"); },
          unreadableNameText (juce::String::charToString (0xfffd), true), {} },
        { "a name holding U+FFFD as text",
          [lookalikeName] (const juce::File& folder) { return folder.getChildFile (lookalikeName).getFullPathName().toStdString() + "\n"; },
          {}, lookalikeName },
    };
}

/** The names in a folder, the raw ones as bytes in brackets. */
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : findChildFilesSafely (folder, juce::File::findFilesAndDirectories))
        names.add (file.getFileName());
    names.sort (false);
    return names;
}

/** Works in a folder of its own: zenity's "(null)" lands in the working folder. */
struct InFolder
{
    explicit InFolder (const juce::File& folder) { folder.setAsCurrentWorkingDirectory(); }
    ~InFolder() { previous.setAsCurrentWorkingDirectory(); }
    juce::File previous = juce::File::getCurrentWorkingDirectory();
};
}

TEST (ChosenWrites, ATakeIsExportedOnlyUnderANameSomebodyChose)
{
    for (const auto& c : chosenWrites())
    {
        SCOPED_TRACE (c.what);
        LookalikeSongs f;
        auto& main = *f.main;
        main.loadSong (f.music.getChildFile (cp1252Name), std::nullopt);
        ASSERT_TRUE (waitForSong (main));
        test::recordTake (main, 1.0, 1.0);

        const auto folder = f.temp / "exports";
        ASSERT_TRUE (folder.createDirectory());
        InFolder working (folder);
        // The file of the repaired name is there; the raw one beside it.
        const auto lookalike = folder.getChildFile (juce::String::fromUTF8 ("t\xef\xbf\xbd.wav"));
        lookalike.replaceWithText ("someone else's");
        const auto raw = rawCopyOf (lookalike, "t\x80.wav");
        ASSERT_FALSE (raw.empty());
        const auto before = namesIn (folder);

        f.answerChoosersWith (c.answer (folder));
        main.showSaveDialog (1);
        main.chooseTakeExportFile (takeExportTake, false);

        if (c.message.isNotEmpty())
        {
            ASSERT_TRUE (waitFor ([&] { return shownMessage (main) != nullptr; }, 20.0));
            EXPECT_EQ (shownMessage (main)->getTitle(), "CAN'T EXPORT THE TAKE");
            EXPECT_EQ (shownMessage (main)->getMessage(), c.message);
            EXPECT_FALSE (main.takes.exporting);
            pumpMessages (200);
            EXPECT_EQ (namesIn (folder), before) << "a file was written";
            EXPECT_EQ (lookalike.loadFileAsString(), "someone else's");
        }
        else
        {
            ASSERT_TRUE (waitFor ([&] { return shownMessage (main) != nullptr && ! main.takes.exporting; }, 60.0));
            EXPECT_EQ (shownMessage (main)->getTitle(), "TAKE EXPORTED");
            EXPECT_NE (lookalike.loadFileAsString(), "someone else's") << "the chosen file was not written";
        }
        ::unlink (raw.c_str());
    }
}

// The answer names a folder that is not there: the export fails and says
// why, and no folder is made.
TEST (ChosenWrites, AnExportIntoAMissingFolderMakesNoFolder)
{
    SongFixture f;
    auto& main = *f.main;
    main.loadSong (f.song ("riff.wav", 4.0, 120.0), std::nullopt);
    ASSERT_TRUE (waitForSong (main));
    test::recordTake (main, 1.0, 1.0);

    const auto missing = f.temp / "not/there";
    main.finishTakeExportChoice (takeExportTake, false, missing.getChildFile ("take.wav"));
    ASSERT_TRUE (waitFor ([&] { return shownMessage (main) != nullptr && ! main.takes.exporting; }, 60.0));
    EXPECT_EQ (shownMessage (main)->getTitle(), "CAN'T EXPORT THE TAKE");
    EXPECT_TRUE (shownMessage (main)->getMessage().startsWith ("Vantrelo couldn't write " + missing.getChildFile ("take.wav").getFullPathName()))
        << shownMessage (main)->getMessage();
    EXPECT_FALSE ((f.temp / "not").exists());
}

TEST (ChosenWrites, TheAmpManualIsSavedOnlyUnderANameSomebodyChose)
{
    for (const auto& c : chosenWrites())
    {
        SCOPED_TRACE (c.what);
        LookalikeSongs f;
        const auto folder = f.temp / "documents";
        ASSERT_TRUE (folder.createDirectory());
        InFolder working (folder);
        const auto lookalike = folder.getChildFile (juce::String::fromUTF8 ("t\xef\xbf\xbd.wav"));
        lookalike.replaceWithText ("someone else's");
        const auto raw = rawCopyOf (lookalike, "t\x80.wav");
        ASSERT_FALSE (raw.empty());
        const auto before = namesIn (folder);

        AmprivaProcessor amp;
        AmprivaEditor editor (amp);
        f.answerChoosersWith (c.answer (folder));
        editor.offerManualCopy (juce::MemoryBlock ("%PDF-1.4", 8), "Ampriva-Manual.pdf");

        if (c.message.isNotEmpty())
        {
            ASSERT_TRUE (waitFor ([&] { return editor.presetDialog.isVisible(); }, 20.0));
            EXPECT_EQ (editor.presetDialog.cardTitle, "MANUAL");
            EXPECT_EQ (editor.presetDialog.cardMessage, c.message);
            EXPECT_EQ (namesIn (folder), before) << "a file was written";
            EXPECT_EQ (lookalike.loadFileAsString(), "someone else's");
        }
        else
        {
            ASSERT_TRUE (waitFor ([&] { return lookalike.loadFileAsString() == "%PDF-1.4"; }, 20.0));
        }
        ::unlink (raw.c_str());
    }
}
}

namespace vn::test
{
// The answers of zenity, as JUCE's chooser code reads them: for several
// files one path a line, each taken as it is.
TEST (ChooserAnswers, EveryNameZenityCanReturnIsTakenAsItIs)
{
    SongFixture f;
    const auto music = f.temp / "music";
    music.createDirectory();
    const auto live = writeSong (music.getChildFile ("Live: 1999.wav"), makeClicks (3.0, 120.0));
    const auto quoted = writeSong (music.getChildFile ("\"Encore\" take 2.wav"), makeClicks (3.0, 120.0));
    const auto opus = music.getChildFile ("demo.opus");
    opus.replaceWithText ("not really opus");
    const auto answer = live.getFullPathName() + "\n" + quoted.getFullPathName() + "\n" + opus.getFullPathName() + "\n";
    StandInZenity zenity (f.temp.folder, answer.toStdString());

    auto& main = *f.main;
    main.setTab = true;
    main.chooseSongsForSet();
    ASSERT_TRUE (waitFor ([&] { return ! main.setList.songs.empty(); }, 20.0));

    juce::StringArray added;
    for (const auto& entry : main.setList.songs)
        added.add (entry.state.file);
    EXPECT_EQ (added.joinIntoString ("|"), live.getFullPathName() + "|" + quoted.getFullPathName() + "|" + opus.getFullPathName());
    EXPECT_TRUE (zenity.arguments().joinIntoString ("\n").contains ("--separator=\n\n"));
    EXPECT_TRUE (zenity.arguments().joinIntoString (" ").contains ("*.opus")) << "Opus files hidden";
}

// zenity answers "(null)" for a name it can't show as UTF-8: that name
// can't be read, and no file called "(null)" beside it is.
TEST (ChooserAnswers, ZenitysNullAnswerIsANameThatCantBeRead)
{
    SongFixture f;
    SongLog log;
    f.main->recentFiles.add ((f.temp / "x.wav").getFullPathName());   // the chooser starts there
    writeSong (f.temp / "(null)", makeClicks (3.0, 120.0));
    StandInZenity zenity (f.temp.folder, "(null)\n");
    f.main->handleLoadMenuResult (1);
    ASSERT_TRUE (waitFor ([&] { return log.count ("Song failed: ") + log.count ("Song loaded: ") > 0; }));
    ASSERT_TRUE (waitForSong (*f.main));
    EXPECT_EQ (log.find ("Song failed: "), "Song failed: " + unreadableNameText (juce::String::charToString (0xfffd)));
    EXPECT_EQ (f.main->engine.transport.getSong(), nullptr);
}

// A refused name is the player's song all the same: its settings stay in the
// session, start after start, as those of a song that is missing do.
TEST (RepairedNames, ARefusedSessionSongKeepsItsSettingsAsAMissingOneDoes)
{
    LookalikeSongs f;
    const auto sessionFile = f.settingsFolder().getChildFile ("session.vantrelo");
    f.main.reset();

    Project session;
    session.hasPlayback = true;
    auto& state = session.playback;
    state.file = f.escapedPath();
    state.loop = true;
    state.loopStart = 1.0;
    state.loopEnd = 2.5;
    state.speed = 0.8;
    state.pitch = 2.0;
    ASSERT_TRUE (session.saveToFile (sessionFile));
    f.escapeTheByteIn (sessionFile);

    for (int start = 1; start <= 2; ++start)
    {
        SCOPED_TRACE ("start " + juce::String (start));
        {
            SongLog log;
            f.main = f.make();
            f.main->engine.prepare (48000.0, 512);
            f.expectRefusedLoad (log);
            f.main.reset();   // the quit writes the session
        }

        const auto kept = Project::loadFromFile (sessionFile);
        ASSERT_TRUE (kept.has_value());
        ASSERT_TRUE (kept->hasPlayback) << sessionFile.loadFileAsString();
        EXPECT_EQ (kept->playback.file, f.repairedPath());
        EXPECT_TRUE (kept->playback.fileNameRepaired);
        EXPECT_TRUE (kept->playback.loop);
        EXPECT_DOUBLE_EQ (kept->playback.loopStart, 1.0);
        EXPECT_DOUBLE_EQ (kept->playback.loopEnd, 2.5);
        EXPECT_DOUBLE_EQ (kept->playback.speed, 0.8);
        EXPECT_DOUBLE_EQ (kept->playback.pitch, 2.0);
    }

    // The mark on a name that shows no repair is not believed: that song loads.
    const auto plain = writeSong (f.music.getChildFile ("plain.wav"), makeClicks (4.0, 120.0));
    state.file = plain.getFullPathName();
    state.fileNameRepaired = true;
    ASSERT_TRUE (session.saveToFile (sessionFile));
    ASSERT_TRUE (sessionFile.loadFileAsString().contains ("fileNotUtf8=\"1\""));
    SongLog log;
    f.main = f.make();
    f.main->engine.prepare (48000.0, 512);
    ASSERT_TRUE (waitFor ([&] { return log.count ("Song failed: ") + log.count ("Song loaded: ") > 0; }));
    EXPECT_EQ (log.find ("Song failed: "), "");
    ASSERT_TRUE (waitForSong (*f.main));
    ASSERT_NE (f.main->engine.transport.getSong(), nullptr);
    EXPECT_EQ (f.main->engine.transport.getSong()->path, plain.getFullPathName());
}
}

namespace vn::test
{
namespace
{
/** JUCE's chooser among the children of owner, or null. */
juce::FileChooserDialogBox* jucesChooserIn (juce::Component& owner)
{
    for (auto* child : owner.getChildren())
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (child))
            return box;
    return nullptr;
}
}

// Every chooser, where the desktop has none (no zenity or kdialog on PATH):
// JUCE's own opens over the window it belongs to, a child of the page or of
// the amp's editor, and while it is open a bound key is the chooser's (T
// neither opens the tuner nor is swallowed), whichever of its widgets has
// the focus. Once it is closed the key acts again.
TEST (JucesOwnChooser, EachOpensOverItsWindowAndTheKeysWaitUntilItCloses)
{
    struct Case
    {
        const char* name;
        std::function<juce::Component& (SongFixture&)> open;   // returns the chooser's window
    };
    std::unique_ptr<AmprivaProcessor> amp;
    std::unique_ptr<AmprivaEditor> editor;
    const Case cases[] = {
        { "LOAD", [] (SongFixture& f) -> juce::Component& { f.main->handleLoadMenuResult (1); return *f.main; } },
        { "Add songs", [] (SongFixture& f) -> juce::Component& { f.main->setTab = true; f.main->chooseSongsForSet(); return *f.main; } },
        { "Export take", [] (SongFixture& f) -> juce::Component&
          {
              f.main->loadSong (f.song ("riff.wav", 4.0, 120.0), std::nullopt);
              EXPECT_TRUE (waitForSong (*f.main));
              recordTake (*f.main, 1.0, 1.0);
              f.main->chooseTakeExportFile (takeExportTake, false);
              return *f.main;
          } },
        { "the amp's manual", [&] (SongFixture&) -> juce::Component&
          {
              amp = std::make_unique<AmprivaProcessor>();
              editor = std::make_unique<AmprivaEditor> (*amp);
              editor->offerManualCopy (juce::MemoryBlock ("%PDF-1.4", 8), "Ampriva-Manual.pdf");
              return *editor;
          } },
    };
    const KeyStroke tunerKey { 84, 0, "T", false };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SongFixture f;
        ScopedEnvironment path ({ { "PATH", (f.temp / "empty").getFullPathName() } });
        auto& owner = c.open (f);
        ASSERT_TRUE (waitFor ([&] { return jucesChooserIn (owner) != nullptr; }, 20.0)) << "no chooser over its window";
        EXPECT_TRUE (jucesChooserIn (owner)->isCurrentlyModal (false));

        EXPECT_FALSE (f.main->handleKeyStroke (tunerKey)) << "the chooser's key was taken";
        EXPECT_FALSE (f.main->tunerOpen);

        jucesChooserIn (owner)->exitModalState (0);
        ASSERT_TRUE (waitFor ([&] { return jucesChooserIn (owner) == nullptr; }, 20.0)) << "the chooser stays";
        EXPECT_TRUE (f.main->handleKeyStroke (tunerKey));
        EXPECT_TRUE (f.main->tunerOpen);
        editor.reset();
        amp.reset();
    }
}
}
