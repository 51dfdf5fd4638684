/*
 * Exercises song loading and the speed-and-key render on a MainComponent from SongFixture. Loads
 * decode and resample to 48 kHz, analyse the beat grid and place the play position. Saved
 * SongState values are applied in the rendered song's time. When loads overlap only the newest is
 * installed and stale loads and renders are cancelled. Recent files, the load menu, the chooser
 * folder, dropped files and the chooser patterns are covered too. SpeedKeyFixture loads a 40 s
 * song; its settleRender ticks the timer until the debounce and any render end. No audio device
 * runs, so checks read fields after pumping messages, waiting for the song or running the engine
 * briefly.
 */
#include "SongTestSupport.h"
#include "song/SilentFlac.h"
#include "song/AudioFormats.h"

#include "panels/SpeedKeyPanel.h"
#include "panels/TempoPanel.h"

using namespace vn;
using vn::test::SongFixture;
using vn::test::SongLog;

namespace
{
double tempoAt (MainComponent& main, double t)
{
    const auto& grid = main.engine.transport.getBeatGrid();
    // 0 when there is no grid or the grid has no tempo, so a missing grid fails a tempo comparison
    // instead of crashing.
    return grid != nullptr && grid->hasTempo() ? grid->getTempoAt (t) : 0.0;
}

/** Lets the audio thread take the posted commands. */
void settle (MainComponent& main)
{
    test::runEngine (main, 0.05);
}
}

//==============================================================================
TEST (MainSongs, LoadInstallsTheSongAnalysesItAndWaitsAtTheMusic)
{
    SongFixture f;
    SongLog log;
    auto& main = *f.main;
    // The timer writes a changed session at its next tick when none was
    // written in the last 15 s, and that clears the mark this test reads:
    // no autosave meanwhile.
    main.lastSessionSave = juce::Time::getMillisecondCounterHiRes();
    // 30 s of clicks at 120 BPM; the songStart check below expects the music to start near 2.5 s.
    const auto file = f.song ("clicks.wav", 30.0, 120.0, 2.5);

    main.loadSong (file.getFullPathName(), std::nullopt);
    // loadSong returns before the decode: songLoading is set and the button already shows the file
    // name.
    EXPECT_TRUE (main.songLoading);
    EXPECT_EQ (main.fileButton.getButtonText(), "clicks.wav");
    ASSERT_TRUE (test::waitForSong (main));

    const auto& song = main.engine.transport.getSong();
    ASSERT_NE (song, nullptr);
    // The log below shows a 44100 Hz file, so the installed song was resampled to 48 kHz.
    EXPECT_EQ (song->sampleRate, 48000.0);
    EXPECT_EQ (log.find ("Loading song: "), "Loading song: clicks.wav");
    EXPECT_TRUE (log.find ("Song loaded: ").startsWith ("Song loaded: 30.0 s, file 44100 Hz, ")) << log.lines.joinIntoString ("\n");
    EXPECT_TRUE (log.find ("Song loaded: ").endsWith (" LUFS"));
    EXPECT_NEAR (tempoAt (main, 10.0), 120.0, 0.5);
    main.updateControls();
    EXPECT_EQ (main.tempoChip.getButtonText(), juce::String::fromUTF8 ("120 BPM \xc2\xb7 4/4"));
    EXPECT_TRUE (main.speedKeyChip.isEnabled());
    EXPECT_EQ (main.recentFiles[0], file.getFullPathName());

    // Without saved settings the play position waits where the music starts.
    settle (main);
    // With no saved state the position waits at the detected songStart, not at 0.
    EXPECT_NEAR (main.engine.transport.getPositionSeconds(), song->songStart, 0.02);
    EXPECT_NEAR (song->songStart, 2.5, 0.05);
    // The fresh load marks the session changed; setting lastSessionSave above keeps the timer from
    // writing the session and clearing the mark.
    EXPECT_TRUE (main.sessionDirty);

    // While the next song loads the chip shows no number: the last song's
    // tempo is not the new song's, and its grid is gone with it.
    const auto next = f.song ("next.wav", 20.0, 100.0);
    // The second load drops the first song's grid at once, before the new song is decoded.
    main.loadSong (next.getFullPathName(), std::nullopt);
    main.updateControls();
    EXPECT_EQ (main.tempoChip.getButtonText(), juce::String::fromUTF8 ("\xe2\x80\xa6"));
    EXPECT_EQ (main.engine.transport.getBeatGrid(), nullptr);
    ASSERT_TRUE (test::waitForSong (main));
    main.updateControls();
    EXPECT_EQ (main.tempoChip.getButtonText(), juce::String::fromUTF8 ("100 BPM \xc2\xb7 4/4"));
}

