#pragma once

#include "app/Log.h"
#include "app/PrivateTempFolder.h"
#include "shell/MainWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

/*  The JUCE application: starts the log, installs the log bridge and opens
    the main window; at the end closes the window (the main component saves
    everything), writes "Quit" and removes the run markers.

    Created by JUCE on the message thread from main(); lives until JUCE's
    runtime ends.
*/
namespace vn
{
class SingleInstance;

class VantreloApp : public juce::JUCEApplication
{
public:
    /** instance: the lock main() took, whose socket the running application
        serves (not owned; may be null). privateFolder: what main() found for
        the lock; what it found and did goes to the log, and when there was
        no private folder at all a message tells the user. */
    explicit VantreloApp (SingleInstance* instance = nullptr, PrivateFolderClaim privateFolder = {});
    ~VantreloApp() override;

    const juce::String getApplicationName() override    { return "Vantrelo"; }
    const juce::String getApplicationVersion() override { return VN_VERSION; }

    /** True: main() keeps one instance per user with a lock of its own,
        because JUCE's lock would keep out every other user of the machine. */
    bool moreThanOneInstanceAllowed() override          { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

    /** The close button and the quit signals: the main component quits at once, or
        once a take export under way has ended (MainComponent::requestQuit). */
    void systemRequestedQuit() override;

private:
    LogBridge logBridge;
    std::unique_ptr<MainWindow> mainWindow;
    SingleInstance* instance = nullptr;
    PrivateFolderClaim privateFolder;
    bool logStarted = false;

    JUCE_DECLARE_NON_COPYABLE (VantreloApp)
};
}
