#include "controller/MainComponent.h"
#include "controller/MainSettings.h"
#include "app/SafeText.h"
#include "app/UserFolders.h"

#include "panels/SpeedKeyPanel.h"
#include "song/AudioFormats.h"
#include "song/BeatAnalysis.h"
#include "song/ChipTempo.h"
#include "song/Resampling.h"
#include "song/SpeedKeyRender.h"

#include <cmath>
#include <cstdio>

/*  Songs on the main component: the path from a file name to a playing song
    (background load, speed-and-key render, install, beat analysis), the load
    menu, the file chooser and file drops, and the speed-and-key render.

    Jobs run on songPool and speedKeyPool; they capture their inputs by value
    and report back through posted calls that check the alive token, and
    their results carry a generation number, so a result that a newer load
    or render made stale is dropped. Each load and each render has a cancel
    flag of its own, so a stale one stops instead of holding up the next.
*/
namespace vn
{
namespace
{
    bool isNeutralSpeedKey (double speed, double key) noexcept
    {
        return std::abs (speed - 1.0) < 1.0e-4 && std::abs (key) < 1.0e-4;
    }

    /** A file for a stored path; a path that is not absolute names nothing
        (it is never resolved against the working folder). */
    juce::File fileForPath (const juce::String& path)
    {
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    }

    /** A rate in the general number format: 44100, 48000, 44100.5. */
    juce::String formatRate (double rate)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.6g", rate);
        return text;
    }

    std::shared_ptr<std::atomic<bool>> replaceFlag (std::shared_ptr<std::atomic<bool>>& flag)
    {
        flag->store (true);
        flag = std::make_shared<std::atomic<bool>> (false);
        return flag;
    }

    /** Posts call to the message thread from a job; it runs only while the
        component whose token this is still exists. */
    void postFromJob (std::weak_ptr<std::atomic<bool>> alive, std::function<void()> call)
    {
        juce::MessageManager::callAsync ([alive = std::move (alive), call = std::move (call)]
        {
            if (! alive.expired())
                call();
        });
    }
}

//==============================================================================
juce::String getPathExtension (const juce::String& path)
{
    return juce::File::createFileWithoutCheckingPath (path).getFileExtension();
}

juce::String getPathFileName (const juce::String& path)
{
    return juce::File::createFileWithoutCheckingPath (path).getFileName();
}

bool MainComponent::readsAudioExtension (const juce::String& extension) const
{
    if (extension.length() < 2)
        return false;
    for (int i = 0; i < audioFormats.getNumKnownFormats(); ++i)
        if (audioFormats.getKnownFormat (i)->getFileExtensions().contains (extension, true))
            return true;
    return false;
}

//==============================================================================
void MainComponent::refuseUnreadableSong (const juce::String& path)
{
    const auto text = unreadableNameText (getPathFileName (path));
    juce::Logger::writeToLog ("Song failed: " + text);
    showMessage ("CAN'T LOAD THE FILE", text);
}

void MainComponent::loadSong (const juce::String& path, std::optional<SongState> state)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (state.has_value() && state->fileNameRepaired)
        return refuseUnreadableSong (path);

    auto& transport = engine.transport;

    // The log line and a new generation.
    const auto name = getPathFileName (path);
    juce::Logger::writeToLog ("Loading song: " + name);
    const int g = ++songGeneration;

    // The previous load, its analysis and any speed-and-key render stop:
    // their results could only be dropped.
    auto cancel = replaceFlag (analysisCancel);
    replaceFlag (speedKeyCancel);

    // Nothing plays while the song is replaced.
    rememberSongLoad (path, state);
    songLoading = true;
    songAnalysing = false;
    transport.stop();
    transport.setSong (nullptr);
    engine.recorder.clear();
    waveform.setSong (nullptr);
    applyBeatGrid (nullptr);   // the last song's grid, even if this load fails

    // The player sees at once which file is loading.
    waveform.setMessage ("Loading " + name + ellipsis);
    fileButton.setButtonText (name);
    resized();
    updateTooltips();   // the song they described is gone

    // The session's song, restored at a start that has no device yet and
    // waits for JACK's first answer, does not know the rate it will play
    // at: it waits for it, so that it is decoded once. JACK answers, or
    // counts as not answering, within its probe's bound, and the start's
    // device opens then. A song the player chooses, or one restored beside
    // an open device, loads at once at the open device's rate: a device
    // change later makes it again for the new rate.
    if (restoringSession && waitsForStartDevice())
    {
        juce::Logger::writeToLog ("Song waits for the audio device: " + name);
        waitForDeviceThenLoad (path, std::move (state), g, cancel);
        return;
    }
    startSongLoad (path, std::move (state), g, cancel);
}

