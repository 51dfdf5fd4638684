/*
 * Runs set playback inside a main component with no audio device. The fixture writes sets of real
 * WAV entries, each with a steady grid, into the sets folder, and replaces the set's clock with a
 * value the test controls in milliseconds. A typical test calls startSetSong to begin a load and
 * waitForSong to pump until it is done. It then calls tickSet to start pending songs, preload the
 * next one and copy the playing song back into its entry once a second, and runEngine to drive the
 * audio callback. Tests set MainComponent's fields directly and read back its fields, the
 * transport's atomics, the settings and the set file.
 */
#include "../controller/SongTestSupport.h"
#include "../engine/EngineTestSupport.h"

#include "controller/MainSettings.h"
#include "documents/DocumentFiles.h"
#include "song/ChipTempo.h"

#include <gtest/gtest.h>

/*  Set playback in a real main component without an audio device: songs are
    real WAV files decoded by the real load, the engine's callback is driven
    so that songs really run out, and the set's clock is the test's. */
namespace
{
using namespace vn;
using namespace vn::test;

struct SetPlayback : ::testing::Test
{
    SetPlayback()
    {
        // Captures this, so tickSet always reads the current `clock`. Time passes for the set only
        // when a test adds to it, e.g. +3000 to get past a 3 s pause.
        f.main->setClock = [this] { return clock; };
        // Auto-next is on by default; ASongEndGoesOnOrEndsTheSetAsTheFlagsSay sets it per case.
        f.main->autoNext = true;
    }

    MainComponent& main() { return *f.main; }
    SongTransport& transport() { return f.main->engine.transport; }

    /** A song file of that length (clicks at 120 BPM) and its set entry:
        a steady grid (so nothing is analysed), start 0, no count-in. */
    SetEntry entry (const juce::String& name, double seconds)
    {
        // Writes a WAV of that length with clicks at 120 BPM, which matches the grid given to the
        // entry below.
        const auto file = f.song (name, seconds, 120.0);
        SetEntry e;
        e.state.file = file.getFullPathName();
        e.state.songStart = 0.0;
        e.state.countInOn = false;
        e.state.grid = std::make_shared<BeatGrid> (BeatGrid::fromTempo (120.0, 0.0, seconds, 4));
        e.length = seconds;
        return e;
    }

    /** A set of n songs of that length, written to its file in the sets folder. */
    void useSet (int n, double seconds = 1.0, int pause = 0)
    {
        SetList s;
        s.name = "Gig";
        s.pause = pause;
        for (int i = 0; i < n; ++i)
            s.songs.push_back (entry ("Song " + juce::String (i + 1) + ".wav", seconds));
        // The set file is assigned before saveSet, so the save writes there. Later tests delete or
        // reload that file to see whether a write happened.
        main().setList = s;
        main().setFile = main().setsFolder().getChildFile ("Gig.vantreloset");
        main().saveSet();
    }

    /** Starts song index and waits until it is loaded. */
    void startAndLoad (int index, bool play, double pause = 0.0)
    {
        main().startSetSong (index, play, pause, false);
        ASSERT_TRUE (waitForSong (main(), false));
        // Loading is done once this passes, so the caller can tick or play straight away.
        ASSERT_TRUE (main().isSetSongLoaded (index));
    }

    void tick() { main().tickSet(); }

    /** Drives the callback until the transport's song-end counter moves. */
    bool runToSongEnd()
    {
        // Reads the counter before running, then drives at most 40 × 0.25 s = 10 s of audio. A
        // song longer than that makes this return false.
        const int before = transport().songEndCount.load();
        for (int i = 0; i < 40 && transport().songEndCount.load() == before; ++i)
            runEngine (main(), 0.25);
        return transport().songEndCount.load() != before;
    }

    SongFixture f;
    SongLog log;
    double clock = 1.0e6;
};
}

