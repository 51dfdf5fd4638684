#include "amp/AmprivaEditor.h"

#include "amp/AmpManual.h"
#include "app/SafeText.h"
#include "amp/AmprivaProcessor.h"
#include "app/EmbeddedDocument.h"
#include "app/SystemOpen.h"
#include "app/UserFolders.h"

#include <cmath>

namespace
{
std::vector<vn::ResourceInfo> programResources()
{
    std::vector<vn::ResourceInfo> list;
    for (int i = 0; i < vn::getNumResources(); ++i)
        list.push_back (vn::getResourceInfo (i));
    return list;
}
}

//==============================================================================
AmprivaEditor::AmprivaEditor (AmprivaProcessor& p)
    : juce::AudioProcessorEditor (p),
      ampProcessor (p),
      tooltipWindow (this),
      guitarPage (p, 0),
      bassPage (p, 1),
      previousButton ("Previous preset", 0),
      nextButton ("Next preset", 1),
      manualButton ("Open the Ampriva manual (PDF)", 2),
      embeddedResources (programResources())
{
    addChildComponent (guitarPage);
    addChildComponent (bassPage);

    instrumentSwitch.onChange = [this] (int index)
    {
        ampProcessor.setParameterValue ("instrument", index == 1 ? 1.0f : 0.0f);
        refreshFromProcessor();
    };
    addAndMakeVisible (instrumentSwitch);

    presetBox.setTextWhenNothingSelected ("(custom)");
    presetBox.onChange = [this] { presetChosen(); };
    addAndMakeVisible (presetBox);

    previousButton.onClick = [this] { stepPreset (-1); };
    nextButton.onClick = [this] { stepPreset (+1); };
    manualButton.onClick = [this] { openManual(); };
    addAndMakeVisible (previousButton);
    addAndMakeVisible (nextButton);
    addAndMakeVisible (manualButton);

    // Last, so that it lies above everything while shown.
    addChildComponent (presetDialog);

    rebuildPresetMenu();
    setLookAndFeel (&lookAndFeel);
    setSize (760, 438);
    refreshFromProcessor();
    startTimer (33);
}

AmprivaEditor::~AmprivaEditor()
{
    stopTimer();
    // Every child drew with it: they are told before any of them goes.
    setLookAndFeel (nullptr);
}

//==============================================================================
void AmprivaEditor::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (juce::Colour (0xff2b2824));

    const int hh = juce::jmin (h, 64);
    g.setColour (juce::Colour (0xff26231f));
    g.fillRect (0, 0, w, hh);
    g.setColour (AmpColours::shadow);
    g.fillRect (0, 63, w, 1);

    const int t = juce::jmin (hh, 38);
    g.setColour (AmpColours::cream);
    g.setFont (ampFont (24.0f, true).withExtraKerningFactor (0.26f));
    g.drawText ("AMPRIVA", 22, 12, juce::jmax (0, w - 44), juce::jmax (0, t - 12), juce::Justification::bottomLeft, true);

    g.setColour (juce::Colour (0xffa59c8c));
    g.setFont (ampFont (10.0f, false).withExtraKerningFactor (0.16f));
    g.drawText ("FELDMOOR" + ampSeparator + "AMP" + ampSeparator + ampVersionLabel,
                22, t + 4, juce::jmax (0, w - 44), juce::jmax (0, juce::jmin (hh - t, 18) - 4),
                juce::Justification::topLeft, true);
}

void AmprivaEditor::resized()
{
    const int hh = juce::jmin (getHeight(), 64);
    const int y = (hh - 32) / 2;
    int left = juce::jmax (0, getWidth() - 18);   // what is left of the strip, from x 0

    // Filled from the right; a narrow editor lets the leftmost controls run
    // off the left edge rather than squeezing them.
    auto place = [&] (juce::Component& c, int nominal)
    {
        const int slice = juce::jmin (nominal, left);
        left -= slice;
        c.setBounds (left + (slice - nominal) / 2, y, nominal, 32);
    };
    auto gap = [&] (int size) { left -= juce::jmin (size, left); };

    place (manualButton, 32);
    gap (8);
    place (nextButton, 32);
    gap (4);
    place (presetBox, 196);
    gap (4);
    place (previousButton, 32);
    gap (12);
    place (instrumentSwitch, 170);

    const juce::Rectangle<int> pageArea (0, 64, getWidth(), juce::jmax (0, getHeight() - 64));
    guitarPage.setBounds (pageArea);
    bassPage.setBounds (pageArea);
    presetDialog.setBounds (getLocalBounds());
}

