#include "app/VantreloApp.h"

#include "app/SingleInstance.h"
#include "documents/DocumentFiles.h"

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
    startLog (getDefaultLogsFolder());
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
    endLog();
}

void VantreloApp::systemRequestedQuit()
{
    quit();
}
}
