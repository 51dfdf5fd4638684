/*
 * Drives one reusable overlay that either asks for a preset name or asks for a confirmation or
 * shows a message, chosen by nameMode. Each show call replaces the texts and the one callback it
 * uses, clears the other, lays the card out again and takes keyboard focus. OK, Return, Cancel,
 * Escape and outside clicks all funnel into confirm() or close(); confirm() copies the callback,
 * closes, then calls the copy. updateWarning() keeps the replace warning and Save's enabled state
 * in step with the typed text.
 */
#include "amp/PresetDialog.h"

#include "amp/AmprivaProcessor.h"

namespace
{
const juce::Colour darkText (0xff2b2621);
const juce::Colour plainButton (0xffd3c8b0);
}

PresetDialog::PresetDialog()
{
    nameEditor.setFont (ampFont (15.0f, false));
    nameEditor.setIndents (10, 6);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, AmpColours::cream);
    nameEditor.setColour (juce::TextEditor::textColourId, darkText);
    nameEditor.setColour (juce::TextEditor::outlineColourId, AmpColours::taupe.withAlpha ((juce::uint8) 0x80));
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, AmpColours::teal);
    // Caps typing at 60 characters, the most sanitisePresetName keeps.
    nameEditor.setInputRestrictions (60);

    // The dialog itself takes focus while the editor is hidden, so Return and Escape reach
    // keyPressed.
    setWantsKeyboardFocus (true);
    nameEditor.onReturnKey = [this] { confirm(); };
    nameEditor.onEscapeKey = [this] { close(); };
    nameEditor.onTextChange = [this] { updateWarning(); };
    addChildComponent (nameEditor);

    for (auto* b : { &okButton, &cancelButton })
    {
        b->setColour (juce::TextButton::buttonColourId, plainButton);
        b->setColour (juce::TextButton::textColourOffId, darkText);
        addAndMakeVisible (b);
    }
    // Overrides the shared plain colours so OK stands out.
    okButton.setColour (juce::TextButton::buttonColourId, AmpColours::teal);
    okButton.setColour (juce::TextButton::textColourOffId, AmpColours::cream);
    okButton.onClick = [this] { confirm(); };
    cancelButton.onClick = [this] { close(); };

    setVisible (false);
}

PresetDialog::~PresetDialog()
{
    onSave = nullptr;
    onConfirm = nullptr;
}

void PresetDialog::showNameEntry (const juce::String& initialName, const juce::StringArray& names,
                                  std::function<void (const juce::String&)> save)
{
    cardTitle = "SAVE PRESET";
    cardMessage = "Name for your preset:";
    existingNames = names;
    nameMode = true;
    onSave = std::move (save);
    // Clearing the other callback stops a stale confirmation from firing in name mode.
    onConfirm = nullptr;
    okButton.setButtonText ("Save");
    cancelButton.setVisible (true);
    nameEditor.setVisible (true);
    // No change notification is sent here, so updateWarning is called explicitly below.
    nameEditor.setText (initialName, false);
    nameEditor.selectAll();
    updateWarning();

    setVisible (true);
    toFront (true);
    // The card height depends on nameMode, so every child is placed again.
    resized();
    nameEditor.grabKeyboardFocus();
}

void PresetDialog::showConfirm (const juce::String& title, const juce::String& message, const juce::String& okText,
                                std::function<void()> confirmed)
{
    cardTitle = title;
    cardMessage = message;
    nameWarning = {};
    nameMode = false;
    onConfirm = std::move (confirmed);
    onSave = nullptr;
    okButton.setButtonText (okText);
    // Name mode may have left OK disabled for an empty name.
    okButton.setEnabled (true);
    cancelButton.setVisible (true);
    nameEditor.setVisible (false);

    setVisible (true);
    toFront (true);
    resized();
    repaint();
    grabKeyboardFocus();
}

void PresetDialog::showMessage (const juce::String& title, const juce::String& message)
{
    // With no callback, OK and Return simply close.
    showConfirm (title, message, "OK", nullptr);
    cancelButton.setVisible (false);
    resized();
}