//==============================================================================
int AmprivaEditor::currentInstrument() const
{
    return ampProcessor.rawValues[0]->load() > 0.5f ? 1 : 0;
}

void AmprivaEditor::refreshFromProcessor()
{
    const int bass = currentInstrument();

    if (bass != shownInstrument)
    {
        shownInstrument = bass;
        guitarPage.setVisible (bass == 0);
        bassPage.setVisible (bass == 1);
    }

    const auto* modelValue = ampProcessor.parameters.getRawParameterValue (bass == 1 ? "b_model" : "g_model");
    const auto colour = modelColour (bass, (int) std::lround (modelValue->load()));
    instrumentSwitch.setState (bass, colour);

    (bass == 1 ? bassPage : guitarPage).tick (1.0f / 30.0f);

    if (ampProcessor.programs[bass] != shownProgram || ampProcessor.presetNames[bass] != shownPresetName)
        rebuildPresetMenu();
}

void AmprivaEditor::timerCallback()
{
    refreshFromProcessor();

    ++tickCount;
    if (tickCount % 60 != 0 || presetBox.isPopupActive())
        return;

    // Preset files added, removed or renamed behind our back. juce::File
    // compares paths as the file system does, so a rename that only
    // changes case is seen on Linux.
    const auto files = ampProcessor.getPresetFiles();
    if (files != presetFiles)
        rebuildPresetMenu();
}

//==============================================================================
void AmprivaEditor::openManual()
{
    const auto bytes = findEmbeddedManual (embeddedResources);
    if (bytes.isEmpty())
    {
        presetDialog.showMessage ("MANUAL", "The manual is not included in this build.");
        return;
    }

    const auto name = "Ampriva-" + ampVersionLabel + "-Manual.pdf";
    // A copy in our private temporary folder, rewritten unless it holds exactly
    // these bytes: a file of the right size alone is not the manual. The
    // verdict comes later: the editor never waits for the viewer.
    vn::openEmbeddedDocument (bytes.getData(), bytes.getSize(), name,
                              [safe = juce::Component::SafePointer<AmprivaEditor> (this), bytes, name] (const juce::Result& opened)
    {
        if (safe != nullptr && opened.failed())
            safe->offerManualCopy (bytes, name);
    });
}

void AmprivaEditor::offerManualCopy (const juce::MemoryBlock& bytes, const juce::String& name)
{
    // No copy to show, or nothing to show it with: let the user keep the manual.
    const auto documents = vn::getDocumentsFolder();
    const auto initial = documents.getFullPathName().isEmpty() ? juce::File() : documents.getChildFile (name);

    manualChooser = std::make_unique<juce::FileChooser> ("Save the Ampriva manual", initial, "*.pdf", true, false, this);
    manualChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                    | juce::FileBrowserComponent::warnAboutOverwriting,
                                [this, bytes] (const juce::FileChooser& chooser)
                                {
                                    // A name answered as bytes that are not UTF-8 (or
                                    // zenity's "(null)") may be another file's: nothing
                                    // is written under it.
                                    if (const auto repaired = chooser.getRepairedResults(); ! repaired.isEmpty())
                                        return presetDialog.showMessage ("MANUAL", vn::unreadableNameText (repaired[0].getFileName(), true));
                                    writeManualAndOpen (chooser.getResult(), bytes);
                                });
}

void AmprivaEditor::writeManualAndOpen (const juce::File& file, const juce::MemoryBlock& bytes)
{
    if (file == juce::File())
        return;

    if (vn::placeEmbeddedDocument (bytes.getData(), bytes.getSize(), file).failed())
    {
        presetDialog.showMessage ("MANUAL", "The manual could not be saved to\n" + file.getFullPathName());
        return;
    }

    vn::openWithSystemHandler (file.getFullPathName());   // nothing is reported either way
}
