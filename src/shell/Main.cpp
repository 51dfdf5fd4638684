#include "app/PrivateTempFolder.h"
#include "shell/SingleInstance.h"
#include "shell/VantreloApp.h"
#include "plugins/ScanChild.h"

namespace
{
vn::SingleInstance* processInstance = nullptr;

juce::JUCEApplicationBase* createApplication()
{
    return new vn::VantreloApp (processInstance);
}
}

/*  The process entry: the plug-in scan child when the command line asks for
    it (it examines one bundle, writes its result and exits, before any of the
    application, its log or its settings exist). Otherwise one application
    per user: a later start hands its command line to the running one and
    leaves silently, before it opens a display. */
int main (int argc, char* argv[])
{
    vn::runScanChildIfRequested (argc, argv);

    vn::ownExecutableFile = vn::findOwnExecutableFile();

    vn::SingleInstance instance (vn::getPrivateTempFolder());

    if (! instance.isFirst())
    {
        juce::StringArray arguments;
        for (int i = 1; i < argc; ++i)
            arguments.add (juce::String::fromUTF8 (argv[i]));

        instance.sendToRunningInstance (arguments, 1000);
        return 0;
    }

    processInstance = &instance;
    juce::JUCEApplicationBase::createInstance = &createApplication;
    const int result = juce::JUCEApplicationBase::main (argc, (const char**) argv);
    processInstance = nullptr;
    return result;
}
