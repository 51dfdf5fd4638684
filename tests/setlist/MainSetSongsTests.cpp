#include "SetMainTestSupport.h"
#include "SpecialFiles.h"
#include "song/SilentFlac.h"

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <iterator>
#include <unistd.h>

using namespace vn;
using vn::test::SetFixture;
using vn::test::SongLog;

namespace
{
bool hasTempo (const SetEntry& e)
{
    return e.state.grid != nullptr && e.state.grid->hasTempo();
}

/** Whether some descriptor of this process has file open. */
bool isOpenHere (const juce::File& file)
{
    bool open = false;
    if (auto* dir = ::opendir ("/proc/self/fd"))
    {
        while (const auto* entry = ::readdir (dir))
        {
            char target[4096];
            const auto link = std::string ("/proc/self/fd/") + entry->d_name;
            const auto n = ::readlink (link.c_str(), target, sizeof (target) - 1);
            if (n > 0 && file.getFullPathName() == juce::String::fromUTF8 (target, (int) n))
                open = true;
        }
        ::closedir (dir);
    }
    return open;
}
}

//==============================================================================
TEST (MainSetSongs, OnlyExistingSongsAreAddedAndAnUnnamedSetIsNamed)
{
    struct Case { const char* what; bool setNamedNewSetExists; juce::String expectedName; };
    const Case cases[] = {
        { "no set yet", false, "New set" },
        { "New set taken", true, "New set 2" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetFixture f;
        SongLog log;
        auto& main = *f.main;
        if (c.setNamedNewSetExists)
            f.writeSet ("New set", {});

        const auto text = f.temp / "notes.txt";
        text.replaceWithText ("not a song");
        const auto folder = f.temp / "album.wav";
        folder.createDirectory();
        const auto one = f.song ("one.wav", 3.0, 120.0);
        const auto two = f.song ("SONG.WAV", 2.0, 120.0);

        // Song one's analysis stands as under way, not yet posted: its
        // header's length is then all that can come, whatever the timing.
        main.setAnalysing.add (one.getFullPathName());
        main.addSongsToSet ({ folder, text, one, two, f.temp / "gone.wav" });

        ASSERT_EQ (main.setList.songs.size(), 2u);
        EXPECT_EQ (main.setList.songs[0].state.file, one.getFullPathName());
        EXPECT_EQ (main.setList.songs[1].state.file, two.getFullPathName());
        EXPECT_EQ (main.setAnalysing, test::pathsOf ({ one, two }));

        // The length comes first from the header, read on the set's pool
        // ahead of the analyses ...
        ASSERT_TRUE (test::waitFor ([&] { return main.setList.songs[0].length > 0.0; }));
        EXPECT_NEAR (main.setList.songs[0].length, 3.0, 1e-6);

        // ... then from the analysis, which decodes the song (at 48 kHz, to
        // a millisecond).
        main.setAnalysing.removeString (one.getFullPathName());
        main.analyseSetSong (one.getFullPathName());
        ASSERT_TRUE (test::waitFor ([&] { return main.setAnalysing.isEmpty(); }, 60.0));
        EXPECT_NEAR (main.setList.songs[0].length, 3.0, 1e-3);
        EXPECT_NEAR (main.setList.songs[1].length, 2.0, 1e-3);
        EXPECT_EQ (main.setList.songs[1].state.songStart, -1.0);
        EXPECT_TRUE (main.setList.songs[1].state.countInOn);
        EXPECT_EQ (log.count ("Set: added "), 1);
        EXPECT_EQ (log.find ("Set: added "), "Set: added 2 songs");

        EXPECT_EQ (main.setList.name, c.expectedName);
        EXPECT_EQ (main.setFile, f.setFileFor (c.expectedName));
        const auto written = f.readSetFile();
        ASSERT_TRUE (written.has_value());
        EXPECT_EQ (written->songs.size(), 2u);

        // Nothing usable: nothing logged, nothing written.
        main.setFile.deleteFile();
        main.addSongsToSet ({ text, folder });
        EXPECT_EQ (log.count ("Set: added "), 1);
        EXPECT_FALSE (main.setFile.exists());
    }
}

TEST (MainSetSongs, AFifoNamedLikeASongDoesNotHoldUpAdding)
{
    // Reading a FIFO's header the plain way waits for a writer: the window
    // would freeze.
    SetFixture f;
    auto& main = *f.main;
    const auto fifo = f.temp / "pipe.wav";
    ASSERT_TRUE (vn::test::makeFifo (fifo));
    const auto one = f.song ("one.wav", 3.0, 120.0);
    {
        vn::test::FifoRelease release (fifo);
        main.addSongsToSet ({ fifo, one });
        EXPECT_FALSE (release.hadToRelease());
    }
    ASSERT_FALSE (main.setList.songs.empty());
    EXPECT_EQ (main.setList.songs.back().state.file, one.getFullPathName());
    ASSERT_TRUE (test::waitFor ([&] { return main.setList.songs.back().length > 0.0; }));
    EXPECT_NEAR (main.setList.songs.back().length, 3.0, 1e-3);   // the header's, or the analysis's by now
    EXPECT_EQ (main.setList.songs.front().length, 0.0);
}

namespace
{
/** A format for ".peek" files whose reader claims seven seconds of silence,
    noting whether it was asked for on the message thread. */
struct PeekFormat : juce::AudioFormat
{
    PeekFormat() : juce::AudioFormat ("Peek", ".peek") {}

    struct Silence : juce::AudioFormatReader
    {
        explicit Silence (juce::InputStream* in) : juce::AudioFormatReader (in, "Peek")
        {
            sampleRate = 1000.0;
            numChannels = 1;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            lengthInSamples = 7000;
        }
        bool readSamples (int* const* dest, int channels, int offset, juce::int64, int n) override
        {
            for (int ch = 0; ch < channels; ++ch)
                if (dest[ch] != nullptr)
                    juce::zeromem (dest[ch] + offset, sizeof (int) * (size_t) n);
            return true;
        }
    };

    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool) override
    {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            askedOnMessageThread = true;
        return new Silence (in);
    }
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override { return nullptr; }
    using juce::AudioFormat::createWriterFor;
    juce::Array<int> getPossibleSampleRates() override { return { 1000 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 32 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    std::atomic<bool> askedOnMessageThread { false };
};
}

TEST (MainSetSongs, ADroppedSongsHeaderIsReadOffTheMessageThread)
{
    // A reader may walk a whole compressed file to count its samples (or,
    // given a hostile header, far longer): the window never waits for it.
    SetFixture f;
    auto& main = *f.main;
    auto* peek = new PeekFormat();
    main.audioFormats.registerFormat (peek, false);
    const auto file = f.temp / "claims.peek";
    ASSERT_TRUE (file.replaceWithText ("seven seconds"));

    main.addSongsToSet ({ file });

    ASSERT_EQ (main.setList.songs.size(), 1u);
    ASSERT_TRUE (test::waitFor ([&] { return main.setList.songs[0].length > 0.0; }));
    EXPECT_FALSE (peek->askedOnMessageThread.load());
    EXPECT_NEAR (main.setList.songs[0].length, 7.0, 1e-3);   // the analysis may have decoded it by now
    ASSERT_TRUE (test::waitFor ([&] { return main.setAnalysing.isEmpty(); }));
    EXPECT_NEAR (f.readSetFile()->songs[0].length, 7.0, 1e-3);
}

TEST (MainSetSongs, HostileSongFilesDroppedOnTheSetPageEndInAnEntryOrNothing)
{
    // The files of the song fuzz corpora whose headers JUCE's readers once
    // believed: the set takes them all, the playable ones with their length.
    SetFixture f;
    auto& main = *f.main;
    const auto corpus = juce::File (VN_TEST_SOURCE_DIR).getSiblingFile ("fuzz");
    struct Case { const char* file; double length; };
    const Case cases[] = {
        { "song_wav/smpl-claims-2gb-of-loops.wav",   0.0 },
        { "song_wav/cue-claims-2gb.wav",             0.0 },
        { "song_wav/bext-claims-4gb.wav",            0.0 },
        { "song_wav/rf64-data-length-overflows.wav", 32.0 / 8000.0 },   // read by FFmpeg: what it holds
        { "song_wav/labels-20000-short.wav",         0.05 },
        { "song_wav/tone-then-smpl-claim.wav",       34.0 / 8000.0 },
        { "song_aiff/inst-claims-4gb.aiff",          0.0 },
        { "song_aiff/cate-20000-short.aiff",         0.025 },
    };
    juce::Array<juce::File> files;
    for (const auto& c : cases)
        files.add (corpus.getChildFile (c.file));

    main.addSongsToSet (files);

    ASSERT_EQ (main.setList.songs.size(), std::size (cases));
    ASSERT_TRUE (test::waitFor ([&] { return main.setAnalysing.isEmpty() && main.setPool.getNumJobs() == 0; }, 60.0));
    test::pumpMessages (20);
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].file);
        // Decoded at 48 kHz by the analysis: within a sample of the file's 8 kHz.
        EXPECT_NEAR (main.setList.songs[i].length, cases[i].length, 1.0 / 8000.0);
    }
}