// With no device open nothing takes the transport's queued commands, yet the
// song must wait where it would with one: the position readout and the
// session's stored position are the same on every machine.
TEST (MainSongs, WithoutADeviceRunningTheSongWaitsWhereItWouldWithOne)
{
    SongFixture f;
    auto& main = *f.main;
    const auto file = f.song ("late.wav", 40.0, 120.0, 2.5);

    struct Case
    {
        const char* name;
        std::optional<SongState> state;
        double expected;   // s; < 0: the song's own start
    };
    SongState at12;
    at12.position = 12.5;
    SongState slower = at12;
    slower.speed = 0.8;
    // At speed 0.8 the rendered song is 1 / 0.8 times as long, so a saved position of 12.5 s in
    // the original lands at 12.5 / 0.8 = 15.625 s.
    const Case cases[] = {
        { "fresh load: where the music starts", std::nullopt, -1.0 },
        { "saved position", at12, 12.5 },
        { "saved position at speed 0.8", slower, 12.5 / 0.8 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        main.loadSong (file.getFullPathName(), c.state);
        ASSERT_TRUE (test::waitForSong (main));
        const auto& song = main.engine.transport.getSong();
        ASSERT_NE (song, nullptr);
        const double expected = c.expected < 0.0 ? song->songStart : c.expected;
        // No engine run here: the callback of an absent device never comes.
        EXPECT_NEAR (main.engine.transport.getPositionSeconds(), expected, 0.01);
        // captureSongState gives the position back in the original's time: 12.5 for both saved
        // cases, songStart for the fresh load.
        EXPECT_NEAR (main.captureSongState().position, c.expected < 0.0 ? song->songStart : c.state->position, 0.02);

        // With the device running the position stands there.
        settle (main);
        EXPECT_NEAR (main.engine.transport.getPositionSeconds(), expected, 0.01);
    }
}

TEST (MainSongs, SavedStatesAreAppliedInTheRenderedSongsTime)
{
    SongFixture f;
    auto& main = *f.main;
    const auto file = f.song ("song.wav", 64.0, 120.0, 1.0);
    const auto path = file.getFullPathName();

    struct Case
    {
        const char* name;
        std::function<void (SongState&)> edit;
        std::function<void (MainComponent&)> check;
    };
    const Case cases[] = {
        { "speed 0.8, loop 40..60 s plays 50..75 and captures back",
          [] (SongState& s) { s.speed = 0.8; s.loop = true; s.loopStart = 40.0; s.loopEnd = 60.0; },
          [] (MainComponent& m)
          {
              // 64 s at speed 0.8 renders 64 / 0.8 = 80 s; the loop 40..60 maps to 50..75, and
              // capturing divides back to 40..60. originalSong keeps the decoded song, apart from
              // the render.
              EXPECT_NEAR (m.engine.transport.getSong()->getLengthSeconds(), 80.0, 0.1);
              EXPECT_NEAR (m.engine.transport.loopStart.load(), 50.0, 1e-9);
              EXPECT_NEAR (m.engine.transport.loopEnd.load(), 75.0, 1e-9);
              const auto again = m.captureSongState();
              EXPECT_NEAR (again.loopStart, 40.0, 1e-9);
              EXPECT_NEAR (again.loopEnd, 60.0, 1e-9);
              EXPECT_NEAR (again.speed, 0.8, 1e-12);
              EXPECT_NE (m.originalSong, m.engine.transport.getSong());
          } },
        { "song start -1 takes the detected one; position 0 does not seek",
          [] (SongState& s) { s.songStart = -1.0; s.position = 0.0; },
          [] (MainComponent& m)
          {
              // songStart -1 takes the detected start, and position 0 leaves the play head at 0
              // rather than at the music.
              EXPECT_NEAR (m.engine.transport.songStart.load(), m.engine.transport.getSong()->songStart, 1e-9);
              settle (m);
              EXPECT_EQ (m.engine.transport.getPositionSeconds(), 0.0);
          } },
        { "old document: bpm 100 with the downbeat at 1.2 s, no analysis",
          [] (SongState& s) { s.bpm = 100.0; s.downbeat = 1.2; },
          [] (MainComponent& m)
          {
              // A bpm and downbeat in the state build the grid directly, so no analysis starts.
              EXPECT_FALSE (m.songAnalysing);
              EXPECT_NEAR (tempoAt (m, 10.0), 100.0, 1e-6);
              const auto& grid = *m.engine.transport.getBeatGrid();
              // Just past 1.2 s the bar position is beat 1 with fraction near 0: the downbeat is
              // there.
              const auto bar = getBarPosition (grid, 1.2 + 1e-6, 0.0);
              EXPECT_NEAR (bar.fraction, 0.0, 1e-4);
              EXPECT_EQ (bar.beat, 1);
          } },
        { "a position seeks there",
          [] (SongState& s) { s.position = 12.5; },
          [] (MainComponent& m)
          {
              settle (m);
              EXPECT_NEAR (m.engine.transport.getPositionSeconds(), 12.5, 0.01);
          } },
        { "a loop past the song's end is limited and switched off",
          [] (SongState& s) { s.loop = true; s.loopStart = 100.0; s.loopEnd = 120.0; },
          [] (MainComponent& m)
          {
              // A loop starting past the 64 s song is limited to it and loop is switched off.
              EXPECT_LE (m.engine.transport.loopStart.load(), 64.0);
              EXPECT_FALSE (m.engine.transport.loop.load());
          } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SongState state;
        state.file = path;
        c.edit (state);
        main.loadSong (path, state);
        ASSERT_TRUE (test::waitForSong (main, false, 120.0));
        ASSERT_NE (main.engine.transport.getSong(), nullptr);
        c.check (main);
    }
}

TEST (MainSongs, OnlyTheNewestOfTwoQuickLoadsIsInstalled)
{
    SongFixture f;
    SongLog log;
    auto& main = *f.main;
    const auto first = f.song ("first.wav", 10.0, 100.0);
    const auto second = f.song ("second.flac", 8.0, 120.0);

    // Two loads with no wait between: both log "Loading song", only the second logs "Song loaded"
    // and is listed.
    main.loadSong (first.getFullPathName(), std::nullopt);
    main.loadSong (second.getFullPathName(), std::nullopt);
    ASSERT_TRUE (test::waitForSong (main));
    // Extra pumping, so a late result from the first load would have time to show.
    test::pumpMessages (200);

    EXPECT_EQ (main.engine.transport.getSong()->path, second.getFullPathName());
    EXPECT_EQ (log.count ("Loading song: "), 2);
    EXPECT_EQ (log.count ("Song loaded: "), 1);
    EXPECT_TRUE (log.find ("Song loaded: ").startsWith ("Song loaded: 8.0 s"));
    EXPECT_EQ (main.recentFiles, juce::StringArray (second.getFullPathName()));
}

TEST (MainSongs, RecentFilesKeepEightNewestFirstWithoutDuplicates)
{
    SongFixture f;
    auto& main = *f.main;
    juce::StringArray paths;
    // Nine songs for a list that keeps eight.
    for (int i = 0; i < 9; ++i)
        paths.add (f.song ("s" + juce::String (i) + ".wav", 1.0, 120.0).getFullPathName());

    for (auto& p : paths)
    {
        main.loadSong (p, std::nullopt);
        ASSERT_TRUE (test::waitForSong (main, false));
    }
    // After the loop the list is paths[8] down to paths[1], newest first: paths[0] fell off.
    ASSERT_EQ (main.recentFiles.size(), 8);
    EXPECT_EQ (main.recentFiles[0], paths[8]);
    EXPECT_FALSE (main.recentFiles.contains (paths[0]));

    // A listed file moves to the front, once.
    main.handleLoadMenuResult (100 + 4);   // paths[4]
    // Index 4 of that list holds paths[4]; the load moves it to the front.
    ASSERT_TRUE (test::waitForSong (main, false));
    EXPECT_EQ (main.recentFiles.size(), 8);
    EXPECT_EQ (main.recentFiles[0], paths[4]);
    // Searching from index 1 finds no second copy.
    EXPECT_EQ (main.recentFiles.indexOf (paths[4], false, 1), -1);

    // The next start lists them too.
    main.saveSettings();
    // A new component from the same fixture reads the saved list.
    f.main.reset();
    auto again = f.make();
    EXPECT_EQ (again->recentFiles[0], paths[4]);
}

TEST (MainSongs, AFileNoFormatReadsIsReportedAndLeavesNoSong)
{
    SongFixture f;
    SongLog log;
    auto& main = *f.main;
    const auto file = f.temp / "notes.wav";
    // A .wav name on text: the extension is accepted, but no format reads the content.
    file.replaceWithText ("these are not samples");

    main.loadSong (file.getFullPathName(), std::nullopt);
    ASSERT_TRUE (test::waitForSong (main));

    EXPECT_EQ (main.engine.transport.getSong(), nullptr);
    EXPECT_EQ (main.fileButton.getButtonText(), "No file");
    auto* message = test::shownMessage (main);
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->getTitle(), "CAN'T LOAD THE FILE");
    EXPECT_TRUE (message->getMessage().startsWith ("Can't read ")) << message->getMessage();
    EXPECT_TRUE (message->getMessage().contains ("notes.wav"));
    // The log line carries the same message the dialog shows.
    EXPECT_EQ (log.find ("Song failed: "), "Song failed: " + message->getMessage());
    EXPECT_TRUE (main.recentFiles.isEmpty());
}

TEST (MainSongs, AFailedLoadLeavesTheControlsAsClosingTheSongDoes)
{
    // What the song page shows, control by control.
    auto controls = [] (MainComponent& main)
    {
        // Flattens the song page's controls into one text, so two states compare in a single
        // EXPECT.
        main.updateControls();
        main.updateTakeState();
        auto onOff = [] (const juce::Component& c) { return juce::String (c.isEnabled() ? " on" : " off"); };
        juce::StringArray out;
        out.add ("file " + main.fileButton.getButtonText());
        out.add ("tempo " + main.tempoChip.getButtonText() + onOff (main.tempoChip));
        out.add ("click" + onOff (main.clickButton));
        for (auto* b : { &main.toStartButton, &main.playButton, &main.stopButton, &main.loopButton, &main.returnButton })
            out.add ("transport" + onOff (*b));
        out.add ("speed and key " + juce::String (main.speedKeyChip.getSpeed()) + " "
                 + juce::String (main.speedKeyChip.getKeyShift()) + onOff (main.speedKeyChip));
        out.add ("take" + onOff (main.takeButton));
        out.add ("load button " + juce::String (main.waveform.getLoadButton().isVisible() ? "shown" : "hidden"));
        return out.joinIntoString ("\n");
    };

    // A song at 123 BPM, played at 90 % and two semitones up.
    auto loaded = [] (SongFixture& f)
    {
        SongState state;
        state.speed = 0.9;
        state.pitch = 2.0;
        // A 123 BPM grid in the state, at speed 0.9 and pitch 2, so the failed load has speed, key
        // and tempo to clear.
        state.grid = std::make_shared<BeatGrid> (BeatGrid::fromTempo (123.0, 0.0, 10.0, 4));
        f.main->loadSong (f.song ("good.wav", 10.0, 123.0).getFullPathName(), state);
        return test::waitForSong (*f.main) && f.main->engine.transport.getSong() != nullptr;
    };

    SongFixture closed;
    ASSERT_TRUE (loaded (closed));
    // Item 2 of the load menu is "Close file".
    closed.main->handleLoadMenuResult (2);   // "Close file"
    const auto withoutSong = controls (*closed.main);
    // Without a song the tempo chip reads TEMPO and is disabled, as is the click button.
    EXPECT_TRUE (withoutSong.contains ("tempo TEMPO off\nclick off")) << withoutSong;

    SongFixture failed;
    ASSERT_TRUE (loaded (failed));
    auto& main = *failed.main;
    const auto text = failed.temp / "notes.wav";
    ASSERT_TRUE (text.replaceWithText ("these are not samples"));
    main.loadSong (text.getFullPathName(), std::nullopt);
    ASSERT_TRUE (test::waitForSong (main));
    ASSERT_NE (test::shownMessage (main), nullptr);
    main.closeOverlay();   // OK
    // After the failure the page matches the closed song control by control, with no grid and no
    // original song left from the earlier load.
    EXPECT_EQ (controls (main), withoutSong);
    EXPECT_EQ (main.engine.transport.getBeatGrid(), nullptr);
    EXPECT_EQ (main.originalSong, nullptr);
}

TEST (MainSongs, ClosingDuringTheAnalysisDropsItsResult)
{
    SongFixture f;
    auto& main = *f.main;
    main.loadSong (f.song ("long.wav", 90.0, 120.0).getFullPathName(), std::nullopt);
    // waitForSong returns with the song installed while the analysis still runs.
    ASSERT_TRUE (test::waitForSong (main, false));
    ASSERT_TRUE (main.songAnalysing);

    main.handleLoadMenuResult (2);   // "Close file"
    EXPECT_FALSE (main.songAnalysing);
    EXPECT_EQ (main.engine.transport.getSong(), nullptr);
    EXPECT_EQ (main.fileButton.getButtonText(), "No file");

    // Time for the analysis to finish; its result must not put a grid on the closed song.
    test::pumpMessages (1500);
    main.timerCallback();
    EXPECT_EQ (main.engine.transport.getBeatGrid(), nullptr);
    EXPECT_EQ (main.tempoChip.getButtonText(), "TEMPO");
}

TEST (MainSongs, APreloadedSetSongIsTakenOverOnlyAtTheSameRate)
{
    SongFixture f;
    auto& main = *f.main;
    const auto path = f.song ("set.wav", 6.0, 120.0).getFullPathName();

    // Same path, rate within 0.5 Hz, neutral: installed at once, no decode.
    auto preloaded = test::makeSilentSong (6.0);
    preloaded->path = path;
    main.preloadedSong = preloaded;
    main.preloadedPath = path;
    // 48000.3 is within 0.5 Hz of 48000, so it counts as the same rate.
    main.preloadedRate = 48000.3;
    main.loadSong (path, std::nullopt);
    // Taken over at once: songLoading never turns on and both preload fields are cleared.
    EXPECT_FALSE (main.songLoading);
    EXPECT_EQ (main.engine.transport.getSong(), preloaded);
    EXPECT_EQ (main.preloadedSong, nullptr);
    EXPECT_TRUE (main.preloadedPath.isEmpty());

    // Not neutral: the preloaded song is rendered, not decoded again.
    main.preloadedSong = preloaded;
    main.preloadedPath = path;
    main.preloadedRate = 48000.0;
    SongState state;
    state.speed = 1.25;
    main.loadSong (path, state);
    ASSERT_TRUE (test::waitForSong (main, false));
    // originalSong is the preloaded song itself, and the render is 6 / 1.25 = 4.8 s long.
    EXPECT_EQ (main.originalSong, preloaded);
    EXPECT_NEAR (main.engine.transport.getSong()->getLengthSeconds(), 6.0 / 1.25, 0.01);

    // Another rate: decoded from the file.
    main.preloadedSong = preloaded;
    main.preloadedPath = path;
    main.preloadedRate = 44100.0;
    main.loadSong (path, std::nullopt);
    ASSERT_TRUE (test::waitForSong (main, false));
    // At 44100 the preload isn't used, and it stays in place.
    EXPECT_NE (main.engine.transport.getSong(), preloaded);
    EXPECT_EQ (main.preloadedSong, preloaded);
}

TEST (MainSongs, ANewLoadDoesNotWaitForARenderItMadeStale)
{
    SongFixture f;
    auto& main = *f.main;
    const auto shortFile = f.song ("short.wav", 2.0, 120.0);

    // A ten-minute song the set list preloaded: its load goes straight to
    // the render, which at half speed takes seconds.
    juce::AudioBuffer<float> quiet (1, 600 * 48000);
    // AudioBuffer doesn't start silent, so it is cleared.
    quiet.clear();
    auto preloaded = makeSong (std::move (quiet), 48000.0, "/music/long.wav", 48000.0);
    main.preloadedSong = preloaded;
    main.preloadedPath = preloaded->path;
    main.preloadedRate = 48000.0;
    SongState slow;
    slow.speed = 0.5;
    main.loadSong (preloaded->path, slow);
    // Drops the local reference, so the component holds the only reference to the preload.
    preloaded.reset();
    test::pumpMessages (300);
    // Still loading after 300 ms of messages: the render is under way when the next load comes.
    ASSERT_TRUE (main.songLoading);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    main.loadSong (shortFile.getFullPathName(), std::nullopt);
    ASSERT_TRUE (test::waitForSong (main, false, 60.0));
    const auto took = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    EXPECT_EQ (main.engine.transport.getSong()->path, shortFile.getFullPathName());
    // Without the cancel the new load waits out the whole render (about 6 s
    // on an idle machine, far more on a busy one); with it, a fraction of a
    // second. The margin is wide for machines shared by many builds.
    EXPECT_LT (took, 4.0) << "the stale render held the new load up";
}

TEST (MainSongs, ANewerLoadReplacesOneUnderWayAndTheOlderLeavesNoTrace)
{
    SongFixture f;
    SongLog log;
    auto& main = *f.main;

    // Half a megabyte of silence whose frames hold 30 minutes at 768,000
    // Hz: decoding it, measuring it and converting it to 48 kHz take a
    // minute of work. A short song dropped while that runs waits for all of
    // it unless the load stops when a newer one replaces it.
    const auto slow = f.temp / "endless silence.flac";
    // writeSilentFlac at 768000 Hz, 2 channels, 30 * 60 = 1800 s.
    ASSERT_TRUE (test::writeSilentFlac (slow, 768000, 2, 30 * 60));
    const auto shortFile = f.song ("short.wav", 3.0, 120.0);

    main.loadSong (slow.getFullPathName(), std::nullopt);
    test::pumpMessages (500);   // the decode is under way
    ASSERT_TRUE (main.songLoading);
    main.loadSong (shortFile.getFullPathName(), std::nullopt);

    // About a second is the promise (it takes milliseconds here); the
    // margin is for busy machines.
    ASSERT_TRUE (test::waitForSong (main, false, 5.0)) << "the older load held the newer one up";
    // The newer, shorter song is installed within the wait.
    EXPECT_EQ (main.engine.transport.getSong()->path, shortFile.getFullPathName());

    // The older load ends without a word: no failure, no dialog, not among
    // the recent files, nothing installed after the newer song.
    test::pumpMessages (200);
    EXPECT_EQ (main.engine.transport.getSong()->path, shortFile.getFullPathName());
    EXPECT_EQ (log.count ("Song loaded: "), 1);
    EXPECT_TRUE (log.find ("Song loaded: ").startsWith ("Song loaded: 3.0 s"));
    EXPECT_EQ (log.count ("Song failed: "), 0);
    EXPECT_EQ (test::shownMessage (main), nullptr);
    EXPECT_EQ (main.recentFiles, juce::StringArray (shortFile.getFullPathName()));
}

//==============================================================================
TEST (MainSongs, LoadMenuOffersRecentFilesAndClosing)
{
    SongFixture f;
    auto& main = *f.main;

    // Renders a menu as text: separators as ---, section headers in brackets, items as id and
    // text, with " (off)" when disabled.
    auto items = [] (const juce::PopupMenu& menu)
    {
        juce::StringArray out;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            auto& item = it.getItem();
            out.add (item.isSeparator ? juce::String ("---")
                     : item.isSectionHeader ? "[" + item.text + "]"
                     : juce::String (item.itemID) + " " + item.text + (item.isEnabled ? "" : " (off)"));
        }
        return out;
    };

    // No song and no recent files: only item 1.
    EXPECT_EQ (items (main.buildLoadMenu()), juce::StringArray (juce::String::fromUTF8 ("1 Load audio file\xe2\x80\xa6")));

    const auto a = f.song ("a.wav", 1.0, 120.0);
    const auto b = f.song ("b.wav", 1.0, 120.0);
    const auto c = f.song ("c.wav", 1.0, 120.0);
    main.recentFiles = { c.getFullPathName(), b.getFullPathName(), a.getFullPathName() };
    b.deleteFile();
    // Three recents with b's file deleted, and a song in the transport so "Close file" is offered.
    main.engine.transport.setSong (test::makeSilentSong (1.0));

    const juce::StringArray expected { juce::String::fromUTF8 ("1 Load audio file\xe2\x80\xa6"), "[RECENT]",
                                       "100 c.wav", "101 b.wav (off)", "102 a.wav", "---", "2 Close file" };
    EXPECT_EQ (items (main.buildLoadMenu()), expected);

    // An index that vanished meanwhile does nothing.
    main.handleLoadMenuResult (100 + 7);
    // 107 is past a three-entry list, so handleLoadMenuResult loads nothing.
    EXPECT_FALSE (main.songLoading);
}

