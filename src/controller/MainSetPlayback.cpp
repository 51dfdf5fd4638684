#include "controller/MainComponent.h"
#include "controller/MainSettings.h"
#include "documents/DocumentFiles.h"
#include "documents/Project.h"
#include "setlist/SetFiles.h"
#include "setlist/SetPageText.h"

#include <cmath>

/*  Set playback: a set is played song by song, each with its own practice
    settings and sound, with the pause that belongs to the song before it.
    Everything here runs on the message thread and reaches the audio thread
    only through the transport's command queue and settings; the engine's
    song-end counter tells the tick that a song ran out.

    The tick never waits for the transport lock: it reads the message
    thread's own references and the published atomics only, so a busy audio
    thread never stalls the user interface.
*/
namespace vn
{
namespace
{
    /** The audio file's full path as the preload and the song load both
        name it, so that the load recognises the preloaded song; empty for a
        stored path that is not absolute. */
    juce::String audioPathOf (const SetEntry& entry)
    {
        const auto file = entry.state.getAudioFile();
        return file == juce::File() ? juce::String() : file.getFullPathName();
    }
}

//==============================================================================
bool MainComponent::isSetSongLoaded (int index) const
{
    if (index < 0 || index >= (int) setList.songs.size() || songLoading)
        return false;

    const auto& song = engine.transport.getSong();
    if (song == nullptr || ! juce::File::isAbsolutePath (song->path))
        return false;

    // Song.wav and song.wav are two files here: the comparison keeps case.
    const auto file = setList.songs[(size_t) index].state.getAudioFile();
    return file != juce::File() && juce::File (song->path) == file;
}

void MainComponent::syncSetSongPlayback()
{
    if (setCurrent < 0 || ! isSetSongLoaded (setCurrent))
        return;

    auto& entry = setList.songs[(size_t) setCurrent];
    auto captured = captureSongState();
    captured.position = 0.0;
    captured.loop = false;
    if (returnOnStopForced)
        captured.returnOnStop = entry.state.returnOnStop;

    bool changed = songStateText (entry.state) != songStateText (captured);
    if (changed)
        entry.state = captured;

    // The engine holds the audio rendered at the current speed; the entry
    // counts seconds at speed 1, as its play duration, progress and seeking do.
    if (const auto& song = engine.transport.getSong())
    {
        const auto length = song->getLengthSeconds() * currentSpeed;
        if (std::abs (length - entry.length) > 0.01)
        {
            entry.length = length;
            changed = true;
        }
    }

    if (changed)
        setChanged();
}

//==============================================================================
void MainComponent::startSetSong (int index, bool play, double pauseSeconds, bool practise)
{
    if (index < 0 || index >= (int) setList.songs.size())
        return;

    // The song being left keeps its changes.
    syncSetSongPlayback();

    const auto& entry = setList.songs[(size_t) index];
    const auto file = entry.state.getAudioFile();
    if (entry.state.fileNameRepaired)
    {
        setPlaying = false;
        setPending = -1;
        refuseUnreadableSong (entry.state.file);
        return;
    }
    if (! file.existsAsFile())
    {
        setPlaying = false;
        setPending = -1;
        const auto parts = splitStoredPath (entry.state.file);
        showMessage ("WHERE IS THE AUDIO FILE?",
                     "Vantrelo can't find " + parts.fileName + ". It used to be in " + parts.folder + ".");
        return;
    }

    juce::Logger::writeToLog ("Set: song " + juce::String (index + 1) + " " + displayNameOfPath (entry.state.file)
                              + (play ? " (play)" : ""));

    auto s = entry.state;
    s.loop = false;
    s.position = juce::jmax (s.songStart, 0.0);
    if (practise)
        returnOnStopForced = false;
    else
    {
        s.returnOnStop = false;
        forceReturnOnStopOff();
    }

    auto& transport = engine.transport;
    if (isSetSongLoaded (index) && std::abs (currentSpeed - s.speed) < 1.0e-6 && std::abs (currentKey - s.pitch) < 1.0e-6)
    {
        // The audio is already there: no decoding, the transport only rests
        // at the entry's start with the entry's count-in.
        setCurrent = index;
        transport.stop();
        transport.loop = false;
        transport.returnOnStop = s.returnOnStop;
        transport.countInOn = s.countInOn;
        transport.countInBars = (int) s.countInBars;
        if (s.grid != nullptr)
            applyBeatGrid (scaleGridToSpeed (s.grid));
        if (s.songStart >= 0.0)
            transport.songStart = s.songStart / currentSpeed;
        // The second stop runs after the new start is set, so the position
        // rests there.
        transport.stop();
        updateControls();
    }
    else
    {
        setCurrent = index;
        loadSong (file.getFullPathName(), s);
    }

    if (entry.sound.isNotEmpty())
        loadSetSongSound (entry.sound);

    setPending = play ? index : -1;
    setPendingDue = setNow() + (pauseSeconds > 0.0 ? pauseSeconds : 0.0) * 1000.0;
    if (play)
        setPlaying = true;

    setView.strip.scrollToSong (index);
    settings->setValue (settingKeys::setCur, setCurrent);
    updateSetUi();
}

void MainComponent::loadSetSongSound (const juce::String& soundName)
{
    const auto file = projectsFolder().getChildFile (getProjectFileForName (soundName).getFileName());
    const auto project = Project::loadFromFile (file);
    if (! project.has_value())
    {
        juce::Logger::writeToLog ("Set: sound not found: " + soundName);
        return;
    }

    juce::Logger::writeToLog ("Set: sound " + soundName);
    auto& chain = engine.chain;
    for (int i = 0; i < SlotChain::numSlots; ++i)
    {
        const auto& stored = project->slots[(size_t) i];
        auto& slot = chain.slots[i];

        if (! stored.hasPlugin)
        {
            if (slot.instance != nullptr || slot.notInstalled || slot.loading || slot.loadError.isNotEmpty())
                removePlugin (i);
            continue;
        }

        std::optional<juce::PluginDescription> found;
        if (catalog != nullptr)
            found = catalog->findInstalled (stored.description);
        const auto& wanted = found.has_value() ? *found : stored.description;

        if (slot.instance != nullptr && ! slot.loading
            && slot.description.createIdentifierString() == wanted.createIdentifierString())
        {
            // Same plug-in: the instance stays (no reload gap), only its state changes.
            if (stored.state.getSize() > 0)
                slot.instance->setStateInformation (stored.state.getData(), (int) stored.state.getSize());
            slot.bypassed = stored.bypass;
        }
        else
        {
            if (slot.instance != nullptr)
                closePluginWindow (slot.instance.get());
            placeStoredPlugin (i, stored.description, stored.state, stored.bypass);
        }
    }

    projectName = soundName;
    updateProjectBar();
    updateSlotCards();
    sessionDirty = true;
}

//==============================================================================
void MainComponent::tickSet()
{
    auto& transport = engine.transport;
    const int n = (int) setList.songs.size();
    const double now = setNow();

    // The set's share of a tick, in the five stages numbered below.
    // 1. A song ran out.
    const int ends = transport.songEndCount.load();
    if (ends != lastSongEndCount)
    {
        lastSongEndCount = ends;
        if (setPlaying && setCurrent >= 0 && setCurrent < n && isSetSongLoaded (setCurrent))
        {
            if (autoNext && ! setList.songs[(size_t) setCurrent].stopAfter && setCurrent + 1 < n)
                startSetSong (setCurrent + 1, true, (double) setList.getPauseAfter (setCurrent), false);
            else
                setPlaying = false;
        }
    }

    // 2. The pending start, once its pause is over, the song is there and
    // every plug-in of its sound is.
    if (setPending >= 0 && now >= setPendingDue && isSetSongLoaded (setPending))
    {
        bool slotLoading = false;
        for (const auto& slot : engine.chain.slots)
            slotLoading = slotLoading || slot.loading;

        if (! slotLoading)
        {
            setPending = -1;
            transport.play();
            updateControls();
        }
    }

    // 3. The next song's audio, decoded while this one plays. A failed
    // preload leaves its path and rate behind, so it is not tried again.
    if (setPlaying && setCurrent >= 0 && setCurrent + 1 < n && ! preloadRunning)
    {
        const auto path = audioPathOf (setList.songs[(size_t) setCurrent + 1]);
        const double rate = engine.sampleRate;
        if ((path != preloadedPath || std::abs (preloadedRate - rate) > 0.5)
            && path.isNotEmpty() && juce::File (path).existsAsFile())
            preloadNextSetSong (path, rate);
    }

    // 4. Once a second: the loaded song's changes reach the set.
    if (now - lastSetSync > 1000.0)
    {
        lastSetSync = now;
        syncSetSongPlayback();
        if (setTab)
        {
            updateSetState (false);
            return;
        }
        if (setBackButton.isVisible() != (setCurrent >= 0 && isSetSongLoaded (setCurrent)))
            updateSetUi();
    }

    // 5. The set page's clock and progress, while it shows.
    if (setTab)
        updateSetState (false);
}

//==============================================================================
void MainComponent::toggleSetPlayback()
{
    const int n = (int) setList.songs.size();
    if (n == 0)
        return;

    auto& transport = engine.transport;
    if (setCurrent >= 0 && isSetSongLoaded (setCurrent))
    {
        forceReturnOnStopOff();
        transport.returnOnStop = false;
    }

    if (transport.playRequested.load() || setPending >= 0)
    {
        transport.pause();
        setPending = -1;
    }
    else if (! refusePlayWithoutDevice())
    {
        const int i = juce::jlimit (0, n - 1, setCurrent);
        if (i == setCurrent && isSetSongLoaded (i))
        {
            setPlaying = true;
            transport.play();
        }
        else
        {
            startSetSong (i, true, 0.0, false);
        }
    }

    updateSetState (true);
}

void MainComponent::stepSetSong (int direction)
{
    const int n = (int) setList.songs.size();
    if (n == 0)
        return;

    const bool keepPlaying = engine.transport.playRequested.load() || setPending >= 0;
    const int target = setCurrent < 0 ? 0 : juce::jlimit (0, n - 1, setCurrent + direction);
    startSetSong (target, keepPlaying, 0.0, false);
}

void MainComponent::seekSetSong (int index, double fraction)
{
    if (index != setCurrent || ! isSetSongLoaded (index))
        return;

    const auto& entry = setList.songs[(size_t) index];
    const double start = juce::jmax (entry.state.songStart, 0.0);
    const double f = setpage::unitFraction (fraction);
    const double t = (start + f * juce::jmax (entry.length - start, 0.0)) / currentSpeed;
    engine.transport.postCommand (TransportCommand::seekTo, t);
    updateSetState (true);
}

void MainComponent::stopSetPlayback()
{
    engine.transport.stop();
    setPending = -1;
    setPlaying = false;
    updateSetState (true);
}

void MainComponent::practiseSetSong (int index)
{
    if (index < 0 || index >= (int) setList.songs.size())
        return;

    setPlaying = false;
    setPending = -1;
    engine.transport.pause();

    if (index == setCurrent && isSetSongLoaded (index))
    {
        engine.transport.returnOnStop = setList.songs[(size_t) index].state.returnOnStop;
        returnOnStopForced = false;
    }
    else
    {
        startSetSong (index, false, 0.0, true);
    }

    updateControls();
    setTab = false;
    settings->setValue (settingKeys::setTab, juce::String());
    updateSetUi();
}

void MainComponent::forceReturnOnStopOff()
{
    if (! returnOnStopForced)
        returnOnStopBeforeSet = engine.transport.returnOnStop.load();
    returnOnStopForced = true;
}

void MainComponent::endReturnOnStopForcing (bool songHasState)
{
    // The hold belongs to the set's songs: any other song, from the load
    // menu, a drop, a recent file or a project, is plain practice again.
    if (! returnOnStopForced || isSetSongLoaded (setCurrent))
        return;
    returnOnStopForced = false;
    if (! songHasState)
        engine.transport.returnOnStop = returnOnStopBeforeSet;
}

//==============================================================================
void MainComponent::wireSetPlayback()
{
    const auto keepPlaying = [this] { return engine.transport.playRequested.load() || setPending >= 0; };

    setView.strip.onPlaySong = [this] (int index) { startSetSong (index, true, 0.0, false); };
    setView.strip.onSeek = [this] (int index, double fraction) { seekSetSong (index, fraction); };
    setView.bar.onSeek = [this] (int index, double fraction) { seekSetSong (index, fraction); };
    setView.bar.onPlaySong = [this, keepPlaying] (int index) { startSetSong (index, keepPlaying(), 0.0, false); };

    setView.prevButton.onClick = [this] { stepSetSong (-1); };
    setView.nextButton.onClick = [this] { stepSetSong (1); };
    setView.playButton.onClick = [this] { toggleSetPlayback(); };
    setView.stopButton.onClick = [this] { stopSetPlayback(); };
    setView.practiseButton.onClick = [this] { practiseSetSong (juce::jmax (setCurrent, 0)); };
}
}
