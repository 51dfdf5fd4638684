#pragma once

#include "panels/Overlay.h"

/*  The message box of the main window: a title, a message of up to eight
    lines, and one to three buttons along the bottom, the last one (the
    confirming action) accented. It only reports the pressed button; the
    opener decides what it means and closes the overlay. Owned by the
    overlay; message thread only.
*/
namespace vn
{
class MessageDialog : public DialogPanel
{
public:
    MessageDialog (const juce::String& title, const juce::String& message, const juce::StringArray& buttonLabels);
    ~MessageDialog() override;

    /** The index of the pressed button in the labels. The dialog stays open.
        Set by the opener; message thread. */
    std::function<void (int index)> onButton;

    const juce::String& getMessage() const noexcept { return message; }
    int getNumButtons() const noexcept { return buttons.size(); }
    juce::TextButton* getButton (int index) const noexcept { return buttons[index]; }

    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;

private:
    const juce::String message;
    juce::OwnedArray<juce::TextButton> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageDialog)
};
}
