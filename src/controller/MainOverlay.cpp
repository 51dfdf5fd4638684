#include "controller/MainComponent.h"

#include "controller/KeyboardHooks.h"
#include "controller/MainSettings.h"
#include "panels/MessageDialog.h"

/*  The overlay host: one panel or dialog at a time over the main page, the
    message dialog, and the click settings the panels change.

    A panel's own callbacks often lead here (an OK button, a failed save that
    shows a message), so closing never deletes at once: what closes is taken
    off the screen and deleted by a posted call, when no callback of it can
    still be running. */
namespace vn
{
namespace
{
    constexpr int overlayMargin = 6;   // between a panel and the page's edges
}

void MainComponent::showOverlay (std::unique_ptr<juce::Component> panel, juce::Rectangle<int> bounds,
                                 bool dim, bool clickOutsideCloses)
{
    closeOverlay();

    // Popovers let the key bindings through; dimmed dialogs don't.
    overlayPassesKeys = ! dim && clickOutsideCloses;

    auto* shownPanel = panel.get();
    overlay = std::make_unique<Overlay> (std::move (panel), dim, clickOutsideCloses);
    overlay->onClose = [this] { postCall ([this] { closeOverlay(); }); };

    addAndMakeVisible (*overlay);
    overlay->setBounds (getLocalBounds());

    // Whatever an opener asks for (the count-in panel below the transport
    // row is taller than the room left there), a panel opens whole inside
    // the page, clear of its edges.
    const auto page = getLocalBounds().reduced (overlayMargin);
    if (! page.isEmpty())
        bounds = bounds.constrainedWithin (page);
    if (shownPanel != nullptr)
        shownPanel->setBounds (bounds);

    // A global key (the tuner's, with another program in front) opens panels
    // too: taking the focus then would make X activate our window and steal
    // the keys the player is typing into the other program.
    if (getPeer() == nullptr || KeyboardHooks::isOwnWindowActive())
        overlay->grabKeyboardFocus();
}

void MainComponent::closeOverlay()
{
    tunerOpen = false;
    engine.tunerOn = false;
    tunerButton.setToggleState (false, juce::dontSendNotification);

    learningDialog = nullptr;
    overlayPassesKeys = false;

    if (overlay != nullptr)
    {
        overlay->onClose = nullptr;
        retireComponent (std::move (overlay));
    }
    retirePluginPicker();

    updateControls();
    updateLatencyText();
}

void MainComponent::retireComponent (std::unique_ptr<juce::Component> component)
{
    component->setVisible (false);
    removeChildComponent (component.get());

    // One posted call deletes everything retired until it runs.
    if (retiredComponents.empty())
        postCall ([this] { retiredComponents.clear(); });
    retiredComponents.push_back (std::move (component));
}

void MainComponent::layoutOverlays()
{
    if (overlay != nullptr)
        overlay->setBounds (getLocalBounds());
    if (pluginPicker != nullptr)
        pluginPicker->setBounds (getLocalBounds());
}

void MainComponent::showMessage (const juce::String& title, const juce::String& text)
{
    auto dialog = std::make_unique<MessageDialog> (title, text, juce::StringArray { "OK" });
    dialog->onButton = [this] (int) { postCall ([this] { closeOverlay(); }); };
    showOverlay (std::move (dialog), { 230, 150, 460, 200 }, true, false);
}

void MainComponent::saveClickSettings()
{
    auto& transport = engine.transport;
    settings->setValue (settingKeys::clickOn, transport.clickOn.load());
    settings->setValue (settingKeys::clickFromSongStart, transport.clickFromSongStart.load());
    settings->setValue (settingKeys::clickOnlyOne, transport.clickOnlyOne.load());
    settings->setValue (settingKeys::clickAccent, transport.clickAccent.load());
}
}
