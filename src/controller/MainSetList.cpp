#include "controller/MainComponent.h"
#include "controller/MainSettings.h"
#include "app/SafeFileWrite.h"
#include "app/SafeText.h"
#include "documents/Project.h"
#include "setlist/SetFiles.h"

#include <unordered_set>

/*  The set list's part of the main component: the set file, which is written
    at every change (there is no save command), and the set page with the
    state record it shows.
*/
namespace vn
{
namespace
{
    /** The file name without extension, for both separators a stored path may use. */
    juce::String songTitleOf (const juce::String& path)
    {
        const auto name = path.fromLastOccurrenceOf ("\\", false, false).fromLastOccurrenceOf ("/", false, false);
        return name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name;
    }

    const juce::Rectangle<int> setHeaderBand { 20, 64, 880, 32 };

    juce::String describeTakenSetName (const juce::String& name)
    {
        return "There is already a set called " + name + ", and the names with the numbers 2 to "
               + juce::String (maxSetNameNumber) + " are taken too. Choose another name.";
    }
}

//==============================================================================
juce::File MainComponent::setsFolder() const
{
    if (options.runsWithAudio)
        return getProjectsFolder().getParentDirectory().getChildFile ("Sets");
    return settingsFolder.getChildFile ("Sets");
}

juce::File MainComponent::projectsFolder() const
{
    if (options.runsWithAudio)
        return getProjectsFolder();
    return settingsFolder.getChildFile ("Projects");
}

juce::String MainComponent::makeUniqueSetName (const juce::String& name) const
{
    return makeUniqueSetNameIn (setsFolder(), name);
}

//==============================================================================
void MainComponent::newSet (const juce::String& name)
{
    const auto wanted = name.isNotEmpty() ? name : juce::String ("New set");
    const auto unique = makeUniqueSetName (wanted);

    // Every number taken: the name would lead to a set that exists.
    if (setFileIn (setsFolder(), unique).existsAsFile())
    {
        juce::Logger::writeToLog ("Set: no free name for " + wanted);
        showMessage ("NAME IN USE", describeTakenSetName (wanted));
        return;
    }

    syncSetSongPlayback();

    SetList fresh;
    fresh.pause = 2;
    fresh.name = unique;
    setList = std::move (fresh);

    setFile = juce::File();
    setCurrent = -1;
    setPending = -1;
    setPlaying = false;

    saveSet();
    ++setGeneration;
    updateSetUi();
}

void MainComponent::saveSet()
{
    if (setFile == juce::File())
    {
        const auto base = setList.name.isNotEmpty() ? setList.name : juce::String ("New set");
        const auto file = setFileIn (setsFolder(), makeUniqueSetName (base));

        // Never write over another set: when even the numbered names are all
        // taken, the set stays unsaved until it gets a free name. The player
        // hears of it once per name, from a posted call, like a failed write.
        if (file.existsAsFile())
        {
            juce::Logger::writeToLog ("Set: no free name for " + base);
            if (file != setSaveFailureShown)
            {
                setSaveFailureShown = file;
                postCall ([this, text = describeTakenSetName (base)] { showMessage ("NAME IN USE", text); });
            }
            return;
        }
        setFile = file;
    }

    setFile.getParentDirectory().createDirectory();

    // Through a temporary file: a failed write keeps the previous set.
    const auto saved = setList.saveToFile (setFile);
    if (saved.wasOk())
    {
        if (setFile == setSaveFailureShown)
            setSaveFailureShown = juce::File();
    }
    else
    {
        const auto reason = getWriteFailureReason (saved);
        juce::Logger::writeToLog ("Set: can't write " + setFile.getFullPathName() + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String()));

        // Every change tries again, but the player hears of it once per file,
        // from a posted call: saves run inside dialogs' and panels' callbacks.
        if (setFile != setSaveFailureShown)
        {
            setSaveFailureShown = setFile;
            postCall ([this, text = describeFailedWrite (setFile, saved)]
            {
                showMessage ("CAN'T SAVE THE SET", text);
            });
        }
    }