TEST (MainSongs, SongChoosersOpenInTheNewestSongsFolderElseMusicElseHome)
{
    // LOAD and "Add songs" open where the last song came from; on a fresh
    // profile in the music folder, and without one at home, never at the
    // root of the disk.
    SongFixture f;
    auto& main = *f.main;
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto music = home.getChildFile ("Music");
    const auto songs = f.temp / "songs";
    songs.createDirectory();

    // Order: the newest recent file's folder if it exists, else home/Music if it exists, else
    // home; Music does not exist at first here.
    EXPECT_EQ (main.getSongChooserFolder(), home);
    music.createDirectory();
    EXPECT_EQ (main.getSongChooserFolder(), music);
    main.recentFiles = { songs.getChildFile ("a.wav").getFullPathName() };
    EXPECT_EQ (main.getSongChooserFolder(), songs);
    // Only the first entry counts: its folder is gone, so the second entry's existing folder is
    // not used and Music wins.
    main.recentFiles = { (f.temp / "gone/a.wav").getFullPathName(), songs.getChildFile ("b.wav").getFullPathName() };
    EXPECT_EQ (main.getSongChooserFolder(), music);
}

TEST (MainSongs, DroppedFilesLoadTheFirstSong)
{
    SongFixture f;
    auto& main = *f.main;
    const auto text = f.temp / "readme.txt";
    text.replaceWithText ("hello");
    const auto one = f.song ("one.wav", 1.0, 120.0);
    const auto two = f.song ("two.wav", 1.0, 120.0);
    (f.temp / "a.b").createDirectory();

    struct Case { const char* name; juce::StringArray files; bool interested; };
    // Judged by extension in any case: a dot in a folder name doesn't count, projects and sets are
    // accepted besides audio, and one accepted file among others is enough.
    const Case cases[] = {
        { "a text file alone",            { text.getFullPathName() },                     false },
        { "upper case extension",         { "/music/SONG.WAV" },                          true },
        { "flac",                         { "/music/song.Flac" },                         true },
        { "a dot only in the folder",     { "/music/a.b/song" },                          false },
        { "no extension",                 { "/music/song" },                              false },
        { "a project",                    { "/music/mine.vantrelo" },                     true },
        { "a set",                        { "/music/gig.VANTRELOSET" },                   true },
        { "text and a song",              { text.getFullPathName(), one.getFullPathName() }, true },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (main.isInterestedInFileDrag (c.files), c.interested);
    }

    // A drop with no song loads nothing.
    main.filesDropped ({ text.getFullPathName() }, 10, 10);
    EXPECT_FALSE (main.songLoading);

    // The first song of the drop loads; the text file before it and the song after it are skipped.
    main.filesDropped ({ text.getFullPathName(), one.getFullPathName(), two.getFullPathName() }, 10, 10);
    ASSERT_TRUE (test::waitForSong (main, false));
    EXPECT_EQ (main.engine.transport.getSong()->path, one.getFullPathName());
}

