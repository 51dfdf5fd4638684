#include "MainComponent.h"
#include "app/SafeFileWrite.h"
#include "app/SafeText.h"
#include "MainSettings.h"

#include "app/Log.h"
#include "app/SystemOpen.h"
#include "documents/DocumentFiles.h"
#include "panels/MessageDialog.h"

/*  Projects: the project bar and its menu, opening a project file, applying
    a project to the engine and the widgets, and capturing the current sound
    (and song) into one. The session file uses the same apply and capture. */
namespace vn
{
namespace
{
juce::String nameOfProjectFile (const juce::File& file)
{
    return file.getFileNameWithoutExtension();
}
}

void MainComponent::updateProjectBar()
{
    projectButton.setButtonText (projectName.isEmpty() ? juce::String ("Untitled") : projectName);
    const bool any = ! listProjectFiles().isEmpty();
    previousProjectButton.setEnabled (any);
    nextProjectButton.setEnabled (any);
}

juce::PopupMenu MainComponent::buildProjectsMenu (juce::Array<juce::File>& listed) const
{
    listed = listProjectFiles();
    juce::PopupMenu menu;
    for (int i = 0; i < listed.size(); ++i)
    {
        const auto name = nameOfProjectFile (listed[i]);
        menu.addItem (100 + i, name, true, name == projectName);
    }
    if (listed.isEmpty())
        menu.addItem (-1, "No saved projects yet", false, false);
    menu.addSeparator();
    menu.addItem (1, "Save as" + ellipsis);
    menu.addItem (2, "New project (empty)");
    menu.addItem (3, "Show projects folder");
    return menu;
}

void MainComponent::showProjectsMenu()
{
    juce::Array<juce::File> listed;
    auto menu = buildProjectsMenu (listed);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&projectButton).withParentComponent (this),
                        [weak = getAliveToken(), this, listed] (int id)
                        {
                            if (! weak.expired())
                                handleProjectsMenuResult (id, listed);
                        });
}

void MainComponent::handleProjectsMenuResult (int id, const juce::Array<juce::File>& listed)
{
    if (id >= 100 && id - 100 < listed.size())
    {
        openProject (listed[id - 100]);
    }
    else if (id == 1)
    {
        showSaveDialog (0);
    }
    else if (id == 2)
    {
        Project empty;
        empty.blend = engine.blend.load();
        empty.out = engine.outputLevel.load();
        applyProject (empty, {}, true);
    }
    else if (id == 3)
    {
        const auto folder = getProjectsFolder();
        folder.createDirectory();
        openWithSystemHandler (folder.getFullPathName(), [] (const juce::Result& result)
        {
            if (result.failed())
                juce::Logger::writeToLog ("Projects folder: " + result.getErrorMessage());
        });
    }
}

void MainComponent::stepProject (int direction)
{
    const auto files = listProjectFiles();
    if (files.isEmpty())
        return;

    int current = -1;
    for (int i = 0; i < files.size(); ++i)
        if (nameOfProjectFile (files[i]) == projectName)
            current = i;

    const int count = files.size();
    const int next = current >= 0 ? (current + count + direction) % count
                                  : (direction > 0 ? 0 : count - 1);

    // With one project, and that one current, the arrows have nowhere to
    // go: applying it again would only undo what was changed since.
    if (next == current)
        return;
    openProject (files[next]);
}

void MainComponent::openProject (const juce::File& file)
{
    if (auto project = Project::loadFromFile (file))
    {
        applyProject (*project, nameOfProjectFile (file), false);
        saveSettings();
        return;
    }
    showMessage ("CAN'T OPEN THE PROJECT", file.getFileName() + " isn't a Vantrelo project.");
}

