#include "SongTestSupport.h"
#include "HostileBytes.h"

#include "app/Log.h"
#include "documents/Project.h"
#include "panels/SaveDialog.h"
#include "panels/SettingsDialog.h"
#include "plugins/PluginCatalog.h"
#include "setlist/SetFiles.h"
#include "song/ChipTempo.h"

#include <cstdio>
#include <sys/stat.h>
#include <cstring>
#include <unistd.h>

/*  The session file across two starts in one temporary home, the restore
    after a killed run (seeded run markers in a log folder of the test), the
    autosave's timing, and the settings and problem-report dialogs. */
namespace
{
using namespace vn;
using namespace vn::test;

juce::PluginDescription amp()
{
    return PluginCatalog::getBuiltInDescription().front();
}

juce::PluginDescription zam (const juce::String& name)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, "/usr/lib/vst3/" + name + ".vst3");
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

/** A log started in a folder of the test, as the program starts it; its
    markers are seeded first to make the previous run one that was killed
    while loading the given plug-ins (and the marker lines given). Ends with a clean run, so the tests
    after it in the same process see no unexpected end. */
struct SeededRun
{
    explicit SeededRun (const std::vector<juce::PluginDescription>& loading, bool killed = true,
                        const juce::String& folderName = "Logs", juce::StringArray lines = {})
        : folder (logs / folderName)
    {
        folder.createDirectory();
        if (killed)
            folder.getChildFile ("running").create();
        for (auto& d : loading)
            lines.add (d.createIdentifierString() + "\t" + d.manufacturerName + ": " + d.name);
        if (! lines.isEmpty())
            folder.getChildFile ("loading").replaceWithText (lines.joinIntoString ("\r\n"));
        startLog (folder);
    }

    ~SeededRun()
    {
        endLog();
        TempFolder clean;
        startLog (clean.folder);
        endLog();
    }

    TempFolder logs;
    juce::File folder;
};

/** The catalog file of a start that knows every bundle of /usr/lib/vst3,
    with the types of the named ones, so that the scan at start examines
    nothing again and starts no child. */
void seedCatalog (const juce::File& settingsFolder, const juce::StringArray& withTypes)
{
    settingsFolder.createDirectory();
    juce::XmlElement root ("PLUGINS");
    for (auto& path : PluginCatalog::findVst3Bundles ("/usr/lib/vst3"))
    {
        auto* bundle = root.createNewChildElement ("BUNDLE");
        bundle->setAttribute ("path", path);
        bundle->setAttribute ("modified", juce::String (PluginCatalog::getBundleModifiedTime (path)));
        const auto name = juce::File (path).getFileNameWithoutExtension();
        if (withTypes.contains (name))
            bundle->addChildElement (zam (name).createXml().release());
        else
            bundle->setAttribute ("failed", "1");
    }
    ASSERT_TRUE (root.writeTo (settingsFolder.getChildFile ("plugins.xml")));
}

std::unique_ptr<MainComponent> makeWithZam (const MainFixture& f)
{
    auto options = withoutAudio();
    options.scanSetup.folders = { "/usr/lib/vst3" };
    return std::make_unique<MainComponent> (f.settingsFolder(), options);
}

/** Runs the message loop until no slot is loading. */
bool waitForSlots (MainComponent& main)
{
    return waitFor ([&]
    {
        for (auto& s : main.engine.chain.slots)
            if (s.loading)
                return false;
        return true;
    }, 20.0);
}

juce::String readSetting (const MainFixture& f, const juce::String& key)
{
    if (auto xml = f.readSettings())
        for (auto* e : xml->getChildIterator())
            if (e->getStringAttribute ("name") == key)
                return e->getStringAttribute ("val");
    return "<missing>";
}
}

//==============================================================================
TEST (MainSession, TheNextStartComesBackAsTheLastOneEnded)
{
    SongFixture f;
    SongLog log;
    const auto songFile = f.song ("Song A.wav", 20.0, 120.0);

    {
        auto& main = *f.main;
        auto source = PluginCatalog::createBuiltInPlugin (amp());
        source->setCurrentProgram (3);
        juce::MemoryBlock ampState;
        source->getStateInformation (ampState);
        main.loadPluginIntoSlot (1, amp(), ampState, true);
        main.engine.blend = -0.25f;
        main.engine.outputLevel = 0.5f;
        main.loadSong (songFile, std::nullopt);
        ASSERT_TRUE (waitForSong (main));
        main.engine.transport.loopStart = 2.0;
        main.engine.transport.loopEnd = 6.0;
        main.engine.transport.loop = true;
        main.saveProject ("Song A", true);
        pumpMessages (20);
        f.main.reset();
    }

    // Quitting wrote the session in the project format.
    const auto sessionFile = f.settingsFolder().getChildFile ("session.vantrelo");
    ASSERT_TRUE (sessionFile.existsAsFile());
    EXPECT_EQ (juce::parseXML (sessionFile)->getTagName(), "VANTRELO");
    EXPECT_EQ (log.count ("Restoring last session"), 0);

    f.main = f.make();
    auto& main = *f.main;
    EXPECT_EQ (log.count ("Restoring last session"), 1);
    EXPECT_EQ (main.projectName, "Song A");
    EXPECT_EQ (main.projectButton.getButtonText(), "Song A");
    EXPECT_EQ (main.overlay, nullptr);
    ASSERT_TRUE (waitForSlots (main));
    auto& slot = main.engine.chain.slots[1];
    ASSERT_NE (slot.instance, nullptr);
    EXPECT_EQ (slot.instance->getCurrentProgram(), 3);
    EXPECT_TRUE (slot.bypassed.load());
    EXPECT_FLOAT_EQ (main.blendKnob.getValue(), -0.25f);
    EXPECT_FLOAT_EQ (main.engine.outputLevel.load(), 0.5f);

    ASSERT_TRUE (waitForSong (main));
    const auto& transport = main.engine.transport;
    ASSERT_NE (transport.getSong(), nullptr);
    EXPECT_EQ (transport.getSong()->path, songFile.getFullPathName());
    EXPECT_TRUE (transport.loop.load());
    EXPECT_NEAR (transport.loopStart.load(), 2.0, 0.01);
    EXPECT_NEAR (transport.loopEnd.load(), 6.0, 0.01);
}