TEST (MainSetSongs, TheLoadedSongIsAddedWithItsSettingsAtSpeedOne)
{
    SetFixture f;
    auto& main = *f.main;
    const auto file = f.song ("Song.wav", 4.0, 120.0);
    const auto otherCase = f.song ("song.wav", 2.0, 120.0);

    // The song plays at half speed: the engine holds 8 s of audio.
    juce::AudioBuffer<float> rendered (2, 8 * 48000);
    rendered.clear();
    main.engine.transport.setSong (makeSong (std::move (rendered), 48000.0, file.getFullPathName(), 44100.0));
    main.currentSpeed = 0.5;
    main.applyBeatGrid (std::make_shared<BeatGrid> (BeatGrid::fromTempo (60.0, 0.0, 8.0, 4)));
    main.engine.transport.loop = true;
    main.engine.transport.loopStart = 2.0;
    main.engine.transport.loopEnd = 6.0;
    main.engine.transport.countInBars = 2;
    main.engine.transport.postCommand (TransportCommand::seekTo, 3.0);
    test::runEngine (main, 0.05);

    main.addSongsToSet ({ file, otherCase });

    ASSERT_EQ (main.setList.songs.size(), 2u);
    const auto& loaded = main.setList.songs[0];
    EXPECT_NEAR (loaded.length, 4.0, 1e-6);
    EXPECT_FALSE (loaded.state.loop);
    EXPECT_EQ (loaded.state.position, 0.0);
    EXPECT_NEAR (loaded.state.loopStart, 1.0, 1e-6);   // speed-1 seconds
    EXPECT_NEAR (loaded.state.loopEnd, 3.0, 1e-6);
    EXPECT_EQ (loaded.state.countInBars, 2);
    EXPECT_EQ (loaded.state.speed, 0.5);
    ASSERT_TRUE (hasTempo (loaded));
    EXPECT_NEAR (loaded.state.grid->getTempoAt (1.0), 120.0, 0.01);

    // Another letter case is another file: read from disk and analysed
    // (its header's length, then the decoded one, to a millisecond).
    const auto& other = main.setList.songs[1];
    EXPECT_EQ (other.state.grid, nullptr);
    EXPECT_EQ (main.setAnalysing, test::pathsOf ({ otherCase }));
    ASSERT_TRUE (test::waitFor ([&] { return main.setAnalysing.isEmpty(); }, 60.0));
    EXPECT_NEAR (other.length, 2.0, 1e-3);
}