void MainComponent::applyProject (const Project& project, const juce::String& name, bool isSessionRestore)
{
    juce::Logger::writeToLog ("Applying project " + (name.isEmpty() ? juce::String ("(unnamed)") : name.quoted()));
    keptSessionSong.reset();

    closeOverlay();
    closeAllPluginWindows();

    // Loads still under way for the previous sound are dropped when they finish.
    for (auto& generation : slotLoadGenerations)
        ++generation;

    auto& chain = engine.chain;
    chain.clearAll();

    for (int i = 0; i < SlotChain::numSlots; ++i)
    {
        const auto& stored = project.slots[(size_t) i];
        if (! stored.hasPlugin)
            continue;

        placeStoredPlugin (i, stored.description, stored.state, stored.bypass, lastRunLoadingIds);
    }

    // Input channels only when the open device has them.
    if (project.hasInputChannels && engine.hasOpenDevice())
    {
        int available = 0;
        if (auto* device = engine.deviceManager.getCurrentAudioDevice())
            available = device->getInputChannelNames().size();
        const int needed = project.inputFirst + (project.inputStereo ? 2 : 1);
        const auto current = engine.getInputChannels();
        if (project.inputFirst >= 0 && available >= needed
            && (current.first != project.inputFirst || current.stereo != project.inputStereo))
            engine.setInputChannels ({ project.inputFirst, project.inputStereo });
    }

    engine.blend = project.blend;
    blendKnob.setValue (juce::jlimit (-1.0f, 1.0f, project.blend), false);
    engine.outputLevel = project.out;
    outputKnob.setValue (juce::jlimit (0.0f, 1.0f, project.out), false);

    if (project.hasPlayback)
    {
        const auto& state = project.playback;
        const juce::File songFile (state.file.isNotEmpty() && juce::File::isAbsolutePath (state.file)
                                       ? juce::File (state.file) : juce::File());
        // A name that came in repaired may be another file's: refused, at a
        // session restore too, where a missing file passes in silence. The
        // song stays the session's, with its settings, as a missing one does.
        if (state.fileNameRepaired)
        {
            refuseUnreadableSong (state.file);
            if (isSessionRestore && state.file.isNotEmpty())
                keepSessionSong (state, false);
        }
        else if (isSessionRestore && songFile.existsAsFile()
            && lastRunLoadingIds.contains (songLoadingId (songFile.getFullPathName())))
        {
            // Its decoding may be what ended the last run: loading it again
            // would end this one too, at every start. The load menu and the
            // recent files still offer it.
            notReloadedSong = songFile.getFileName();
            juce::Logger::writeToLog ("Not loading the song " + notReloadedSong + " (last run ended while loading it)");
        }
        // The song already loaded is not loaded again: that would throw
        // away its take for nothing.
        else if (songFile.existsAsFile() && isLoadedSong (songFile))
            applySongStateToLoadedSong (state);
        else if (songFile.existsAsFile())
            loadSong (songFile, state);
        else if (! isSessionRestore)
            showMissingAudioDialog (state);
        else if (state.file.isNotEmpty())
            keepSessionSong (state, true);
    }

    projectName = name;
    updateProjectBar();
    updateInputButton();
    updateSlotCards();
    updateControls();
    sessionDirty = true;
}

void MainComponent::showMissingAudioDialog (const SongState& state)
{
    const auto parts = splitStoredPath (state.file);
    auto dialog = std::make_unique<MessageDialog> (
        "WHERE IS THE AUDIO FILE?",
        "Vantrelo can't find " + parts.fileName + ". It used to be in " + parts.folder + ".",
        juce::StringArray { "SKIP", "LOCATE" + ellipsis });
    dialog->onButton = [this, state] (int index)
    {
        postCall ([this, state, index]
        {
            closeOverlay();
            if (index != 1)
                return;
            chooseAudioFile ([this, state] (const juce::File& chosen)
            {
                auto located = state;
                located.file = chosen.getFullPathName();
                loadSong (chosen, located);
            });
        });
    };
    showOverlay (std::move (dialog), { 230, 150, 460, 200 }, true, false);
}

Project MainComponent::captureProject (bool withPlayback) const
{
    Project project;
    const auto& chain = engine.chain;
    for (int i = 0; i < SlotChain::numSlots; ++i)
    {
        const auto& slot = chain.slots[i];
        const bool filled = slot.instance != nullptr || slot.notInstalled || slot.loading
                         || slot.loadError.isNotEmpty();
        if (! filled)
            continue;
        auto& stored = project.slots[(size_t) i];
        stored.hasPlugin = true;
        stored.description = slot.description;
        stored.state = chain.getSlotState (i);
        stored.bypass = slot.bypassed.load();
    }

    if (engine.hasOpenDevice())
    {
        const auto input = engine.getInputChannels();
        project.hasInputChannels = true;
        project.inputFirst = input.first;
        project.inputStereo = input.stereo;
    }

    project.blend = engine.blend.load();
    project.out = engine.outputLevel.load();

    if (withPlayback && songLoading && loadingSongState.has_value())
    {
        // The transport is empty while a song loads: keep the song that comes.
        project.hasPlayback = true;
        project.playback = *loadingSongState;
    }
    else if (withPlayback && engine.transport.getSong() != nullptr)
    {
        project.hasPlayback = true;
        project.playback = captureSongState();
    }
    return project;
}

void MainComponent::saveProject (const juce::String& name, bool withPlayback)
{
    includePlayback = withPlayback;
    const auto file = getProjectFileForName (name);
    const auto project = captureProject (withPlayback);

    // Both outcomes replace or close the save dialog, whose callback is still
    // running: they go through posted calls.
    if (const auto saved = project.saveToFile (file); saved.wasOk())
    {
        projectName = nameOfProjectFile (file);
        updateProjectBar();
        saveSettings();
        postCall ([this] { closeOverlay(); });
    }
    else
    {
        const auto text = describeFailedWrite (file, saved);
        juce::Logger::writeToLog (text);
        postCall ([this, text] { showMessage ("CAN'T SAVE", text); });
    }
}
}