bool MainComponent::waitsForStartDevice() const
{
    return engine.isWaitingForJack() && ! engine.hasOpenDevice();
}

void MainComponent::waitForDeviceThenLoad (const juce::String& path, std::optional<SongState> state, int generation,
                                           std::shared_ptr<std::atomic<bool>> cancel)
{
    juce::Timer::callAfterDelay (20, [this, alive = getAliveToken(), path, state, generation, cancel]
    {
        // A newer load, a closed song or the quit: nothing to load any more.
        if (alive.expired() || generation != songGeneration || cancel->load())
            return;
        if (waitsForStartDevice())
            return waitForDeviceThenLoad (path, state, generation, cancel);
        startSongLoad (path, state, generation, cancel);
    });
}

void MainComponent::startSongLoad (const juce::String& path, std::optional<SongState> state, int g,
                                   std::shared_ptr<std::atomic<bool>> cancel)
{
    const auto name = getPathFileName (path);

    // The rate, speed and key to render at: the saved settings or neutral.
    const double rate = engine.sampleRate;
    const double speed = state.has_value() ? state->speed : 1.0;
    const double key = state.has_value() ? state->pitch : 0.0;
    const bool neutral = isNeutralSpeedKey (speed, key);

    // What the beat analysis reads is kept only for a song that is going
    // to be analysed: one whose settings bring no grid.
    const bool analysed = ! state.has_value() || (state->grid == nullptr && ! (state->bpm > 1.0));

    // The set list may already have decoded this very file at this rate.
    if (preloadedSong != nullptr && preloadedPath == path && std::abs (preloadedRate - rate) < 0.5)
    {
        auto song = std::move (preloadedSong);
        preloadedSong.reset();
        preloadedPath.clear();
        preloadedRate = 0.0;

        if (neutral)
        {
            installSong (song, {}, std::move (state), g, song);
            return;
        }

        waveform.setMessage ("Preparing " + name + ellipsis);
        songPool.addJob ([this, alive = getAliveToken(), song, g, state, speed, key, cancel]
        {
            auto result = renderSpeedKey (song, speed, key, cancel.get());
            if (result == nullptr || cancel->load())
                return;   // a newer load or quitting: nothing to report
            postFromJob (alive, [this, song, result, g, state]
            {
                installSong (result, {}, state, g, song);
            });
        });
        return;
    }

    // Decoding, loudness, resampling and any render run on the song pool.
    songPool.addJob ([this, alive = getAliveToken(), path, rate, g, state, speed, key, neutral, analysed, cancel]
    {
        juce::String error;
        // With what the beat analysis reads, so that the song reads the
        // same whatever the device's rate.
        auto song = vn::loadSong (path, audioFormats, rate, error, cancel.get(), analysed);
        if (cancel->load())
            return;   // a newer load or quitting: it ends without a word

        auto result = song;
        if (song != nullptr && ! neutral)
        {
            result = renderSpeedKey (song, speed, key, cancel.get());
            if (result == nullptr || cancel->load())
                return;
        }

        postFromJob (alive, [this, result, song, error, g, state]
        {
            installSong (result, error, state, g, song);
        });
    });
}