    settings->setValue (settingKeys::setFile, setFile.getFullPathName());
}

void MainComponent::setChanged()
{
    ++setGeneration;
    saveSet();
    updateSetState (true);
    if (setTab)
        repaint (setHeaderBand);
}

bool MainComponent::openSet (const juce::File& file)
{
    auto loaded = SetList::loadFromFile (file);
    if (! loaded.has_value())
    {
        showMessage ("CAN'T OPEN THE SET", file.getFileName() + " isn't a Vantrelo set.");
        return false;
    }

    // The song being left keeps its changes in the set it came from.
    syncSetSongPlayback();

    setList = std::move (*loaded);
    setFile = file;
    setCurrent = -1;
    setPending = -1;
    setPlaying = false;
    settings->setValue (settingKeys::setFile, file.getFullPathName());

    juce::Logger::writeToLog ("Set opened: " + setList.name + " (" + juce::String ((int) setList.songs.size())
                              + " songs)");

    for (const auto& entry : setList.songs)
        if ((entry.state.grid == nullptr || ! entry.state.grid->hasTempo()) && entry.state.getAudioFile().existsAsFile())
            analyseSetSong (entry.state.file);

    ++setGeneration;
    updateSetUi();
    return true;
}

//==============================================================================
void MainComponent::showSetTab (bool show)
{
    if (show)
        syncSetSongPlayback();
    setTab = show;
    settings->setValue (settingKeys::setTab, show);
    closeOverlay();
    updateSetUi();
}

void MainComponent::updateSetUi()
{
    for (auto* c : getSongPageComponents())
        c->setVisible (! setTab);
    setView.setVisible (setTab);
    setNameButton.setVisible (setTab);

    // The take widgets change with the recorder's state only; forget the mode
    // shown so that they follow the page now shown too.
    takes.shown[1] = -1;
    updateTakeState();

    const int wantedTab = setTab ? 1 : 0;
    if (pageTabs.getSelected() != wantedTab)
        pageTabs.setSelected (wantedTab);

    const auto setName = setList.name.isNotEmpty() ? setList.name : juce::String ("New set");
    const bool showBack = ! setTab && setCurrent >= 0 && isSetSongLoaded (setCurrent);
    setBackButton.setVisible (showBack);
    if (showBack)
        setBackButton.setButtonText (juce::String::fromUTF8 ("\xe2\x97\x80  SET") + separator
                                     + juce::String (setCurrent + 1) + "/" + juce::String ((int) setList.songs.size())
                                     + "  " + setName);

    setNameButton.setButtonText (setName);

    resized();
    updateSetState (true);
    repaint (getContentArea());
}

//==============================================================================
double MainComponent::getSetSongProgress() const
{
    if (setCurrent < 0 || ! isSetSongLoaded (setCurrent))
        return 0.0;

    const auto& entry = setList.songs[(size_t) setCurrent];
    const auto& transport = engine.transport;
    const double rate = transport.publishedSampleRate.load();
    if (! (rate > 0.0))
        return 0.0;

    const double start = juce::jmax (entry.state.songStart, 0.0);
    const double at = (double) transport.displayPosition.load() / rate * currentSpeed;
    return juce::jlimit (0.0, 1.0, (at - start) / juce::jmax (entry.length - start, 0.001));
}

double MainComponent::getSetElapsed() const
{
    if (setCurrent < 0 || setCurrent >= (int) setList.songs.size())
        return 0.0;

    const double base = setList.getStartTime (setCurrent);
    if (setPending == setCurrent)
    {
        const double wait = juce::jmax ((setPendingDue - setNow()) / 1000.0, 0.0);
        return juce::jmax (base - wait, 0.0);
    }
    if (! isSetSongLoaded (setCurrent))
        return base;

    const auto& entry = setList.songs[(size_t) setCurrent];
    const auto& transport = engine.transport;
    if (transport.inLeadIn.load())
    {
        const double tempo = entry.state.getPlaybackTempo();
        const double beat = tempo > 0.0 ? 60.0 / tempo : 0.5;
        return base + juce::jmax (transport.countInBeatShown.load() - 1, 0) * beat;
    }

    const double rate = transport.publishedSampleRate.load();
    const double pos = rate > 0.0 ? (double) transport.displayPosition.load() / rate : 0.0;
    const double st = juce::jmax (entry.state.songStart, 0.0) / currentSpeed;
    if (transport.isPlaying.load() || pos > st + 0.05)
        return base + entry.state.getCountInSeconds() + juce::jmax (pos - st, 0.0);
    return base;
}

