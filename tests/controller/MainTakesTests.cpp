#include "SongTestSupport.h"

#include "engine/EngineTestSupport.h"
#include "plugins/PluginCatalog.h"
#include <cstring>
#include <malloc.h>
#include <sys/resource.h>

using namespace vn;
using vn::test::SongFixture;
using vn::test::SongLog;

namespace
{
/** A 20 s song loaded from a file, and a take recorded from 2 s to 6 s. */
struct TakeFixture : SongFixture
{
    TakeFixture()
    {
        main->loadSong (song ("take.wav", 20.0, 120.0).getFullPathName(), std::nullopt);
        loaded = test::waitForSong (*main);
    }

    void recordTake() { test::recordTake (*main, 2.0, 4.0); }

    std::unique_ptr<juce::AudioFormatReader> exported (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
    }

    bool waitForExport() { return test::waitFor ([this] { return ! main->takes.exporting; }, 60.0); }

    bool loaded = false;
};
}

TEST (MainTakes, TheTakeButtonCycles)
{
    TakeFixture f;
    ASSERT_TRUE (f.loaded);
    auto& main = *f.main;
    auto& recorder = main.engine.recorder;

    main.pressTakeButton();
    EXPECT_EQ (recorder.mode.load(), TakeRecorder::rec);
    EXPECT_EQ (main.takeButton.state, 1);
    main.pressTakeButton();   // REC with nothing recorded
    EXPECT_EQ (recorder.mode.load(), TakeRecorder::off);
    EXPECT_NE (recorder.getTake(), nullptr);   // twice quickly keeps the buffer

    main.engine.transport.seekTo (0.0);
    f.recordTake();   // the pause ends the pass: TAKE
    EXPECT_EQ (recorder.mode.load(), TakeRecorder::playTake);
    main.updateTakeState();
    EXPECT_TRUE (main.clearTakeButton.isVisible());
    main.pressTakeButton();
    EXPECT_EQ (recorder.mode.load(), TakeRecorder::off);

    main.pressTakeButton();   // REC again, content kept
    EXPECT_TRUE (recorder.hasContent.load());
    main.pressTakeButton();   // REC with content: TAKE
    EXPECT_EQ (recorder.mode.load(), TakeRecorder::playTake);
}

TEST (MainTakes, TheMenuOffersWhatTheTakeAllows)
{
    TakeFixture f;
    ASSERT_TRUE (f.loaded);
    auto& main = *f.main;

    auto enabled = [&]
    {
        std::vector<bool> out;
        for (juce::PopupMenu::MenuItemIterator it (main.buildTakeMenu()); it.next();)
            out.push_back (it.getItem().isEnabled);
        return out;
    };
    EXPECT_EQ (enabled(), (std::vector<bool> { false, false }));
    f.recordTake();
    EXPECT_EQ (enabled(), (std::vector<bool> { true, true }));
    main.takes.exporting = true;
    EXPECT_EQ (enabled(), (std::vector<bool> { true, false }));
    main.takes.exporting = false;

    main.handleTakeMenuResult (1);   // "Clear take" in TAKE: off without a take
    EXPECT_FALSE (main.engine.recorder.hasContent.load());
    EXPECT_EQ (main.engine.recorder.mode.load(), TakeRecorder::off);
    EXPECT_FALSE (main.clearTakeButton.isVisible());
}

TEST (MainTakes, PlaybackOffsetIsTheLatencyOfThePluginsThatSound)
{
    TakeFixture f;
    auto& main = *f.main;
    const int latencies[] = { 64, 128, 512 };
    for (int i = 0; i < 3; ++i)
    {
        auto p = std::make_unique<test::ProbeProcessor>();
        p->latency = latencies[i];
        p->setLatencySamples (latencies[i]);
        main.engine.chain.setSlotPlugin (i, std::move (p), test::describe ("Probe"), {});
    }
    main.engine.chain.slots[2].bypassed = true;
    main.updateTakeState();
    EXPECT_EQ (main.engine.recorder.playbackOffset.load(), 192);
}

TEST (MainTakes, UpdateTakeStateDoesNotWaitForTheTransportLock)
{
    TakeFixture f;
    ASSERT_TRUE (f.loaded);
    auto& main = *f.main;
    f.recordTake();

    test::LockHolder holder (main.engine.transport.getLock());
    main.takes.shown = { -1, -1 };
    main.updateTakeState();
    EXPECT_FALSE (holder.hadToLetGo()) << "waited for the transport's lock";
    EXPECT_TRUE (main.clearTakeButton.isVisible());
}

//==============================================================================
TEST (MainTakes, ExportsWriteWhatTheModeAsks)
{
    TakeFixture f;
    SongLog log;
    ASSERT_TRUE (f.loaded);
    auto& main = *f.main;
    f.recordTake();
    const auto regions = main.engine.recorder.getRecordedRegions (48000.0);
    ASSERT_FALSE (regions.empty());
    const double takeSeconds = regions.back().end - regions.front().start;

    struct Case { const char* name; TakeExport mode; bool whole; bool amp; double seconds; };
    const Case cases[] = {
        { "take alone, no plug-ins: the dry take, two channels", takeExportTake,             false, false, takeSeconds + 1.0 },
        { "take with the song over the whole song",              takeExportTakeWithPlayback, true,  false, 21.0 },
        { "take through the built-in amp",                       takeExportTake,             false, true,  takeSeconds + 1.0 },
        { "dry input",                                           takeExportDI,               false, true,  takeSeconds },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        main.engine.chain.clearAll();
        if (c.amp)
        {
            const auto amp = PluginCatalog::getBuiltInDescription().front();
            main.engine.chain.setSlotPlugin (1, PluginCatalog::createBuiltInPlugin (amp), amp, {});
        }
        const auto file = f.temp / (juce::String (c.name).substring (0, 8).trim() + ".wav");
        main.exportTake (c.mode, file, c.whole);
        EXPECT_TRUE (main.takes.exporting);
        ASSERT_TRUE (f.waitForExport());

        auto* message = test::shownMessage (main);
        ASSERT_NE (message, nullptr);
        EXPECT_EQ (message->getTitle(), "TAKE EXPORTED") << message->getMessage();
        EXPECT_TRUE (message->getMessage().startsWith (file.getFileName() + MainComponent::separator));
        EXPECT_TRUE (message->getMessage().endsWith ("\n" + f.temp.folder.getFullPathName()));

        auto reader = f.exported (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_NEAR ((double) reader->lengthInSamples / reader->sampleRate, c.seconds, 0.06);
        if (c.mode != takeExportDI)
        {
            EXPECT_EQ (reader->numChannels, 2u);
        }
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.01f);
        main.closeOverlay();
    }
    EXPECT_EQ (log.count ("Take exported ("), 4);
    EXPECT_EQ (log.count ("Exporting take (1): "), 1);
}