//==============================================================================
TEST_F (SetPlayback, AMissingAudioFileSaysWhereItWasAndChangesNothingElse)
{
    // When `folder` is empty the message text is not checked, only the title and the state.
    struct Case { juce::String stored, name, folder; };
    const std::vector<Case> cases {
        { "/nowhere/Gone.wav", "Gone.wav", "/nowhere" },
        { "C:\\Music\\Old Song.flac", "Old Song.flac", "C:\\Music" },
        { "/tmp", "tmp", "" },   // a folder is not an audio file
    };

    useSet (2);
    // Song 0 is loaded first so each failing start can be shown to leave it in place.
    startAndLoad (0, false);
    const auto loaded = transport().getSong();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        main().setList.songs[1].state.file = c.stored;
        // Makes it look as if a start were under way, so the checks below prove the failure clears
        // both flags.
        main().setPlaying = true;
        main().setPending = 0;

        main().startSetSong (1, true, 0.0, false);

        auto* shown = shownMessage (main());
        ASSERT_NE (shown, nullptr);
        EXPECT_EQ (shown->getTitle(), "WHERE IS THE AUDIO FILE?");
        if (c.folder.isNotEmpty())
            EXPECT_EQ (shown->getMessage(), "Vantrelo can't find " + c.name + ". It used to be in " + c.folder + ".");
        EXPECT_FALSE (main().setPlaying);
        EXPECT_EQ (main().setPending, -1);
        EXPECT_EQ (main().setCurrent, 0);
        EXPECT_EQ (transport().getSong(), loaded);
        EXPECT_FALSE (main().songLoading);
        // Closes the message so the next case's shownMessage finds a fresh one.
        main().closeOverlay();
    }
}

TEST_F (SetPlayback, TheLoadedSongIsReusedOnlyAtTheSameSpeedAndKey)
{
    useSet (1);
    startAndLoad (0, false);
    const auto loaded = transport().getSong();
    EXPECT_EQ (log.count ("Loading song: "), 1);

    // The entry's settings change while it is not current (so nothing is
    // copied back over them): starting it again takes them without decoding.
    main().setCurrent = -1;
    auto& e = main().setList.songs[0];
    e.state.countInOn = true;
    e.state.countInBars = 2;
    e.state.songStart = 0.5;
    // Return-on-stop is lit on the transport first. The start must turn it off and record that it
    // forced it.
    transport().returnOnStop = true;
    main().startSetSong (0, false, 0.0, false);

    EXPECT_FALSE (main().songLoading);
    EXPECT_EQ (transport().getSong(), loaded);
    EXPECT_EQ (log.count ("Loading song: "), 1);
    EXPECT_EQ (main().setCurrent, 0);
    EXPECT_TRUE (transport().countInOn.load());
    EXPECT_EQ (transport().countInBars.load(), 2);
    EXPECT_DOUBLE_EQ (transport().songStart.load(), 0.5);
    EXPECT_FALSE (transport().returnOnStop.load());
    EXPECT_TRUE (main().returnOnStopForced);
    runEngine (main(), 0.05);
    EXPECT_NEAR (transport().getPositionSeconds(), 0.5, 0.001);   // rests at the entry's start

    // A speed off by a millionth is another rendering: it loads again.
    main().setCurrent = -1;
    // Speeds are compared exactly: a change of one millionth triggers a second decode, counted by
    // the log.
    e.state.speed = 1.0 - 1.0e-6;
    main().startSetSong (0, false, 0.0, false);
    EXPECT_TRUE (main().songLoading);
    EXPECT_EQ (log.count ("Loading song: "), 2);
    // Lets the second load finish before the fixture is torn down.
    ASSERT_TRUE (waitForSong (main(), false));
}

TEST_F (SetPlayback, SongsAreTheSameOnlyWhenTheirFilesAreTheSameIncludingCase)
{
    useSet (1);
    // Two files whose names differ only in letter case.
    const auto upper = f.song ("Take.wav", 1.0, 120.0);
    const auto lower = f.song ("take.wav", 1.0, 120.0);
    main().setList.songs[0].state.file = upper.getFullPathName();
    startAndLoad (0, false);

    struct Case { juce::String path; bool same; };
    // The comparison is of full path strings: a path differing only in case, a bare file name and
    // an empty path all count as different.
    for (const auto& c : { Case { upper.getFullPathName(), true }, Case { lower.getFullPathName(), false },
                           Case { "Take.wav", false }, Case { "", false } })
    {
        SCOPED_TRACE (c.path);
        main().setList.songs[0].state.file = c.path;
        EXPECT_EQ (main().isSetSongLoaded (0), c.same);
    }
}