TEST (MainSongs, TheChoosersOfferWhatADropAndTheSetAcceptInBothCases)
{
    // The choosers' patterns come from the formats the program registered,
    // as the drop and the set's Add songs decide: each offered extension is
    // accepted there, and each accepted one is offered in both cases (a GTK
    // chooser matches case-sensitively). .opus and .bwf were once missing.
    SongFixture f;
    auto& main = *f.main;
    // The chooser patterns come as one string separated by ";".
    const auto patterns = juce::StringArray::fromTokens (getSongFilePatterns (main.audioFormats), ";", {});

    for (const auto& p : patterns)
    {
        SCOPED_TRACE (p);
        ASSERT_TRUE (p.startsWith ("*."));
        // substring (1) drops the "*", giving ".ext" as the extension to test.
        EXPECT_TRUE (main.readsAudioExtension (p.substring (1)));
        EXPECT_TRUE (main.isInterestedInFileDrag ({ "/music/song" + p.substring (1) }));
    }
    for (int i = 0; i < main.audioFormats.getNumKnownFormats(); ++i)
        for (const auto& ext : main.audioFormats.getKnownFormat (i)->getFileExtensions())
        {
            SCOPED_TRACE (ext);
            // Every extension a registered format knows is offered in lower and upper case.
            EXPECT_TRUE (patterns.contains ("*" + ext.toLowerCase()));
            EXPECT_TRUE (patterns.contains ("*" + ext.toUpperCase()));
        }
    for (auto* p : { "*.opus", "*.OPUS", "*.bwf", "*.BWF", "*.wav", "*.aif", "*.flac", "*.mp3", "*.m4a" })
        EXPECT_TRUE (patterns.contains (p)) << p;
}