TEST (MainTakes, AnExportKeepsItsTakeAndSongWhenBothGoRightAfterItStarts)
{
    // The export copies the take on its own thread and reads the song where
    // it lies: another song loaded at once (the take and the song leave the
    // engine) changes nothing in the file.
    struct Case { const char* name; TakeExport mode; };
    const Case cases[] = { { "dry take", takeExportDI }, { "take with the song", takeExportTakeWithPlayback } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TakeFixture f;
        ASSERT_TRUE (f.loaded);
        auto& main = *f.main;
        f.recordTake();
        const auto regions = main.engine.recorder.getRecordedRegions (48000.0);
        ASSERT_FALSE (regions.empty());
        const int takeSamples = (int) std::llrint ((regions.back().end - regions.front().start) * 48000.0);

        const auto file = f.temp / "kept.wav";
        main.exportTake (c.mode, file, false);
        main.loadSong (f.song ("other.wav", 5.0, 90.0).getFullPathName(), std::nullopt);
        EXPECT_EQ (main.engine.recorder.getTake(), nullptr);
        ASSERT_TRUE (f.waitForExport());
        ASSERT_TRUE (test::waitForSong (main, false));

        auto reader = f.exported (file);
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        if (c.mode == takeExportDI)
        {
            ASSERT_EQ (audio.getNumSamples(), takeSamples);
            EXPECT_NEAR (audio.getSample (0, takeSamples / 2), 0.25f, 1.0e-3f);   // the input as recorded
        }
        else
        {
            // Past the take, the song alone: its clicks are there.
            ASSERT_EQ (audio.getNumSamples(), takeSamples + 48000);
            EXPECT_GT (audio.getMagnitude (0, takeSamples, 24000), 0.01f);
        }
    }
}

TEST (MainTakes, AnExportWritesTheTakeAsItWasWhenAskedForThoughTheNextIsRecordedAtOnce)
{
    // TAKE pressed twice right after the export was asked for, and the same
    // stretch recorded again, louder, over the same take: the file is the one
    // an export of the first take left alone writes. Through a VST3 the
    // render starts only once the plug-in has been made anew on the message
    // loop, long after the new recording is in the take.
    struct Case { const char* name; TakeExport mode; bool comp; };
    const Case cases[] = { { "through ZamComp", takeExportTake, true }, { "dry input", takeExportDI, false } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TakeFixture f;
        ASSERT_TRUE (f.loaded);
        auto& main = *f.main;
        auto& recorder = main.engine.recorder;
        auto& transport = main.engine.transport;
        if (c.comp)
        {
            juce::PluginDescription description;
            auto comp = test::loadVst3 (test::zamBundle ("ZamComp"), description);
            ASSERT_NE (comp, nullptr);
            main.engine.chain.setSlotPlugin (0, std::move (comp), description, {});
            main.engine.chain.prepare();
        }
        f.recordTake();

        const auto alone = f.temp / "alone.wav";
        main.exportTake (c.mode, alone, false);
        ASSERT_TRUE (f.waitForExport());
        main.closeOverlay();

        const auto file = f.temp / "asked.wav";
        main.exportTake (c.mode, file, false);
        ASSERT_TRUE (main.takes.exporting);
        main.pressTakeButton();   // TAKE: off
        main.pressTakeButton();   // off: REC over the same take
        ASSERT_EQ (recorder.mode.load(), TakeRecorder::rec);
        transport.seekTo (2.0);
        transport.play();
        test::runEngine (main, 4.0, 0.6f);
        transport.pause();
        test::runEngine (main, 0.1, 0.6f);
        ASSERT_EQ (recorder.mode.load(), TakeRecorder::playTake);
        EXPECT_NEAR (recorder.copyRange (4 * 48000, 4 * 48000 + 1).getSample (0, 0), 0.6f, 1.0e-4f);
        ASSERT_TRUE (f.waitForExport());

        auto read = [&] (const juce::File& written)
        {
            auto reader = f.exported (written);
            juce::AudioBuffer<float> audio;
            if (reader != nullptr)
            {
                audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
                reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
            }
            return audio;
        };
        const auto expected = read (alone), got = read (file);
        ASSERT_GT (expected.getNumSamples(), 48000);
        ASSERT_EQ (got.getNumChannels(), expected.getNumChannels());
        ASSERT_EQ (got.getNumSamples(), expected.getNumSamples());
        for (int ch = 0; ch < got.getNumChannels(); ++ch)
            for (int i = 0; i < got.getNumSamples(); ++i)
                ASSERT_EQ (got.getSample (ch, i), expected.getSample (ch, i)) << "sample " << i << " of channel " << ch;
        if (c.mode == takeExportDI)
            EXPECT_NEAR (got.getSample (0, got.getNumSamples() / 2), 0.25f, 1.0e-3f);
    }
}