void MainComponent::installSong (std::shared_ptr<Song> song, juce::String error, std::optional<SongState> state,
                                 int generation, std::shared_ptr<Song> original)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (generation != songGeneration)
        return;

    auto& transport = engine.transport;
    songLoading = false;
    waveform.setMessage ({});

    if (song == nullptr)
    {
        juce::Logger::writeToLog ("Song failed: " + error);
        const auto failed = loadingSongState;
        const bool sessionSong = generation == sessionSongGeneration && failed.has_value();

        // Nothing of the previous song may outlive it: closing clears its
        // grid, speed and key too, so the controls show what they show
        // without a song (no old tempo on the chip, no click).
        setLoadedSong (nullptr, nullptr);
        if (sessionSong)
            keepSessionSong (*failed, false);
        sessionDirty = true;
        showMessage ("CAN'T LOAD THE FILE", error);
        return;
    }

    // The device rate changed while this load ran (a device change skips its
    // own reload then): a song decoded for the old rate would play at the
    // wrong pitch, so it is loaded again with the same settings.
    if (std::abs (song->sampleRate - engine.sampleRate) > 0.5)
    {
        const bool carry = takes.carried.generation == generation;
        loadSong (song->path, std::move (state));
        if (carry)
            takes.carried.generation = songGeneration;
        return;
    }

    // The log line, with what the decoder found.
    const double length = song->getLengthSeconds();
    juce::Logger::writeToLog ("Song loaded: " + juce::String (length, 1) + " s, file "
                              + formatRate (song->fileSampleRate) + " Hz, "
                              + juce::String (song->loudness, 1) + " LUFS");

    // The song goes to the transport and the view, with a take carried
    // over from a device change.
    transport.setSong (song);
    engine.recorder.clear();
    restoreCarriedTake (generation, *song);
    waveform.setSong (song);
    originalSong = original != nullptr ? original : song;

    // Speed and key as the song was rendered.
    currentSpeed = wantedSpeed = state.has_value() ? juce::jlimit (0.5, 1.5, state->speed) : 1.0;
    currentKey = wantedKey = state.has_value() ? state->pitch : 0.0;

    // Newest first, no duplicates, at most eight.
    recentFiles.removeString (song->path);
    recentFiles.insert (0, song->path);
    recentFiles.removeRange (settingLimits::recentFiles, recentFiles.size());

    if (state.has_value())
    {
        // The saved settings, from the original file's time into the
        // rendered song's.
        applySongSettings (*state, length, true);
        if (state->position > 0.0)
            transport.waitAt (juce::jmin (length, state->position / currentSpeed));
    }
    else
    {
        // The play position waits where the music starts.
        transport.loop = false;
        transport.loopStart = 0.0;
        transport.loopEnd = 0.0;
        transport.songStart = song->songStart;
        applyBeatGrid (nullptr);
        if (song->songStart > 0.0)
            transport.waitAt (song->songStart);
        startBeatAnalysis();
    }
    endReturnOnStopForcing (state.has_value());

    // The second copy the analysis would read goes unless it is reading it.
    if (! songAnalysing)
        originalSong->analysisSamples.drop();

    // Controls, session and tooltips follow the new song.
    updateControls();
    sessionDirty = true;
    updateTooltips();
}

void MainComponent::applySongSettings (const SongState& state, double length, bool analyseWithoutGrid)
{
    auto& transport = engine.transport;
    const double s = currentSpeed;
    const double loopStart = juce::jlimit (0.0, length, state.loopStart / s);
    const double loopEnd = juce::jmin (length, state.loopEnd / s);
    transport.loopStart = loopStart;
    transport.loopEnd = loopEnd;
    // A range that the song's end cut to nothing can't loop.
    transport.loop = state.loop && loopEnd - loopStart > 0.05;
    transport.countInOn = state.countInOn;
    transport.countInBars = (int) state.countInBars;
    transport.midSong = (int) state.midSong;
    transport.loopRestart = (int) state.loopRestart;
    transport.loopPause = state.loopPause;
    transport.preRoll = state.preRoll;
    transport.returnOnStop = state.returnOnStop;
    transport.clickLevel = state.click;
    const auto song = transport.getSong();
    transport.songStart = state.songStart >= 0.0 ? juce::jmin (length, state.songStart / s)
                                                 : (song != nullptr ? song->songStart : 0.0);

    if (state.grid != nullptr)
    {
        applyBeatGrid (scaleGridToSpeed (state.grid));
    }
    else if (state.bpm > 1.0)
    {
        applyBeatGrid (std::make_shared<BeatGrid> (BeatGrid::fromTempo (state.bpm * s, state.downbeat / s,
                                                                         length, 4)));
    }
    else if (analyseWithoutGrid)
    {
        applyBeatGrid (nullptr);
        startBeatAnalysis();
    }
}