TEST (MainSetSongs, OneFileTwiceGivesTwoEntriesAndOneAnalysisFillingBoth)
{
    SetFixture f;
    auto& main = *f.main;
    const auto file = f.song ("clicks.wav", 24.0, 120.0, 1.0);

    main.addSongsToSet ({ file, file });
    ASSERT_EQ (main.setList.songs.size(), 2u);
    EXPECT_EQ (main.setAnalysing.size(), 1);
    EXPECT_LE (main.setPool.getNumJobs(), 2);   // the headers read, and one analysis

    ASSERT_TRUE (test::waitFor ([&] { return main.setAnalysing.isEmpty(); }, 60.0));
    const auto written = f.readSetFile();
    ASSERT_TRUE (written.has_value());
    for (const SetList* set : std::initializer_list<const SetList*> { &main.setList, &*written })
        for (const auto& entry : set->songs)
        {
            ASSERT_TRUE (hasTempo (entry));
            EXPECT_NEAR (entry.state.grid->getTempoAt (5.0), 120.0, 0.5);
            EXPECT_NEAR (entry.state.songStart, 1.0, 0.05);
            EXPECT_NEAR (entry.length, 24.0, 1e-3);
        }
    EXPECT_NE (main.setList.songs[0].state.grid, nullptr);
}