TEST (MainTakes, ExportFailuresAreReportedNeverAsSuccess)
{
    TakeFixture f;
    ASSERT_TRUE (f.loaded);
    auto& main = *f.main;
    f.recordTake();

    // A folder standing where the file should go.
    const auto target = f.temp / "taken.wav";
    target.createDirectory();
    main.exportTake (takeExportDI, target, false);
    ASSERT_TRUE (f.waitForExport());
    auto* message = test::shownMessage (main);
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->getTitle(), "CAN'T EXPORT THE TAKE");
    EXPECT_EQ (message->getMessage(), "Vantrelo couldn't write " + target.getFullPathName());
    EXPECT_EQ (main.takes.exportError, message->getMessage());
    main.closeOverlay();

    // A file standing where the folder should be: the system's reason follows.
    const auto underFile = f.temp / "plain.txt";
    ASSERT_TRUE (underFile.replaceWithText ("x"));
    const auto nested = underFile.getChildFile ("taken.wav");
    main.exportTake (takeExportDI, nested, false);
    ASSERT_TRUE (f.waitForExport());
    message = test::shownMessage (main);
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->getMessage(), "Vantrelo couldn't write " + nested.getFullPathName() + " (" + std::strerror (ENOTDIR) + ")");
    EXPECT_EQ (main.takes.exportError, message->getMessage());
    main.closeOverlay();

    // A plug-in whose bundle went away since it was loaded.
    const auto copy = f.temp / "ZamComp.vst3";
    ASSERT_TRUE (test::zamBundle ("ZamComp").copyDirectoryTo (copy));
    juce::PluginDescription description;
    auto instance = test::loadVst3 (copy, description);
    ASSERT_NE (instance, nullptr);
    main.engine.chain.setSlotPlugin (0, std::move (instance), description, {});
    copy.deleteRecursively();

    main.exportTake (takeExportTake, f.temp / "comp.wav", false);
    ASSERT_TRUE (f.waitForExport());
    message = test::shownMessage (main);
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->getTitle(), "CAN'T EXPORT THE TAKE");
    EXPECT_EQ (message->getMessage(), "Couldn't load " + description.name + " for the export.");
    EXPECT_FALSE ((f.temp / "comp.wav").exists());
}

namespace
{
/** Lets this process map at most headroomBytes more than it has mapped now,
    for the life of this object: an allocation larger than that fails as it
    would on a machine whose memory has run out. Make a LargeBlocksApart
    before the large blocks of the test: they then come from mmap and go
    back at once when freed, so no block the heap kept free serves the
    allocation that should fail. */
struct AddressSpaceLimit
{
    /** For its life, blocks of 256 KiB and more are mapped on their own; at
        its end the threshold is glibc's first one (128 KiB) again, for the
        tests that run after it in this process. */
    struct LargeBlocksApart
    {
        LargeBlocksApart() { ::mallopt (M_MMAP_THRESHOLD, 256 * 1024); }
        ~LargeBlocksApart() { ::mallopt (M_MMAP_THRESHOLD, 128 * 1024); }
    };

    explicit AddressSpaceLimit (rlim_t headroomBytes)
    {
        ::getrlimit (RLIMIT_AS, &saved);
        const auto status = juce::File ("/proc/self/status").loadFileAsString();
        const auto mappedKb = status.fromFirstOccurrenceOf ("VmSize:", false, false).trim().getLargeIntValue();
        rlimit limited = saved;
        limited.rlim_cur = (rlim_t) mappedKb * 1024 + headroomBytes;
        active = mappedKb > 0 && ::setrlimit (RLIMIT_AS, &limited) == 0;
    }

    ~AddressSpaceLimit() { ::setrlimit (RLIMIT_AS, &saved); }

    rlimit saved {};
    bool active = false;
};
}

TEST (MainTakes, AnExportThatFindsNoMemoryForTheTakesCopyIsRefusedAndTheRecordingGoesOn)
{
    // Asked for while the take is recorded, the export makes the recorder go
    // on in a copy, made on the message thread: without the memory for it
    // the export is refused with a message, and nothing is lost.
    const AddressSpaceLimit::LargeBlocksApart largeBlocksApart;
    SongFixture f;
    auto& main = *f.main;
    auto& recorder = main.engine.recorder;
    auto& transport = main.engine.transport;
    test::loadSongAndGrid (main, 400.0, 120.0);   // a take larger than any heap a thread's allocator keeps
    transport.countInOn = false;
    transport.seekTo (2.0);
    main.pressTakeButton();   // REC
    transport.play();
    test::runEngine (main, 2.0, 0.25f);
    ASSERT_EQ (recorder.mode.load(), TakeRecorder::rec);
    ASSERT_TRUE (recorder.hasContent.load());
    const auto* recording = recorder.getTake();
    const auto takeBytes = (rlim_t) recording->length * (rlim_t) recording->audio.getNumChannels() * sizeof (float);

    const auto file = f.temp / "take.wav";
    {
        AddressSpaceLimit limit (takeBytes / 4);
        ASSERT_TRUE (limit.active);
        EXPECT_NO_THROW (main.exportTake (takeExportDI, file, false));
    }
    EXPECT_FALSE (main.takes.exporting);
    auto* message = test::shownMessage (main);
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->getTitle(), "CAN'T EXPORT THE TAKE");
    EXPECT_EQ (message->getMessage(), "Not enough memory to copy the take for the export. Stop recording and export again.");
    EXPECT_EQ (main.takes.exportError, message->getMessage());
    main.closeOverlay();

    // The recording went on in its own take; stopped, it exports.
    EXPECT_EQ (recorder.getTake(), recording);
    test::runEngine (main, 1.0, 0.25f);
    transport.pause();
    test::runEngine (main, 0.1, 0.25f);
    ASSERT_EQ (recorder.mode.load(), TakeRecorder::playTake);
    main.exportTake (takeExportDI, file, false);
    ASSERT_TRUE (test::waitFor ([&] { return ! main.takes.exporting; }, 60.0));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_NEAR ((double) reader->lengthInSamples / 48000.0, 3.0, 0.1);
}