//==============================================================================
struct SpeedKeyFixture : SongFixture
{
    // Loads a 40 s song at 120 BPM and keeps the outcome in loaded, so each case asserts it
    // itself.
    SpeedKeyFixture()
    {
        main->loadSong (song ("speed.wav", 40.0, 120.0).getFullPathName(), std::nullopt);
        loaded = test::waitForSong (*main);
    }

    /** Ticks the timer until the debounce has passed and a render (if any) landed. */
    bool settleRender (double seconds = 60.0)
    {
        return test::waitFor ([this]
        {
            main->timerCallback();
            // Done once no change waits out the debounce and no render runs.
            return ! main->speedKeyPending && ! main->speedKeyPreparing;
        }, seconds);
    }

    bool loaded = false;
};

TEST (MainSpeedKey, ARenderIsInstalledWithItsSettingsAndPlaysOn)
{
    SpeedKeyFixture f;
    SongLog log;
    ASSERT_TRUE (f.loaded);
    auto& main = *f.main;
    auto& transport = main.engine.transport;
    const auto original = main.originalSong;

    transport.loop = true;
    transport.loopStart = 10.0;
    transport.loopEnd = 20.0;
    transport.seekTo (12.0);
    transport.play();
    test::runEngine (main, 0.1);

    main.setSpeedKey (0.8, -2.0);
    EXPECT_TRUE (main.speedKeyChip.isPreparing());
    main.timerCallback();
    // Straight after the change no render has come yet: generation 0.
    EXPECT_EQ (main.speedKeyGeneration, 0);   // the debounce still runs
    ASSERT_TRUE (f.settleRender());

    EXPECT_EQ (log.find ("Speed & key: "), "Speed & key: 80 %, -2.00 semitones");
    EXPECT_EQ (main.speedKeyGeneration, 1);
    EXPECT_NEAR (main.currentSpeed, 0.8, 1e-12);
    EXPECT_NEAR (main.currentKey, -2.0, 1e-12);
    EXPECT_EQ (main.originalSong, original);
    // 40 / 0.8 = 50 s; the loop 10..20 maps to 12.5..25, and the tempo 120 * 0.8 = 96.
    EXPECT_NEAR (transport.getSong()->getLengthSeconds(), 50.0, 0.05);
    EXPECT_NEAR (transport.loopStart.load(), 12.5, 1e-9);
    EXPECT_NEAR (transport.loopEnd.load(), 25.0, 1e-9);
    EXPECT_NEAR (tempoAt (main, 20.0), 96.0, 0.5);
    // It was playing before the render, so play is requested again.
    EXPECT_TRUE (transport.playRequested.load());
    EXPECT_FALSE (main.speedKeyChip.isPreparing());

    // It plays on from the carried position (12 s original = 15 s rendered).
    test::runEngine (main, 0.1);
    EXPECT_TRUE (transport.isPlaying.load());
    // 12 s plus 0.1 s played before the change, divided by 0.8; the tolerance allows for the run
    // since.
    EXPECT_NEAR (transport.getPositionSeconds(), 12.1 / 0.8, 0.6);

    // Back to the neutral values: the decoded song itself, paused stays paused.
    transport.pause();
    test::runEngine (main, 0.05);
    main.setSpeedKey (1.0, 0.0);
    ASSERT_TRUE (f.settleRender());
    // Neutral values install the decoded song itself, with no render; paused before, it stays
    // paused.
    EXPECT_EQ (transport.getSong(), original);
    EXPECT_FALSE (transport.playRequested.load());
}

