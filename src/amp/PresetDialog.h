#pragma once

#include "amp/AmpLook.h"

#include <functional>

/*  The amp editor's own modal layer: asks for a preset name, confirms a
    deletion or shows a message, on a card in the middle of the dimmed
    editor. A child of the editor that covers it whole and takes every click
    while visible; shown and hidden again and again, each request replacing
    the texts and callbacks of the last. Message thread only.
*/
class PresetDialog : public juce::Component
{
public:
    PresetDialog();
    ~PresetDialog() override;

    /** Asks for a name, starting with initialName all selected; existingNames
        drive the replace warning. save gets the cleaned name after the dialog
        has closed. */
    void showNameEntry (const juce::String& initialName, const juce::StringArray& existingNames,
                        std::function<void (const juce::String&)> save);

    /** Asks for a confirmation; confirmed runs (after the dialog has closed) on OK or Return. */
    void showConfirm (const juce::String& title, const juce::String& message, const juce::String& okText,
                      std::function<void()> confirmed);

    /** A message with one OK button. */
    void showMessage (const juce::String& title, const juce::String& message);

    /** OK and Return: hands the name (cleaned as sanitisePresetName cleans
        it) or the confirmation to its callback, after closing. A name that
        cleans to nothing does nothing, as Save is then disabled. */
    void confirm();

    /** Cancel, Escape and a click outside the card: hides the dialog and
        drops both callbacks without calling them. */
    void close();

    /** The replace warning and the Save button's state for the current text. */
    void updateWarning();

    /** The card within the dialog: 380 wide, 178 high for a name, else 160, centred. */
    juce::Rectangle<int> getCardBounds() const;

    /** @internal */
    void mouseDown (const juce::MouseEvent&) override;
    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    bool keyPressed (const juce::KeyPress&) override;
    /** @internal */
    void resized() override;

    juce::String cardTitle, cardMessage, nameWarning;
    juce::StringArray existingNames;
    bool nameMode = false;
    juce::TextEditor nameEditor;
    juce::TextButton okButton, cancelButton { "Cancel" };
    std::function<void (const juce::String&)> onSave;   ///< message thread
    std::function<void()> onConfirm;                    ///< message thread

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetDialog)
};