TEST_F (SetPlayback, APendingStartWaitsForThePauseTheSongAndTheSlots)
{
    useSet (1);
    // Slot 2's `loading` flag is set by hand after the song loads, so the start has to wait for it
    // as well.
    auto& slot = main().engine.chain.slots[2];

    // A 5 s pause: the song is loaded first, then the pause ends, then the
    // last slot finishes loading; only then does it play.
    main().startSetSong (0, true, 5.0, false);
    EXPECT_EQ (main().setPending, 0);
    EXPECT_TRUE (main().setPlaying);
    ASSERT_TRUE (waitForSong (main(), false));
    slot.loading = true;

    // Clock offsets are in milliseconds. At 0 and 4999 the pause is still running; at 5000 the
    // pause is over but the slot is still loading, so the start stays pending in every case.
    for (const double t : { 0.0, 4999.0, 5000.0 })
    {
        clock = 1.0e6 + t;
        tick();
        EXPECT_EQ (main().setPending, 0) << t;
        EXPECT_FALSE (transport().playRequested.load()) << t;
    }
    slot.loading = false;
    tick();
    EXPECT_EQ (main().setPending, -1);
    EXPECT_TRUE (transport().playRequested.load());

    // A negative pause counts as none.
    main().stopSetPlayback();
    clock = 2.0e6;
    // With a negative pause the start falls due at the current clock, so one tick plays it.
    main().startSetSong (0, true, -3.0, false);
    EXPECT_DOUBLE_EQ (main().setPendingDue, clock);
    tick();
    EXPECT_TRUE (transport().playRequested.load());
}

TEST_F (SetPlayback, ASongEndGoesOnOrEndsTheSetAsTheFlagsSay)
{
    // `from` is the song that runs out, and `next` says whether the set should move on to from +
    // 1.
    struct Case { const char* name; bool autoNext, stopAfter, playing; int from; bool next; };
    const std::vector<Case> cases {
        { "auto-next", true, false, true, 0, true },
        { "auto-next off", false, false, true, 0, false },
        { "stop after", true, true, true, 0, false },
        { "last song", true, false, true, 2, false },
        { "set playback off", true, false, false, 0, false },
    };

    // Three 1 s songs with a pause of 3, which the set turns into a due time 3000 ms ahead.
    useSet (3, 1.0, 3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from a stopped set with every stopAfter flag cleared, so no case
        // inherits another's state.
        main().stopSetPlayback();
        main().autoNext = c.autoNext;
        for (auto& e : main().setList.songs)
            e.stopAfter = false;
        main().setList.songs[(size_t) c.from].stopAfter = c.stopAfter;

        startAndLoad (c.from, true);
        tick();
        ASSERT_TRUE (transport().playRequested.load());
        // Overwritten after the start so the "set playback off" case can clear it while the song
        // plays.
        main().setPlaying = c.playing;

        ASSERT_TRUE (runToSongEnd());
        tick();

        if (c.next)
        {
            EXPECT_EQ (main().setCurrent, c.from + 1);
            EXPECT_EQ (main().setPending, c.from + 1);
            EXPECT_DOUBLE_EQ (main().setPendingDue, clock + 3000.0);   // the set's pause
            EXPECT_TRUE (main().setPlaying);

            // The next song plays once loaded and its pause is over.
            ASSERT_TRUE (waitForSong (main(), false));
            tick();
            // The song is loaded but the clock has not moved, so the 3000 ms pause keeps it
            // waiting.
            EXPECT_FALSE (transport().playRequested.load());
            clock += 3000.0;
            tick();
            EXPECT_TRUE (transport().playRequested.load());
            EXPECT_EQ (main().setPending, -1);
        }
        else
        {
            EXPECT_EQ (main().setCurrent, c.from);
            EXPECT_EQ (main().setPending, -1);
            EXPECT_FALSE (main().setPlaying);
            EXPECT_FALSE (transport().playRequested.load());
        }
    }
}