TEST (MainSpeedKey, ChangesWithinTheDebounceOrBackToTheCurrentValuesRenderNothing)
{
    SpeedKeyFixture f;
    ASSERT_TRUE (f.loaded);
    auto& main = *f.main;
    const auto song = main.engine.transport.getSong();

    struct Case { const char* name; std::vector<std::pair<double, double>> changes; };
    // No case renders: a change back within the debounce, the current values, or a difference
    // under 1e-6.
    const Case cases[] = {
        { "the same values again",       { { 1.0, 0.0 } } },
        { "100 to 80 to 100 % quickly",  { { 0.8, 0.0 }, { 1.0, 0.0 } } },
        { "within 1e-6",                 { { 1.0 + 5e-7, -5e-7 } } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (auto& [speed, key] : c.changes)
            main.setSpeedKey (speed, key);
        ASSERT_TRUE (f.settleRender());
        EXPECT_EQ (main.speedKeyGeneration, 0);
        EXPECT_EQ (main.engine.transport.getSong(), song);
        EXPECT_FALSE (main.speedKeyChip.isPreparing());
    }
}

TEST (MainSpeedKey, BackToTheCurrentSpeedWhileRenderingKeepsThatRender)
{
    SpeedKeyFixture f;
    ASSERT_TRUE (f.loaded);
    auto& main = *f.main;

    main.setSpeedKey (0.8, 0.0);
    // Waits until the 0.8 render has started.
    ASSERT_TRUE (test::waitFor ([&] { main.timerCallback(); return main.speedKeyPreparing; }));
    main.setSpeedKey (1.0, 0.0);   // equals the current speed: no second render
    ASSERT_TRUE (f.settleRender());

    EXPECT_EQ (main.speedKeyGeneration, 1);
    EXPECT_NEAR (main.currentSpeed, 0.8, 1e-12);
}

TEST (MainSpeedKey, ANewerRenderOrALoadCancelsTheStaleOne)
{
    SpeedKeyFixture f;
    ASSERT_TRUE (f.loaded);
    auto& main = *f.main;

    main.setSpeedKey (0.6, 0.0);
    ASSERT_TRUE (test::waitFor ([&] { main.timerCallback(); return main.speedKeyPreparing; }));
    // Keeps the first render's cancel flag to read it after a newer render replaces it.
    const auto firstFlag = main.speedKeyCancel;

    main.setSpeedKey (0.7, 0.0);
    ASSERT_TRUE (test::waitFor ([&] { main.timerCallback(); return main.speedKeyGeneration == 2; }));
    // The newer render set the stale one's cancel flag.
    EXPECT_TRUE (firstFlag->load());
    ASSERT_TRUE (f.settleRender());
    EXPECT_NEAR (main.currentSpeed, 0.7, 1e-12);

    // A load while a render runs: the render stops and its result is dropped.
    main.setSpeedKey (1.2, 3.0);
    ASSERT_TRUE (test::waitFor ([&] { main.timerCallback(); return main.speedKeyPreparing; }));
    const auto renderFlag = main.speedKeyCancel;
    const auto other = f.song ("other.wav", 5.0, 90.0);
    main.loadSong (other.getFullPathName(), std::nullopt);
    // loadSong sets the running render's cancel flag at once.
    EXPECT_TRUE (renderFlag->load());
    main.timerCallback();
    EXPECT_FALSE (main.speedKeyChip.isEnabled());   // no speed and key while loading
    ASSERT_TRUE (test::waitForSong (main, false));
    ASSERT_TRUE (f.settleRender());
    EXPECT_EQ (main.engine.transport.getSong()->path, other.getFullPathName());
    // The new song starts at neutral speed and key; the dropped render left nothing behind.
    EXPECT_EQ (main.currentSpeed, 1.0);
    EXPECT_EQ (main.currentKey, 0.0);
}

TEST (MainSpeedKey, PanelOpensUnderTheChipWithTheRecordingsTempo)
{
    SpeedKeyFixture f;
    ASSERT_TRUE (f.loaded);
    auto& main = *f.main;

    main.showSpeedKeyPanel();
    ASSERT_NE (main.overlay, nullptr);
    auto* panel = dynamic_cast<SpeedKeyPanel*> (main.overlay->getPanel());
    ASSERT_NE (panel, nullptr);
    const auto chip = main.speedKeyChip.getBounds();
    // The panel is 330 × 300, 6 px below the chip, its x the chip's x clamped to 8..582.
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (juce::jlimit (8, 582, chip.getX()), chip.getBottom() + 6, 330, 300));
    EXPECT_FALSE (main.overlay->isDimmed());
    EXPECT_TRUE (main.overlay->closesOnClickOutside());

    // onChange stores the wanted values and starts the debounce.
    panel->onChange (0.75, 1.0);
    EXPECT_TRUE (main.speedKeyPending);
    EXPECT_EQ (main.wantedSpeed, 0.75);

    // Without a song there is nothing to change.
    main.closeOverlay();
    // Clears the loaded song, so the speed-and-key panel must not open.
    main.setLoadedSong (nullptr, nullptr);
    main.showSpeedKeyPanel();
    EXPECT_TRUE (main.overlay == nullptr || dynamic_cast<SpeedKeyPanel*> (main.overlay->getPanel()) == nullptr);
}