TEST (MainTakes, AnExportThroughAVst3LeavesTheLiveSoundAlone)
{
    // The same input and song run twice through the live callback; in the
    // first run an export through a copy of ZamComp renders meanwhile.
    auto run = [] (bool exporting)
    {
        TakeFixture f;
        auto& main = *f.main;
        juce::PluginDescription description;
        auto comp = test::loadVst3 (test::zamBundle ("ZamComp"), description);
        if (! f.loaded || comp == nullptr)
            return std::vector<float>();
        main.engine.chain.setSlotPlugin (0, std::move (comp), description, {});
        main.engine.chain.prepare();
        f.recordTake();
        main.engine.transport.seekTo (0.0);
        main.engine.transport.play();
        if (exporting)
            main.exportTake (takeExportTake, f.temp / "live.wav", false);

        std::vector<float> out, in (512), left (512), right (512);
        const float* ins[] = { in.data() };
        float* outs[] = { left.data(), right.data() };
        for (int block = 0; block < 200; ++block)
        {
            for (int i = 0; i < 512; ++i)
                in[(size_t) i] = 0.3f * (float) std::sin ((block * 512 + i) * 0.05);
            main.engine.audioDeviceIOCallbackWithContext (ins, 1, outs, 2, 512, {});
            out.insert (out.end(), left.begin(), left.end());
            test::pumpMessages (1);
        }
        if (exporting)
        {
            EXPECT_TRUE (f.waitForExport());
            EXPECT_TRUE ((f.temp / "live.wav").existsAsFile());
        }
        return out;
    };

    const auto quiet = run (false);
    const auto busy = run (true);
    ASSERT_FALSE (quiet.empty());
    ASSERT_EQ (quiet.size(), busy.size());
    for (size_t i = 0; i < quiet.size(); ++i)
        ASSERT_EQ (quiet[i], busy[i]) << "sample " << i;
}

//==============================================================================
TEST (MainTakes, ADeviceRateChangeReloadsOnceAndKeepsTheTake)
{
    TakeFixture f;
    SongLog log;
    ASSERT_TRUE (f.loaded);
    auto& main = *f.main;
    f.recordTake();
    const auto before = main.engine.recorder.getRecordedRegions (48000.0);
    ASSERT_FALSE (before.empty());
    main.engine.transport.loop = true;
    main.engine.transport.loopStart = 4.0;
    main.engine.transport.loopEnd = 8.0;

    // Only the buffer size: nothing is reloaded.
    main.engine.prepare (48000.0, 256);
    main.engine.onDeviceChange();
    EXPECT_FALSE (main.songLoading);
    EXPECT_EQ (log.count ("Loading song: "), 0);

    main.engine.prepare (44100.0, 512);
    main.engine.onDeviceChange();
    ASSERT_TRUE (test::waitForSong (main, false));
    test::pumpMessages (100);

    EXPECT_EQ (log.count ("Loading song: "), 1);
    const auto& song = main.engine.transport.getSong();
    ASSERT_NE (song, nullptr);
    EXPECT_EQ (song->sampleRate, 44100.0);
    EXPECT_TRUE (main.engine.transport.loop.load());
    EXPECT_NEAR (main.engine.transport.loopStart.load(), 4.0, 1e-9);

    auto& recorder = main.engine.recorder;
    EXPECT_TRUE (recorder.hasContent.load());
    EXPECT_EQ (recorder.mode.load(), TakeRecorder::playTake);
    ASSERT_NE (recorder.getTake(), nullptr);
    EXPECT_EQ (recorder.getTake()->length, (juce::int64) song->samples.getNumSamples());
    const auto after = recorder.getRecordedRegions (44100.0);
    ASSERT_FALSE (after.empty());
    EXPECT_NEAR (after.front().start, before.front().start, 0.05);
    EXPECT_NEAR (after.back().end, before.back().end, 0.05);
    const auto middle = recorder.copyRange (llrint (4.0 * 44100), llrint (4.1 * 44100));
    EXPECT_NEAR (middle.getMagnitude (0, 0, middle.getNumSamples()), 0.25f, 0.02f);

    // And it still exports.
    main.exportTake (takeExportDI, f.temp / "after.wav", false);
    ASSERT_TRUE (f.waitForExport());
    EXPECT_TRUE ((f.temp / "after.wav").existsAsFile());
}

TEST (MainTakes, ARateChangeDuringALoadEndsWithASongAtTheNewRate)
{
    SongFixture f;
    auto& main = *f.main;
    main.loadSong (f.song ("during.wav", 10.0, 120.0).getFullPathName(), std::nullopt);
    main.engine.prepare (44100.0, 512);
    main.engine.onDeviceChange();   // skipped: a load is under way
    ASSERT_TRUE (test::waitForSong (main, false));
    ASSERT_NE (main.engine.transport.getSong(), nullptr);
    EXPECT_EQ (main.engine.transport.getSong()->sampleRate, 44100.0);
}

TEST (MainTakes, QuittingWhileJobsRunEndsWithinTheWaits)
{
    SongFixture f;
    const auto file = test::writeSong (f.temp / "quit.wav", test::makeClicks (300.0, 120.0, 0.0, 22050.0, 1), 22050.0);

    struct Case { const char* name; std::function<void (MainComponent&)> start; };
    const Case cases[] = {
        { "a load rendering", [&] (MainComponent& m) { SongState s; s.speed = 0.7; m.loadSong (file.getFullPathName(), s); test::pumpMessages (1500); } },
        { "an analysis",      [&] (MainComponent& m) { m.loadSong (file.getFullPathName(), std::nullopt); test::waitForSong (m, false); } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto m = f.make();
        m->engine.prepare (48000.0, 512);
        c.start (*m);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        m.reset();
        // Within the pools' waits (4 s each for the song and speed pools).
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 8000.0);
    }
}