TEST (MainSetSongs, AnAnalysisResultKeepsWhatTheEntryAlreadyHas)
{
    auto analysis = std::make_shared<BeatAnalysis>();
    analysis->grid = BeatGrid::fromTempo (100.0, 0.0, 20.0, 4);

    struct Case { const char* what; bool hasGrid; double songStart; bool loaded; };
    const Case cases[] = {
        { "nothing yet", false, -1.0, false },
        { "a grid already", true, -1.0, false },
        { "a song start already", false, 0.7, false },
        { "the loaded song without a grid", false, -1.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetFixture f;
        auto& main = *f.main;
        f.makeSet (2);
        auto& entry = main.setList.songs[1];
        const auto key = entry.state.file;
        const auto ownGrid = std::make_shared<BeatGrid> (BeatGrid::fromTempo (90.0, 0.0, 20.0, 4));
        if (c.hasGrid)
            entry.state.grid = ownGrid;
        entry.state.songStart = c.songStart;
        if (c.loaded)
        {
            f.loadEntry (1, 20.0, 0.0);
            main.songAnalysing = true;
        }
        main.setAnalysing.add (key);

        main.applySetSongAnalysis (key, analysis, 20.0, 0.25);

        EXPECT_TRUE (main.setAnalysing.isEmpty());
        EXPECT_EQ (entry.length, 20.0);
        ASSERT_TRUE (hasTempo (entry));
        EXPECT_NEAR (entry.state.grid->getTempoAt (1.0), c.hasGrid ? 90.0 : 100.0, 0.01);
        EXPECT_EQ (entry.state.songStart, c.songStart >= 0.0 || c.hasGrid ? c.songStart : 0.25);
        if (c.loaded)
        {
            ASSERT_NE (main.engine.transport.getBeatGrid(), nullptr);
            EXPECT_NEAR (main.engine.transport.getBeatGrid()->getTempoAt (1.0), 100.0, 0.01);
            EXPECT_FALSE (main.songAnalysing);
        }
        EXPECT_EQ (f.readSetFile()->songs[1].length, 20.0);
    }
}

// Each start analyses again the songs whose tempo was not found: a result
// that brings nothing new leaves the set file alone (a set of many songs
// would otherwise be written whole once per song, at every start), and one
// that brings something writes it.
TEST (MainSetSongs, OnlyAnAnalysisResultThatChangesTheEntryWritesTheSet)
{
    auto found = std::make_shared<BeatAnalysis>();
    found->grid = BeatGrid::fromTempo (100.0, 0.0, 10.0, 4);

    struct Case { const char* what; bool found; double length; bool hasGrid; bool written; };
    const Case cases[] = {
        { "no tempo, the same length", false, 10.0, false, false },
        { "the song could not be read", false, 0.0, false, false },
        { "a tempo for an entry with a grid", true, 10.0, true, false },
        { "no tempo, another length", false, 12.0, false, true },
        { "a tempo for an entry without one", true, 10.0, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetFixture f;
        auto& main = *f.main;
        f.makeSet (2);
        auto& entry = main.setList.songs[1];
        if (c.hasGrid)
            entry.state.grid = std::make_shared<BeatGrid> (BeatGrid::fromTempo (90.0, 0.0, 10.0, 4));
        const auto key = entry.state.file;
        main.setAnalysing.add (key);
        main.updateSetState (true);
        main.setFile.deleteFile();

        main.applySetSongAnalysis (key, c.found ? found : nullptr, c.length, 0.0);

        EXPECT_TRUE (main.setAnalysing.isEmpty());
        EXPECT_TRUE (main.lastSetViewState.analysing.isEmpty());
        EXPECT_EQ (main.setFile.existsAsFile(), c.written);
        if (c.written)
            EXPECT_EQ (f.readSetFile()->songs[1].length, c.length);
    }
}

// Songs analysed faster than the window takes their results in (the window
// busy, here not running at all): the results wait together and are taken
// in by one posted call, one pass over the set and one save, so the posts do
// not pile up ahead of a quit. Each entry still gets its own result.
TEST (MainSetSongs, ResultsThatCameWhileTheWindowWasBusyAreTakenInTogether)
{
    SetFixture f;
    auto& main = *f.main;
    juce::Array<juce::File> songs;
    for (int i = 0; i < 12; ++i)
        songs.add (f.song ("song " + juce::String (i) + ".wav", 1.0 + i * 0.25, 120.0));
    juce::StringArray paths;
    for (const auto& song : songs)
        paths.add (song.getFullPathName());
    ASSERT_TRUE (main.openSet (f.writeSet ("Gig", paths)));
    ASSERT_EQ (main.setAnalysing.size(), 12);

    // Every job ends without the message loop running.
    const auto end = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    while (main.setPool.getNumJobs() > 0 && juce::Time::getMillisecondCounterHiRes() < end)
        juce::Thread::sleep (5);
    ASSERT_EQ (main.setPool.getNumJobs(), 0);

    const int generation = main.setGeneration;
    ASSERT_TRUE (test::waitFor ([&] { return main.setAnalysing.isEmpty(); }, 60.0));
    test::pumpMessages (100);
    EXPECT_EQ (main.setGeneration, generation + 1);
    const auto written = f.readSetFile();
    ASSERT_TRUE (written.has_value());
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_NEAR (main.setList.songs[(size_t) i].length, 1.0 + i * 0.25, 1e-3) << i;
        EXPECT_NEAR (written->songs[(size_t) i].length, 1.0 + i * 0.25, 1e-3) << i;
    }
}

TEST (MainSetSongs, AResultForASongNoLongerInTheSetOnlyClearsItsMark)
{
    SetFixture f;
    auto& main = *f.main;
    f.makeSet (1);
    main.setAnalysing.add ("/music/removed.wav");
    const int generation = main.setGeneration;
    main.setFile.deleteFile();

    main.applySetSongAnalysis ("/music/removed.wav", nullptr, 0.0, 0.0);

    EXPECT_TRUE (main.setAnalysing.isEmpty());
    EXPECT_EQ (main.setGeneration, generation);
    EXPECT_FALSE (main.setFile.exists());
    EXPECT_TRUE (main.lastSetViewState.analysing.isEmpty());
}

// A set written by an earlier version names a song with a byte that is not
// UTF-8 ("S" + byte 0x80); it reads as "S\uFFFD.wav", refused, and a real
// file has that very name. The real file's length and grid, whether it
// stood in the set when it was opened or was added later (its header's
// length, then its analysis), are its own: the refused entry keeps nothing
// of them, in the set and in the file written back.
TEST (MainSetSongs, ARefusedNameKeepsNothingOfTheRealFileItReadsAs)
{
    for (bool inSetFromTheStart : { true, false })
    {
        SCOPED_TRACE (inSetFromTheStart ? "in the set from the start" : "added later");
        SetFixture f;
        auto& main = *f.main;
        const auto real = f.song (juce::String::fromUTF8 ("S\xef\xbf\xbd.wav"), 20.0, 120.0);
        const auto escaped = real.getFullPathName().replace (juce::String::fromUTF8 ("\xef\xbf\xbd"), "&#xDC80;");
        auto file = f.setFileFor ("Gig");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText ("<VANTRELOSET version=\"1\" name=\"Gig\" pause=\"2\">"
                                           "<SONG file=\"" + escaped + "\" length=\"5\"/>"
                                           + (inSetFromTheStart ? "<SONG file=\"" + real.getFullPathName() + "\"/>" : juce::String())
                                           + "</VANTRELOSET>"));
        ASSERT_TRUE (main.openSet (file));
        ASSERT_TRUE (main.setList.songs[0].state.fileNameRepaired);
        ASSERT_EQ (main.setList.songs[0].state.file, real.getFullPathName());
        if (! inSetFromTheStart)
            main.addSongsToSet ({ real });
        ASSERT_EQ (main.setList.songs.size(), 2u);
        EXPECT_EQ (main.setAnalysing, test::pathsOf ({ real }));

        ASSERT_TRUE (test::waitFor ([&] { return main.setAnalysing.isEmpty() && main.setPool.getNumJobs() == 0; }, 60.0));
        test::pumpMessages (50);

        const auto written = f.readSetFile();
        ASSERT_TRUE (written.has_value());
        for (const SetList* set : std::initializer_list<const SetList*> { &main.setList, &*written })
        {
            ASSERT_EQ (set->songs.size(), 2u);
            const auto& refused = set->songs[0];
            EXPECT_TRUE (refused.state.fileNameRepaired);
            EXPECT_EQ (refused.length, 5.0);
            EXPECT_EQ (refused.state.grid, nullptr);
            EXPECT_EQ (refused.state.songStart, -1.0);

            const auto& analysed = set->songs[1];
            EXPECT_FALSE (analysed.state.fileNameRepaired);
            EXPECT_NEAR (analysed.length, 20.0, 1e-3);
            EXPECT_TRUE (hasTempo (analysed));
        }
        EXPECT_TRUE (file.loadFileAsString().contains ("fileNotUtf8=\"1\""));
    }
}