TEST_F (SetPlayback, TheNextSongIsPreloadedOnlyWhileTheSetPlays)
{
    useSet (2);
    startAndLoad (0, false);
    const auto next = main().setList.songs[1].state.getAudioFile().getFullPathName();

    // Pumps messages until the background preload has finished, whether it succeeded or failed.
    const auto preloadSettles = [this] { return pumpUntil ([this] { return ! main().preloadRunning; }); };

    // The set is not playing yet, so this tick must not start a preload.
    tick();
    EXPECT_FALSE (main().preloadRunning);
    EXPECT_TRUE (main().preloadedPath.isEmpty());

    main().setPlaying = true;
    tick();
    ASSERT_TRUE (preloadSettles());
    EXPECT_EQ (main().preloadedPath, next);
    // The preload was decoded at the engine's rate, 48 kHz.
    EXPECT_DOUBLE_EQ (main().preloadedRate, 48000.0);

    // The same path and rate are not decoded again.
    tick();
    EXPECT_FALSE (main().preloadRunning);

    // A rate change of more than 0.5 Hz preloads again.
    main().engine.prepare (44100.0, 512);
    tick();
    ASSERT_TRUE (preloadSettles());
    EXPECT_EQ (main().preloadedPath, next);
    EXPECT_DOUBLE_EQ (main().preloadedRate, 44100.0);
}

TEST_F (SetPlayback, AFailedPreloadIsNotRepeated)
{
    useSet (2);
    const auto broken = f.temp / "Broken.wav";
    // A file with a .wav name that holds text, so decoding it fails.
    broken.replaceWithText ("not audio");
    main().setList.songs[1].state.file = broken.getFullPathName();
    startAndLoad (0, true);

    tick();
    ASSERT_TRUE (pumpUntil ([this] { return ! main().preloadRunning; }));
    EXPECT_EQ (main().preloadedSong, nullptr);
    // The path is recorded even though no song came out, which is what keeps the next tick from
    // trying again.
    EXPECT_EQ (main().preloadedPath, broken.getFullPathName());

    tick();
    EXPECT_FALSE (main().preloadRunning);
}

TEST_F (SetPlayback, StartingAPreloadedSongTakesItsAudioWithoutDecoding)
{
    useSet (2);
    startAndLoad (0, true);

    const auto path = main().setList.songs[1].state.getAudioFile().getFullPathName();
    juce::String error;
    auto decoded = vn::loadSong (path, main().audioFormats, 48000.0, error);
    ASSERT_NE (decoded, nullptr);
    main().preloadedSong = decoded;
    main().preloadedPath = path;
    // 0.2 Hz from the engine's 48 kHz is within the 0.5 Hz allowed, so this preload still counts
    // as a match.
    main().preloadedRate = 48000.2;

    main().startSetSong (1, true, 0.0, false);
    ASSERT_TRUE (waitForSong (main(), false));
    EXPECT_EQ (transport().getSong(), decoded);
    EXPECT_EQ (main().preloadedSong, nullptr);
    EXPECT_TRUE (main().preloadedPath.isEmpty());
}

TEST_F (SetPlayback, TheTickNeverWaitsForTheTransportLock)
{
    useSet (2);
    // With the set tab shown, updateSetState also runs below.
    main().setTab = true;
    startAndLoad (0, true);
    tick();

    // The transport's lock is held for the rest of the test. Each step moves the clock past a
    // second so the once-a-second copy falls due while the lock is taken.
    const LockHolder held (transport().getLock());
    for (int i = 0; i < 3; ++i)
    {
        clock += 1001.0;
        tick();
        main().updateSetState (true);
    }
    EXPECT_FALSE (held.hadToLetGo()) << "waited for the transport's lock";
}