namespace
{
/** The numbers the chip shows along a grid, a quarter second apart, each
    run of one number once. */
juce::String numbersAlong (const ChipTempo& chip, const BeatGrid& g)
{
    juce::StringArray shown;
    for (double t = g.beats.front(); t < g.beats.back(); t += 0.25)
        if (const auto n = juce::String (chip.numberAt (g, t)); shown.isEmpty() || shown[shown.size() - 1] != n)
            shown.add (n);
    return shown.joinIntoString (" ");
}

juce::String chipAlong (const MainComponent& main)
{
    const auto grid = main.engine.transport.getBeatGrid();
    return grid != nullptr && grid->hasTempo() ? numbersAlong (*ChipTempo::of (*grid), *grid) : juce::String ("no grid");
}
}

TEST (MainSession, AnAnalysedSongShowsTheSameTempoAfterARestart)
{
    // A band at 90 after 7 s of soft chords: the analysis tells from the
    // music that the first beats, run through the chords, are no tempo of
    // their own. Restored from the session's stored beats, the chip shows
    // what it showed, from 0:00 on.
    SongFixture f;
    test::SynthSong s;
    s.bpm = 90.0;
    s.seconds = 60.0;
    s.quietIntro = 7.0;
    s.bass = s.chords = s.hats = true;
    const auto songFile = writeSong (f.temp / "Band.wav", test::synthesise (s).samples, s.sampleRate);

    {
        auto& main = *f.main;
        main.loadSong (songFile, std::nullopt);
        ASSERT_TRUE (waitForSong (main));
        const auto grid = main.engine.transport.getBeatGrid();
        ASSERT_NE (grid, nullptr);
        ASSERT_EQ (chipAlong (main), "90");
        ASSERT_NE (numbersAlong (ChipTempo (grid->beats), *grid), "90") << "the song shows no fault";
        f.main.reset();
    }

    f.main = f.make();
    auto& main = *f.main;
    ASSERT_TRUE (waitForSong (main));
    ASSERT_NE (main.engine.transport.getSong(), nullptr);
    EXPECT_EQ (main.engine.transport.getSong()->path, songFile.getFullPathName());
    EXPECT_EQ (chipAlong (main), "90");
    main.updateControls();
    EXPECT_TRUE (main.tempoChip.getButtonText().startsWith ("90 BPM")) << main.tempoChip.getButtonText();
}

TEST (MainSession, AStartWithoutASessionOrWithABrokenOneRestoresNothing)
{
    MainFixture f;
    SongLog log;
    for (const char* content : { (const char*) nullptr, "<VANTRELO><SOUND", "<VANTRELOSET/>" })
    {
        const auto file = f.settingsFolder().getChildFile ("session.vantrelo");
        f.settingsFolder().createDirectory();
        if (content != nullptr)
            file.replaceWithText (content);
        auto main = f.make();
        EXPECT_EQ (log.count ("Restoring last session"), 0) << (content != nullptr ? content : "no file");
        EXPECT_EQ (main->projectButton.getButtonText(), "Untitled");
        EXPECT_EQ (main->overlay, nullptr);
        EXPECT_FALSE (main->sessionDirty);
        main->stopTimer();
        main.reset();
        file.deleteFile();
    }
}