TEST (MainSetSongs, OpeningASetAnalysesItsSongsWithoutAGridThatExist)
{
    SetFixture f;
    auto& main = *f.main;
    const auto plain = f.song ("plain.wav", 2.0, 120.0);
    const auto withGrid = f.song ("grid.wav", 2.0, 120.0);
    const auto file = f.writeSet ("Gig", { plain.getFullPathName(), withGrid.getFullPathName(), "/music/missing.wav" });
    auto set = *SetList::loadFromFile (file);
    set.songs[1].state.grid = std::make_shared<BeatGrid> (BeatGrid::fromTempo (120.0, 0.0, 2.0, 4));
    set.saveToFile (file);

    ASSERT_TRUE (main.openSet (file));
    EXPECT_EQ (main.setAnalysing, test::pathsOf ({ plain }));
    EXPECT_EQ (main.lastSetViewState.analysing, main.setAnalysing);
}

// A set naming a hundred thousand different files that exist (hard links
// to one short song): opening it queues one analysis per file, each asked
// once. Looking up whether a file is queued must not walk every file queued
// before it: with that, this open takes minutes; without, a few seconds.
// Only the outer limit of a hung test is set on it.
TEST (MainSetSongs, OpeningASetOfManyDifferentSongsQueuesEachOnceWithoutWalkingTheQueue)
{
    SetFixture f;
    auto& main = *f.main;
    // A file system keeps at most some 65,000 names of one file: four songs.
    const juce::File songs[] = { f.song ("one.wav", 0.5, 120.0), f.song ("two.wav", 0.5, 120.0),
                                 f.song ("three.wav", 0.5, 120.0), f.song ("four.wav", 0.5, 120.0) };
    const auto folder = f.temp / "many";
    ASSERT_TRUE (folder.createDirectory());

    constexpr int count = 100000;
    juce::StringArray paths;
    paths.ensureStorageAllocated (count + 1);
    for (int i = 0; i < count; ++i)
    {
        const auto path = folder.getChildFile ("song " + juce::String (i) + ".wav").getFullPathName();
        ASSERT_EQ (::link (songs[i % 4].getFullPathName().toRawUTF8(), path.toRawUTF8()), 0) << path;
        paths.add (path);
    }
    paths.add (paths[7]);   // one file twice: one analysis
    const auto file = f.writeSet ("Many", paths);

    // The jobs end as they start: only the bookkeeping of the open is timed.
    main.setCancel->store (true);
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (main.openSet (file));
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0;

    EXPECT_LT (seconds, 60.0) << "the open walks the queue for every song";
    ASSERT_EQ (main.setList.songs.size(), (size_t) count + 1);
    EXPECT_EQ (main.setAnalysing.size(), count);
    EXPECT_TRUE (main.setAnalysing.contains (paths[count - 1]));
    EXPECT_EQ (main.lastSetViewState.analysing, main.setAnalysing);
    EXPECT_TRUE (test::waitFor ([&] { return main.setPool.getNumJobs() == 0; }, 60.0));
}

