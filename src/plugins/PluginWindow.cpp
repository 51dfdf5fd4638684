#include "plugins/PluginWindow.h"

namespace vn
{
PluginWindow::PluginWindow (const juce::String& title, juce::AudioProcessor& p, std::function<void()> closeCallback)
    : juce::DocumentWindow (title, juce::Colour (0xff2b2824),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false),
      processor (&p),
      onClose (std::move (closeCallback))
{
    setUsingNativeTitleBar (true);

    // Only the message thread creates editors, and the processor guards its
    // active editor itself; the audio callback is not held up meanwhile.
    juce::AudioProcessorEditor* editor = nullptr;

    if (processor->getActiveEditor() == nullptr)
        editor = processor->createEditorIfNeeded();

    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor (*processor);

    setContentOwned (editor, true);
    setResizable (editor->isResizable(), false);

    // Onto the desktop only now, at the editor's size: on the desktop, the
    // native title bar and the resizability each make JUCE replace the X
    // window and map it at once, still empty, where the window manager puts
    // it in a corner at JUCE's 128 x 128 minimum size.
    addToDesktop();
}

PluginWindow::~PluginWindow()
{
    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (getContentComponent()))
        if (processor->getActiveEditor() == editor)
            processor->editorBeingDeleted (editor);

    clearContentComponent();
}

void PluginWindow::closeButtonPressed()
{
    if (onClose != nullptr)
        onClose();
}
}