TEST (MainSession, AnUnreadableSessionIsSetAsideAndNeverSavedOver)
{
    struct Case { const char* name; std::string bytes; };
    const Case cases[] = {
        { "a Latin-1 byte",  "<VANTRELO version=\"1\"><SOUND blend=\"0.5\"/><PLAYBACK file=\"/music/caf\xe9.wav\"/></VANTRELO>" },
        { "cut off",         "<VANTRELO><SOUND" },
        { "another document", "<VANTRELOSET name=\"Gig\"/>" },
        { "a pipe",          {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MainFixture f;
        SongLog log;
        const auto folder = f.settingsFolder();
        folder.createDirectory();
        const auto file = folder.getChildFile ("session.vantrelo");
        if (c.bytes.empty())
            ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
        else
            ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        // What an earlier start set aside stays as it is.
        folder.getChildFile ("session.vantrelo.bad").replaceWithText ("earlier");

        auto main = f.make();
        EXPECT_EQ (log.count ("Restoring last session"), 0);
        const auto line = log.find ("Session: ");
        EXPECT_TRUE (line.contains ("set aside as " + folder.getChildFile ("session.vantrelo.bad-2").getFullPathName())) << line;
        main.reset();

        EXPECT_EQ (folder.getChildFile ("session.vantrelo.bad").loadFileAsString(), "earlier");
        const auto aside = folder.getChildFile ("session.vantrelo.bad-2");
        if (! c.bytes.empty())
        {
            juce::MemoryBlock kept;
            ASSERT_TRUE (aside.loadFileAsData (kept));
            EXPECT_EQ (std::string ((const char*) kept.getData(), kept.getSize()), c.bytes);
        }
        else
        {
            EXPECT_TRUE (aside.exists());
        }
        // The quit wrote a fresh session in the refused one's place.
        EXPECT_TRUE (Project::loadFromFile (file).has_value());
    }
}

TEST (MainSession, ASongThatIsMissingOrCantBeLoadedKeepsItsStateUntilAnotherComes)
{
    // A drive that is not mounted, a folder where the song was, and files
    // that are there but no decoder reads.
    enum Kind { missing, folder, empty, pipe, damaged };
    struct Case { const char* name; Kind kind; };
    const Case cases[] = {
        { "missing", missing }, { "a folder in its place", folder }, { "an empty file", empty },
        { "a pipe", pipe }, { "a damaged file", damaged },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MainFixture f;
        SongLog log;
        const auto songFile = (f.temp / "drive").getChildFile ("Song.wav");
        songFile.getParentDirectory().createDirectory();
        if (c.kind == folder)
            songFile.createDirectory();
        else if (c.kind == empty)
            ASSERT_TRUE (songFile.create());
        else if (c.kind == pipe)
            ASSERT_EQ (::mkfifo (songFile.getFullPathName().toRawUTF8(), 0600), 0);
        else if (c.kind == damaged)
        {
            // A real song whose chunks after "RIFF....WAVE" are overwritten.
            writeSong (songFile, makeClicks (10.0, 120.0));
            juce::MemoryBlock bytes;
            ASSERT_TRUE (songFile.loadFileAsData (bytes));
            std::memset (static_cast<char*> (bytes.getData()) + 12, 0xff, bytes.getSize() - 12);
            ASSERT_TRUE (songFile.replaceWithData (bytes.getData(), bytes.getSize()));
        }

        Project stored;
        stored.hasPlayback = true;
        auto& state = stored.playback;
        state.file = songFile.getFullPathName();
        state.loop = true;
        state.loopStart = 2.0;
        state.loopEnd = 6.0;
        state.speed = 0.8;
        state.pitch = 2.0;
        state.countInBars = 2;
        state.grid = std::make_shared<BeatGrid> (BeatGrid::fromTempo (120.0, 0.0, 10.0, 4));
        f.settingsFolder().createDirectory();
        const auto sessionFile = f.settingsFolder().getChildFile ("session.vantrelo");
        ASSERT_TRUE (stored.saveToFile (sessionFile));

        auto main = f.make();
        ASSERT_TRUE (waitForSong (*main, false));
        if (c.kind == missing || c.kind == folder)
        {
            EXPECT_EQ (main->overlay, nullptr);   // nothing asked at start
        }
        else
        {
            auto* message = shownMessage (*main);
            ASSERT_NE (message, nullptr);
            EXPECT_EQ (message->getTitle(), "CAN'T LOAD THE FILE");
        }
        EXPECT_TRUE (log.find ("Session: ").contains (songFile.getFullPathName()));
        main->closeOverlay();
        main->saveSession();

        const auto kept = Project::loadFromFile (sessionFile);
        ASSERT_TRUE (kept.has_value());
        ASSERT_TRUE (kept->hasPlayback);
        EXPECT_EQ (songStateText (kept->playback), songStateText (state));

        // Another song takes its place in the session.
        const auto keptText = sessionFile.loadFileAsString();
        const auto other = writeSong (f.temp / "Other.wav", makeClicks (4.0, 100.0));
        main->engine.prepare (48000.0, 512);
        main->loadSong (other, std::nullopt);
        ASSERT_TRUE (waitForSong (*main, false));
        main->saveSession();
        const auto replaced = Project::loadFromFile (sessionFile);
        ASSERT_TRUE (replaced.has_value() && replaced->hasPlayback);
        EXPECT_EQ (replaced->playback.file, other.getFullPathName());
        main.reset();
        ASSERT_TRUE (sessionFile.replaceWithText (keptText));

        // Back where it was: the next start loads it with its settings.
        songFile.deleteRecursively();
        songFile.deleteFile();
        writeSong (songFile, makeClicks (10.0, 120.0));
        main = f.make();
        main->engine.prepare (48000.0, 512);
        ASSERT_TRUE (waitForSong (*main, false));
        ASSERT_NE (main->engine.transport.getSong(), nullptr);
        EXPECT_EQ (main->engine.transport.getSong()->path, songFile.getFullPathName());
        const auto now = main->captureProject (true).playback;
        EXPECT_TRUE (now.loop);
        EXPECT_NEAR (now.loopEnd, 6.0, 0.01);
        EXPECT_NEAR (now.speed, 0.8, 1e-9);
        EXPECT_NEAR (now.pitch, 2.0, 1e-9);
        main.reset();
    }
}

TEST (MainSession, ASongWhoseNameJuceCannotHoldIsMissingAndKeepsItsState)
{
    // A real file whose name holds bytes that are not UTF-8, named in the
    // session as the writer escapes it. JUCE's String can't hold such a
    // name (four escaped bytes can spell an overlong form that makes it
    // write past its buffer), so the path reads back with U+FFFD, names no
    // file, and the song is treated as missing; the file is left alone.
    for (const auto& run : vn::test::hostileByteRuns())
    {
        if (run.safe == run.bytes)
            continue;
        SCOPED_TRACE (run.name);
        MainFixture f;
        SongLog log;
        const auto drive = f.temp / "drive";
        drive.createDirectory();
        const auto rawPath = drive.getFullPathName().toStdString() + "/Take " + run.bytes + ".wav";
        writeSong (drive.getChildFile ("plain.wav"), makeClicks (4.0, 120.0));
        ASSERT_EQ (::rename (drive.getChildFile ("plain.wav").getFullPathName().toRawUTF8(), rawPath.c_str()), 0);

        Project stored;
        stored.hasPlayback = true;
        stored.playback.file = juce::String::fromUTF8 (rawPath.data(), (int) rawPath.size());
        stored.playback.loop = true;
        stored.playback.loopStart = 1.0;
        stored.playback.loopEnd = 3.0;
        stored.playback.speed = 0.8;
        f.settingsFolder().createDirectory();
        ASSERT_TRUE (stored.saveToFile (f.settingsFolder().getChildFile ("session.vantrelo")));

        const auto safePath = drive.getFullPathName().toStdString() + "/Take " + run.safe + ".wav";
        auto main = f.make();
        main->engine.prepare (48000.0, 512);
        EXPECT_TRUE (waitForSong (*main, false));
        EXPECT_EQ (main->engine.transport.getSong(), nullptr);
        const auto line = log.find ("Session: ");
        EXPECT_NE (line.toStdString().find (safePath), std::string::npos) << line;
        vn::test::expectHeldByJuce (line);
        main->saveSession();
        main.reset();

        const auto kept = Project::loadFromFile (f.settingsFolder().getChildFile ("session.vantrelo"));
        ASSERT_TRUE (kept.has_value());
        ASSERT_TRUE (kept->hasPlayback);
        EXPECT_EQ (vn::test::utf8Bytes (kept->playback.file), safePath);
        EXPECT_TRUE (kept->playback.loop);
        EXPECT_DOUBLE_EQ (kept->playback.loopEnd, 3.0);
        EXPECT_DOUBLE_EQ (kept->playback.speed, 0.8);
        EXPECT_EQ (::access (rawPath.c_str(), F_OK), 0);
    }
}

TEST (MainSession, QuittingWhileTheSongLoadsKeepsIt)
{
    SongFixture f;
    const auto songFile = f.song ("long.wav", 30.0, 100.0);

    SongState state;
    state.loop = true;
    state.loopStart = 3.0;
    state.loopEnd = 9.0;
    state.countInBars = 2;
    f.main->loadSong (songFile, state);
    ASSERT_TRUE (f.main->songLoading);
    const auto captured = f.main->captureProject (true);
    ASSERT_TRUE (captured.hasPlayback);
    EXPECT_EQ (captured.playback.file, songFile.getFullPathName());
    EXPECT_TRUE (captured.playback.loop);
    EXPECT_DOUBLE_EQ (captured.playback.loopEnd, 9.0);

    // A load without settings keeps the song too, with no loop of the old one.
    f.main->engine.transport.loop = true;
    f.main->loadSong (songFile, std::nullopt);
    f.main.reset();
    const auto session = Project::loadFromFile (f.settingsFolder().getChildFile ("session.vantrelo"));
    ASSERT_TRUE (session.has_value());
    ASSERT_TRUE (session->hasPlayback);
    EXPECT_EQ (session->playback.file, songFile.getFullPathName());
    EXPECT_FALSE (session->playback.loop);
}

TEST (MainSession, TheTimerSavesAChangeFifteenSecondsAfterTheLastSaveAndRetriesAFailure)
{
    MainFixture f;
    SongLog log;
    auto main = f.make();
    main->stopTimer();
    const auto file = f.settingsFolder().getChildFile ("session.vantrelo");
    const auto now = [] { return juce::Time::getMillisecondCounterHiRes(); };

    struct Case { bool dirty; double sinceSave; bool written; };
    for (const auto& c : { Case { false, 60000.0, false }, Case { true, 14000.0, false }, Case { true, 15200.0, true } })
    {
        file.deleteFile();
        main->sessionDirty = c.dirty;
        main->lastSessionSave = now() - c.sinceSave;
        main->timerCallback();
        EXPECT_EQ (file.existsAsFile(), c.written) << c.dirty << " " << c.sinceSave;
        EXPECT_EQ (main->sessionDirty, c.dirty && ! c.written);
    }

    // A folder in the file's place: the session stays changed, is tried again
    // 15 s later, and the failure is logged once until a write succeeds.
    file.deleteFile();
    file.createDirectory();
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        main->sessionDirty = true;
        main->lastSessionSave = now() - 16000.0;
        main->timerCallback();
        EXPECT_TRUE (main->sessionDirty);
        EXPECT_GT (main->lastSessionSave, now() - 1000.0);
    }
    EXPECT_EQ (log.count ("Session: couldn't write " + file.getFullPathName()), 1);

    file.deleteRecursively();
    main->lastSessionSave = now() - 16000.0;
    main->timerCallback();
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_FALSE (main->sessionDirty);
    file.deleteFile();
    file.createDirectory();
    main->saveSession();
    EXPECT_EQ (log.count ("Session: couldn't write "), 2);
    file.deleteRecursively();
}

//==============================================================================
TEST (MainSession, APlugInLoadingWhenTheLastRunWasKilledIsNotRestoredAndIsNamedInTheOffer)
{
    MainFixture f;
    const auto comp = zam ("ZamComp"), gate = zam ("ZamGate");
    ASSERT_EQ (comp.name, "ZamComp");
    seedCatalog (f.settingsFolder(), { "ZamComp" });

    Project session;
    session.slots[0] = { true, comp, {}, false };
    session.slots[2] = { true, amp(), {}, true };
    ASSERT_TRUE (session.saveToFile (f.settingsFolder().getChildFile ("session.vantrelo")));

    SeededRun run ({ comp, gate });
    ASSERT_TRUE (getPreviousRunInfo().endedUnexpectedly);
    SongLog log;
    auto main = makeWithZam (f);
    EXPECT_TRUE (main->lastRunLoadingIds.isEmpty());

    auto& skipped = main->engine.chain.slots[0];
    EXPECT_EQ (skipped.instance, nullptr);
    EXPECT_FALSE (skipped.loading);
    EXPECT_EQ (skipped.loadError, MainComponent::notReloadedText);
    EXPECT_EQ (log.count ("Slot 1: not loading ZamComp (last run ended while loading it)"), 1);
    ASSERT_TRUE (waitForSlots (*main));
    EXPECT_NE (main->engine.chain.slots[2].instance, nullptr);   // the amp was not loading

    // The offer comes once the constructor is done, naming what was loading
    // and what was not loaded again.
    ASSERT_TRUE (pumpUntil ([&] { return shownMessage (*main) != nullptr; }));
    auto* offer = shownMessage (*main);
    EXPECT_EQ (offer->getTitle(), "VANTRELO QUIT UNEXPECTEDLY");
    EXPECT_EQ (offer->getMessage(),
               juce::String ("Vantrelo quit unexpectedly last time while loading ") + comp.manufacturerName
                   + ": ZamComp, " + gate.manufacturerName + ": ZamGate. ZamComp was not loaded again (click its "
                   "name to retry).\n\nSend a report to support@vantrelo.app? It contains the log: versions, audio "
                   "device, plugin and song names. No audio.");
    EXPECT_EQ (offer->getBounds(), juce::Rectangle<int> (230, 130, 460, 230));
    ASSERT_EQ (offer->getNumButtons(), 3);
    EXPECT_EQ (offer->getButton (2)->getButtonText(), "SEND EMAIL");
    EXPECT_TRUE (main->notReloadedPlugins.isEmpty());
    EXPECT_EQ (log.count ("Offering crash report"), 1);

    // Retrying by hand loads it after all.
    main->loadPluginIntoSlot (0, comp, {}, false);
    ASSERT_TRUE (waitForSlots (*main));
    EXPECT_NE (main->engine.chain.slots[0].instance, nullptr);
}

/*  A plug-in list too large to read before the window opens, which the
    catalog reads in the background: the session's plug-ins wait for it, their
    cards showing them loading, and come in once it is read; the start does
    not wait for the list. One the last run was loading when it ended is
    still left out at once. */
TEST (MainSession, SlotsWaitingForALargePluginListShowLoadingAndAreRestoredOnceItIsRead)
{
    MainFixture f;
    const auto comp = zam ("ZamComp"), gate = zam ("ZamGate");
    ASSERT_EQ (comp.name, "ZamComp");
    seedCatalog (f.settingsFolder(), { "ZamComp", "ZamGate" });

    // Bundles that are gone, enough to make the list one read in the background.
    const auto listFile = f.settingsFolder().getChildFile ("plugins.xml");
    juce::MemoryOutputStream filler;
    for (int i = 0; filler.getDataSize() <= (size_t) PluginCatalog::backgroundReadBytes; ++i)
        filler << "<BUNDLE path=\"/gone/P" << i << ".vst3\" modified=\"1\"><PLUGIN name=\"Gone " << i
               << "\" format=\"VST3\" manufacturer=\"Gone\" file=\"/gone/P" << i << ".vst3\" uniqueId=\"" << i
               << "\" isInstrument=\"0\"/></BUNDLE>\r\n";
    ASSERT_TRUE (listFile.replaceWithText (listFile.loadFileAsString().replace ("</PLUGINS>", filler.toString() + "</PLUGINS>")));

    Project session;
    session.slots[0] = { true, comp, {}, true };
    session.slots[1] = { true, amp(), {}, false };
    session.slots[3] = { true, gate, {}, false };
    ASSERT_TRUE (session.saveToFile (f.settingsFolder().getChildFile ("session.vantrelo")));

    SeededRun run ({ gate });
    SongLog log;
    auto main = makeWithZam (f);

    // The window's turn first: the list is still being read.
    ASSERT_TRUE (main->catalog->isReadingList());
    const auto& waiting = main->engine.chain.slots[0];
    EXPECT_TRUE (waiting.loading);
    EXPECT_EQ (waiting.description.name, "ZamComp");
    EXPECT_TRUE (main->slotCards[0]->getInfo().loading);
    EXPECT_EQ (main->slotCards[0]->getInfo().name, "ZamComp");
    EXPECT_NE (main->engine.chain.slots[1].instance, nullptr);   // the built-in amp needs no list
    EXPECT_EQ (main->engine.chain.slots[3].loadError, MainComponent::notReloadedText);
    EXPECT_EQ (log.count ("Slot 4: not loading ZamGate (last run ended while loading it)"), 1);

    // A session saved meanwhile keeps what waits.
    const auto meanwhile = main->captureProject (true);
    EXPECT_TRUE (meanwhile.slots[0].hasPlugin);
    EXPECT_EQ (meanwhile.slots[0].description.createIdentifierString(), comp.createIdentifierString());
    EXPECT_TRUE (meanwhile.slots[0].bypass);

    ASSERT_TRUE (pumpUntil ([&] { return ! main->catalog->isReadingList(); }));
    ASSERT_TRUE (waitForSlots (*main));
    EXPECT_NE (waiting.instance, nullptr);
    EXPECT_TRUE (waiting.bypassed.load());
    EXPECT_FALSE (main->slotCards[0]->getInfo().loading);
    EXPECT_EQ (main->engine.chain.slots[3].instance, nullptr);
    EXPECT_EQ (log.count ("Plugin loaded: ZamComp"), 1);
}

TEST (MainSession, ASongLoadingWhenTheLastRunEndedIsNotLoadedAgainAndIsNamedInTheOffer)
{
    // A song whose decoding took the last run down would take every start
    // down while the session names it.
    MainFixture f;
    const auto songFile = writeSong (f.temp / "Crash me.wav", makeClicks (4.0, 120.0));
    Project session;
    session.hasPlayback = true;
    session.playback.file = songFile.getFullPathName();
    ASSERT_TRUE (session.saveToFile (f.settingsFolder().getChildFile ("session.vantrelo")));

    SeededRun run ({}, true, "Logs",
                   { "song:" + juce::URL::addEscapeChars (songFile.getFullPathName(), false) + "\tCrash me.wav" });
    SongLog log;
    auto main = f.make();
    EXPECT_EQ (log.count ("Loading song:"), 0);
    EXPECT_EQ (log.count ("Not loading the song Crash me.wav (last run ended while loading it)"), 1);
    EXPECT_FALSE (main->songLoading);
    EXPECT_EQ (main->engine.transport.getSong(), nullptr);

    ASSERT_TRUE (pumpUntil ([&] { return shownMessage (*main) != nullptr; }));
    EXPECT_EQ (shownMessage (*main)->getMessage(),
               juce::String ("Vantrelo quit unexpectedly last time while loading Crash me.wav. Crash me.wav was not loaded "
               "again.\n\nSend a report to support@vantrelo.app? It contains the log: versions, audio device, "
               "plugin and song names. No audio."));

    // Loading it by hand works as ever.
    main->loadSong (songFile, std::nullopt);
    ASSERT_TRUE (waitForSong (*main, false));
    ASSERT_NE (main->engine.transport.getSong(), nullptr);
}

TEST (MainSession, ReportAnswersOpenOneArgumentAndShowWhatFailed)
{
    MainFixture f;
    // A folder name that a shell would take apart.
    SeededRun run ({}, false, "my logs 'q' \"d\" $(touch pwned) ;x");
    FakeOpener opener (f.temp / "opener");
    auto main = f.make();
    pumpMessages (20);
    EXPECT_EQ (main->overlay, nullptr);   // a clean last run offers nothing

    // From the gear menu: the shorter form.
    main->handleGearMenuResult (4);
    auto* offer = shownMessage (*main);
    ASSERT_NE (offer, nullptr);
    EXPECT_EQ (offer->getTitle(), "SEND PROBLEM REPORT");
    EXPECT_TRUE (offer->getMessage().startsWith ("Send a report to "));
    EXPECT_EQ (offer->getBounds().getHeight(), 200);

    {
        auto env = opener.use ("0");
        offer->onButton (2);
        ASSERT_TRUE (pumpUntil ([&] { return opener.recordedCalls().size() == 2; }));
        pumpMessages (20);
    }
    const auto calls = opener.recordedCalls();
    // Both start at once, so either may be recorded first.
    const int mail = calls[0].startsWith ("mailto:") ? 0 : 1;
    EXPECT_EQ (calls[1 - mail], run.folder.getFullPathName());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    EXPECT_TRUE (calls[mail].startsWith ("mailto:support@vantrelo.app?subject=")) << calls[mail];
    EXPECT_EQ (main->overlay, nullptr);

    // An opener that fails: the user is told.
    {
        auto env = opener.use ("3");
        main->offerProblemReport (false);
        shownMessage (*main)->onButton (1);
        ASSERT_TRUE (pumpUntil ([&] { auto* m = shownMessage (*main); return m != nullptr && m->getTitle() == "PROBLEM REPORT"; }));
    }
    EXPECT_TRUE (shownMessage (*main)->getMessage().contains ("could not be shown")) << shownMessage (*main)->getMessage();
}

//==============================================================================
TEST (MainDialogs, TheSettingsDialogIsSavedHoweverItIsLeft)
{
    MainFixture f;
    auto main = f.make();

    struct Case { int menu; bool gear; int page; };
    for (const auto& c : { Case { 1, true, 0 }, Case { 2, true, 1 }, Case { 2000, false, 0 } })
    {
        if (c.gear)
            main->handleGearMenuResult (c.menu);
        else
            main->handleInputMenuResult (c.menu);
        ASSERT_NE (main->overlay, nullptr);
        auto* dialog = dynamic_cast<SettingsDialog*> (main->overlay->getPanel());
        ASSERT_NE (dialog, nullptr) << c.menu;
        EXPECT_EQ (dialog->getPage(), c.page);
        EXPECT_EQ (main->learningDialog, dialog);
        EXPECT_EQ (dialog->getBounds(), juce::Rectangle<int> (170, 26, 580, 500));
        EXPECT_EQ (dialog->getLatencyText(), main->getLatencyText());
    }

    // Keys changed: saved at once, and the tips name the new key.
    auto* dialog = dynamic_cast<SettingsDialog*> (main->overlay->getPanel());
    main->keyBindings.jumpSeconds = 7.0;
    dialog->onKeysChanged();
    EXPECT_TRUE (readSetting (f, "keys").startsWith ("7")) << readSetting (f, "keys");

    main->globalKeys = true;
    dialog->onGlobalKeysChanged (false);
    EXPECT_FALSE (main->globalKeys);
    EXPECT_EQ (readSetting (f, "globalKeys"), "0");

    // Escape saves, then closes.
    main->includePlayback = false;
    main->overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (readSetting (f, "includePlayback"), "0");
    ASSERT_TRUE (pumpUntil ([&] { return main->overlay == nullptr; }));
    EXPECT_EQ (main->learningDialog, nullptr);

    // DONE does the same.
    main->showSettings (1);
    main->includePlayback = true;
    dynamic_cast<SettingsDialog*> (main->overlay->getPanel())->onDone();
    EXPECT_EQ (readSetting (f, "includePlayback"), "1");
    ASSERT_TRUE (pumpUntil ([&] { return main->overlay == nullptr; }));
}

TEST (MainDialogs, ThePluginListAndTheDeviceAreLoggedOnlyWhenTheyChange)
{
    MainFixture f;
    seedCatalog (f.settingsFolder(), {});
    SongLog log;
    auto main = makeWithZam (f);
    EXPECT_EQ (log.count ("Plugin list: "), 1);
    EXPECT_TRUE (log.find ("Plugin list: ").startsWith ("Plugin list: 1 (AU 0, VST3 0, built-in 1"))
        << log.find ("Plugin list: ");
    EXPECT_TRUE (log.find ("Plugin list: ").contains ("\n    Built-in  "));
    main->logPluginList();
    main->handlePluginListChanged();
    EXPECT_EQ (log.count ("Plugin list: "), 1);

    // A plug-in appears: a new entry.
    main.reset();
    seedCatalog (f.settingsFolder(), { "ZamComp" });
    log.lines.clear();
    main = makeWithZam (f);
    const auto entry = log.find ("Plugin list: ");
    EXPECT_TRUE (entry.startsWith ("Plugin list: 2 (AU 0, VST3 1, built-in 1")) << entry;
    EXPECT_TRUE (entry.contains ("\n    VST3      " + zam ("ZamComp").manufacturerName + ": ZamComp  [/usr/lib/vst3/ZamComp.vst3, "))
        << entry;

    // The device: one line per change, none while it stays.
    main->logAudioDevice();
    main->logAudioDevice();
    EXPECT_EQ (log.count ("Audio device: none"), 1);

    // A list longer than the log should hold: the first plug-ins, then how
    // many more (the log keeps a few megabytes per run, its end included).
    main.reset();
    const int extra = 100;
    const int count = (int) MainComponent::maxLoggedPlugins + extra;
    juce::XmlElement root ("PLUGINS");
    for (int i = 0; i < count; ++i)
    {
        auto* bundle = root.createNewChildElement ("BUNDLE");
        const auto path = "/gone/P" + juce::String (i) + ".vst3";
        bundle->setAttribute ("path", path);
        bundle->setAttribute ("modified", 1);
        juce::PluginDescription d;
        d.name = "P" + juce::String (i);
        d.manufacturerName = "Acme";
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = path;
        bundle->addChildElement (d.createXml().release());
    }
    ASSERT_TRUE (root.writeTo (f.settingsFolder().getChildFile ("plugins.xml")));
    log.lines.clear();
    main = makeWithZam (f);
    const auto longEntry = juce::StringArray::fromLines (log.find ("Plugin list: "));
    EXPECT_TRUE (longEntry[0].startsWith ("Plugin list: " + juce::String (count + 1) + " (AU 0, VST3 " + juce::String (count)))
        << longEntry[0];
    EXPECT_EQ (longEntry.size(), (int) MainComponent::maxLoggedPlugins + 2);
    EXPECT_EQ (longEntry[longEntry.size() - 1],
               "    " + juce::String::fromUTF8 ("\xe2\x80\xa6") + " and " + juce::String (extra + 1) + " more");
}

//==============================================================================
TEST (MainProjects, APlugInOfAProjectIsCreatedInTheBackgroundWithItsSound)
{
    MainFixture f;
    seedCatalog (f.settingsFolder(), { "ZamComp" });
    auto main = makeWithZam (f);
    const auto comp = zam ("ZamComp");

    // A sound saved from a ZamComp of our own.
    juce::String error;
    auto source = main->pluginFormats.createPluginInstance (comp, 48000.0, 512, error);
    ASSERT_NE (source, nullptr) << error;
    juce::MemoryBlock sound;
    source->getStateInformation (sound);
    source.reset();
    ASSERT_GT (sound.getSize(), 0u);

    Project project;
    project.slots[0] = { true, comp, sound, true };
    project.slots[1] = { true, amp(), {}, false };
    main->applyProject (project, "Zam", false);

    // The amp is there at once; the VST3 still loads, and a save meanwhile
    // keeps it as stored.
    EXPECT_NE (main->engine.chain.slots[1].instance, nullptr);
    EXPECT_TRUE (main->engine.chain.slots[0].loading);
    EXPECT_TRUE (main->slotCards[0]->getInfo().loading);
    const auto meanwhile = main->captureProject (false);
    ASSERT_TRUE (meanwhile.slots[0].hasPlugin);
    EXPECT_EQ (meanwhile.slots[0].state, sound);
    EXPECT_TRUE (meanwhile.slots[0].bypass);

    ASSERT_TRUE (waitForSlots (*main));
    auto& slot = main->engine.chain.slots[0];
    ASSERT_NE (slot.instance, nullptr);
    EXPECT_EQ (slot.description.name, "ZamComp");
    EXPECT_TRUE (slot.bypassed.load());
    EXPECT_GT (main->captureProject (false).slots[0].state.getSize(), 0u);

    // Another project applied before the creation ends: the late plug-in is dropped.
    main->applyProject (project, "Zam", false);
    main->applyProject (Project(), "Empty", false);
    pumpMessages (500);
    ASSERT_TRUE (waitForSlots (*main));
    for (auto& s : main->engine.chain.slots)
        EXPECT_EQ (s.instance, nullptr);
    EXPECT_TRUE (main->slotCards[0]->getInfo().empty);
}

TEST (MainProjects, ADroppedProjectIsOpenedInTheDropsOrder)
{
    SongFixture f;
    auto& main = *f.main;
    Project project;
    project.blend = 0.5f;
    getProjectsFolder().createDirectory();
    const auto file = f.temp / "Dropped.vantrelo";
    ASSERT_TRUE (project.saveToFile (file));
    const auto notes = f.temp / "notes.txt";
    notes.replaceWithText ("x");

    main.filesDropped ({ notes.getFullPathName(), file.getFullPathName(), f.song ("s.wav", 5.0, 120.0).getFullPathName() }, 0, 0);
    EXPECT_EQ (main.projectName, "Dropped");
    EXPECT_FLOAT_EQ (main.engine.blend.load(), 0.5f);
    EXPECT_FALSE (main.songLoading);   // only the first usable file counts

    const auto set = f.temp / "A set.vantrelo";
    set.replaceWithText ("<VANTRELOSET/>");
    main.filesDropped ({ set.getFullPathName() }, 0, 0);
    ASSERT_NE (shownMessage (main), nullptr);
    EXPECT_EQ (shownMessage (main)->getTitle(), "CAN'T OPEN THE PROJECT");
    EXPECT_EQ (main.projectName, "Dropped");
}

TEST (MainDialogs, ExportingUnderANameThatGainsWavAsksBeforeReplacing)
{
    SongFixture f;
    auto& main = *f.main;
    main.loadSong (f.song ("riff.wav", 10.0, 120.0), std::nullopt);
    ASSERT_TRUE (waitForSong (main));

    // A take from 1 s to 3 s.
    test::recordTake (main, 1.0, 2.0);
    ASSERT_TRUE (main.engine.recorder.hasContent.load());

    // "Export take…" opens the save dialog on its take page.
    main.handleTakeMenuResult (2);
    auto saveDialog = [&] { return main.overlay != nullptr ? dynamic_cast<SaveDialog*> (main.overlay->getPanel()) : nullptr; };
    ASSERT_NE (saveDialog(), nullptr);
    EXPECT_EQ (saveDialog()->getPage(), 1);

    const auto folder = f.temp / "exports";
    folder.createDirectory();
    const auto existing = folder.getChildFile ("take.wav");
    existing.replaceWithText ("keep me");

    for (const auto& typed : { juce::String ("take"), juce::String ("take.mp3") })
    {
        main.finishTakeExportChoice (takeExportTake, false, folder.getChildFile (typed));
        auto* ask = shownMessage (main);
        ASSERT_NE (ask, nullptr) << typed;
        EXPECT_EQ (ask->getTitle(), "REPLACE THE FILE?");
        EXPECT_EQ (ask->getMessage(), "take.wav already exists. Replace it?");
        EXPECT_EQ (main.getSettings().getValue ("takeExportDir"), folder.getFullPathName());

        // CANCEL: back to the take page, nothing written.
        ask->onButton (0);
        ASSERT_TRUE (pumpUntil ([&] { return saveDialog() != nullptr; }));
        EXPECT_EQ (saveDialog()->getPage(), 1);
        EXPECT_FALSE (main.takes.exporting);
        EXPECT_EQ (existing.loadFileAsString(), "keep me");
    }

    // REPLACE writes the take over it.
    main.finishTakeExportChoice (takeExportTake, false, folder.getChildFile ("take"));
    shownMessage (main)->onButton (1);
    ASSERT_TRUE (waitFor ([&] { return existing.loadFileAsString() != "keep me" && ! main.takes.exporting; }, 60.0));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (existing.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_GT (reader->lengthInSamples / reader->sampleRate, 1.9);

    // The next chooser opens in that folder while it exists, else in the
    // music folder, else at home (never at the root of the disk).
    EXPECT_EQ (main.getTakeExportFolder(), folder);
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto music = home.getChildFile ("Music");
    main.getSettings().setValue ("takeExportDir", (f.temp / "gone").getFullPathName());
    EXPECT_EQ (main.getTakeExportFolder(), home);
    music.createDirectory();
    EXPECT_EQ (main.getTakeExportFolder(), music);
    main.getSettings().setValue ("takeExportDir", folder.getFullPathName());

    // The chosen name already ends in ".wav", or names no file: no question.
    pumpMessages (20);
    main.showSaveDialog (1);
    main.finishTakeExportChoice (takeExportTake, false, folder.getChildFile ("new"));
    EXPECT_EQ (main.overlay, nullptr);
    ASSERT_TRUE (waitFor ([&] { return ! main.takes.exporting; }, 60.0));
    EXPECT_TRUE (folder.getChildFile ("new.wav").existsAsFile());
}
