#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/DesktopName.h"

#include <functional>

/*  The desktop window in which a slot's plug-in shows its own editor, or
    JUCE's generic parameter editor when it has none (or its editor is shown
    elsewhere already).

    Created, placed and deleted by its owner on the message thread, always
    before the processor itself is deleted. The close button only reports to
    the owner through onClose; the owner deletes the window.
*/
namespace vn
{
class PluginWindow : public juce::DocumentWindow
{
public:
    /** Builds and sizes the window with the editor as its content; it is not
        yet visible. processor must outlive the window. */
    PluginWindow (const juce::String& title, juce::AudioProcessor& processor, std::function<void()> onClose);

    /** Releases the editor, telling the processor first. */
    ~PluginWindow() override;

    /** Calls onClose when it is set; nothing else. */
    void closeButtonPressed() override;

    juce::AudioProcessor& getProcessor() const noexcept { return *processor; }

private:
    juce::AudioProcessor* processor;     // not owned: the slot owns it
    std::function<void()> onClose;
    DesktopName desktopName { *this };   // before the window goes on the desktop

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};
}
