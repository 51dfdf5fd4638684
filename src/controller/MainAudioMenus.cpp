#include "controller/MainComponent.h"

/*  The input and output buttons: which channels of the audio interface the
    program uses, a menu of the device's channels (mono and in pairs) to
    change them, and the latency line the settings dialog shows. */
namespace vn
{
namespace
{
    constexpr int audioSettingsId = 2000;

    juce::String channelName (const juce::StringArray& names, int channel)
    {
        return juce::isPositiveAndBelow (channel, names.size()) ? names[channel] : juce::String();
    }

    /** Sets the channels for a menu id; false for ids that name none. */
    bool selectionForId (int id, ChannelSelection& selection)
    {
        if (id >= 1 && id <= 999)
            selection = { id - 1, false };
        else if (id >= 1000 && id <= 1999)
            selection = { id - 1000, true };
        else
            return false;
        return true;
    }

    juce::String oneDecimal (double value)
    {
        return juce::String (value, 1);
    }
}

//==============================================================================
juce::PopupMenu MainComponent::buildInputMenu() const
{
    const auto names = engine.getInputChannelNames();
    const int n = names.size();
    juce::PopupMenu menu;

    if (n == 0)
    {
        menu.addItem (-1, "No audio device", false);
    }
    else
    {
        // No channel is ticked while the device has none of them open.
        const auto* device = engine.deviceManager.getCurrentAudioDevice();
        const bool anyOpen = device != nullptr && ! device->getActiveInputChannels().isZero();
        const auto selection = anyOpen ? engine.getInputChannels() : ChannelSelection { -1, false };
        menu.addSectionHeader ("MONO");
        for (int k = 1; k <= n; ++k)
        {
            const auto base = "Input " + juce::String (k);
            const auto name = names[k - 1];
            auto text = base;
            if (name.isNotEmpty() && ! name.containsIgnoreCase (base) && name != juce::String (k))
                text << separator << name;
            menu.addItem (k, text, true, ! selection.stereo && selection.first == k - 1);
        }

        if (n > 1)
        {
            menu.addSectionHeader ("STEREO");
            for (int k = 1; k < n; k += 2)
                menu.addItem (999 + k, "Input " + juce::String (k) + "+" + juce::String (k + 1), true,
                              selection.stereo && selection.first == k - 1);
        }
    }

    menu.addSeparator();
    menu.addItem (audioSettingsId, "Audio settings" + ellipsis);
    return menu;
}

juce::PopupMenu MainComponent::buildOutputMenu() const
{
    const int n = engine.getOutputChannelNames().size();
    juce::PopupMenu menu;

    if (n == 0)
    {
        menu.addItem (-1, "No audio device", false);
    }
    else
    {
        const auto selection = engine.getOutputChannels();
        if (n >= 2)
        {
            menu.addSectionHeader ("STEREO");
            for (int k = 1; k < n; k += 2)
                menu.addItem (999 + k, channelLabel ("Out " + juce::String (k) + "+" + juce::String (k + 1), k - 1, k),
                              true, selection.stereo && selection.first == k - 1);
        }

        menu.addSectionHeader ("MONO (both sides mixed)");
        for (int k = 1; k <= n; ++k)
            menu.addItem (k, channelLabel ("Out " + juce::String (k), k - 1, -1), true,
                          ! selection.stereo && selection.first == k - 1);
    }

    menu.addSeparator();
    menu.addItem (audioSettingsId, "Audio settings" + ellipsis);
    return menu;
}

juce::String MainComponent::channelLabel (const juce::String& base, int channel, int partner) const
{
    const auto names = engine.getOutputChannelNames();
    const auto name = channelName (names, channel);
    juce::String extra;

    if (partner < 0)
    {
        if (name.isNotEmpty() && name != juce::String (channel + 1))
            extra = name.trim();
    }
    else if (name.isNotEmpty())
    {
        const auto word = name.upToFirstOccurrenceOf (" ", false, false);
        if (word.isNotEmpty() && channelName (names, partner).startsWith (word))
            extra = word.trim();
    }

    return extra.isNotEmpty() ? base + separator + extra : base;
}

//==============================================================================
void MainComponent::showInputMenu()
{
    buildInputMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&inputButton)
                                                               .withParentComponent (this),
                                    [weak = std::weak_ptr<std::atomic<bool>> (aliveToken), this] (int result)
    {
        if (! weak.expired())
            handleInputMenuResult (result);
    });
}

void MainComponent::showOutputMenu()
{
    buildOutputMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&outputButton)
                                                                .withParentComponent (this),
                                     [weak = std::weak_ptr<std::atomic<bool>> (aliveToken), this] (int result)
    {
        if (! weak.expired())
            handleOutputMenuResult (result);
    });
}

