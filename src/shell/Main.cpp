#include "app/PrivateTempFolder.h"
#include "app/QuitSignals.h"
#include "app/UserFolders.h"
#include "documents/DocumentFiles.h"
#include "shell/SingleInstance.h"
#include "shell/VantreloApp.h"
#include "plugins/ScanChild.h"

#include <csignal>
#include <vector>

namespace
{
vn::SingleInstance* processInstance = nullptr;
vn::PrivateFolderClaim processFolder;

juce::JUCEApplicationBase* createApplication()
{
    // JUCE's runtime has started and has set a SIGINT action of its own:
    // ours again, and a signal held meanwhile goes to the pipe now.
    vn::reclaimQuitSignals();
    return new vn::VantreloApp (processInstance, processFolder);
}
}

/*  The process entry: the plug-in scan child when the command line asks for
    it (it examines one bundle, writes its result and exits, before any of the
    application, its log or its settings exist). Otherwise one application
    per user: a later start hands its command line to the running one and
    leaves silently, before it opens a display. */
int main (int argc, char* argv[])
{
    // First, while no other thread reads the environment: a value that is
    // not UTF-8 would become a folder under a repaired name in JUCE's own
    // lookups (the home, the temporary folder) as in ours.
    vn::repairEnvironment();

    // A file-size limit (a shell's `ulimit -f`, a quota) must not end the
    // run: a write past it then fails with its reason ("File too large") and
    // is handled as on a full disk, its temporary file removed.
    std::signal (SIGXFSZ, SIG_IGN);

    vn::runScanChildIfRequested (argc, argv);

    // From here on a quit signal quits as the close button does: it waits in
    // a pipe until the application's message loop reads it.
    vn::prepareQuitSignals();

    vn::ownExecutableFile = vn::findStartableOwnExecutable();

    // The lock lives in the private folder. When none can be had, in our own
    // config folder: every start of ours still meets it there, so a second
    // start still leaves and never takes the first's markers for a crash.
    processFolder = vn::claimPrivateTempFolder();
    auto lockFolder = processFolder.folder;
    if (lockFolder == juce::File())
    {
        lockFolder = vn::getApplicationFolder();
        lockFolder.createDirectory();
    }

    vn::SingleInstance instance (lockFolder);

    // Each argument as a String: a byte that is not UTF-8 reads as U+FFFD.
    juce::StringArray arguments;
    for (int i = 0; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    if (! instance.isFirst())
    {
        arguments.remove (0);
        instance.sendToRunningInstance (arguments, 1000);
        return 0;
    }

    std::vector<const char*> safeArgv;
    for (const auto& argument : arguments)
        safeArgv.push_back (argument.toRawUTF8());
    safeArgv.push_back (nullptr);

    processInstance = &instance;
    juce::JUCEApplicationBase::createInstance = &createApplication;

    // JUCE's start-up takes SIGINT for a quit of its own, past the
    // application: the signals wait until createApplication takes them back.
    vn::holdQuitSignals();
    const int result = juce::JUCEApplicationBase::main (argc, safeArgv.data());
    processInstance = nullptr;
    return result;
}