void PresetDialog::confirm()
{
    if (nameMode)
    {
        // The cleaning that enables Save: Return with Save disabled does nothing.
        const auto name = sanitisePresetName (nameEditor.getText());
        if (name.isEmpty())
            return;

        // Closing first: the callback may show the dialog again (a failed save's message).
        auto save = onSave;
        close();
        if (save)
            save (name);
        return;
    }

    auto confirmed = onConfirm;
    close();
    if (confirmed)
        confirmed();
}

void PresetDialog::close()
{
    setVisible (false);
    onSave = nullptr;
    onConfirm = nullptr;
}

void PresetDialog::updateWarning()
{
    const auto name = sanitisePresetName (nameEditor.getText());

    // A warning only where saving really replaces a file: on a case-sensitive
    // file system "Clean" and "clean" are two presets.
    nameWarning = {};
    for (auto& existing : existingNames)
    {
        if (name.isNotEmpty() && presetNamesClash (existing, name))
        {
            nameWarning = "A preset with this name exists and will be replaced.";
            break;
        }
    }

    // An empty cleaned name disables Save, which is why confirm() ignores it on Return.
    okButton.setEnabled (name.isNotEmpty());
    repaint();
}

juce::Rectangle<int> PresetDialog::getCardBounds() const
{
    const int h = nameMode ? 178 : 160;
    // For a 600 by 400 dialog in name mode: x = 110, y = (400 - 178) / 2 = 111.
    return { (getWidth() - 380) / 2, (getHeight() - h) / 2, 380, h };
}

void PresetDialog::mouseDown (const juce::MouseEvent& e)
{
    // Outside the card a click dismisses the dialog without calling any callback.
    if (! getCardBounds().contains (e.getPosition()))
        close();
}

bool PresetDialog::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Modified keys go back to the parent unhandled, even Return and Escape.
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        close();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        confirm();
        return true;
    }
    return false;
}

void PresetDialog::paint (juce::Graphics& g)
{
    g.fillAll (AmpColours::shadow.withAlpha ((juce::uint8) 0x8c));

    const auto card = getCardBounds().toFloat();
    g.setColour (AmpColours::shadow.withAlpha ((juce::uint8) 0x59));
    // A softer copy of the card, 4 pixels lower, acts as its drop shadow.
    g.fillRoundedRectangle (card.translated (0.0f, 4.0f), 10.0f);

    auto area = card;
    const auto body = drawCard (g, area, AmpColours::teal, cardTitle, {}, true);

    auto text = juce::Rectangle<float> (body.getX() + 20.0f, body.getY() + 14.0f,
                                        juce::jmax (0.0f, body.getWidth() - 40.0f),
                                        juce::jmax (0.0f, body.getHeight() - 28.0f)).toNearestInt();

    g.setColour (darkText);
    g.setFont (ampFont (13.0f, false));
    // Name mode leaves one 20-pixel line above the editor; otherwise up to three lines fit in 54
    // pixels.
    const auto messageBox = text.removeFromTop (juce::jmin (text.getHeight(), nameMode ? 20 : 54));
    g.drawFittedText (cardMessage, messageBox, juce::Justification::topLeft, 3);

    if (nameMode && nameWarning.isNotEmpty())
    {
        // Skips 42 pixels below the message before the warning's 18-pixel row; the jmin calls keep
        // each removal within what is left.
        text.removeFromTop (juce::jmin (text.getHeight(), 42));
        g.setColour (juce::Colour (0xffb8662c));
        g.setFont (ampFont (11.5f, false));
        g.drawText (nameWarning, text.removeFromTop (juce::jmin (text.getHeight(), 18)),
                    juce::Justification::centredLeft, true);
    }
}

void PresetDialog::resized()
{
    const auto card = getCardBounds();
    // Fixed offsets from the card: the editor spans 340 of its 380 pixels with 20 on each side,
    // and the buttons sit 11 pixels above its bottom, 10 apart.
    nameEditor.setBounds (card.getX() + 20, card.getY() + 74, 340, 32);
    okButton.setBounds (card.getX() + 260, card.getBottom() - 41, 100, 30);
    cancelButton.setBounds (card.getX() + 150, card.getBottom() - 41, 100, 30);
}
