#pragma once

#include "panels/KeyBindings.h"
#include "panels/Overlay.h"
#include "panels/Segmented.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

/*  The settings dialog: the AUDIO page edits the engine's device manager
    (driver type, devices, rate, buffer size, test tone) and the CONTROLS page
    edits the main component's key table in place (learning keys, the jump
    distance, the global-keys switch). Every change applies at once; there is
    no cancel. Created by the main component and owned by the overlay; the
    main component hands it every key stroke first (learnKey) while it is
    open. Message thread only. */
namespace vn
{
class SettingsDialog : public DialogPanel,
                       private juce::Timer
{
public:
    /** One action's row on the CONTROLS page: its name, its key and LEARN. */
    class KeyRow : public juce::Component
    {
    public:
        explicit KeyRow (int action);
        ~KeyRow() override;

        juce::Label actionLabel, keyLabel;
        juce::TextButton learnButton { "LEARN" };
        const int action;   ///< the KeyAction whose binding the row shows

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyRow)
    };

    /** Holds the rows inside the scrolling viewport and marks the learning one. */
    class KeyList : public juce::Component
    {
    public:
        explicit KeyList (SettingsDialog& owner);
        /** @internal */
        void paint (juce::Graphics&) override;

    private:
        SettingsDialog& owner;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyList)
    };

    /** Neither the device manager nor the key table is owned; both outlive
        the dialog. startPage: 0 AUDIO, 1 CONTROLS. */
    SettingsDialog (juce::AudioDeviceManager* deviceManager, KeyBindings* keyBindings, bool globalKeys, int startPage);
    ~SettingsDialog() override;

    //==============================================================================
    /** DONE was clicked; the owner closes the overlay. */
    std::function<void()> onDone;
    /** A key binding or the jump distance changed. */
    std::function<void()> onKeysChanged;
    /** The global-keys switch changed, with its new state. */
    std::function<void (bool)> onGlobalKeysChanged;
    /** Supplies the latency line, asked every 500 ms. */
    std::function<juce::String()> getLatencyText;

    //==============================================================================
    /** Shows page 0 (AUDIO) or 1 (CONTROLS); ends key learning. */
    void showPage (int page);
    int getPage() const noexcept { return page; }

    /** Fills the AUDIO page from the device manager's current state. */
    void refreshAudioPage();

    void chooseDevice (bool isInput, const juce::String& name);
    void chooseDriverType (const juce::String& name);
    void chooseSampleRate();
    void chooseBufferSize (int index);

    /** Fills a box with the non-empty names, each with the id of its position
        + 1, and selects the first that equals selected byte for byte (or none);
        never notifies. */
    static void fillComboBox (juce::ComboBox& box, const juce::StringArray& names, const juce::String& selected);

    /** Takes a key stroke while a row is learning; false when none is. */
    bool learnKey (const KeyStroke& stroke);

    /** Relabels the rows from the key table and the learning state. */
    void updateKeyRows();

    /** Starts learning on a row, or ends it when that row was learning. */
    void toggleLearning (int row);
    int getLearningRow() const noexcept { return learningRow; }

    const std::vector<int>& getBufferSizes() const noexcept { return bufferSizes; }
    Segmented* getBufferSelector() const noexcept { return bufferSelector.get(); }

    //==============================================================================
    juce::TextButton doneButton { "DONE" };
    juce::ComboBox inputBox, outputBox, rateBox;
    juce::TextButton testToneButton { "TEST TONE" };
    juce::ComboBox driverBox;
    juce::TextButton driverPanelButton { "DRIVER PANEL" };
    juce::Label latencyLabel, channelsHint;

    juce::OwnedArray<KeyRow> keyRows;
    KeyList keyList { *this };
    juce::Viewport keyViewport;
    juce::ComboBox jumpBox;
    juce::ToggleButton globalKeysToggle { "Also when another app is in front" };
    juce::ToggleButton instrumentToggle { juce::String::fromUTF8 ("Control by instrument \xe2\x80\x93 coming in version 2") };
    juce::Label globalKeysHint, instrumentHint;

    /** @internal */
    void mouseDown (const juce::MouseEvent&) override;
    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;

private:
    void timerCallback() override;
    void applySetup (juce::AudioDeviceManager::AudioDeviceSetup& setup, const juce::String& what);
    void logRefusal (const juce::String& what, const juce::String& error);
    bool driverPanelAvailable() const;

    juce::AudioDeviceManager* deviceManager;
    KeyBindings* keyBindings;
    int page = 0;
    int learningRow = -1;

    std::unique_ptr<Segmented> bufferSelector;
    std::vector<int> bufferSizes;
    // A selector replaced by the refresh that its own click started: kept
    // until its click handler has returned (deleted by a posted call or with
    // the dialog).
    std::vector<std::unique_ptr<Segmented>> retiredSelectors;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsDialog)
};
}