bool MainComponent::isLoadedSong (const juce::File& file) const
{
    const auto song = engine.transport.getSong();
    return ! songLoading && song != nullptr && fileForPath (song->path) == file;
}

void MainComponent::applySongStateToLoadedSong (const SongState& state)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto song = engine.transport.getSong();
    if (song == nullptr)
        return;

    // The song and its take stay; only what the state sets changes. A grid
    // the state doesn't hold leaves the one the song has. While the song
    // plays it plays on where it is.
    // A grid from the state wins over an analysis still under way.
    if (state.grid != nullptr || state.bpm > 1.0)
        dropBeatAnalysis();
    const double length = song->getLengthSeconds();
    applySongSettings (state, length, false);
    if (state.position > 0.0 && ! engine.transport.playRequested.load())
        engine.transport.waitAt (juce::jmin (length, state.position / currentSpeed));

    // Another speed or key renders the song again, as the chip would.
    if (std::abs (state.speed - currentSpeed) >= 1.0e-6 || std::abs (state.pitch - currentKey) >= 1.0e-6)
        setSpeedKey (state.speed, state.pitch);

    updateControls();
    sessionDirty = true;
}

void MainComponent::startBeatAnalysis()
{
    // The file as loaded, not a render at another speed or key: the grid is
    // found in the file's time and scaled to the speed, as a stored one is.
    const auto song = originalSong != nullptr ? originalSong : engine.transport.getSong();
    if (song == nullptr)
        return;

    songAnalysing = true;
    const int g = songGeneration;
    songPool.addJob ([this, alive = getAliveToken(), song, g, cancel = analysisCancel]
    {
        auto analysis = std::make_shared<BeatAnalysis> (analyseSong (*song, audioFormats, cancel.get()));
        song->analysisSamples.drop();
        if (cancel->load())
            return;

        postFromJob (alive, [this, analysis, g, cancel]
        {
            // Cancelled after it posted: the player set a grid meanwhile.
            if (g != songGeneration || cancel->load())
                return;
            songAnalysing = false;
            if (analysis->grid.hasTempo())
                applyBeatGrid (scaleGridToSpeed (std::make_shared<BeatGrid> (analysis->grid)));
            updateControls();
            sessionDirty = true;
        });
    });
}

void MainComponent::dropBeatAnalysis()
{
    replaceFlag (analysisCancel);
    songAnalysing = false;
}

void MainComponent::applyBeatGrid (std::shared_ptr<BeatGrid> grid)
{
    engine.transport.setBeatGrid (std::move (grid));
    waveform.setBeatGrid (engine.transport.getBeatGrid());
    updateControls();
}

std::shared_ptr<BeatGrid> MainComponent::scaleGridToSpeed (const std::shared_ptr<BeatGrid>& grid) const
{
    if (grid != nullptr && std::abs (currentSpeed - 1.0) >= 1.0e-9)
        return std::make_shared<BeatGrid> (grid->scaled (1.0 / currentSpeed));
    return grid;
}

void MainComponent::setLoadedSong (std::shared_ptr<Song> song, std::shared_ptr<BeatGrid> grid)
{
    auto& transport = engine.transport;

    // Whatever was loading or analysing is stale now.
    ++songGeneration;
    replaceFlag (analysisCancel);
    songLoading = false;
    songAnalysing = false;
    originalSong = song;
    currentSpeed = wantedSpeed = 1.0;
    currentKey = wantedKey = 0.0;

    // The transport takes the song, or none, and the take goes.
    transport.setSong (song);
    engine.recorder.clear();
    transport.songStart = song != nullptr ? song->songStart : 0.0;

    // The view shows the song and its grid.
    waveform.setMessage ({});
    waveform.setSong (song);
    applyBeatGrid (std::move (grid));

    // The file button, layout, controls and tooltips follow.
    fileButton.setButtonText (song != nullptr ? getPathFileName (song->path) : juce::String ("No file"));
    resized();
    updateControls();
    updateTooltips();
}

