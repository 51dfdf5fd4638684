#include "plugins/ScanChild.h"
#include "documents/SafeXml.h"

#include "app/SafeFileWrite.h"
#include "app/SpawnedProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vn
{
std::string ownExecutableFile;

std::string findOwnExecutableFile()
{
    // readlink does not say when it cut the name: a buffer it filled to the
    // end is made larger until the whole name fits.
    for (size_t size = 4096; size <= 1024 * 1024; size *= 4)
    {
        std::string path (size, '\0');
        const auto length = ::readlink ("/proc/self/exe", path.data(), size);

        if (length <= 0 || path[0] != '/')
            break;

        if ((size_t) length < size)
            return path.substr (0, (size_t) length);
    }

    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
}

std::string findStartableOwnExecutable()
{
    struct stat info {};
    if (::stat ("/proc/self/exe", &info) == 0 && S_ISREG (info.st_mode))
        return "/proc/self/exe";
    return findOwnExecutableFile();
}

bool isScanChildCommandLine (const juce::StringArray& parameters)
{
    return parameters.size() >= 3 && parameters[0] == "--scan-vst3";
}

void runScanChildIfRequested (int argc, char* argv[])
{
    // Cheap check first: nothing is built for the normal start.
    if (argc < 4 || std::strcmp (argv[1], "--scan-vst3") != 0)
        return;

    juce::StringArray parameters;
    for (int i = 1; i < argc; ++i)
        parameters.add (juce::String::fromUTF8 (argv[i]));

    if (isScanChildCommandLine (parameters))
        runScanChild (parameters[1], parameters[2]);
}

void runScanChild (const juce::String& bundlePath, const juce::String& resultPath)
{
    // Started apart from the program's signals (PluginScan.cpp): only a
    // crash or hang of the plug-in, or our kill, ends the child.
    SpawnedProcess::ignoreQuitSignals();

    // A plug-in that crashes here must not leave a core file in whatever
    // folder the program was started from.
    const rlimit noCore { 0, 0 };
    ::setrlimit (RLIMIT_CORE, &noCore);

    // The scan thread waits for every child it starts, and kills it when the
    // program quits; should the program itself die meanwhile (a crash, a
    // kill, a second quit signal that cuts the quit short), a hanging child
    // must not be left behind: in a process group of its own, no signal to
    // the program's group ends it.
    ::prctl (PR_SET_PDEATHSIG, SIGKILL);

    // A file-size limit (a user's "ulimit -f", a full quota) must make the
    // write of the result fail with its reason, not kill the child: the
    // parent would take that death for a plug-in that crashed.
    std::signal (SIGXFSZ, SIG_IGN);

    juce::initialiseJuce_GUI();

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto bundle = cwd.getChildFile (bundlePath).getFullPathName();
    const auto resultFile = cwd.getChildFile (resultPath);

    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    juce::OwnedArray<juce::PluginDescription> found;
    for (auto* format : formats.getFormats())
        if (format->getName() == "VST3")
            format->findAllTypesForFile (found, bundle);

    const bool written = writeScanResult (found, resultFile);

    // No shutdown of the runtime or of the plug-in: the process ends here.
    std::_Exit (written ? 0 : scanChildResultNotWritten);
}

bool writeScanResult (const juce::OwnedArray<juce::PluginDescription>& types, const juce::File& file)
{
    juce::XmlElement scan ("SCAN");
    for (auto* type : types)
        scan.addChildElement (type->createXml().release());

    const auto text = scan.toString();

    // Written beside the target and renamed over it, so that the parent never
    // reads half a file. No fsync: the parent reads it at once and deletes it,
    // and a sync would cost each child more than its whole examination.
    return writeTextSafely (file, text, FileSync::leaveToSystem).wasOk();
}

bool readScanResult (const juce::File& file, std::vector<juce::PluginDescription>& types)
{
    // The child ran third-party code: what it left is read like any file
    // from outside.
    auto xml = parseXmlFileSafely (file);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("SCAN"))
        return false;

    for (auto* child : xml->getChildIterator())
    {
        juce::PluginDescription description;
        if (description.loadFromXml (*child))
            types.push_back (description);
    }
    return true;
}
}