TEST (MainTakes, AnExportRunningAtQuitIsWrittenWithinTheWaitOrAbandonedAfterIt)
{
    // A long take through the built-in amp, still rendering when the
    // component goes: the quit waits for it, or, past the wait, stops it.
    struct Case { const char* name; int waitMs; bool written; };
    const Case cases[] = {
        { "within the wait", 20000, true },
        { "past the wait",   300,   false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::MainFixture f;
        SongLog log;
        auto options = test::withoutAudio();
        options.takeExportWaitMs = c.waitMs;
        auto main = std::make_unique<MainComponent> (f.settingsFolder(), options);
        main->engine.prepare (48000.0, 512);
        main->loadSong (test::writeSong (f.temp / "long.wav", test::makeClicks (100.0, 120.0)), std::nullopt);
        ASSERT_TRUE (test::waitForSong (*main, false));
        test::recordTake (*main, 0.0, 90.0);
        const auto amp = PluginCatalog::getBuiltInDescription().front();
        main->engine.chain.setSlotPlugin (0, PluginCatalog::createBuiltInPlugin (amp), amp, {});

        const auto file = f.temp / "at quit.wav";
        main->exportTake (takeExportTake, file, false);
        ASSERT_TRUE (main->takes.exporting);
        ASSERT_FALSE (file.exists());   // still rendering
        main.reset();

        if (c.written)
        {
            EXPECT_EQ (log.count ("Take exported ("), 1);
            EXPECT_EQ (log.count ("Take export abandoned"), 0);
            ASSERT_TRUE (file.existsAsFile());
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
            ASSERT_NE (reader, nullptr);
            EXPECT_NEAR ((double) reader->lengthInSamples / reader->sampleRate, 91.0, 0.1);
        }
        else
        {
            EXPECT_EQ (log.find ("Take export abandoned"), "Take export abandoned at quit, not written: " + file.getFullPathName());
            EXPECT_EQ (log.count ("Take exported ("), 0);
            test::pumpMessages (1000);   // the stopped render ends and posts
            EXPECT_FALSE (file.exists());
            EXPECT_EQ (f.temp.folder.getNumberOfChildFiles (juce::File::findFiles, "*.tmp"), 0);
        }
    }
}

namespace
{
/** A component with a long take (90 s of a 100 s song) in an export
    through the chain that build() sets up, still rendering when the test
    goes on; the export waits at quit for waitMs. */
struct LongExport
{
    LongExport (int waitMs, std::function<void (MainComponent&)> buildChain)
    {
        auto options = test::withoutAudio();
        options.takeExportWaitMs = waitMs;
        main = std::make_unique<MainComponent> (fixture.settingsFolder(), options);
        main->engine.prepare (48000.0, 512);
        main->loadSong (test::writeSong (fixture.temp / "long.wav", test::makeClicks (100.0, 120.0)), std::nullopt);
        loaded = test::waitForSong (*main, false);
        test::recordTake (*main, 0.0, 90.0);
        buildChain (*main);
    }

    test::MainFixture fixture;
    std::unique_ptr<MainComponent> main;
    juce::File file = fixture.temp / "at quit.wav";
    bool loaded = false;
};

void addBuiltInAmp (MainComponent& main, int slot)
{
    const auto amp = PluginCatalog::getBuiltInDescription().front();
    main.engine.chain.setSlotPlugin (slot, PluginCatalog::createBuiltInPlugin (amp), amp, {});
}

/** The longest time between two ticks of a 10 ms timer: how long the
    message loop was kept from running. */
struct TickGaps : juce::Timer
{
    TickGaps() { startTimer (10); }
    ~TickGaps() override { stopTimer(); }

    void timerCallback() override
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        if (last > 0.0)
            longest = juce::jmax (longest, now - last);
        last = now;
        ++ticks;
    }

    double last = 0.0, longest = 0.0;
    int ticks = 0;
};

double millisecondsSince (double start) { return juce::Time::getMillisecondCounterHiRes() - start; }

/** The names of this process's threads that the main component's job pools run. */
int countPoolThreads()
{
    int n = 0;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        n += task.getChildFile ("comm").loadFileAsString().trim() == "Pool" ? 1 : 0;
    return n;
}
}