//==============================================================================
TEST (MainSetSongs, APreloadIsStoredWithItsPathAndRateAndTakenByTheLoad)
{
    SetFixture f;
    auto& main = *f.main;
    const auto file = f.song ("next.wav", 2.0, 120.0);
    const auto path = file.getFullPathName();

    main.preloadNextSetSong (path, 48000.0);
    EXPECT_TRUE (main.preloadRunning);
    ASSERT_TRUE (test::waitFor ([&] { return ! main.preloadRunning; }));
    ASSERT_NE (main.preloadedSong, nullptr);
    EXPECT_EQ (main.preloadedPath, path);
    EXPECT_EQ (main.preloadedRate, 48000.0);
    EXPECT_EQ (main.preloadedSong->sampleRate, 48000.0);

    const auto preloaded = main.preloadedSong;
    main.loadSong (path, std::nullopt);
    EXPECT_EQ (main.engine.transport.getSong(), preloaded);
    EXPECT_EQ (main.preloadedSong, nullptr);

    // A file that can't be decoded: an empty song under its path and rate,
    // so the next tick does not try it again.
    main.preloadNextSetSong (f.temp.folder.getChildFile ("gone.wav").getFullPathName(), 44100.0);
    ASSERT_TRUE (test::waitFor ([&] { return ! main.preloadRunning; }));
    EXPECT_EQ (main.preloadedSong, nullptr);
    EXPECT_TRUE (main.preloadedPath.endsWith ("gone.wav"));
    EXPECT_EQ (main.preloadedRate, 44100.0);
}