void MainComponent::updateSetState (bool force)
{
    SetViewState s;
    s.set = &setList;
    s.current = setCurrent;
    s.progress = getSetSongProgress();

    const bool currentLoaded = setCurrent >= 0 && isSetSongLoaded (setCurrent);
    const auto& transport = engine.transport;
    // What the player last asked for, as the song page's play button shows
    // it: the audio thread's flag lags (and never moves without a device).
    s.playing = setPending >= 0 || (currentLoaded && transport.playRequested.load());
    s.elapsed = getSetElapsed();
    s.analysing = setAnalysing;

    if (currentLoaded)
    {
        s.countInRunning = transport.inLeadIn.load();
        s.pickUpPlaying = transport.songDuringLeadIn.load();
        s.countInBeat = transport.countInBeatShown.load();
        const auto grid = transport.getBeatGrid();
        s.beatsPerBar = grid != nullptr ? (int) grid->beatsPerBar : 4;
        if (s.countInRunning && grid != nullptr && grid->hasTempo())
            s.thenBarText = "THEN BAR "
                            + juce::String (grid->getBarNumber (transport.lastDownbeatIndex.load(),
                                                                transport.songStart.load()));
    }

    if (setPending >= 0 && setPending < (int) setList.songs.size())
    {
        s.getReady = true;
        s.getReadyText = "GET READY" + separator
                         + songTitleOf (setList.songs[(size_t) setPending].state.file).toUpperCase();
    }

    if (! shouldPushSetViewState (s, lastSetViewState, setGeneration != setShownGeneration, force))
        return;

    // Only for a state that is shown (no push compares them): each sound
    // looked up once, in set order, since a set of many songs may name many
    // sounds and each is a look-up on disk.
    const auto projects = projectsFolder();
    std::unordered_set<juce::String> looked;
    for (const auto& entry : setList.songs)
        if (entry.sound.isNotEmpty() && looked.insert (entry.sound).second
            && ! projects.getChildFile (getProjectFileForName (entry.sound).getFileName()).existsAsFile())
            s.missingSounds.add (entry.sound);

    lastSetViewState = s;
    setShownGeneration = setGeneration;
    setView.setState (s);
    setView.setAutoNext (autoNext);
    if (setTab)
        repaint (setHeaderBand);
}
}

//==============================================================================
namespace vn
{
void MainComponent::wireSetPage()
{
    pageTabs.onChange = [this] (int index) { showSetTab (index == 1); };
    setBackButton.onClick = [this] { showSetTab (true); };

    setView.bar.onTimeModeChanged = [this] (int mode) { settings->setValue (settingKeys::setTimeMode, mode); };

    const auto toggleAutoNext = [this]
    {
        autoNext = ! autoNext;
        settings->setValue (settingKeys::setAutoNext, autoNext);
        setView.setAutoNext (autoNext);
    };
    setView.autoNextButton.onClick = toggleAutoNext;
    setView.autoNextSwitch.onClick = toggleAutoNext;

    wireSetSongActions();
    wireSetPlayback();
}

void MainComponent::restoreSet()
{
    const auto path = settings->getValue (settingKeys::setFile);
    if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
        openSet (juce::File (path));

    if (! setList.songs.empty())
    {
        const int stored = settings->getIntValue (settingKeys::setCur, settingLimits::setCur);
        setCurrent = stored >= -1 ? juce::jmin (stored, (int) setList.songs.size() - 1) : -1;
    }
    setTab = settings->getBoolValue (settingKeys::setTab, settingLimits::setTab);
}
}