TEST (MainTakes, AQuitDuringAnExportWaitsForItWithTheWindowAnswering)
{
    // The close button while a long export renders: the quit is put off, the
    // loop goes on (ticks, a notice with a way out), and the quit comes when
    // the file is written, when the wait has passed, or at once on "CLOSE NOW".
    enum Ending { writes, waitPasses, closeNow };
    struct Case { const char* name; int waitMs; Ending ending; };
    const Case cases[] = {
        { "the export ends within the wait", 20000, writes },
        { "the wait passes first",           300,   waitPasses },
        { "the player closes at once",       20000, closeNow },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SongLog log;
        LongExport e (c.waitMs, [] (MainComponent& m) { addBuiltInAmp (m, 0); addBuiltInAmp (m, 1); });
        ASSERT_TRUE (e.loaded);
        auto& main = *e.main;
        main.exportTake (takeExportTake, e.file, false);
        ASSERT_TRUE (main.takes.exporting);
        const auto underWay = main.takes.exportUnderWay;
        ASSERT_NE (underWay, nullptr);

        // A request that waited for the export on this thread would come
        // back only once the render (seconds of a long take) had ended.
        TickGaps gaps;
        bool quit = false, exportingAtQuit = false;
        main.requestQuit ([&] { quit = true; exportingAtQuit = main.takes.exporting; });
        EXPECT_FALSE (underWay->done.load()) << "the request waited for the export on the message thread";
        EXPECT_FALSE (quit) << "quit while the export still runs";

        auto* notice = test::shownMessage (main);
        ASSERT_NE (notice, nullptr);
        EXPECT_EQ (notice->getTitle(), MainComponent::quitNoticeTitle);
        EXPECT_TRUE (notice->getMessage().contains (e.file.getFileName())) << notice->getMessage();
        ASSERT_EQ (notice->getNumButtons(), 2);
        EXPECT_EQ (notice->getButton (0)->getButtonText(), "KEEP VANTRELO OPEN");
        EXPECT_EQ (notice->getButton (1)->getButtonText(), "CLOSE NOW");

        const double tickBefore = main.lastTickTime;
        if (c.ending == closeNow)
        {
            // The loop runs on under the notice before the player answers.
            ASSERT_TRUE (test::waitFor ([&] { return gaps.ticks > 3; }, 20.0));
            notice->getButton (1)->triggerClick();
        }
        ASSERT_TRUE (test::waitFor ([&] { return quit; }, 60.0));
        EXPECT_GT (main.lastTickTime, tickBefore) << "the component's own timer stopped";
        EXPECT_GT (gaps.ticks, 3);
        EXPECT_LT (gaps.longest, 500.0) << "the message loop was held up";
        // The quit came once the export had come back, not by giving up on it.
        EXPECT_FALSE (exportingAtQuit);
        EXPECT_EQ (log.count ("A background job did not end"), 0);

        // As the application then does: the window goes, without a wait.
        const double destroying = juce::Time::getMillisecondCounterHiRes();
        e.main.reset();
        EXPECT_LT (millisecondsSince (destroying), 2000.0);

        if (c.ending == writes)
        {
            EXPECT_EQ (log.count ("Take exported ("), 1);
            EXPECT_EQ (log.count ("Take export abandoned"), 0);
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (e.file.createInputStream().release(), true));
            ASSERT_NE (reader, nullptr);
            EXPECT_NEAR ((double) reader->lengthInSamples / reader->sampleRate, 91.0, 0.1);
        }
        else
        {
            EXPECT_EQ (log.find ("Take export abandoned"), "Take export abandoned at quit, not written: " + e.file.getFullPathName());
            EXPECT_EQ (log.count ("Take exported ("), 0);
            EXPECT_FALSE (e.file.exists());
            EXPECT_EQ (e.fixture.temp.folder.getNumberOfChildFiles (juce::File::findFiles, "*.tmp"), 0);
        }
    }
}

TEST (MainTakes, KeepingVantreloOpenLetsTheExportFinishAndALaterCloseAsksAgain)
{
    // The notice's way out of the quit, by its button or by Escape: nothing
    // quits, not even when the export wait passes, the export writes its
    // file and says so, and a later close asks again.
    struct Case { const char* name; bool escape; };
    const Case cases[] = { { "the button", false }, { "Escape", true } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SongLog log;
        LongExport e (500, [] (MainComponent& m) { addBuiltInAmp (m, 0); addBuiltInAmp (m, 1); });
        ASSERT_TRUE (e.loaded);
        auto& main = *e.main;
        main.exportTake (takeExportTake, e.file, false);

        int quits = 0;
        auto keepOpen = [&]
        {
            auto* notice = test::shownMessage (main);
            ASSERT_NE (notice, nullptr);
            ASSERT_EQ (notice->getTitle(), MainComponent::quitNoticeTitle);
            ASSERT_EQ (notice->getNumButtons(), 2);
            if (c.escape)
                main.overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
            else
                notice->getButton (0)->triggerClick();
            ASSERT_TRUE (test::pumpUntil ([&] { return main.overlay == nullptr; }));
        };

        for (int close = 0; close < 2; ++close)
        {
            main.requestQuit ([&] { ++quits; });
            ASSERT_TRUE (main.takes.exporting);
            keepOpen();
            EXPECT_FALSE (main.isQuitWaiting());
        }

        ASSERT_TRUE (test::waitFor ([&] { return ! main.takes.exporting; }, 60.0));
        // Until the export waits of the closes called off have run out.
        ASSERT_TRUE (test::waitFor ([&] { return main.takes.exportWaitsRunning == 0; }, 60.0));
        EXPECT_EQ (quits, 0);
        EXPECT_EQ (log.count ("Take exported ("), 1);
        EXPECT_EQ (log.count ("Quit called off"), 2);
        auto* message = test::shownMessage (main);
        ASSERT_NE (message, nullptr);
        EXPECT_EQ (message->getTitle(), "TAKE EXPORTED");
        EXPECT_TRUE (e.file.existsAsFile());

        main.requestQuit ([&] { ++quits; });
        EXPECT_EQ (quits, 1);
    }
}

TEST (MainTakes, AJobStillReturningAfterCloseNowIsWaitedForAtQuit)
{
    // "CLOSE NOW": the stopped export posts its outcome, which carries the
    // quit out, and the component goes while the job is still on its way
    // back to its pool. It is waited for, not reported as left running.
    // The way back is held open here as the job holds it: its context
    // stays (the test keeps it) and the pool stays busy (a job queued
    // behind the export).
    SongLog log;
    LongExport e (20000, [] (MainComponent& m) { addBuiltInAmp (m, 0); });
    ASSERT_TRUE (e.loaded);
    auto& main = *e.main;
    main.exportTake (takeExportTake, e.file, false);
    const auto context = main.takes.exportUnderWay;
    ASSERT_NE (context, nullptr);
    auto started = std::make_shared<std::atomic<bool>> (false);
    auto returned = std::make_shared<std::atomic<bool>> (false);
    main.takes.exportPool.addJob ([started, returned]
    {
        *started = true;
        juce::Thread::sleep (300);
        *returned = true;
    });
    bool quit = false;
    main.requestQuit ([&] { quit = true; });
    main.quitWithoutExport();
    ASSERT_TRUE (test::waitFor ([&] { return quit && started->load(); }, 10.0));

    e.main.reset();
    EXPECT_TRUE (returned->load());
    EXPECT_EQ (log.count ("A background job did not end"), 0);
    EXPECT_EQ (log.count ("Take export abandoned at quit"), 1);
}