SongState MainComponent::captureSongState() const
{
    const auto& transport = engine.transport;
    const double s = currentSpeed;

    SongState state;
    const auto& song = transport.getSong();
    state.file = song != nullptr ? song->path : juce::String();
    state.speed = s;
    state.pitch = currentKey;
    state.loop = transport.loop.load();
    state.loopStart = s * transport.loopStart.load();
    state.loopEnd = s * transport.loopEnd.load();
    state.grid = transport.getBeatGrid();
    if (state.grid != nullptr && std::abs (s - 1.0) > 1.0e-9)
        state.grid = std::make_shared<BeatGrid> (state.grid->scaled (s));
    state.songStart = s * transport.songStart.load();
    state.countInOn = transport.countInOn.load();
    state.countInBars = transport.countInBars.load();
    state.midSong = transport.midSong.load();
    state.loopRestart = transport.loopRestart.load();
    state.loopPause = transport.loopPause.load();
    state.preRoll = transport.preRoll.load();
    state.returnOnStop = transport.returnOnStop.load();
    state.click = transport.clickLevel.load();
    state.position = s * transport.getPositionSeconds();
    return state;
}

//==============================================================================
void MainComponent::reloadSongForDeviceRate()
{
    const auto song = engine.transport.getSong();
    if (song == nullptr || songLoading || std::abs (song->sampleRate - engine.sampleRate) <= 0.5)
        return;

    // The take was recorded against this song: keep a copy to convert once the
    // song is back at the new rate (the load itself removes the take).
    CarriedTake carried;
    if (const auto* take = engine.recorder.getTake())
    {
        carried.audio.makeCopyOf (take->audio);
        carried.chunkWritten.resize ((size_t) take->chunkCount);
        for (int i = 0; i < take->chunkCount; ++i)
            carried.chunkWritten[(size_t) i] = take->chunkWritten[(size_t) i].load();
        carried.sampleRate = song->sampleRate;
        carried.mode = engine.recorder.mode.load();
    }

    loadSong (song->path, captureSongState());

    if (carried.audio.getNumSamples() > 0)
    {
        carried.generation = songGeneration;
        takes.carried = std::move (carried);
    }
}

void MainComponent::restoreCarriedTake (int generation, const Song& song)
{
    if (takes.carried.generation != generation || takes.carried.audio.getNumSamples() <= 0)
        return;

    auto carried = std::move (takes.carried);
    takes.carried = {};

    juce::AudioBuffer<float> converted;
    resampleBuffer (carried.audio, converted, carried.sampleRate, song.sampleRate);

    // The take is exactly as long as the song it belongs to.
    const auto length = (juce::int64) song.samples.getNumSamples();
    auto take = createTakeBuffer (length, carried.audio.getNumChannels());
    if (take == nullptr)
        return;
    const int n = (int) juce::jmin (length, (juce::int64) converted.getNumSamples());
    for (int ch = 0; ch < take->audio.getNumChannels(); ++ch)
        take->audio.copyFrom (ch, 0, converted, ch, 0, n);

    // A chunk of the new take is recorded when any old chunk it overlaps was.
    const double ratio = carried.sampleRate / song.sampleRate;
    const auto oldChunks = (juce::int64) carried.chunkWritten.size();
    for (juce::int64 j = 0; j < take->chunkCount; ++j)
    {
        const auto first = (juce::int64) std::floor ((double) (j * TakeBuffer::chunkSize) * ratio) / TakeBuffer::chunkSize;
        const auto last = (juce::int64) std::ceil ((double) ((j + 1) * TakeBuffer::chunkSize) * ratio) / TakeBuffer::chunkSize;
        bool written = false;
        for (auto i = juce::jmax ((juce::int64) 0, first); i <= juce::jmin (oldChunks - 1, last) && ! written; ++i)
            written = carried.chunkWritten[(size_t) i];
        take->chunkWritten[(size_t) j] = written;
    }

    engine.recorder.restoreTake (std::move (take), carried.mode);
}

//==============================================================================
juce::PopupMenu MainComponent::buildLoadMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (1, "Load audio file" + ellipsis);

    if (! recentFiles.isEmpty())
    {
        menu.addSectionHeader ("RECENT");
        for (int i = 0; i < recentFiles.size(); ++i)
            menu.addItem (100 + i, getPathFileName (recentFiles[i]), fileForPath (recentFiles[i]).existsAsFile());
    }

    if (engine.transport.getSong() != nullptr)
    {
        menu.addSeparator();
        menu.addItem (2, "Close file");
    }
    return menu;
}