TEST (MainSetSongs, JobsSeeingTheCancelFlagPostNothing)
{
    SetFixture f;
    auto& main = *f.main;
    const auto file = f.song ("next.wav", 2.0, 120.0);
    main.setCancel->store (true);

    main.preloadNextSetSong (file.getFullPathName(), 48000.0);
    main.analyseSetSong (file.getFullPathName());
    ASSERT_TRUE (test::waitFor ([&] { return main.setPool.getNumJobs() == 0; }));
    test::pumpMessages (100);

    EXPECT_TRUE (main.preloadRunning);
    EXPECT_TRUE (main.preloadedPath.isEmpty());
    EXPECT_EQ (main.setAnalysing.size(), 1);
}

TEST (MainSetSongs, EveryJobThatOpensASongEndsWhenTheSetIsCancelled)
{
    // Ten hours of stereo silence at 768 kHz in a few megabytes of FLAC: its
    // frames carry no durations, so a reader that opens it decodes it all to
    // count them, minutes of work. Added on the set page, it is opened first
    // by the job that reads the new songs' lengths, then by its analysis. A
    // quit sets the cancel flag: whichever job has the file open ends then,
    // or the quit waits for it and gives up with the job still running.
    SetFixture f;
    auto& main = *f.main;
    const auto slow = f.temp / "endless silence.flac";
    ASSERT_TRUE (test::writeSilentFlac (slow, 768000, 2, 10 * 3600));

    main.addSongsToSet ({ slow });
    ASSERT_EQ (main.setList.songs.size(), 1u);
    ASSERT_TRUE (test::waitFor ([&] { return isOpenHere (slow); }, 60.0)) << "no job opened the song";

    main.setCancel->store (true);
    EXPECT_TRUE (test::waitFor ([&] { return main.setPool.getNumJobs() == 0; }, 60.0))
        << "a job that opened the song went on after the cancel";
    EXPECT_FALSE (isOpenHere (slow));
}

