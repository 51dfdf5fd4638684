#include "shell/VantreloApp.h"

#include "shell/SingleInstance.h"
#include "documents/DocumentFiles.h"

#include <iostream>

namespace vn
{
VantreloApp::VantreloApp (SingleInstance* lock)
    : instance (lock)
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

    if (instance != nullptr)
        instance->startListening();

    // A logout or `kill` ends the run like the close button, so the next
    // start does not take it for a crash.
    installTerminationHandler ([this] { systemRequestedQuit(); });

    mainWindow.reset();
    mainWindow = std::make_unique<MainWindow> (getApplicationFolder());
}

void VantreloApp::shutdown()
{
    mainWindow.reset();

    removeTerminationHandler();
    if (instance != nullptr)
        instance->stopListening();

    juce::Logger::setCurrentLogger (nullptr);
    if (logStarted)
        endLog();
    logStarted = false;
}

void VantreloApp::systemRequestedQuit()
{
    quit();
}
}
