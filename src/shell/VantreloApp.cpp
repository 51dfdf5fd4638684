#include "shell/VantreloApp.h"

#include "shell/SingleInstance.h"
#include "app/QuitSignals.h"
#include "app/UserFolders.h"
#include "documents/DocumentFiles.h"
#include "panels/Overlay.h"

#include <iostream>

namespace vn
{
namespace
{
/** Shows a message on the main page once nothing else is shown there: the
    report offer after an unexpected end comes first and is not replaced. */
void showMessageWhenFree (juce::Component::SafePointer<MainComponent> main, juce::String title, juce::String text)
{
    if (main == nullptr)
        return;

    for (auto* child : main->getChildren())
    {
        if (dynamic_cast<Overlay*> (child) != nullptr && child->isVisible())
        {
            juce::Timer::callAfterDelay (500, [main, title, text] { showMessageWhenFree (main, title, text); });
            return;
        }
    }

    main->showMessage (title, text);
}
}

VantreloApp::VantreloApp (SingleInstance* lock, PrivateFolderClaim folder)
    : instance (lock), privateFolder (std::move (folder))
{
}

VantreloApp::~VantreloApp()
{
    mainWindow.reset();

    if (juce::Logger::getCurrentLogger() == &logBridge)
        juce::Logger::setCurrentLogger (nullptr);
}

void VantreloApp::initialise (const juce::String&)
{
    // Without an X server there is no screen to open the window on: say so
    // and end, instead of failing inside the window code.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::cerr << "Vantrelo: no display; set DISPLAY to a running X server" << std::endl;
        setApplicationReturnValue (1);
        quit();
        return;
    }

    startLog (getDefaultLogsFolder());
    logStarted = true;
    juce::Logger::setCurrentLogger (&logBridge);

    logEnvironmentRepairs();
    logPrivateFolderClaim (privateFolder);
    const bool noPrivateFolder = privateFolder.folder == juce::File();
    if (noPrivateFolder)
        writeLogLine ("No private folder: the single-instance lock is in " + getApplicationFolder().getFullPathName());

    if (instance != nullptr)
        instance->startListening();

    // A logout, `kill`, Ctrl+C or a closed terminal ends the run like the
    // close button, so the next start does not take it for a crash. One
    // that came since main() began is answered at the loop's first turn.
    installTerminationHandler ([this] { systemRequestedQuit(); });

    mainWindow.reset();
    mainWindow = std::make_unique<MainWindow> (getApplicationFolder());

    if (noPrivateFolder)
    {
        // The last note says what stood in the way.
        const auto& findings = privateFolder.findings;
        const auto why = findings.isEmpty() ? juce::String ("none could be made")
                                            : findings[findings.size() - 1].fromFirstOccurrenceOf ("No private folder: ", false, false);
        juce::Component::SafePointer<MainComponent> main (&mainWindow->getScaledContent().getMainComponent());
        juce::MessageManager::callAsync ([main, why]
        {
            showMessageWhenFree (main, "NO PRIVATE FOLDER",
                                 "Vantrelo has no folder that only you can open for its own files: " + why
                                     + ".\n\nIt runs, but new plug-ins are not scanned until it has one.");
        });
    }
}

void VantreloApp::shutdown()
{
    // The quit has begun: a further quit signal ends the run at once, once
    // the main component has saved the session and settings.
    removeTerminationHandler();

    // The window goes at once; the quit may still wait for JACK to close
    // the program's client.
    if (mainWindow != nullptr)
        mainWindow->setVisible (false);
    mainWindow.reset();

    if (instance != nullptr)
        instance->stopListening();

    juce::Logger::setCurrentLogger (nullptr);
    finishQuit();
    if (logStarted)
        endLog();
    logStarted = false;
}

void VantreloApp::systemRequestedQuit()
{
    // The close button and the quit signals come here. A take export still running
    // is waited for with the window up and the loop running; the main
    // component says when to quit.
    if (mainWindow == nullptr)
    {
        quit();
        return;
    }

    mainWindow->getScaledContent().getMainComponent().requestQuit ([] { quit(); });
}
}