//==============================================================================
TEST (MainSetSongs, ASetThatCannotBeWrittenIsToldOncePerFailingFile)
{
    SetFixture f;
    auto& main = *f.main;
    // A file where the set's folder should be makes every write fail.
    const auto blocker = f.temp / "blocker";
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    main.setFile = blocker.getChildFile ("Gig.vantreloset");
    const auto told = [&]
    {
        auto* dialog = test::shownMessage (main);
        return dialog != nullptr && dialog->getTitle() == "CAN'T SAVE THE SET"
               && dialog->getMessage() == "Vantrelo couldn't write " + main.setFile.getFullPathName()
                                              + " (" + std::strerror (ENOTDIR) + ")";
    };

    main.setChanged();
    main.setChanged();
    test::pumpMessages (100);
    EXPECT_TRUE (told());
    main.closeOverlay();
    main.setChanged();
    test::pumpMessages (100);
    EXPECT_EQ (main.overlay, nullptr);

    // Written once, the next failure of the same file is told again.
    ASSERT_TRUE (blocker.deleteFile());
    main.setChanged();
    EXPECT_TRUE (main.setFile.existsAsFile());
    ASSERT_TRUE (blocker.deleteRecursively() && blocker.replaceWithText ("x"));
    main.setChanged();
    test::pumpMessages (100);
    EXPECT_TRUE (told());
}

// A set read small can be written far larger (every entry gets all its
// settings): one that would pass the reader's 64 MB is not written, the file
// on disk stays the set it was, and the player is told as for any failed
// save. Once it fits again, it is written.
TEST (MainSetSongs, ASetTooLargeToReadBackIsNotWrittenAndThePlayerIsTold)
{
    SetFixture f;
    auto& main = *f.main;
    f.makeSet (2);
    const auto before = main.setFile.loadFileAsString();

    const auto folder = "/music/" + juce::String::repeatedString ("long folder name/", 23);
    main.setList.songs.resize (180000);
    for (size_t i = 2; i < main.setList.songs.size(); ++i)
        main.setList.songs[i].state.file = folder + "Song " + juce::String ((int) i) + ".wav";
    main.setChanged();
    test::pumpMessages (100);

    auto* dialog = test::shownMessage (main);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getTitle(), "CAN'T SAVE THE SET");
    EXPECT_EQ (dialog->getMessage(), "Vantrelo couldn't write " + main.setFile.getFullPathName()
                                         + " (it would be larger than the 64 MB Vantrelo reads)");
    EXPECT_EQ (main.setFile.loadFileAsString(), before);
    main.closeOverlay();

    main.setList.songs.resize (3);
    main.setChanged();
    ASSERT_TRUE (f.readSetFile().has_value());
    EXPECT_EQ (f.readSetFile()->songs.size(), 3u);
}

// The sounds whose projects are gone, each once and in set order, from a set
// that names some sounds many times; a sound whose project exists is not
// among them.
TEST (MainSetSongs, MissingSoundsAreListedOnceEachInSetOrder)
{
    SetFixture f;
    auto& main = *f.main;
    f.makeSet (6);
    const char* sounds[] = { "Clean", "Crunch", "", "Clean", "Lead", "Crunch" };
    for (size_t i = 0; i < 6; ++i)
        main.setList.songs[i].sound = sounds[i];
    const auto crunch = main.projectsFolder().getChildFile (getProjectFileForName ("Crunch").getFileName());
    crunch.getParentDirectory().createDirectory();
    ASSERT_TRUE (crunch.replaceWithText ("<VANTRELO/>"));

    main.updateSetState (true);
    EXPECT_EQ (main.lastSetViewState.missingSounds, juce::StringArray ({ "Clean", "Lead" }));
}
