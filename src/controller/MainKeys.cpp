#include "controller/MainComponent.h"

#include "panels/PluginPicker.h"
#include "panels/SettingsDialog.h"

/*  Key strokes from the keyboard hooks and the actions bound to them. The
    hooks see a key before any widget, so this decides what a stroke means:
    a key being learned, the tuner's own key, a key a dialog or a text field
    needs, or a bound action. */
namespace vn
{
namespace
{
    bool isPickerOpen (const juce::Component& main)
    {
        // The picker is a child of ours outside the overlay.
        for (auto* child : main.getChildren())
            if (child->isVisible() && dynamic_cast<PluginPicker*> (child) != nullptr)
                return true;
        return false;
    }

    bool isJuceChooserOpen()
    {
        // JUCE's own file chooser, shown where the desktop has none, is
        // modal while it is open (ours over the page, or the amp's).
        auto& modal = *juce::ModalComponentManager::getInstance();
        for (int i = 0; i < modal.getNumModalComponents(); ++i)
            if (dynamic_cast<juce::FileChooserDialogBox*> (modal.getModalComponent (i)) != nullptr)
                return true;
        return false;
    }
}

bool MainComponent::handleKeyStroke (const KeyStroke& stroke)
{
    // A key goes through the six checks numbered below, in order; the first
    // that takes it ends the search.
    // 1. A settings row that learns a key gets it first (Escape included,
    // which would otherwise close the dialog).
    if (learningDialog != nullptr && learningDialog->learnKey (stroke))
        return true;

    // 2. The tuner's key closes the tuner; holding it doesn't reopen it.
    if (tunerOpen && stroke.matches (keyBindings[KeyAction::tuner]))
    {
        if (! stroke.repeat)
            openTuner();
        return true;
    }

    // 3. Keys a dialog, the tuner, the picker, a file chooser or a text
    // field needs. A file name typed into JUCE's chooser is the chooser's
    // alone, whatever widget of it has the focus, and with global keys too.
    if (overlay != nullptr && (! overlayPassesKeys || tunerOpen))
        return false;
    if (isPickerOpen (*this) || isJuceChooserOpen())
        return false;
    if (dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;

    // 4. A key bound to no action is left to the focused component.
    const int action = keyBindings.findAction (stroke);
    if (action < 0)
        return false;

    // 5. Only back and forward repeat while held.
    if (stroke.repeat && action != (int) KeyAction::back && action != (int) KeyAction::forward)
        return true;

    // 6. Perform the action and show its result at once, not a tick later.
    performAction (action);
    updateControls();
    return true;
}

void MainComponent::performAction (int action)
{
    auto& transport = engine.transport;
    switch ((KeyAction) action)
    {
        case KeyAction::playPause:
            if (setTab)
                toggleSetPlayback();
            else if (! refusePlayWithoutDevice())
                transport.togglePlay();
            break;
        case KeyAction::back:
            transport.postCommand (TransportCommand::seekBy, -keyBindings.jumpSeconds);
            break;
        case KeyAction::forward:
            transport.postCommand (TransportCommand::seekBy, keyBindings.jumpSeconds);
            break;
        case KeyAction::toStart:
            transport.postCommand (TransportCommand::returnToStart, 0.0);
            break;
        case KeyAction::loop:
            toggleLoop();
            break;
        case KeyAction::countIn:
            transport.countInOn = ! transport.countInOn.load();
            sessionDirty = true;
            break;
        case KeyAction::tuner:
            openTuner();
            break;
        case KeyAction::click:
            transport.clickOn = ! transport.clickOn.load();
            saveClickSettings();
            break;
        case KeyAction::nextSong:
            stepSetSong (1);
            break;
        case KeyAction::previousSong:
            stepSetSong (-1);
            break;
    }
}
}