void MainComponent::showLoadMenu()
{
    buildLoadMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&fileButton)
                                                             .withParentComponent (this),
                                   [this, alive = getAliveToken()] (int id)
                                   {
                                       if (! alive.expired())
                                           handleLoadMenuResult (id);
                                   });
}

void MainComponent::handleLoadMenuResult (int id)
{
    if (id == 1)
    {
        chooseAudioFile ([this] (const juce::File& file) { loadSong (file.getFullPathName(), std::nullopt); });
    }
    else if (id == 2)
    {
        setLoadedSong (nullptr, nullptr);
        sessionDirty = true;
    }
    else if (id >= 100 && id - 100 < recentFiles.size())
    {
        loadSong (recentFiles[id - 100], std::nullopt);
    }
}

juce::File getMusicOrHomeFolder()
{
    const auto music = getMusicFolder();
    return music.isDirectory() ? music : getHomeFolder();
}

juce::File MainComponent::getSongChooserFolder() const
{
    if (! recentFiles.isEmpty())
        if (const auto folder = fileForPath (recentFiles[0]).getParentDirectory(); folder.isDirectory())
            return folder;
    return getMusicOrHomeFolder();
}

void MainComponent::chooseAudioFile (std::function<void (const juce::File&)> onChosen)
{
    const auto start = getSongChooserFolder();
    fileChooser = std::make_unique<juce::FileChooser> ("Load an audio file", start, getSongFilePatterns (audioFormats), true, false, this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [this, alive = getAliveToken(), onChosen = std::move (onChosen)] (const juce::FileChooser& chooser)
                              {
                                  if (alive.expired())
                                      return;
                                  // A name the chooser answered as bytes that are not
                                  // UTF-8 is no result: it may be another file's name.
                                  if (const auto repaired = chooser.getRepairedResults(); ! repaired.isEmpty())
                                      return refuseUnreadableSong (repaired[0].getFullPathName());
                                  const auto file = chooser.getResult();
                                  if (onChosen && file != juce::File() && ! file.isDirectory())
                                      onChosen (file);
                              });
}

bool MainComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (auto& path : files)
    {
        const auto extension = getPathExtension (path);
        if (extension.equalsIgnoreCase (".vantrelo") || extension.equalsIgnoreCase (".vantreloset")
            || readsAudioExtension (extension))
            return true;
    }
    return false;
}

void MainComponent::filesDropped (const juce::StringArray& files, int x, int y)
{
    filesDroppedWithRepairs (files, {}, x, y);
}

void MainComponent::filesDroppedWithRepairs (const juce::StringArray& files, const juce::Array<bool>& nameRepaired, int, int)
{
    // A name that came in repaired may be another, real file's name: it is
    // refused where it would have been used.
    auto repaired = [&] (int i) { return nameRepaired[i]; };

    // A set file anywhere in the drop, and songs dropped on the set page,
    // belong to the set list; nothing else of such a drop is used.
    for (int i = 0; i < files.size(); ++i)
    {
        const auto& path = files[i];
        if (! getPathExtension (path).equalsIgnoreCase (".vantreloset"))
            continue;

        // What the overlay showed goes first, so that a set that can't be
        // opened keeps its message up and the page stays as it was.
        closeOverlay();
        if (repaired (i))
        {
            showMessage ("CAN'T OPEN THE SET", unreadableNameText (getPathFileName (path)));
            return;
        }
        if (! openSet (fileForPath (path)))
            return;
        syncSetSongPlayback();
        setTab = true;
        settings->setValue (settingKeys::setTab, true);
        updateSetUi();
        return;
    }
    if (setTab)
    {
        juce::Array<juce::File> songs;
        juce::StringArray unreadable;
        for (int i = 0; i < files.size(); ++i)
        {
            if (repaired (i))
                unreadable.add (getPathFileName (files[i]));
            else if (juce::File::isAbsolutePath (files[i]))
                songs.add (juce::File (files[i]));
        }
        addSongsToSet (songs, unreadable);
        return;
    }

    // Otherwise the first usable file: a project, or a song.
    for (int i = 0; i < files.size(); ++i)
    {
        const auto& path = files[i];
        const auto extension = getPathExtension (path);
        if (extension.equalsIgnoreCase (".vantrelo"))
        {
            if (repaired (i))
                showMessage ("CAN'T OPEN THE PROJECT", unreadableNameText (getPathFileName (path)));
            else
                openProject (juce::File (path));
            return;
        }
        if (readsAudioExtension (extension))
        {
            if (repaired (i))
                refuseUnreadableSong (path);
            else
                loadSong (path, std::nullopt);
            return;
        }
    }
}