//==============================================================================
TEST_F (SetPlayback, StepsAndTheSetBarChooseTheNeighbourAndKeepPlaying)
{
    // A current index of −1 means no song is current. Steps stop at the ends: from none either way
    // gives 0, back from 0 stays at 0, and on from 2 stays at 2.
    struct Case { int current, direction, target; };
    const std::vector<Case> cases {
        { -1, 1, 0 }, { -1, -1, 0 }, { 0, -1, 0 }, { 2, 1, 2 }, { 1, 1, 2 }, { 1, -1, 0 },
    };

    useSet (3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.current) + " " + juce::String (c.direction));
        main().stopSetPlayback();
        main().setCurrent = c.current;
        main().stepSetSong (c.direction);
        EXPECT_EQ (main().setCurrent, c.target);
        EXPECT_EQ (main().setPending, -1);   // nothing played: nothing starts
        // The stepped-to index is stored in the settings under "setCur".
        EXPECT_EQ (main().getSettings().getIntValue ("setCur"), c.target);
        // Each step loads its song, so the load is awaited before the next case.
        ASSERT_TRUE (waitForSong (main(), false));
    }

    // Playing, the neighbour starts at once; the keys do the same.
    tick();
    // Song 2 is loaded after the loop, so starting the set requests play at once.
    main().toggleSetPlayback();
    EXPECT_TRUE (transport().playRequested.load());
    main().performAction ((int) KeyAction::previousSong);
    EXPECT_EQ (main().setCurrent, 0);
    EXPECT_EQ (main().setPending, 0);
    main().performAction ((int) KeyAction::nextSong);
    EXPECT_EQ (main().setCurrent, 1);
    EXPECT_EQ (main().setPending, 1);

    // A click on a segment of the set bar plays on, too.
    main().setView.bar.onPlaySong (2);
    EXPECT_EQ (main().setCurrent, 2);
    EXPECT_EQ (main().setPending, 2);

    // Pause while the start is pending cancels it; the set stays on.
    main().toggleSetPlayback();
    EXPECT_EQ (main().setPending, -1);
    EXPECT_TRUE (main().setPlaying);
    EXPECT_FALSE (transport().playRequested.load());
    ASSERT_TRUE (waitForSong (main(), false));
}

TEST_F (SetPlayback, ThePlayKeyActsOnTheSetOnlyOnTheSetPage)
{
    useSet (2);
    // On the song page the play key drives the transport directly and leaves the set untouched.
    main().showSetTab (false);
    main().performAction ((int) KeyAction::playPause);
    EXPECT_EQ (main().setPending, -1);
    EXPECT_EQ (main().setCurrent, -1);
    EXPECT_TRUE (transport().playRequested.load());   // the song page's play
    // Paused again so the set-page half starts from a still transport.
    transport().pause();

    main().showSetTab (true);
    main().performAction ((int) KeyAction::playPause);
    EXPECT_EQ (main().setCurrent, 0);
    EXPECT_EQ (main().setPending, 0);
    EXPECT_TRUE (main().setPlaying);
    ASSERT_TRUE (waitForSong (main(), false));
}

TEST_F (SetPlayback, SeekingMovesOnlyInTheLoadedCurrentSong)
{
    useSet (2, 2.0);
    startAndLoad (0, false);
    runEngine (main(), 0.02);

    struct Case { int index; double fraction, expected; };
    // Song 1 is not loaded, so seeking it leaves the position at 0. On song 0, 0.25 of its 2 s
    // gives 0.5 s, 1.2 is held at the end (2.0) and −1 at the start (0.0).
    for (const auto& c : { Case { 1, 0.5, 0.0 }, Case { 0, 0.25, 0.5 }, Case { 0, 1.2, 2.0 }, Case { 0, -1.0, 0.0 } })
    {
        SCOPED_TRACE (juce::String (c.index) + " " + juce::String (c.fraction));
        main().seekSetSong (c.index, c.fraction);
        // Runs the engine so the posted seek reaches the position that is read next.
        runEngine (main(), 0.02);
        EXPECT_NEAR (transport().getPositionSeconds(), c.expected, 0.01);
    }
}

TEST_F (SetPlayback, PractisingTheLoadedSongKeepsItsAudioAndLeavesTheSetPage)
{
    useSet (2);
    main().showSetTab (true);
    startAndLoad (1, true);
    tick();
    const auto loaded = transport().getSong();
    EXPECT_FALSE (transport().returnOnStop.load());

    // Song 1 is the loaded current song, so practising it keeps its audio instead of decoding
    // again.
    main().practiseSetSong (1);

    EXPECT_EQ (transport().getSong(), loaded);
    EXPECT_FALSE (main().songLoading);
    EXPECT_TRUE (transport().returnOnStop.load());   // the entry's own
    EXPECT_FALSE (main().returnOnStopForced);
    EXPECT_FALSE (main().setPlaying);
    EXPECT_FALSE (transport().playRequested.load());
    EXPECT_FALSE (main().setTab);
    // Leaving the set page stores "setTab" as an empty value; the key stays present.
    EXPECT_TRUE (main().getSettings().containsKey ("setTab"));
    EXPECT_EQ (main().getSettings().getValue ("setTab"), "");
    EXPECT_TRUE (main().setBackButton.isVisible());
}