TEST (MainTakes, AQuitWithoutAnExportIsAtOnceAndAFailedExportCallsItOff)
{
    TakeFixture f;
    SongLog log;
    ASSERT_TRUE (f.loaded);
    auto& main = *f.main;

    int quits = 0;
    main.requestQuit ([&] { ++quits; });
    EXPECT_EQ (quits, 1);

    // The file can't be written: the window stays to say so, and a second
    // close quits at once.
    f.recordTake();
    const auto target = f.temp / "taken.wav";
    target.createDirectory();
    main.exportTake (takeExportTake, target, false);
    main.requestQuit ([&] { ++quits; });
    ASSERT_TRUE (f.waitForExport());
    EXPECT_EQ (quits, 1);
    EXPECT_FALSE (main.isQuitWaiting());
    auto* message = test::shownMessage (main);
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->getTitle(), "CAN'T EXPORT THE TAKE");
    EXPECT_EQ (log.count ("Quit called off"), 1);
    main.requestQuit ([&] { ++quits; });
    EXPECT_EQ (quits, 2);
}

namespace
{
/** Records over the take again: from TAKE the button goes off, then REC. */
void recordMore (MainComponent& main, double from, double seconds)
{
    if (main.engine.recorder.mode.load() != TakeRecorder::off)
        main.pressTakeButton();
    test::recordTake (main, from, seconds);
}
}

TEST (MainTakes, ClosingTheWindowWithATakeNobodyExportedAsksFirst)
{
    // The window's close asks about a take with something recorded and no
    // export written since it last changed: keep working, or quit and lose
    // it. A quit signal (requestQuit) quits as before and logs the loss.
    enum Answer { none, keepWorking, escape, quitAndLose };
    struct Case
    {
        const char* name;
        std::function<void (TakeFixture&)> before;
        bool asks;
        Answer answer;
    };
    const auto exportTo = [] (TakeFixture& f, const juce::String& name)
    {
        f.main->exportTake (takeExportDI, f.temp / name, false);
        ASSERT_TRUE (f.waitForExport());
        f.main->closeOverlay();
    };
    const Case cases[] = {
        { "no take",                                  [] (TakeFixture&) {},                                     false, none },
        { "REC armed, nothing recorded yet",          [] (TakeFixture& f) { f.main->pressTakeButton(); },        false, none },
        { "recorded, not exported: keep working",     [] (TakeFixture& f) { f.recordTake(); },                   true,  keepWorking },
        { "recorded, not exported: Escape",           [] (TakeFixture& f) { f.recordTake(); },                   true,  escape },
        { "recorded, not exported: quit and lose it", [] (TakeFixture& f) { f.recordTake(); },                   true,  quitAndLose },
        { "exported since the last change",           [&] (TakeFixture& f) { f.recordTake(); exportTo (f, "a.wav"); }, false, none },
        { "recorded over an exported part again",     [&] (TakeFixture& f) { f.recordTake(); exportTo (f, "a.wav"); recordMore (*f.main, 2.5, 1.0); },
          true, quitAndLose },
        { "its export could not be written",          [&] (TakeFixture& f)
          {
              f.recordTake();
              (f.temp / "taken.wav").createDirectory();
              exportTo (f, "taken.wav");
          },
          true, keepWorking },
        { "another song loaded since",                [] (TakeFixture& f)
          {
              f.recordTake();
              f.main->loadSong (f.song ("next.wav", 10.0, 100.0).getFullPathName(), std::nullopt);
              ASSERT_TRUE (test::waitForSong (*f.main));
          },
          false, none },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TakeFixture f;
        ASSERT_TRUE (f.loaded);
        auto& main = *f.main;
        c.before (f);
        EXPECT_EQ (main.hasUnexportedTake(), c.asks);
        SongLog log;

        int quits = 0;
        main.requestClose ([&] { ++quits; });
        auto* question = test::shownMessage (main);
        if (! c.asks)
        {
            EXPECT_EQ (quits, 1);
            EXPECT_EQ (question, nullptr);
            EXPECT_EQ (log.count ("Quit with a take that was not exported"), 0);
            continue;
        }

        EXPECT_EQ (quits, 0) << "quit without asking";
        ASSERT_NE (question, nullptr);
        EXPECT_EQ (question->getTitle(), MainComponent::unexportedTakeTitle);
        ASSERT_EQ (question->getNumButtons(), 2);
        EXPECT_EQ (question->getButton (0)->getButtonText(), MainComponent::keepWorkingText);
        EXPECT_EQ (question->getButton (1)->getButtonText(), MainComponent::quitAndLoseTakeText);

        if (c.answer == escape)
            main.overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            question->getButton (c.answer == keepWorking ? 0 : 1)->triggerClick();
        ASSERT_TRUE (test::pumpUntil ([&] { return main.overlay == nullptr; }));
        test::pumpMessages (50);

        if (c.answer == quitAndLose)
        {
            EXPECT_EQ (quits, 1);
            continue;
        }
        EXPECT_EQ (quits, 0);
        EXPECT_TRUE (main.engine.recorder.hasContent.load()) << "the take went";
        EXPECT_EQ (log.count ("Quit called off: the take is kept"), 1);

        // Exported now: the next close quits at once.
        exportTo (f, "kept.wav");
        ASSERT_FALSE (main.hasUnexportedTake());
        main.requestClose ([&] { ++quits; });
        EXPECT_EQ (quits, 1);
    }
}

