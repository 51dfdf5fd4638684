/*  The scan side of PluginCatalog: the scan thread, the walk of the VST3
    folders with its change detection, and the examination of one bundle in a
    scan child. A bundle is never examined in this process: a plug-in that
    crashes while it is loaded would take the program with it. When no child
    can be started, new and changed bundles stay unexamined until one can.
*/
#include "plugins/PluginCatalog.h"
#include "plugins/ScanChild.h"
#include "app/PrivateTempFolder.h"
#include "app/SafeFileWrite.h"
#include "app/SafeText.h"
#include "app/UserFolders.h"
#include "app/SpawnedProcess.h"

#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <sys/utsname.h>

namespace vn
{
namespace
{
juce::int64 changeTimeMs (const juce::String& path)
{
    struct stat info {};
    if (::stat (path.toRawUTF8(), &info) != 0)
        return 0;

    // The later of the last write and the last change of the entry itself: a
    // binary copied over with its old write time kept still counts as changed.
    const auto& t = info.st_mtim.tv_sec > info.st_ctim.tv_sec
                        || (info.st_mtim.tv_sec == info.st_ctim.tv_sec && info.st_mtim.tv_nsec > info.st_ctim.tv_nsec)
                        ? info.st_mtim : info.st_ctim;
    return (juce::int64) t.tv_sec * 1000 + (juce::int64) (t.tv_nsec / 1000000);
}

juce::String machineName()
{
    struct utsname name {};
    return ::uname (&name) == 0 ? juce::String (name.machine) : juce::String();
}

void findBundlesIn (const juce::String& folder, juce::StringArray& bundles,
                    std::set<std::pair<dev_t, ino_t>>& visited)
{
    struct stat info {};
    if (::stat (folder.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
        return;

    // Each real folder once: a symbolic link back up the tree ends here.
    if (! visited.insert ({ info.st_dev, info.st_ino }).second)
        return;

    // Listed with readdir, not JUCE's iterator: a name is checked as bytes
    // before it becomes a juce::String.
    auto* dir = ::opendir (folder.toRawUTF8());
    if (dir == nullptr)
        return;

    int skipped = 0;
    while (const auto* entry = ::readdir (dir))
    {
        const char* rawName = entry->d_name;
        if (std::strcmp (rawName, ".") == 0 || std::strcmp (rawName, "..") == 0)
            continue;

        const auto length = std::strlen (rawName);
        // The one rule for outside text (app/SafeText.h): a name that is not
        // strict UTF-8 can't be held by a juce::String.
        if (! isStrictUtf8 (rawName, length))
        {
            ++skipped;
            continue;
        }

        // Sized: the bytes are copied as they are.
        const auto name = juce::String::fromUTF8 (rawName, (int) length);
        const auto path = folder + "/" + name;

        struct stat entryInfo {};
        if (name.endsWithIgnoreCase (".vst3"))
            bundles.add (path);
        else if (::stat (path.toRawUTF8(), &entryInfo) == 0 && S_ISDIR (entryInfo.st_mode))
            findBundlesIn (path, bundles, visited);
    }
    ::closedir (dir);

    if (skipped > 0)
        juce::Logger::writeToLog ("Plugin list: " + juce::String (skipped) + " entry(s) in " + folder
                                  + " skipped: their names hold bytes that can't be handled safely");
}

/** Why the program can't be started as a scan child, or empty when it can. */
juce::String whyNotStartable (const std::string& executable)
{
    if (executable.empty())
        return "the program's own file is not known";

    struct stat info {};
    if (::stat (executable.c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
        return "the program's own file " + juce::String::fromUTF8 (executable.data(), (int) executable.size()).quoted()
               + " can't be found";

    return {};
}

void removeResultFiles (const juce::File& resultFile)
{
    resultFile.deleteFile();

    // A child stopped while it was writing may have left its temporary
    // file next to the result (see getTemporaryNamePrefix).
    for (auto& leftover : resultFile.getParentDirectory().findChildFiles (
             juce::File::findFiles, false,
             getTemporaryNamePrefix (resultFile.getFileName()) + "*"))
        leftover.deleteFile();
}
}

juce::StringArray getVst3Folders()
{
    return { getHomeFolder().getChildFile (".vst3").getFullPathName(),
             "/usr/lib/vst3",
             "/usr/local/lib/vst3" };
}

juce::StringArray PluginCatalog::findVst3Bundles (const juce::String& folder)
{
    juce::StringArray bundles;
    std::set<std::pair<dev_t, ino_t>> visited;

    if (juce::File::isAbsolutePath (folder))
        findBundlesIn (juce::File (folder).getFullPathName(), bundles, visited);

    return bundles;
}

juce::int64 PluginCatalog::getBundleModifiedTime (const juce::String& bundlePath)
{
    auto latest = changeTimeMs (bundlePath);

    // The binary the VST3 format loads: Contents/<machine>-linux/<name>.so.
    const juce::File bundle (bundlePath);
    if (latest != 0 && bundle.isDirectory())
    {
        const auto contents = bundle.getChildFile ("Contents");
        const auto architecture = contents.getChildFile (machineName() + "-linux");
        const auto binary = architecture.getChildFile (bundle.getFileNameWithoutExtension() + ".so");

        for (auto& file : { contents, architecture, binary })
            latest = std::max (latest, changeTimeMs (file.getFullPathName()));
    }
    return latest;
}

//==============================================================================
void PluginCatalog::run()
{
    auto newBundles = scanBundles (workerBundles, forceRescan);

    if (threadShouldExit())
        return;

    juce::MessageManager::callAsync ([this, alive = aliveToken.watch(),
                                      result = std::move (newBundles)]() mutable
    {
        if (alive.isAlive())
            applyScanResult (std::move (result));
    });
}

std::vector<PluginBundle> PluginCatalog::scanBundles (const std::vector<PluginBundle>& previous, bool force)
{
    std::vector<PluginBundle> result;

    juce::AudioPluginFormat* vst3 = nullptr;
    if (formatManager != nullptr)
        for (auto* format : formatManager->getFormats())
            if (format->getName() == "VST3")
                vst3 = format;

    if (vst3 == nullptr)
        return result;

    const auto notStartable = whyNotStartable (getChildExecutable());

    // For the one line that says how the scan went: a rescan asked for
    // from the menu otherwise leaves no trace.
    int found = 0, examined = 0, met = 0, failed = 0;

    for (auto& folder : setup.folders)
    {
        for (auto& path : findVst3Bundles (folder))
        {
            if (threadShouldExit())
                return result;

            if (blocked.contains (path))
                continue;

            ++found;
            const auto modified = getBundleModifiedTime (path);

            const auto known = std::find_if (previous.begin(), previous.end(),
                                             [&] (const PluginBundle& b) { return b.path == path; });

            if (known != previous.end() && ! force && known->modified == modified)
            {
                result.push_back (*known);
                continue;
            }

            {
                const juce::ScopedLock sl (lock);
                currentBundle = path;
            }

            PluginBundle record;
            record.path = path;
            record.modified = modified;

            const auto outcome = notStartable.isEmpty() ? scanBundleInChild (path, record.types)
                                                         : ChildScan::notStarted;

            // Our own trouble with the child or the result file says nothing
            // about the bundle: it keeps what was known and is examined again
            // later.
            if (outcome == ChildScan::unknown || outcome == ChildScan::notStarted)
            {
                if (outcome == ChildScan::unknown)
                    juce::Logger::writeToLog ("Plugin list: no scan result for " + path
                                              + " (it couldn't be written or read); examined again at the next scan");
                else if (notStartable.isNotEmpty())
                    juce::Logger::writeToLog ("Plugin list: " + path + " not examined: " + notStartable
                                              + ", and plug-ins are only examined in a process of their own;"
                                                " examined again at the next scan");
                if (known != previous.end())
                    result.push_back (*known);
                continue;
            }
            record.failed = outcome == ChildScan::failed;

            ++examined;
            met += known == previous.end() ? 1 : 0;
            failed += record.failed ? 1 : 0;
            result.push_back (std::move (record));
        }
    }

    juce::Logger::writeToLog (juce::String (force ? "Plugin rescan ended: " : "Plugin scan ended: ")
                              + juce::String (found) + (found == 1 ? " bundle, " : " bundles, ")
                              + juce::String (examined) + " examined, " + juce::String (met) + " new, "
                              + juce::String (failed) + " failed");
    return result;
}

PluginCatalog::ChildScan PluginCatalog::scanBundleInChild (const juce::String& bundlePath,
                                                           std::vector<juce::PluginDescription>& types)
{
    const auto executable = getChildExecutable();
    const auto folder = setup.tempFolder != juce::File() ? setup.tempFolder : getPrivateTempFolder();

    if (folder == juce::File() || ! folder.isDirectory())
        return ChildScan::unknown;

    juce::Random random;
    juce::File resultFile;
    do
        resultFile = folder.getChildFile ("temp_" + juce::String::toHexString (random.nextInt()) + ".vantrelo-scan.xml");
    while (resultFile.exists());

    // The program's path as bytes: its folder's name need not be UTF-8.
    // Apart from the program's signals: a Ctrl+C meant for the program
    // would end the child midway, and the bundle would count as crashed. It
    // still ends with the program: killed here at the quit, or by the
    // parent-death signal it sets itself.
    SpawnedProcess child;
    if (! child.startRaw ({ executable, "--scan-vst3", bundlePath.toStdString(),
                            resultFile.getFullPathName().toStdString() },
                          SpawnedProcess::Signals::apartFromTheProgram))
    {
        juce::Logger::writeToLog ("Plugin list: " + bundlePath + " not examined: the scan process couldn't be started ("
                                  + juce::String (std::strerror (child.getStartError()))
                                  + "); examined again at the next scan");
        return ChildScan::notStarted;
    }

    const auto startMs = juce::Time::getMillisecondCounter();

    while (child.isRunning())
    {
        // Looked at on every poll, so that shutting down never waits for a
        // plug-in that takes its time.
        if (threadShouldExit() || (int) (juce::Time::getMillisecondCounter() - startMs) >= setup.childTimeoutMs)
        {
            child.kill();
            removeResultFiles (resultFile);
            return ChildScan::failed;
        }

        juce::Thread::sleep (2);
    }

    // A child that examined the bundle but could not write what it found, or
    // a result there that we cannot open: nothing is known about the bundle.
    if (child.getExitCode() == scanChildResultNotWritten
        || (resultFile.existsAsFile() && ! juce::FileInputStream (resultFile).openedOk()))
    {
        removeResultFiles (resultFile);
        return ChildScan::unknown;
    }

    const auto ok = readScanResult (resultFile, types);
    removeResultFiles (resultFile);
    return ok ? ChildScan::found : ChildScan::failed;
}

std::string PluginCatalog::getChildExecutable() const
{
    return setup.childExecutable != juce::File() ? setup.childExecutable.getFullPathName().toStdString()
                                                 : ownExecutableFile;
}
}
