#include "SongTestSupport.h"

#include "app/SafeText.h"
#include "setlist/SetFiles.h"

#include <unistd.h>

/*  A name whose bytes are not UTF-8 reaches the program repaired: each bad
    byte is U+FFFD. Beside "a<0x80>.wav" a real file may carry that repaired
    name (or the Windows-1252 reading "a€.wav"); whichever way the name comes
    in, neither of those other files is ever read, and the player is told
    that the file can't be read. */
namespace vn::test
{
namespace
{
const char* const rawName = "a\x80.wav";
const juce::String repairedName = juce::String::fromUTF8 ("a\xef\xbf\xbd.wav");
const juce::String cp1252Name = juce::String::fromUTF8 ("a\xe2\x82\xac.wav");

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

    /** After the load that was started: nothing loaded, and the player told. */
    void expectRefusedLoad (SongLog& log)
    {
        ASSERT_TRUE (waitFor ([&] { return log.count ("Song failed: ") + log.count ("Song loaded: ") > 0; }));
        ASSERT_TRUE (waitForSong (*main));
        EXPECT_EQ (log.find ("Song loaded: "), "") << "another file was read";
        EXPECT_EQ (log.find ("Song failed: "), "Song failed: Can't read " + repairedName);
        EXPECT_EQ (main->engine.transport.getSong(), nullptr);
    }

    juce::File music { temp / "music" };
    std::string rawPath;
};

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
          [] (LookalikeSongs& f) { f.main->filesDropped ({ f.repairedPath() }, 10, 10); } },
        { "a session's song, as earlier versions escaped the byte",
          [] (LookalikeSongs& f)
          {
              f.main.reset();
              Project session;
              session.hasPlayback = true;
              session.playback.file = f.music.getChildFile ("a@@.wav").getFullPathName();
              const auto file = f.settingsFolder().getChildFile ("session.vantrelo");
              ASSERT_TRUE (session.saveToFile (file));
              file.replaceWithText (file.loadFileAsString().replace ("a@@.wav", "a&#xDC80;.wav"), false, false, nullptr);
              f.main = f.make();   // the start restores the session
              f.main->engine.prepare (48000.0, 512);
          } },
        { "a project's song",
          [] (LookalikeSongs& f)
          {
              Project project;
              project.hasPlayback = true;
              project.playback.file = f.repairedPath();
              f.main->applyProject (project, "Gig", false);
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

// zenity prints the chosen name's bytes as they are: they are read as UTF-8
// (repaired, then refused), never as Windows-1252, which would name "a€.wav".
TEST (RepairedNames, AChoosersAnswerThatIsNotUtf8IsRefused)
{
    LookalikeSongs f;
    StandInZenity zenity (f.temp.folder, f.rawPath + "\n");
    SongLog log;
    f.main->handleLoadMenuResult (1);
    f.expectRefusedLoad (log);
}

// Chosen from JUCE's own chooser, which lists "a<0x80>.wav" under the
// repaired name: with the lookalike there, Open is enabled.
TEST (RepairedNames, ANameChosenFromJucesOwnListIsRefused)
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
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && browser == nullptr; ++i)
            if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i)))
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
    ASSERT_TRUE (waitFor ([&]
    {
        browser->getDisplayComponent()->setSelectedFile (juce::File (f.repairedPath()));
        return browser->getNumSelectedFiles() > 0;
    }, 20.0));
    ASSERT_TRUE (open->isEnabled());
    open->triggerClick();
    f.expectRefusedLoad (log);
}

// Songs added to a set: dropped on the set page, or chosen through
// Add songs… (zenity answering with the raw bytes).
TEST (RepairedNames, SetSongsAreNotAddedAndThePlayerIsTold)
{
    for (const bool chosen : { false, true })
    {
        SCOPED_TRACE (chosen ? "chosen" : "dropped");
        LookalikeSongs f;
        StandInZenity zenity (f.temp.folder, f.rawPath + "\n");
        auto& main = *f.main;
        main.setTab = true;
        if (chosen)
            main.chooseSongsForSet();
        else
            main.filesDropped ({ f.repairedPath() }, 10, 10);

        ASSERT_TRUE (waitFor ([&] { return shownMessage (main) != nullptr; }, 20.0));
        EXPECT_EQ (shownMessage (main)->getMessage(), "Can't read " + repairedName);
        EXPECT_TRUE (main.setList.songs.empty());
    }
}

// A set file whose name is not UTF-8, dropped beside a real set that
// carries the repaired name: that other set is neither opened nor, through
// "Delete set…", moved to the trash.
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
    const auto raw = (f.music.getFullPathName() + "/").toStdString() + "s\x80.vantreloset";
    ASSERT_TRUE (lookalike.copyFileTo (f.music.getChildFile ("copy")));
    ASSERT_EQ (::rename (f.music.getChildFile ("copy").getFullPathName().toRawUTF8(), raw.c_str()), 0);

    main.filesDropped ({ lookalike.getFullPathName() }, 10, 10);
    ASSERT_NE (shownMessage (main), nullptr);
    EXPECT_EQ (shownMessage (main)->getMessage(), "Can't read " + lookalike.getFileName());
    EXPECT_NE (main.setList.name, "Other");
    EXPECT_NE (main.setFile, lookalike);

    // Were the set held under that name, it still would not go.
    EXPECT_TRUE (moveFileToTrash (lookalike).failed());
    EXPECT_TRUE (lookalike.existsAsFile());
    ::unlink (raw.c_str());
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
    EXPECT_EQ (log.find ("Song failed: "), "Song failed: Can't read " + juce::String::charToString (0xfffd));
    EXPECT_EQ (f.main->engine.transport.getSong(), nullptr);
}
}
