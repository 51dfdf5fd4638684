#pragma once

#include "panels/Overlay.h"

/*  Asks for one name: a field, a hint, CANCEL and an OK button that reads
    "REPLACE" while the opener's predicate says the typed name exists. It
    hands the trimmed name to the opener and refuses an empty one by putting
    the focus back into the field. Owned by the overlay; message thread only.
*/
namespace vn
{
class NameDialog : public DialogPanel
{
public:
    /** nameExists may be empty: then the OK text never changes. Posts a call
        that focuses the field and selects its text once it shows. */
    NameDialog (const juce::String& title, const juce::String& text, const juce::String& hintText,
                const juce::String& okLabel, std::function<bool (const juce::String&)> nameExists);
    ~NameDialog() override;

    /** The trimmed, non-empty name. The dialog stays open. Set by the opener. */
    std::function<void (const juce::String& name)> onOk;
    /** CANCEL was pressed. The dialog stays open. Set by the opener. */
    std::function<void()> onCancel;

    juce::TextEditor& getEditor() noexcept { return editor; }
    juce::TextButton& getOkButton() noexcept { return okButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }
    juce::Label& getHint() noexcept { return hint; }

    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;

private:
    void updateOkButton();
    void confirm();

    juce::TextEditor editor;
    juce::Label hint;
    juce::TextButton cancelButton { "CANCEL" };
    juce::TextButton okButton;
    const juce::String okLabel;
    std::function<bool (const juce::String&)> nameExists;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameDialog)
};
}
