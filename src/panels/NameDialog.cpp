/*
 * Dialog that asks for one name. Each text change runs updateOkButton, which shows "REPLACE" when
 * the predicate finds the trimmed name. Return and OK both end in confirm: an empty name sends the
 * focus back to the field, any other name goes to onOk.
 */
#include "panels/NameDialog.h"

#include "ui/Look.h"
#include "ui/Style.h"

namespace vn
{
NameDialog::NameDialog (const juce::String& title, const juce::String& text, const juce::String& hintText,
                        const juce::String& ok, std::function<bool (const juce::String&)> exists)
    : DialogPanel (title), okLabel (ok), nameExists (std::move (exists))
{
    // Sets the start text quietly; the updateOkButton call below sets the first OK text instead.
    editor.setText (text, juce::dontSendNotification);
    editor.setFont (makeFont (14.0f, false));
    editor.setIndents (10, 6);
    // A triggered click arrives later, through the button, as a real click does.
    editor.onReturnKey = [this] { okButton.triggerClick(); };
    editor.onTextChange = [this] { updateOkButton(); };
    addAndMakeVisible (editor);

    styleLabel (hint, 11.5f, juce::Colour (dialogColours::caption), false, 0.0f);
    hint.setJustificationType (juce::Justification::topLeft);
    hint.setText (hintText, juce::dontSendNotification);
    addAndMakeVisible (hint);

    setStyle (cancelButton, "chip", 0, 12.0f, true);
    setStyle (okButton, "accent", dialogColours::confirm, 12.0f, true);
    cancelButton.onClick = [this]
    {
        if (onCancel)
            onCancel();
    };
    okButton.onClick = [this] { confirm(); };
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (okButton);

    // okButton has no text until this call, and the start text may already name an existing entry.
    updateOkButton();

    // Once shown, the field has the focus with its text selected, so typing
    // replaces it; nothing happens when the dialog is gone by then.
    juce::MessageManager::callAsync ([field = juce::Component::SafePointer<juce::TextEditor> (&editor)]
    {
        // The SafePointer is null when the editor was deleted before the posted call ran.
        if (field != nullptr && field->isShowing())
        {
            field->grabKeyboardFocus();
            field->selectAll();
        }
    });
}

NameDialog::~NameDialog() = default;

void NameDialog::updateOkButton()
{
    const auto t = editor.getText().trim();
    // The predicate is only asked about a non-empty trimmed name, so an empty or blank field
    // always shows okLabel.
    okButton.setButtonText (nameExists && t.isNotEmpty() && nameExists (t) ? juce::String ("REPLACE") : okLabel);
}

void NameDialog::confirm()
{
    const auto t = editor.getText().trim();
    // A field of only spaces also counts as empty after the trim.
    if (t.isEmpty())
    {
        editor.grabKeyboardFocus();
        return;
    }
    if (onOk)
        onOk (t);
}

void NameDialog::paint (juce::Graphics& g)
{
    DialogPanel::paint (g);
    g.setColour (juce::Colour (dialogColours::caption));
    g.setFont (makeFont (11.0f, true).withExtraKerningFactor (0.12f));
    drawTextWithGlyphs (g, "NAME", { 22.0f, 58.0f, 70.0f, 30.0f }, juce::Justification::centredLeft, true);
}

void NameDialog::resized()
{
    const int w = getWidth(), h = getHeight();
    // Field and hint start at x 100, right of the NAME caption painted from x 22 with width 70,
    // and end 22 from the right edge.
    editor.setBounds (100, 58, w - 122, 30);
    hint.setBounds (100, 94, w - 122, 40);
    okButton.setBounds (w - 122, h - 48, 100, 30);
    // OK starts 122 from the right edge; CANCEL starts 108 further left, so 8 pixels separate the
    // two buttons.
    cancelButton.setBounds (okButton.getX() - 108, h - 48, 100, 30);
}
}
