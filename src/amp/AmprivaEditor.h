#pragma once

#include "amp/AmpLook.h"
#include "amp/AmpWidgets.h"
#include "amp/PresetDialog.h"
#include "resources/Resources.h"

#include <juce_audio_processors/juce_audio_processors.h>

class AmprivaProcessor;

/*  The amp's preset chooser: a combo box whose popup ticks the selected item
    and reports choosing the selected item again, so a program or preset can
    be re-applied after knob changes. */
class PresetComboBox : public juce::ComboBox
{
public:
    PresetComboBox() = default;

    /** @internal */
    void showPopup() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetComboBox)
};

//==============================================================================
/*  The built-in amp's editor, 760 by 438: a header with the title, the
    GUITAR / BASS switch, the preset chooser and the manual button, and below
    it the page of the current instrument. It keeps no sound of its own: it
    polls the processor every 33 ms and sends every change to it.

    Created by AmprivaProcessor::createEditor and owned by the host's window;
    the processor outlives it. Message thread only.
*/
class AmprivaEditor : public juce::AudioProcessorEditor,
                      private juce::Timer
{
public:
    explicit AmprivaEditor (AmprivaProcessor& processor);
    ~AmprivaEditor() override;

    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;
    /** Every 33 ms: follows the processor and, every 60 ticks, the preset folder. */
    void timerCallback() override;

    /** Brings page, switch, meters and preset box in line with the processor. */
    void refreshFromProcessor();

    /** The manual button: shows the embedded manual, or offers to save it. */
    void openManual();

    /** No copy of the manual could be shown: offers to save it as name. */
    void offerManualCopy (const juce::MemoryBlock& bytes, const juce::String& name);

    /** The save chooser's result: writes the manual there and opens it; a
        failed write is reported. An empty file (cancelled) does nothing. */
    void writeManualAndOpen (const juce::File& chosen, const juce::MemoryBlock& bytes);

    //==============================================================================
    // The preset menu and its actions.

    /** Reads the preset files and rebuilds the whole menu. */
    void rebuildPresetMenu();
    /** Shows the processor's program or preset in the box, without notification. */
    void syncPresetSelection();
    /** The box's change callback. */
    void presetChosen();
    /** -1 previous, +1 next, across the programs and then the preset files. */
    void stepPreset (int direction);
    /** "Save preset…": asks for a name. */
    void startSavePreset();
    /** The name dialog's save callback. */
    void savePresetAs (const juce::String& name);

    //==============================================================================
    AmprivaProcessor& ampProcessor;
    AmprivaLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow;
    InstrumentPage guitarPage, bassPage;
    InstrumentSwitch instrumentSwitch;
    PresetComboBox presetBox;
    IconButton previousButton, nextButton, manualButton;
    PresetDialog presetDialog;
    std::unique_ptr<juce::FileChooser> manualChooser;   ///< the manual's save chooser while open (JUCE's own over the editor where the desktop has none)
    juce::Array<juce::File> presetFiles;
    juce::String shownPresetName;
    int shownProgram = -2;
    int shownInstrument = -1;
    int tickCount = 0;

    /** Where openManual looks for the manual: the program's resources, in
        their order. Tests replace it. */
    std::vector<vn::ResourceInfo> embeddedResources;

private:
    int currentInstrument() const;
    int presetIndexNamed (const juce::String& label) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmprivaEditor)
};