TEST (MainTakes, AQuitSignalOrAnExportUnderWayAsksNothingAboutTheTake)
{
    // A signal has nobody to answer: it quits, and the log says the take was
    // not kept. While an export runs the close shows the export's notice
    // alone, whose quit comes once the file is written.
    {
        TakeFixture f;
        ASSERT_TRUE (f.loaded);
        f.recordTake();
        SongLog log;
        int quits = 0;
        f.main->requestQuit ([&] { ++quits; });
        EXPECT_EQ (quits, 1);
        EXPECT_EQ (test::shownMessage (*f.main), nullptr);
        EXPECT_EQ (log.find ("Quit with a take"), "Quit with a take that was not exported: the take is not kept");
    }
    {
        SongLog log;
        LongExport e (20000, [] (MainComponent& m) { addBuiltInAmp (m, 0); });
        ASSERT_TRUE (e.loaded);
        auto& main = *e.main;
        main.exportTake (takeExportTake, e.file, false);
        ASSERT_TRUE (main.takes.exporting);
        bool quit = false;
        main.requestClose ([&] { main.requestQuit ([&] { quit = true; }); });
        auto* notice = test::shownMessage (main);
        ASSERT_NE (notice, nullptr);
        EXPECT_EQ (notice->getTitle(), MainComponent::quitNoticeTitle);
        ASSERT_TRUE (test::waitFor ([&] { return quit; }, 60.0));
        EXPECT_EQ (log.count ("Take exported ("), 1);
        EXPECT_EQ (log.count ("Quit with a take that was not exported"), 0);
    }
}

VN_TEST_CHILD (ExportQuitChild)
{
    // A long export through the built-in amp and ZamComp, ended at quit the
    // way the environment names; what is left is written to the out file.
    const juce::File out (juce::SystemStats::getEnvironmentVariable ("VN_EXPORT_QUIT_OUT", {}));
    const bool closeNow = juce::SystemStats::getEnvironmentVariable ("VN_EXPORT_QUIT_WAY", {}) == "close now";
    juce::StringArray report;
    {
        SongLog log;
        LongExport e (300, [&] (MainComponent& m)
        {
            addBuiltInAmp (m, 0);
            juce::PluginDescription description;
            auto comp = test::loadVst3 (test::zamBundle ("ZamComp"), description);
            if (comp != nullptr)
                m.engine.chain.setSlotPlugin (1, std::move (comp), description, {});
            else
                report.add ("no ZamComp");
        });
        e.main->exportTake (takeExportTake, e.file, false);
        test::pumpMessages (200);   // the VST3 copy is made on the message thread
        if (! e.main->takes.exporting)
            report.add ("export ended too soon");

        if (closeNow)
        {
            bool quit = false, exportingAtQuit = false;
            e.main->requestQuit ([&] { quit = true; exportingAtQuit = e.main->takes.exporting; });
            e.main->quitWithoutExport();
            if (! test::waitFor ([&] { return quit; }, 10.0))
                report.add ("no quit");
            else if (exportingAtQuit)
                report.add ("quit before the export came back");
        }

        // As after the end of the message loop: nothing runs posted calls
        // any more.
        e.main.reset();
        // A pool thread that was told to end can still be listed for a moment
        // after JUCE has let it go (the machine busy): one waiting for ever
        // stays.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        while (countPoolThreads() != 0 && juce::Time::getMillisecondCounterHiRes() - start < 5000.0)
            juce::Thread::sleep (20);
        if (countPoolThreads() != 0)
            report.add ("pool threads left: " + juce::String (countPoolThreads()));
        if (e.file.exists())
            report.add ("file written");
        if (log.count ("Take export abandoned at quit") != 1)
            report.add ("no abandon line");
    }
    out.replaceWithText (report.isEmpty() ? "clean" : report.joinIntoString ("; "));
}

TEST (MainTakes, AVst3ExportStoppedAtQuitLeavesNothingWaiting)
{
    // In a child process, so that a thread left waiting for ever shows as a
    // time-out here.
    for (const char* way : { "destroyed", "close now" })
    {
        SCOPED_TRACE (way);
        test::TempFolder temp;
        const auto out = temp / "out.txt";
        int exitCode = -1;
        const bool ended = test::runSelfWithin ({ test::childArgument ("ExportQuitChild") },
                                                { { "VN_EXPORT_QUIT_OUT", out.getFullPathName() },
                                                  { "VN_EXPORT_QUIT_WAY", way } },
                                                30000, &exitCode);
        EXPECT_TRUE (ended) << "the child did not end";
        EXPECT_EQ (exitCode, 0);
        EXPECT_EQ (out.loadFileAsString(), "clean");
    }
}

TEST (MainTakes, TheExportMessageCountsWholeSecondsOnly)
{
    TakeFixture f;
    ASSERT_TRUE (f.loaded);
    auto& main = *f.main;
    auto& transport = main.engine.transport;
    transport.countInOn = false;
    transport.seekTo (2.0);
    main.pressTakeButton();
    transport.play();
    test::runEngine (main, 5.6, 0.25f);
    transport.pause();
    test::runEngine (main, 0.1, 0.25f);

    const auto file = f.temp / "five and a half.wav";
    main.exportTake (takeExportDI, file, false);
    ASSERT_TRUE (f.waitForExport());
    auto* message = test::shownMessage (main);
    ASSERT_NE (message, nullptr);
    EXPECT_TRUE (message->getMessage().startsWith (file.getFileName() + MainComponent::separator + "0:05\n"))
        << message->getMessage();
}