//==============================================================================
TEST_F (SetPlayback, ChangesToTheLoadedSongReachItsEntryWithinASecond)
{
    useSet (1, 2.0);
    startAndLoad (0, false);
    // Moving the clock by 1001 ms, just over a second, makes the once-a-second copy due.
    clock += 1001.0;
    tick();   // the first copy settles what loading may have normalised

    // No change: the set file is not written.
    main().setFile.deleteFile();
    clock += 1001.0;
    tick();
    EXPECT_FALSE (main().setFile.exists());

    transport().loopStart = 0.5;
    transport().loopEnd = 1.5;
    transport().loop = true;
    // Loop points and a seek to 1 s are set on the transport. The checks below expect the entry to
    // take the loop points while its loop switch and position keep their earlier values.
    transport().postCommand (TransportCommand::seekTo, 1.0);
    runEngine (main(), 0.02);
    clock += 500.0;
    tick();
    EXPECT_DOUBLE_EQ (main().setList.songs[0].state.loopEnd, 0.0);   // not yet: once a second
    // Together with the 500 ms before, 1001 ms have now passed since the last copy, so it runs.
    clock += 501.0;
    tick();

    const auto& e = main().setList.songs[0];
    EXPECT_DOUBLE_EQ (e.state.loopStart, 0.5);
    EXPECT_DOUBLE_EQ (e.state.loopEnd, 1.5);
    EXPECT_FALSE (e.state.loop);
    EXPECT_DOUBLE_EQ (e.state.position, 0.0);
    // Reloading the file shows the change was written, not only held in memory.
    const auto written = SetList::loadFromFile (main().setFile);
    ASSERT_TRUE (written.has_value());
    EXPECT_DOUBLE_EQ (written->songs[0].state.loopEnd, 1.5);
}

TEST_F (SetPlayback, TempoSectionsCutAgainOrScaledAreNoChangeToTheSong)
{
    // The entry's grid and the one its song plays with at another speed
    // hold the same beats, their tempo sections cut by whichever was asked
    // first (the set card, the chip) or carried through the scaling. The
    // once-a-second copy must see no change in them, else every load of a
    // slowed song would write the set.
    for (const bool cardFirst : { true, false })
    {
        SCOPED_TRACE (cardFirst ? "the set card asked first" : "the chip asked first");
        SetList set;
        set.name = "Gig";
        set.songs.push_back (entry (cardFirst ? "Card.wav" : "Chip.wav", 20.0));
        main().setList = set;
        main().setFile = main().setsFolder().getChildFile ("Gig.vantreloset");
        main().saveSet();
        auto& e = main().setList.songs[0];
        // The speed is set after the save, so loading renders a slowed song with a scaled grid.
        e.state.speed = 0.8;
        if (cardFirst)
            ASSERT_NE (ChipTempo::of (*e.state.grid), nullptr);
        startAndLoad (0, false);
        ASSERT_NE (ChipTempo::of (*transport().getBeatGrid()), nullptr);

        main().setFile.deleteFile();
        clock += 1001.0;
        tick();
        EXPECT_FALSE (main().setFile.exists());
        ASSERT_NE (ChipTempo::of (*e.state.grid), nullptr);
        clock += 1001.0;
        tick();
        // Two copies in a row leave the file unwritten, so the entry's grid and the scaled grid
        // compare as equal.
        EXPECT_FALSE (main().setFile.exists());
    }
}

