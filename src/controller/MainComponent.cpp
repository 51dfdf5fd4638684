#include "controller/MainComponent.h"

#include "app/Log.h"
#include "app/QuitSignals.h"

#include "controller/KeyboardHooks.h"
#include "controller/MainSettings.h"
#include "panels/SettingsDialog.h"
#include "song/AudioFormats.h"
#include "ui/Style.h"

namespace vn
{
const juce::String MainComponent::separator = juce::String::fromUTF8 (" \xc2\xb7 ");
const juce::String MainComponent::ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
const juce::String MainComponent::notReloadedText
    = "Not loaded: Vantrelo quit while loading it last time. Click the name to retry.";

MainComponent::MainComponent (const juce::File& folder, Options opts)
    : settingsFolder (folder), options (std::move (opts))
{
    // The look for this component and for every window without its own.
    setLookAndFeel (&look);
    juce::LookAndFeel::setDefaultLookAndFeel (&look);

    // VST3 is the only plug-in format; songs in every format we read.
    pluginFormats.addFormat (new juce::VST3PluginFormat());
    registerAudioFormats (audioFormats);

    // The settings file; a missing one reads as all defaults.
    settingsFolder.createDirectory();
    settings = openSettingsFile (settingsFolder);

    // What the widgets need at once. A "keys" text saved before the click
    // action existed has no "keysClick" beside it. Lists are cut to what the
    // program keeps as they are read (PickerLists cuts its own).
    using namespace settingLimits;
    keyBindings = parseKeyBindings (settings->getValue (settingKeys::keys),
                                    ! settings->containsKey (settingKeys::keysClick));
    globalKeys = readSettingBool (*settings, settingKeys::globalKeys, settingLimits::globalKeys);
    tipsOn = readSettingBool (*settings, settingKeys::tips, tips);
    pickerLists = PickerLists::fromXmlString (settings->getValue (settingKeys::pluginList));
    tunerMute = readSettingBool (*settings, settingKeys::tunerMute, settingLimits::tunerMute);
    tunerA4 = readSettingDouble (*settings, settingKeys::tunerA4, settingLimits::tunerA4, tunerA4Min, tunerA4Max);
    includePlayback = readSettingBool (*settings, settingKeys::includePlayback, settingLimits::includePlayback);
    recentFiles = readSettingLines (*settings, settingKeys::recentFiles, settingLimits::recentFiles);

    // Widgets in their order, and the engine's device callback.
    buildWidgets();
    wireSetPage();
    engine.onDeviceChange = [this] { handleDeviceChange(); };

    // The catalog reads its file; its scan starts once the device is up.
    catalog = std::make_unique<PluginCatalog> (&pluginFormats, settingsFolder.getChildFile ("plugins.xml"),
                                               options.scanSetup);
    catalog->onListChanged = [this] { handlePluginListChanged(); };

    // The audio thread starts here.
    if (options.runsWithAudio)
    {
        // Through the safe reader, like every XML the program reads.
        const auto deviceState = readDeviceState (*settings);
        const auto error = engine.initialiseDevice (deviceState.get());
        if (error.isNotEmpty())
            juce::Logger::writeToLog ("Audio: " + error);
    }

    // The scan thread.
    catalog->startScan (false);

    // Keys for the key bindings, also from other programs when asked for.
    keyboardHooks = std::make_unique<KeyboardHooks>();
    keyboardHooks->onKey = [this] (const KeyStroke& stroke) { return handleKeyStroke (stroke); };
    if (globalKeys)
        keyboardHooks->setGlobalHook (true);

    // The plug-in list in the log, then the last session back.
    logPluginList();
    restoreSession();

    // The scale as stored; the first layout of the window stores it back.
    scale = readStoredScale (*settings);

    restoreSet();

    // After an unexpected end, the report offer once the window is up.
    if (getPreviousRunInfo().endedUnexpectedly)
        postCall ([this] { offerProblemReport (true); });

    // Refresh everything once.
    setSize (designWidth, designHeight);
    updateInputButton();
    updateOutputButton();
    updateSlotCards();
    updateControls();
    updateSetUi();
    updateTooltips();
    updateLatencyText();
    updateProjectBar();

    // The timer last, so that no tick sees a half-built component.
    lastTickTime = juce::Time::getMillisecondCounterHiRes();
    startTimer (33);
}

MainComponent::~MainComponent()
{
    // No more ticks; the long jobs are told to stop. A take export is
    // not: the user asked for that file, and it has its wait to end.
    stopTimer();
    analysisCancel->store (true);
    setCancel->store (true);
    speedKeyCancel->store (true);

    // One pool after the other, each job interrupted and waited for; a
    // job that still runs then is left to the end of the process, never
    // killed (JobPool). A take export is waited for without being asked to
    // stop, and stopped only past its wait (endTakeExportAtQuit). The
    // program's own quit has waited for it already with the window up
    // (requestQuit); this wait is for a component that goes without that.
    songPool.stopJobs (4000);
    speedKeyPool.stopJobs (4000);
    endTakeExportAtQuit();
    setPool.stopJobs (4000);

    // Nothing writes into the component any more: save its last state,
    // the loaded set song's settings first, then the session.
    if (options.runsWithAudio)
        syncSetSongPlayback();
    saveSession();
    saveSettings();

    // During the program's quit, a second quit signal may now end the run
    // without waiting for the rest (a plug-in that never returns).
    noteQuitStateSaved();

    // Both keyboard hooks go.
    keyboardHooks.reset();

    // Overlays and pickers go before the engine they may read (a tuner
    // panel reads its queue); none of their callbacks runs on the way.
    if (overlay != nullptr)
        overlay->onClose = nullptr;
    overlay.reset();
    retirePluginPicker();
    retiredComponents.clear();

    // Plug-in windows before the plug-ins they show.
    closeAllPluginWindows();

    // The audio thread stops, then the plug-ins go.
    engine.closeDevice();
    engine.chain.clearAll();

    // No widget may keep pointing at the look.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

//==============================================================================
void MainComponent::postCall (std::function<void()> call)
{
    juce::MessageManager::callAsync ([weak = std::weak_ptr<std::atomic<bool>> (aliveToken), this,
                                      call = std::move (call)]
    {
        if (weak.expired())
            return;
        juce::ignoreUnused (this);
        call();
    });
}

void MainComponent::handleDeviceChange()
{
    // In order: the device line in the log, the input and output buttons,
    // the latency line, a song converted again when the device rate changed,
    // and the slot cards.
    logAudioDevice();
    tellDeviceLoss();
    updateInputButton();
    updateOutputButton();
    updateLatencyText();
    reloadSongForDeviceRate();
    updateSlotCards();

    // A device list that changed by itself (JACK's devices, listed once its
    // probe has answered) shows on an open audio page.
    if (overlay != nullptr)
        if (auto* settingsDialog = dynamic_cast<SettingsDialog*> (overlay->getPanel()))
            settingsDialog->refreshAudioPage();
}

//==============================================================================
void MainComponent::saveSettings()
{
    if (settings == nullptr)
        return;

    if (auto state = engine.deviceManager.createStateXml())
        settings->setValue (settingKeys::audioDevice, state.get());

    settings->setValue (settingKeys::keys, keyBindings.toSettingText());
    settings->setValue (settingKeys::keysClick, true);
    settings->setValue (settingKeys::globalKeys, globalKeys);
    settings->setValue (settingKeys::includePlayback, includePlayback);
    settings->setValue (settingKeys::recentFiles, recentFiles.joinIntoString ("\n"));
    settings->setValue (settingKeys::projectName, projectName);

    settings->saveIfNeeded();
}

void MainComponent::setScale (double newScale)
{
    scale = storeScale (*settings, newScale);
}

//==============================================================================
void MainComponent::addWidget (juce::Component& widget, bool visible)
{
    // Keys belong to the keyboard hooks: no widget of the main page takes the
    // focus, so a click never leaves a button swallowing the space bar.
    widget.setWantsKeyboardFocus (false);
    widget.setMouseClickGrabsKeyboardFocus (false);
    if (visible)
        addAndMakeVisible (widget);
    else
        addChildComponent (widget);
}

void MainComponent::buildWidgets()
{
    auto& transport = engine.transport;

    // Header
    tipsButton.onClick = [this]
    {
        tipsOn = ! tipsOn;
        settings->setValue (settingKeys::tips, tipsOn);
        updateTooltips();
    };
    helpButton.onClick = [this] { showHelpMenu(); };
    gearButton.onClick = [this] { showGearMenu(); };
    addWidget (tipsButton, true);
    setStyle (helpButton, "chip", 0, 14.0f, true);
    addWidget (helpButton, true);
    addWidget (gearButton, true);
    addWidget (pageTabs, true);

    // Set page: updateSetUi decides which of these show.
    setStyle (setNameButton, "pick", 0, 12.0f, false);
    addWidget (setNameButton, false);
    setStyle (setBackButton, "pick", 0, 11.5f, false);
    addWidget (setBackButton, false);
    autoNext = readSettingBool (*settings, settingKeys::setAutoNext, settingLimits::setAutoNext);
    setView.bar.setTimeMode (readSettingInt (*settings, settingKeys::setTimeMode, settingLimits::setTimeMode, 0, 2));
    addWidget (setView, false);

    // Song page
    speedKeyChip.onClick = [this] { showSpeedKeyPanel(); };
    addWidget (speedKeyChip, true);
    fileButton.setButtonText ("No file");
    setStyle (fileButton, "pick", 0, 12.0f, false);
    fileButton.onClick = [this] { showLoadMenu(); };
    addWidget (fileButton, true);

    waveform.onLoad = [this]
    {
        chooseAudioFile ([this] (const juce::File& file) { loadSong (file.getFullPathName(), std::nullopt); });
    };
    waveform.onTakeMenu = [this] { showTakeMenu(); };

    waveform.onSeek = [this] (double seconds)
    {
        engine.transport.postCommand (TransportCommand::seekTo, juce::jmax (0.0, seconds));
    };
    waveform.onLoopChange = [this] (double start, double end)
    {
        start = juce::jmax (0.0, start);
        if (! (end - start >= 0.1))
            return;
        engine.transport.loopStart = start;
        engine.transport.loopEnd = end;
        engine.transport.loop = true;
        updateControls();
        sessionDirty = true;
    };
    addWidget (waveform, true);

    toStartButton.onClick = [this] { engine.transport.postCommand (TransportCommand::returnToStart, 0.0); };
    playButton.onClick = [this]
    {
        if (! refusePlayWithoutDevice())
            engine.transport.togglePlay();
        updateControls();
    };
    stopButton.onClick = [this] { engine.transport.stop(); updateControls(); };
    loopButton.onClick = [this] { toggleLoop(); };
    returnButton.onClick = [this]
    {
        // The player's own choice: a set no longer holds it off, and no
        // later song puts back the value from before the set.
        engine.transport.returnOnStop = ! engine.transport.returnOnStop.load();
        returnOnStopForced = false;
        updateControls();
        sessionDirty = true;
    };
    for (auto* b : { &toStartButton, &playButton, &stopButton, &loopButton, &returnButton })
        addWidget (*b, true);

    takeButton.onClick = [this] { pressTakeButton(); };
    takeButton.onRightClick = [this] { showTakeMenu(); };
    clearTakeButton.onClick = [this] { clearTake(); };
    addWidget (takeButton, true);
    addWidget (clearTakeButton, false);

    tempoChip.onClick = [this] { showTempoPanel(); };
    setStyle (tempoChip, "chip", 0, 11.5f, true);
    addWidget (tempoChip, true);

    countInButton.onClick = [this]
    {
        engine.transport.countInOn = ! engine.transport.countInOn.load();
        sessionDirty = true;
        updateControls();
    };
    clickButton.onClick = [this]
    {
        engine.transport.clickOn = ! engine.transport.clickOn.load();
        saveClickSettings();
        updateControls();
    };
    addWidget (countInButton, true);
    addWidget (clickButton, true);
    countInSettingsButton.onClick = [this] { showCountInPanel(); };
    addWidget (countInSettingsButton, true);

    using namespace settingLimits;
    transport.clickOn = readSettingBool (*settings, settingKeys::clickOn, clickOn);
    transport.clickFromSongStart = readSettingBool (*settings, settingKeys::clickFromSongStart, clickFromSongStart);
    transport.clickOnlyOne = readSettingBool (*settings, settingKeys::clickOnlyOne, clickOnlyOne);
    transport.clickAccent = readSettingBool (*settings, settingKeys::clickAccent, clickAccent);

    setStyle (inputButton, "pick", 0, 12.0f, false);
    inputButton.onClick = [this] { showInputMenu(); };
    addWidget (inputButton, true);
    tunerButton.onClick = [this] { openTuner(); };
    tunerButton.setBoxed();
    addWidget (tunerButton, true);
    addWidget (inputMeter, true);

    // Slot cards
    for (int i = 0; i < (int) slotCards.size(); ++i)
    {
        slotCards[(size_t) i] = std::make_unique<SlotCard> (i);
        auto& card = *slotCards[(size_t) i];
        card.onAdd = [this, i] { showPluginPicker (i); };
        card.onReplace = [this, i] { showPluginPicker (i); };
        card.onOpen = [this, i] { openPluginWindow (i); };
        card.onRemove = [this, i] { removePlugin (i); };
        card.onMenu = [this, i] { showSlotMenu (i); };
        card.onProgramMenu = [this, i] { showProgramMenu (i); };
        card.onBypass = [this, i] (bool bypass) { setSlotBypass (i, bypass); };
        card.onMoveSlot = [this] (int from, int to) { moveSlot (from, to); };
        addWidget (*slotCards[(size_t) i], true);
    }

    // Mix
    blendKnob.setValue (0.0f, false);
    blendKnob.onValueChange = [this] (float v)
    {
        engine.blend = v;
        blendShownUntil = juce::Time::getMillisecondCounterHiRes() + 1200.0;
        repaint (710, 228, 190, 262);
        sessionDirty = true;
    };
    blendKnob.onGesture = [this] (bool starting)
    {
        blendDragging = starting;
        blendShownUntil = juce::Time::getMillisecondCounterHiRes() + 1200.0;
        repaint (710, 228, 190, 262);
    };
    addWidget (blendKnob, true);

    outputKnob.setValue (0.75f, false);
    outputKnob.onValueChange = [this] (float v)
    {
        engine.outputLevel = v;
        sessionDirty = true;
    };
    addWidget (outputKnob, true);

    setStyle (outputButton, "pick", 0, 12.0f, false);
    outputButton.onClick = [this] { showOutputMenu(); };
    addWidget (outputButton, true);

    statusLabel.setFont (makeFont (12.0f, false));
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (palette::dust));
    statusLabel.setJustificationType (juce::Justification::centredRight);
    addWidget (statusLabel, true);
    addWidget (outputMeterLeft, true);
    addWidget (outputMeterRight, true);

    // Footer
    for (auto* b : { &previousProjectButton, &nextProjectButton, &projectButton, &saveButton })
    {
        setStyle (*b, "chip", 0, 13.0f, false);
        addWidget (*b, true);
    }
    previousProjectButton.onClick = [this] { stepProject (-1); };
    nextProjectButton.onClick = [this] { stepProject (1); };
    projectButton.onClick = [this] { showProjectsMenu(); };
    saveButton.onClick = [this] { showSaveDialog (0); };
}
}