//==============================================================================
void MainComponent::showSpeedKeyPanel()
{
    const auto& transport = engine.transport;
    if (transport.getSong() == nullptr)
        return;

    // The tempo of the recording itself, not of the rendered song: its
    // section's, as the chip shows it.
    double originalBpm = 0.0;
    const auto& grid = transport.getBeatGrid();
    if (grid != nullptr && grid->hasTempo())
        originalBpm = ChipTempo::tempoOf (*grid, transport.songStart.load() + 1.0) / currentSpeed;

    auto panel = std::make_unique<SpeedKeyPanel> (wantedSpeed, wantedKey, originalBpm);
    panel->onChange = [this] (double speed, double semitones) { setSpeedKey (speed, semitones); };
    showOverlay (std::move (panel),
                 { juce::jlimit (8, 582, speedKeyChip.getX()), speedKeyChip.getBottom() + 6, 330, 300 },
                 false, true);
}

void MainComponent::setSpeedKey (double speed, double semitones)
{
    wantedSpeed = juce::jlimit (0.5, 1.5, speed);
    wantedKey = juce::jlimit (-12.5, 12.5, semitones);
    speedKeyPending = true;
    speedKeyDeadline = juce::Time::getMillisecondCounterHiRes() + 350.0;
    updateControls();
}

void MainComponent::startSpeedKeyRender()
{
    speedKeyPending = false;

    if (originalSong == nullptr || engine.transport.getSong() == nullptr || songLoading)
    {
        updateControls();
        return;
    }
    if (std::abs (wantedSpeed - currentSpeed) < 1.0e-6 && std::abs (wantedKey - currentKey) < 1.0e-6)
    {
        updateControls();
        return;
    }

    const int g = ++speedKeyGeneration;
    speedKeyPreparing = true;

    // A render still running is stale now: stop it, so this one does not
    // wait behind it on the pool's one thread.
    auto cancel = replaceFlag (speedKeyCancel);

    waveform.setOverlayText ("PREPARING" + ellipsis);
    updateControls();

    juce::Logger::writeToLog ("Speed & key: " + juce::String (juce::roundToInt (wantedSpeed * 100.0)) + " %, "
                              + juce::String (wantedKey, 2) + " semitones");

    speedKeyPool.addJob ([this, alive = getAliveToken(), original = originalSong, speed = wantedSpeed,
                          key = wantedKey, g, cancel]
    {
        auto result = isUnchangedSpeedKey (speed, key) ? original
                                                       : renderSpeedKey (original, speed, key, cancel.get());
        postFromJob (alive, [this, original, result, speed, key, g]
        {
            finishSpeedKeyRender ({ original, result, speed, key, g });
        });
    });
}

void MainComponent::finishSpeedKeyRender (const SpeedKeyResult& message)
{
    auto& transport = engine.transport;

    // A result of an older preparation is dropped.
    if (message.generation != speedKeyGeneration)
        return;
    speedKeyPreparing = false;
    waveform.setOverlayText ({});

    // Cancelled, or another song came meanwhile.
    if (message.result == nullptr || songLoading || transport.getSong() == nullptr
        || originalSong != message.original)
    {
        updateControls();
        return;
    }

    // Installed like a load, with the practice settings carried over; an
    // analysis of the song being replaced is of no use any more.
    const bool wasPlaying = transport.playRequested.load();
    auto state = captureSongState();
    state.speed = message.speed;
    state.pitch = message.key;
    dropBeatAnalysis();   // the install starts a new one when it has no grid
    ++songGeneration;
    installSong (message.result, {}, state, songGeneration, message.original);

    // After the commands the install posted, so it plays on from there.
    if (wasPlaying)
    {
        transport.playRequested = true;
        transport.postCommand (TransportCommand::play, 0.0);
    }

    // The controls show the new speed and key.
    updateControls();
}
}