TEST_F (SetPlayback, ASongAtHalfSpeedKeepsItsLengthAtSpeedOne)
{
    useSet (1, 2.0);
    auto& e = main().setList.songs[0];
    // Half speed doubles the audio the transport holds, from 2 s to 4 s. A length of 0 leaves the
    // copy to fill it in.
    e.state.speed = 0.5;
    e.length = 0.0;
    startAndLoad (0, false);
    ASSERT_NEAR (transport().getSong()->getLengthSeconds(), 4.0, 0.05);   // the held audio

    clock += 1001.0;
    tick();
    // The entry keeps its length at speed one (2 s), while its play duration follows the speed (4
    // s).
    EXPECT_NEAR (e.length, 2.0, 0.02);
    EXPECT_NEAR (e.getPlayDuration(), 4.0, 0.05);

    // A fraction of 0.5 is taken of the held 4 s, which gives 2 s.
    main().seekSetSong (0, 0.5);
    runEngine (main(), 0.02);
    EXPECT_NEAR (transport().getPositionSeconds(), 2.0, 0.03);
}

//==============================================================================
namespace
{
std::unique_ptr<juce::AudioProcessor> makeAmp (int program)
{
    // The first built-in plug-in. Setting its program gives each state a program that can be read
    // back after loading.
    auto amp = PluginCatalog::createBuiltInPlugin (PluginCatalog::getBuiltInDescription().front());
    amp->setCurrentProgram (program);
    return amp;
}

juce::MemoryBlock stateOf (juce::AudioProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}
}

TEST_F (SetPlayback, ASongSoundSwitchesOnlyWhatDiffers)
{
    const auto ampDescription = PluginCatalog::getBuiltInDescription().front();
    // Slots 0 and 2 start out holding the amp; slots 1 and 3 start empty.
    main().loadPluginIntoSlot (0, ampDescription, {}, false);
    main().loadPluginIntoSlot (2, ampDescription, {}, false);
    auto* kept = main().engine.chain.slots[0].instance.get();
    ASSERT_NE (kept, nullptr);

    juce::PluginDescription gone;
    gone.name = "Gone";
    gone.pluginFormatName = "VST3";
    gone.fileOrIdentifier = "/nowhere/Gone.vst3";
    gone.uniqueId = 77;

    Project p;
    p.slots[0] = { true, ampDescription, stateOf (*makeAmp (4)), true };   // same plug-in: state only
    p.slots[1] = { true, gone, juce::MemoryBlock ("gone-state", 10), false };   // not installed
    p.slots[2] = {};                                                        // empties the slot
    p.slots[3] = { true, ampDescription, stateOf (*makeAmp (2)), false };   // loads
    const auto folder = main().projectsFolder();
    folder.createDirectory();
    // The projects folder is created first so the save has somewhere to write.
    ASSERT_TRUE (p.saveToFile (folder.getChildFile (getProjectFileForName ("Clean").getFileName())));

    main().loadSetSongSound ("Clean");

    auto& slots = main().engine.chain.slots;
    // The same instance pointer shows slot 0 took the new state without reloading its plug-in.
    EXPECT_EQ (slots[0].instance.get(), kept);
    EXPECT_EQ (kept->getCurrentProgram(), 4);
    EXPECT_TRUE (slots[0].bypassed.load());
    EXPECT_EQ (slots[1].instance, nullptr);
    EXPECT_TRUE (slots[1].notInstalled);
    EXPECT_EQ (slots[1].description.name, "Gone");
    // The not-installed slot still returns the saved bytes unchanged.
    EXPECT_EQ (main().engine.chain.getSlotState (1), juce::MemoryBlock ("gone-state", 10));
    EXPECT_EQ (slots[2].instance, nullptr);
    EXPECT_FALSE (slots[2].notInstalled);
    ASSERT_NE (slots[3].instance, nullptr);
    EXPECT_EQ (slots[3].instance->getCurrentProgram(), 2);
    EXPECT_EQ (main().projectName, "Clean");
    EXPECT_EQ (log.count ("Set: sound Clean"), 1);

    // A sound whose project is gone changes nothing.
    main().loadSetSongSound ("Nowhere");
    // The missing project is reported once in the log, and the checks below show the chain and the
    // project name are left as they were.
    EXPECT_EQ (log.count ("Set: sound not found: Nowhere"), 1);
    EXPECT_EQ (slots[0].instance.get(), kept);
    EXPECT_EQ (main().projectName, "Clean");
}