TEST (MainSongs, TheFileTooltipFollowsTheSongOutToo)
{
    const juce::String noSong = "Load a song (or drop a file onto the window)";
    struct Case { const char* name; std::function<void (MainComponent&, SongFixture&)> act; };
    const Case cases[] = {
        { "Close file",    [] (MainComponent& m, SongFixture&) { m.handleLoadMenuResult (2); } },
        { "a failed load", [] (MainComponent& m, SongFixture& f)
                           {
                               const auto bad = f.temp / "notes.wav";
                               bad.replaceWithText ("these are not samples");
                               m.loadSong (bad.getFullPathName(), std::nullopt);
                               ASSERT_TRUE (test::waitForSong (m));
                           } },
        { "a load under way", [] (MainComponent& m, SongFixture& f)
                           {
                               // A path with no file yet: the load is still under way when the
                               // tooltip is read.
                               m.loadSong ((f.temp / "still coming.wav").getFullPathName(), std::nullopt);
                               ASSERT_TRUE (m.songLoading);
                           } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SongFixture f;
        auto& main = *f.main;
        main.loadSong (f.song ("tip.wav", 4.0, 120.0).getFullPathName(), std::nullopt);
        ASSERT_TRUE (test::waitForSong (main, false));
        // With a song the tooltip starts with "Level".
        ASSERT_TRUE (main.fileButton.getTooltip().startsWith ("Level ")) << main.fileButton.getTooltip();

        c.act (main, f);
        EXPECT_EQ (main.engine.transport.getSong(), nullptr);
        EXPECT_EQ (main.fileButton.getTooltip(), noSong);
    }
}

TEST (MainSpeedKey, AGridThePlayerSetsDuringTheAnalysisWins)
{
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    struct Case { const char* name; const char* typed; double speed, key; double tempo; };
    // A typed tempo replaces the analysis result: it follows speed (100 at 80 % reads 80) but not
    // key. Without one, 80 % alone restarts the analysis on the render, giving 120 * 0.8 = 96.
    const Case cases[] = {
        { "typed 100",                     "100", 1.0, 0.0, 100.0 },
        { "typed 100, then 80 %",          "100", 0.8, 0.0, 80.0 },
        { "typed 100, then two semitones", "100", 1.0, 2.0, 100.0 },
        { "80 % alone: analysed again",    "",    0.8, 0.0, 96.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SongFixture f;
        auto& main = *f.main;
        // A 20 s, 120 BPM click song installed directly, with no file to decode.
        main.setLoadedSong (makeSong (test::makeClicks (20.0, 120.0, 0.0, 48000.0), 48000.0,
                                      (f.temp / "clicks.wav").getFullPathName(), 48000.0),
                            nullptr);

        // The analysis waits behind a job of ours, so it is surely under way
        // while the player works.
        juce::WaitableEvent release;
        // The job blocks the pool for up to 20 s or until released, so the analysis queued behind
        // it can't finish early.
        main.songPool.addJob ([&release] { release.wait (20000); });
        main.startBeatAnalysis();
        main.timerCallback();
        ASSERT_EQ (main.tempoChip.getButtonText(), "ANALYSING" + juce::String::fromUTF8 ("\xe2\x80\xa6"));

        if (juce::String (c.typed).isNotEmpty())
        {
            main.showTempoPanel();
            auto* panel = dynamic_cast<TempoPanel*> (main.overlay->getPanel());
            ASSERT_NE (panel, nullptr);
            panel->tempoLabel.setText (c.typed, juce::dontSendNotification);
            panel->applyTypedTempo();
            main.closeOverlay();
        }
        if (c.speed != 1.0 || c.key != 0.0)
        {
            main.setSpeedKey (c.speed, c.key);
            ASSERT_TRUE (test::waitFor ([&] { main.timerCallback(); return ! main.speedKeyPending
                                                                           && ! main.speedKeyPreparing; }));
        }

        release.signal();
        // Released, the pool must empty: the analysis ends and its result is judged against what
        // the player set.
        ASSERT_TRUE (test::waitFor ([&] { return main.songPool.getNumJobs() == 0; }));
        test::pumpMessages (100);
        main.timerCallback();

        EXPECT_FALSE (main.songAnalysing);
        EXPECT_NEAR (tempoAt (main, 10.0), c.tempo, 0.5);
        EXPECT_EQ (main.tempoChip.getButtonText(), juce::String (juce::roundToInt (c.tempo)) + " BPM" + dot + "4/4");
    }
}

TEST (MainSongs, AMinuteLongFileReadsOneMinuteAfterResampling)
{
    SongFixture f;
    auto& main = *f.main;
    main.loadSong (f.song ("minute.wav", 60.0, 120.0).getFullPathName(), std::nullopt);   // 44.1 kHz
    ASSERT_TRUE (test::waitForSong (main, false));
    ASSERT_EQ (main.engine.transport.getSong()->sampleRate, 48000.0);
    // A 60 s file at 44.1 kHz must still read one minute after resampling to 48 kHz.
    EXPECT_TRUE (main.getReadoutText().endsWith ("|1:00")) << main.getReadoutText();
}
