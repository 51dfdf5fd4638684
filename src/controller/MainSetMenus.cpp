/*
 * Turns the player's choices on the set page into edits of setList, each finished by setChanged,
 * with updateSetUi added when songs move or the set is renamed. Songs are named by index, and each
 * entry point checks that index against setList.songs again. moveSetSong and removeSetSong shift
 * setCurrent and setPending so they stay on the same songs. Menus are shown asynchronously and
 * their answer comes back with the file list the menu was built from, so an id always maps to the
 * file it was shown for. Item ids are offsets from bases in setMenuIds and songSoundMenuIds.
 */
#include "controller/MainComponent.h"
#include "app/SafeFileWrite.h"
#include "app/SafeText.h"
#include "controller/MainSettings.h"

#include "app/SystemOpen.h"
#include "documents/DocumentFiles.h"
#include "panels/MessageDialog.h"
#include "panels/NameDialog.h"
#include "setlist/SetFiles.h"

/*  What the player does to the set from its menus and panels: the set-song
    panel with its nine actions, moving and removing songs, the set menu
    (new, open, rename, delete, add songs, pause, sets folder) and the
    song-sound menu that gives a song its own sound.

    Every edit ends in setChanged, which writes the set file. Dialogs never
    run their effects inside their own callbacks: closing and what follows go
    through posted calls.
*/
namespace vn
{
namespace
{
    // True only for a grid that exists and reports a tempo; the bar-one shift and the grid edits
    // below do nothing without one.
    bool hasTempo (const SongState& state)
    {
        return state.grid != nullptr && state.grid->hasTempo();
    }
}

//==============================================================================
void MainComponent::wireSetSongActions()
{
    auto& strip = setView.strip;
    strip.onOpenSong = [this] (int index, juce::Rectangle<int>) { showSetSongPanel (index); };
    // The chip arrives in the strip's coordinates; it is turned into this component's before the
    // menu places itself against it.
    strip.onSoundMenu = [this] (int index, juce::Rectangle<int> chip)
    {
        showSongSoundMenu (index, getLocalArea (&setView.strip, chip));
    };
    strip.onMoveSong = [this] (int from, int to) { moveSetSong (from, to); };
    strip.onAddSongs = [this] { chooseSongsForSet(); };
    setNameButton.onClick = [this] { showSetMenu(); };
}

//==============================================================================
juce::Rectangle<int> MainComponent::getSetSongPanelBounds (int index) const
{
    const auto& strip = setView.strip;
    // The card's left edge on screen: its index times the card pitch, less the strip's scroll,
    // plus the strip's and the set view's own positions.
    int x = juce::roundToInt ((double) index * SongStrip::cardPitch - strip.getScroll()) + strip.getX() + setView.getX();
    // From the content area's left edge + 4 to its right edge - 304.
    x = x < 24 ? 24 : juce::jmin (x, 596);
    return { x, strip.getY() + setView.getY() + 76, 300, 366 };
}

void MainComponent::showSetSongPanel (int index)
{
    if (index < 0 || index >= (int) setList.songs.size())
        return;

    // A sound counts as missing only when it is named and no project file of that name is in the
    // projects folder; an empty name is never missing.
    const auto& sound = setList.songs[(size_t) index].sound;
    const bool soundMissing = sound.isNotEmpty()
                              && ! projectsFolder().getChildFile (getProjectFileForName (sound).getFileName()).existsAsFile();

    auto panel = std::make_unique<SetSongPanel> (&setList, index, soundMissing);
    // Kept as a raw pointer because the panel itself moves into showOverlay below; the callbacks
    // that refresh the panel use this pointer.
    auto* shown = panel.get();

    // Each action names the song by the index it had when the panel opened;
    // one that has gone since does nothing.
    const auto valid = [this, index] { return index < (int) setList.songs.size(); };

    // Zero bars turns the count-in off but keeps the stored bar count; for the loaded song the
    // transport and the controls take the change at once.
    shown->onCountInChanged = [this, index, valid] (int bars)
    {
        if (! valid())
            return;
        auto& state = setList.songs[(size_t) index].state;
        state.countInOn = bars > 0;
        if (bars > 0)
            state.countInBars = bars;
        if (isSetSongLoaded (index))
        {
            engine.transport.countInOn = state.countInOn;
            engine.transport.countInBars = (int) state.countInBars;
            updateControls();
        }
        setChanged();
    };
    shown->onStopAfterChanged = [this, valid, index] (bool stop)
    {
        if (! valid())
            return;
        setList.songs[(size_t) index].stopAfter = stop;
        setChanged();
    };
    shown->onPauseChanged = [this, valid, index] (int seconds)
    {
        if (! valid())
            return;
        setList.songs[(size_t) index].pauseAfter = seconds;
        setChanged();
    };
    // The shifted grid is a new object rather than an edit in place; the loaded song gets it
    // scaled to the current speed.
    shown->onMoveBarOne = [this, valid, index, shown] (int beats)
    {
        if (! valid())
            return;
        auto& entry = setList.songs[(size_t) index];
        if (! hasTempo (entry.state))
            return;
        entry.state.grid = std::make_shared<BeatGrid> (entry.state.grid->shiftedBy (beats));
        if (isSetSongLoaded (index))
            applyBeatGrid (scaleGridToSpeed (entry.state.grid));
        shown->refresh (entry);
        setChanged();
    };
    // No valid() check here, since editSetSongGrid checks the index itself. A negative sign halves
    // the tempo, and any other sign doubles it.
    shown->onTempoScaled = [this, index, shown] (int sign)
    {
        editSetSongGrid (index, [sign] (const BeatGrid& grid)
                         {
                             return sign < 0 ? grid.withHalfTempo() : grid.withDoubleTempo();
                         }, *shown);
    };
    shown->onTimeSignature = [this, index, shown] (int beatsPerBar)
    {
        editSetSongGrid (index, [beatsPerBar] (const BeatGrid& grid)
                         {
                             auto changed = grid;
                             changed.beatsPerBar = beatsPerBar;
                             changed.updateDerived();
                             return changed;
                         }, *shown);
    };
    shown->onSoundMenu = [this, index] (juce::Component& at)
    {
        showSongSoundMenu (index, getLocalArea (&at, at.getLocalBounds()));
    };
    shown->onPractise = [this, index]
    {
        postCall ([this, index]
        {
            closeOverlay();
            practiseSetSong (index);
        });
    };
    // removeSetSong closes the panel itself, after its own index check.
    shown->onRemove = [this, index] { postCall ([this, index] { removeSetSong (index); }); };

    showOverlay (std::move (panel), getSetSongPanelBounds (index), false, true);
}

void MainComponent::editSetSongGrid (int index, std::function<BeatGrid (const BeatGrid&)> edit, SetSongPanel& panel)
{
    if (index < 0 || index >= (int) setList.songs.size())
        return;
    auto& entry = setList.songs[(size_t) index];
    if (! hasTempo (entry.state))
        return;

    // A new grid every time: the old one may still be shared.
    entry.state.grid = std::make_shared<BeatGrid> (edit (*entry.state.grid));
    // Only a loaded song hears the new grid now; for the others it waits in the set until they are
    // loaded.
    if (isSetSongLoaded (index))
        applyBeatGrid (scaleGridToSpeed (entry.state.grid));
    panel.refresh (entry);
    setChanged();
}

void MainComponent::moveSetSong (int from, int to)
{
    const int n = (int) setList.songs.size();
    // Out-of-range indices and a move onto itself change nothing and write nothing.
    if (from < 0 || from >= n || to < 0 || to >= n || from == to)
        return;

    setList.moveSong (from, to);

    // Maps an old index to its new one. For a move from 1 to 3, the song at 1 goes to 3, those at
    // 2 and 3 step down to 1 and 2, and the rest stay. For a move from 3 to 1, those at 1 and 2
    // step up to 2 and 3. -1 stays -1.
    const auto follow = [from, to] (int i)
    {
        if (i < 0)
            return i;
        if (i == from)
            return to;
        if (from < i && i <= to)
            return i - 1;
        if (to <= i && i < from)
            return i + 1;
        return i;
    };
    setCurrent = follow (setCurrent);
    setPending = follow (setPending);
    // Only setCurrent is stored, so that restoreSet finds the same song current at the next start;
    // setPending is not stored.
    settings->setValue (settingKeys::setCur, setCurrent);

    setChanged();
    updateSetUi();
}

void MainComponent::removeSetSong (int index)
{
    if (index < 0 || index >= (int) setList.songs.size())
        return;

    closeOverlay();

    // Both indices are cleared or shifted before the erase, while index still names the song being
    // removed; songs after it move down by one.
    if (setPending == index)
        setPending = -1;
    if (setCurrent == index)
    {
        if (setPlaying)
            stopSetPlayback();
        setCurrent = -1;   // the song stays loaded
    }
    // The current song was cleared just above, so only a current song after the removed one is
    // shifted here.
    if (setCurrent > index)
        --setCurrent;
    if (setPending > index)
        --setPending;

    setList.songs.erase (setList.songs.begin() + index);

    // The next start must find the same song current.
    settings->setValue (settingKeys::setCur, setCurrent);

    setChanged();
    updateSetUi();
}

//==============================================================================
juce::PopupMenu MainComponent::buildSetMenu (const juce::Array<juce::File>& setFiles) const
{
    namespace ids = setMenuIds;

    juce::PopupMenu open;
    // Each open entry's id is openSetBase plus its place in setFiles, and the open set is ticked.
    for (int i = 0; i < setFiles.size(); ++i)
        open.addItem (ids::openSetBase + i, setFiles[i].getFileNameWithoutExtension(), true,
                      setFile != juce::File() && setFiles[i] == setFile);

    juce::PopupMenu pauses;
    // The id is pauseBase plus the seconds, so the result handler reads the pause straight from
    // it; for example 5 s is pauseBase + 5.
    for (int seconds : { 0, 2, 5, 10 })
        pauses.addItem (ids::pauseBase + seconds, juce::String (seconds) + " s", true, setList.pause == seconds);

    juce::PopupMenu menu;
    menu.addItem (ids::newSet, "New set" + ellipsis);
    menu.addSubMenu ("Open set", open, ! setFiles.isEmpty());
    menu.addItem (ids::rename, "Rename" + ellipsis, setList.name.isNotEmpty());
    // Delete is offered only for a set that has a file and whose file is still on disk; rename
    // only for a set with a name.
    menu.addItem (ids::deleteSet, "Delete set" + ellipsis, setFile != juce::File() && setFile.existsAsFile());
    menu.addSeparator();
    menu.addItem (ids::addSongs, "Add songs" + ellipsis);
    menu.addSubMenu ("Pause between songs: " + juce::String (setList.pause) + " s", pauses);
    menu.addSeparator();
    menu.addItem (ids::showFolder, "Show sets folder");
    return menu;
}

void MainComponent::showSetMenu()
{
    // Listed once and captured with the callback, so a later change in the folder can't shift
    // which file an id opens.
    const auto files = listFilesInNaturalOrder (setsFolder(), setFileExtension);
    buildSetMenu (files).showMenuAsync (juce::PopupMenu::Options()
                                            .withTargetComponent (&setNameButton)
                                            .withParentComponent (this),
                                        [this, alive = getAliveToken(), files] (int id)
                                        {
                                            // An answer that comes after the component's alive
                                            // token has expired is dropped.
                                            if (! alive.expired())
                                                handleSetMenuResult (id, files);
                                        });
}

void MainComponent::handleSetMenuResult (int id, const juce::Array<juce::File>& setFiles)
{
    namespace ids = setMenuIds;

    if (id == ids::newSet)
    {
        showSetNameDialog ("NEW SET", makeUniqueSetName ("New set"),
                           [this] (const juce::String& name) { newSet (name); });
    }
    else if (id == ids::rename)
    {
        showSetNameDialog ("RENAME SET", setList.name, [this] (const juce::String& name) { renameSet (name); });
    }
    else if (id == ids::deleteSet)
    {
        confirmDeleteSet();
    }
    else if (id == ids::addSongs)
    {
        chooseSongsForSet();
    }
    else if (id == ids::showFolder)
    {
        const auto folder = setsFolder();
        // Created first, so the system handler has a folder to open even before any set was saved.
        folder.createDirectory();
        openWithSystemHandler (folder.getFullPathName(), [] (const juce::Result& result)
        {
            if (result.failed())
                juce::Logger::writeToLog ("Sets folder: " + result.getErrorMessage());
        });
    }
    else if (id >= ids::openSetBase && id - ids::openSetBase < setFiles.size())
    {
        openSet (setFiles[id - ids::openSetBase]);
    }
    else if (id >= ids::pauseBase && id <= ids::pauseBase + ids::maxPause)
    {
        // Any id up to pauseBase + maxPause is taken as seconds, not only the four shown.
        setList.pause = id - ids::pauseBase;
        setChanged();
    }
}

void MainComponent::showSetNameDialog (const juce::String& title, const juce::String& initialText,
                                       std::function<void (const juce::String&)> action)
{
    // No name check is passed for sets: newSet and renameSet deal with taken names themselves.
    auto dialog = std::make_unique<NameDialog> (title, initialText, "Sets are saved automatically with every change.",
                                                "OK", nullptr);
    dialog->onCancel = [this] { postCall ([this] { closeOverlay(); }); };
    dialog->onOk = [this, action] (const juce::String& name)
    {
        postCall ([this, action, name]
        {
            closeOverlay();
            action (name);
        });
    };
    showOverlay (std::move (dialog), { 230, 140, 460, 196 }, true, false);
}

void MainComponent::renameSet (const juce::String& name)
{
    // Only the file name made from the new name is used, and it is placed in the sets folder.
    const auto target = setsFolder().getChildFile (getSetFileForName (name).getFileName());

    // Song.vantreloset and song.vantreloset are two sets here: only the set's
    // own file counts as free, in exactly its letter case.
    const bool own = setFile != juce::File() && target == setFile;
    if (! own && target.getFullPathName().isNotEmpty() && target.existsAsFile())
    {
        showMessage ("NAME IN USE", "There is already a set called " + name + ".");
        return;
    }

    // The old file moves to the new name. When the move fails this is only logged, and setChanged
    // below writes the set under the new name anyway. A set without a file has nothing to move.
    if (setFile != juce::File() && setFile.existsAsFile() && ! own)
        if (! setFile.moveFileTo (target))
            juce::Logger::writeToLog ("Set: can't move " + setFile.getFullPathName() + " to " + target.getFullPathName());

    setFile = target;
    setList.name = name;
    setChanged();
    updateSetUi();
}

void MainComponent::confirmDeleteSet()
{
    auto dialog = std::make_unique<MessageDialog> ("DELETE SET",
                                                   "Delete the set " + setList.name
                                                       + "? The audio files and projects stay.",
                                                   juce::StringArray { "CANCEL", "DELETE" });
    // Button 1 is DELETE; deleteSet only closes the dialog for any other button.
    dialog->onButton = [this] (int index) { postCall ([this, index] { deleteSet (index); }); };
    showOverlay (std::move (dialog), { 230, 150, 460, 200 }, true, false);
}

void MainComponent::deleteSet (int buttonIndex)
{
    closeOverlay();
    if (buttonIndex != 1)
        return;

    // Into the desktop's trash, where it can be restored; when that fails the
    // set stays open and on disk, and the player is told.
    const auto deleted = setFile;
    const auto moved = moveFileToTrash (deleted);
    if (moved.failed())
    {
        juce::Logger::writeToLog ("Set: can't delete: " + moved.getErrorMessage());
        showMessage ("CAN'T DELETE THE SET",
                     "Vantrelo couldn't move " + deleted.getFullPathName() + " to the trash.");
        return;
    }

    // The stop comes only after the file is gone, so a failed move leaves playback as it was.
    stopSetPlayback();
    // Nothing may write the deleted set back: its song is no longer current.
    setCurrent = -1;
    setPending = -1;
    juce::Logger::writeToLog ("Set deleted: " + setList.name);

    // Another set when one can be read, else a fresh one.
    for (const auto& file : findChildFilesSafely (setsFolder(), juce::File::findFiles,
                                                  juce::String ("*") + setFileExtension))
        if (SetList::loadFromFile (file).has_value() && openSet (file))
            return;
    // The trial load before openSet skips unreadable files quietly, since openSet shows a message
    // for each set it can't open; this fresh set is what remains when none opens.
    newSet ("New set");
}

//==============================================================================
juce::PopupMenu MainComponent::buildSongSoundMenu (int index, const juce::Array<juce::File>& projects) const
{
    namespace ids = songSoundMenuIds;
    // The index isn't checked here; showSongSoundMenu checks it before building.
    const auto& entry = setList.songs[(size_t) index];

    juce::PopupMenu menu;
    menu.addSectionHeader ("SOUND FOR " + displayNameOfPath (entry.state.file).toUpperCase());
    // An empty sound means the song keeps whatever sound is loaded, so this item is ticked then.
    menu.addItem (ids::keepSound, "Keep sound (no change)", true, entry.sound.isEmpty());
    menu.addSeparator();
    for (int i = 0; i < projects.size(); ++i)
    {
        const auto name = projects[i].getFileNameWithoutExtension();
        menu.addItem (ids::projectBase + i, name, true, name == entry.sound);
    }
    if (projects.isEmpty())
        menu.addItem (-1, "No saved projects yet", false, false);
    menu.addSeparator();
    menu.addItem (ids::saveSound, "Save current sound as" + ellipsis);
    return menu;
}

void MainComponent::showSongSoundMenu (int index, juce::Rectangle<int> area)
{
    if (index < 0 || index >= (int) setList.songs.size())
        return;

    const auto projects = listFilesInNaturalOrder (projectsFolder(), projectFileExtension);
    buildSongSoundMenu (index, projects)
        .showMenuAsync (juce::PopupMenu::Options()
                            .withTargetScreenArea (localAreaToGlobal (area))
                            .withParentComponent (this),
                        [this, alive = getAliveToken(), index, projects] (int id)
                        {
                            if (! alive.expired())
                                handleSongSoundMenuResult (index, id, projects);
                        });
}

void MainComponent::handleSongSoundMenuResult (int index, int id, const juce::Array<juce::File>& projects)
{
    namespace ids = songSoundMenuIds;

    // Keeping the sound clears the song's sound name.
    if (id == ids::keepSound)
        setSongSound (index, {});
    else if (id >= ids::projectBase && id - ids::projectBase < projects.size())
        setSongSound (index, projects[id - ids::projectBase].getFileNameWithoutExtension());
    else if (id == ids::saveSound)
        showSongSoundDialog (index);
}

void MainComponent::showSongSoundDialog (int index)
{
    if (index < 0 || index >= (int) setList.songs.size())
        return;

    // Offers the current project's name first, else the song's display name.
    const auto initial = projectName.isNotEmpty() ? projectName
                                                  : displayNameOfPath (setList.songs[(size_t) index].state.file);
    const auto folder = projectsFolder();
    auto dialog = std::make_unique<NameDialog> (
        "SAVE SOUND", initial,
        "The plugins with their settings, saved as a project. Songs with this sound load it when they start.",
        "SAVE",
        [folder] (const juce::String& name)
        {
            // Tells the dialog whether a name already has a project file in the projects folder.
            return folder.getChildFile (getProjectFileForName (name).getFileName()).existsAsFile();
        });
    dialog->onCancel = [this] { postCall ([this] { closeOverlay(); }); };
    // Not posted here, because saveSongSound posts both of its outcomes itself.
    dialog->onOk = [this, index] (const juce::String& name) { saveSongSound (index, name); };
    showOverlay (std::move (dialog), { 230, 140, 460, 196 }, true, false);
}

void MainComponent::saveSongSound (int index, const juce::String& name)
{
    const auto file = projectsFolder().getChildFile (getProjectFileForName (name).getFileName());
    file.getParentDirectory().createDirectory();

    // Both outcomes replace the name dialog, whose OK callback is running
    // now: they go through posted calls.
    if (const auto saved = captureProject (false).saveToFile (file); saved.failed())
    {
        const auto text = describeFailedWrite (file, saved);
        juce::Logger::writeToLog (text);
        postCall ([this, text] { showMessage ("CAN'T SAVE", text); });
        return;
    }

    // After a good write, the current project takes the saved name and the project bar shows it;
    // then the song is given the sound.
    projectName = file.getFileNameWithoutExtension();
    updateProjectBar();
    postCall ([this, index, sound = projectName]
    {
        closeOverlay();
        setSongSound (index, sound);
    });
}

void MainComponent::setSongSound (int index, const juce::String& sound)
{
    if (index < 0 || index >= (int) setList.songs.size())
        return;

    setList.songs[(size_t) index].sound = sound;

    // Only the current song, and only while it is loaded, loads its sound at once. An empty sound
    // loads nothing and leaves the current sound in place.
    if (sound.isNotEmpty() && index == setCurrent && isSetSongLoaded (index))
        loadSetSongSound (sound);

    // When the overlay shown is a set-song panel, it shows the new sound; any other overlay is
    // left alone.
    if (overlay != nullptr)
        if (auto* panel = dynamic_cast<SetSongPanel*> (overlay->getPanel()))
            panel->setSound (sound, false);

    setChanged();
}
}