//==============================================================================
TEST_F (SetPlayback, ASongOpenedOnTheSongPageAfterTheSetGetsBackItsReturnOnStop)
{
    // The set holds return-on-stop off only while it plays its own songs: a
    // song from the load menu, a drop or a project afterwards has the
    // player's own setting again, or the one its project saved. Pressing ↵
    // after the set ends the hold: that choice stands.
    enum class Way { recentFile, drop, project };
    // `before` is the return-on-stop state before the set plays, `pressedAfter` says whether ↵ is
    // clicked after it stops, and `expected` is the state the next song must end up with.
    struct Case { const char* name; bool before; bool pressedAfter; Way way; bool projectSays; bool expected; };
    const Case cases[] = {
        { "a recent file, lit before",            true,  false, Way::recentFile, false, true },
        { "a dropped song, lit before",           true,  false, Way::drop,       false, true },
        { "a dropped song, off before",           false, false, Way::drop,       false, false },
        { "a project that says off",              true,  false, Way::project,    false, false },
        { "a project that says on",               false, false, Way::project,    true,  true },
        { "a recent file, off before, lit after", false, true,  Way::recentFile, false, true },
    };

    useSet (1, 2.0);
    const auto practice = f.song ("Practice.wav", 2.0, 120.0);
    const auto other = f.song ("Other.wav", 2.0, 100.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Loading Other and then Practice puts Other in the recent files and leaves Practice as
        // the current song.
        main().loadSong (other.getFullPathName(), std::nullopt);
        ASSERT_TRUE (waitForSong (main(), false));
        main().loadSong (practice.getFullPathName(), std::nullopt);
        ASSERT_TRUE (waitForSong (main(), false));
        transport().returnOnStop = c.before;
        main().updateControls();
        // updateControls makes the button show the transport's value before it is checked.
        ASSERT_EQ (main().returnButton.getToggleState(), c.before);

        // The set plays its song a moment and stops.
        main().showSetTab (true);
        main().toggleSetPlayback();
        ASSERT_TRUE (waitForSong (main(), false));
        ASSERT_TRUE (main().isSetSongLoaded (0));
        tick();
        ASSERT_TRUE (transport().playRequested.load());
        // About one second of playback, with a tick after each quarter second as the app would do.
        for (int i = 0; i < 4; ++i)
        {
            runEngine (main(), 0.25);
            tick();
        }
        main().stopSetPlayback();
        EXPECT_FALSE (transport().returnOnStop.load());
        main().showSetTab (false);
        if (c.pressedAfter)
        {
            main().returnButton.onClick();   // ↵ on the song page
            ASSERT_TRUE (main().returnButton.getToggleState());
        }

        // Back on the song page, another song.
        switch (c.way)
        {
            case Way::recentFile:
            {
                const int index = main().recentFiles.indexOf (other.getFullPathName());
                ASSERT_GE (index, 0);
                // Load-menu results for recent files are 100 plus the file's index in the list.
                main().handleLoadMenuResult (100 + index);
            }
                break;
            case Way::drop:
                main().filesDropped ({ other.getFullPathName() }, 10, 10);
                break;
            case Way::project:
            {
                Project p;
                p.hasPlayback = true;
                p.playback.file = other.getFullPathName();
                p.playback.returnOnStop = c.projectSays;
                const auto file = f.temp / "Other.vantrelo";
                ASSERT_TRUE (p.saveToFile (file));
                main().openProject (file);
                break;
            }
        }
        ASSERT_TRUE (waitForSong (main(), false));
        ASSERT_EQ (transport().getSong()->path, other.getFullPathName());

        main().updateControls();
        EXPECT_EQ (main().returnButton.getToggleState(), c.expected);
        EXPECT_FALSE (main().returnOnStopForced);
        // The session file must store the same choice, written as "1" or "0".
        main().saveSession();
        const auto session = juce::parseXML (f.settingsFolder().getChildFile ("session.vantrelo"));
        ASSERT_NE (session, nullptr);
        const auto* playback = session->getChildByName ("PLAYBACK");
        ASSERT_NE (playback, nullptr);
        EXPECT_EQ (playback->getStringAttribute ("returnOnStop"), c.expected ? "1" : "0");

        // The set's entry kept its own value all along.
        EXPECT_TRUE (main().setList.songs[0].state.returnOnStop);
    }
}