void MainComponent::handleInputMenuResult (int result)
{
    ChannelSelection selection;
    if (result == audioSettingsId)
    {
        showSettings (0);
    }
    else if (selectionForId (result, selection))
    {
        engine.setInputChannels (selection);
        // The device state is stored with the settings.
        saveSettings();
    }

    updateInputButton();
    sessionDirty = true;
}

void MainComponent::handleOutputMenuResult (int result)
{
    ChannelSelection selection;
    if (result == audioSettingsId)
    {
        showSettings (0);
    }
    else if (selectionForId (result, selection))
    {
        engine.setOutputChannels (selection);
        saveSettings();
    }

    updateOutputButton();
    sessionDirty = true;
}

//==============================================================================
void MainComponent::updateInputButton()
{
    juce::String text;
    if (auto* device = engine.deviceManager.getCurrentAudioDevice(); device != nullptr && device->getActiveInputChannels().isZero())
    {
        // The device opened without the chosen input (it has no such
        // channel, or its server did not connect it): a take would record
        // silence, so the button says so before the take.
        text = "No input";
    }
    else if (device != nullptr)
    {
        const auto s = engine.getInputChannels();
        text = s.stereo ? "Input " + juce::String (s.first + 1) + "+" + juce::String (s.first + 2) + " (stereo)"
                        : "Input " + juce::String (s.first + 1) + " (mono)";
    }
    else
    {
        text = engine.isAttachedToDevices() ? "No input" : "Input 1 (mono)";
    }

    inputButton.setButtonText (text);
    resized();
}

void MainComponent::updateOutputButton()
{
    // Without a device the button names no outputs it hasn't got.
    juce::String text = engine.isAttachedToDevices() ? "No output" : "Out 1+2";
    if (engine.deviceManager.getCurrentAudioDevice() != nullptr)
    {
        const auto s = engine.getOutputChannels();
        text = s.stereo ? "Out " + juce::String (s.first + 1) + "+" + juce::String (s.first + 2)
                        : "Out " + juce::String (s.first + 1);
    }

    outputButton.setButtonText (text);
    resized();
}

juce::String MainComponent::getLatencyText() const
{
    double in = 0.0, out = 0.0;
    const double total = engine.getDeviceLatencyMs (&in, &out);
    if (! (total > 0.0))
        return "No audio device";

    return "Latency: " + oneDecimal (in) + " ms in + " + oneDecimal (out) + " ms out = " + oneDecimal (in + out)
           + " ms. Smaller buffer = less delay, more CPU.";
}

//==============================================================================
bool MainComponent::lacksAudioDevice() const
{
    // A JACK device whose open JACK is slow to answer plays nothing either.
    return engine.isAttachedToDevices()
        && (engine.deviceManager.getCurrentAudioDevice() == nullptr
            || (engine.isDeviceWaitingForJack() && engine.getJackStatusText().isNotEmpty()));
}

bool MainComponent::refusePlayWithoutDevice()
{
    if (engine.transport.playRequested.load() || ! lacksAudioDevice())
        return false;

    // The device that was open may be back (its server restarted), and JACK
    // may have come since it was last asked; JACK's answer may open it.
    juce::Logger::writeToLog ("Play: no audio device is open");
    engine.askForDeviceAgain();
    if (! lacksAudioDevice())
        return false;

    juce::String text = "No audio device is open, so Vantrelo can't play. Choose one in Audio settings"
                        + ellipsis + " in the gear menu (top right).";
    if (lostDevice.isNotEmpty())
        text = "The audio device " + lostDevice + ". Vantrelo opens it again when its sound server answers.\n\n" + text;
    if (const auto jack = engine.getJackStatusText(); jack.isNotEmpty())
        text = jack + "\n\n" + text;
    showMessage ("NO AUDIO DEVICE", text);
    noDeviceMessage = overlay != nullptr ? overlay->getPanel() : nullptr;
    return true;
}

void MainComponent::tellDeviceLoss()
{
    if (! lacksAudioDevice())
    {
        lostDevice.clear();
        // A device that opened after Play found none (JACK answered late):
        // the message saying there is none goes.
        if (noDeviceMessage != nullptr && overlay != nullptr && overlay->getPanel() == noDeviceMessage.getComponent())
            postCall ([this] { closeOverlay(); });
        noDeviceMessage = nullptr;
        return;
    }

    const auto loss = engine.takeDeviceLoss();
    if (loss.isEmpty())
        return;

    lostDevice = loss;
    updateControls();

    // At once, unless a dialog is up (the audio page shows it has no device).
    if (overlay == nullptr)
        showMessage ("AUDIO DEVICE STOPPED", "The audio device " + loss + ". Nothing plays until it is back.\n\n"
                         "Press Play, or open Audio settings" + ellipsis + ", to open it again once its sound server runs.");
}
}
