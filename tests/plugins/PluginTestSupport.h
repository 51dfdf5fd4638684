#pragma once

#include "TestSupport.h"
#include "plugins/PluginCatalog.h"
#include "documents/SafeXml.h"

#include <cerrno>
#include <sys/utsname.h>
#include <sys/wait.h>

/*  Helpers shared by the plug-in tests: fixture bundles, copies of bundles in
    temporary folders, and waiting on the message loop for a scan. */
namespace vn::test
{
inline juce::File scanChildExecutable()   { return juce::File (VN_SCAN_CHILD); }
inline juce::File fixtureBundle (const juce::String& name)
{
    return juce::File (VN_SCAN_FIXTURES).getChildFile (name + ".vst3");
}
inline juce::File zamFolder()             { return juce::File ("/usr/lib/vst3"); }

/** One VST3 format manager for every catalog a test makes. */
inline juce::AudioPluginFormatManager& vst3Formats()
{
    static juce::AudioPluginFormatManager formats;
    if (formats.getNumFormats() == 0)
        formats.addDefaultFormats();
    return formats;
}

inline juce::String machineName()
{
    struct utsname name {};
    ::uname (&name);
    return name.machine;
}

/** Copies a bundle into folder under the file name newName (".vst3" or
    another case of it included), renaming its binary to match. */
inline juce::File copyBundle (const juce::File& bundle, const juce::File& folder, const juce::String& newName)
{
    folder.createDirectory();
    const auto target = folder.getChildFile (newName);
    bundle.copyDirectoryTo (target);

    const auto architecture = target.getChildFile ("Contents").getChildFile (machineName() + "-linux");
    const auto oldBinary = architecture.getChildFile (bundle.getFileNameWithoutExtension() + ".so");
    const auto newBinary = architecture.getChildFile (target.getFileNameWithoutExtension() + ".so");
    if (oldBinary != newBinary)
        oldBinary.moveFileTo (newBinary);
    return target;
}

inline juce::File binaryOf (const juce::File& bundle)
{
    return bundle.getChildFile ("Contents").getChildFile (machineName() + "-linux")
                 .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}

/** A scan set-up over the given folders, with our stand-in child and results
    in a folder of the test. */
inline PluginScanSetup makeSetup (const juce::StringArray& folders, const juce::File& tempFolder,
                                  int timeoutMs = 30000)
{
    PluginScanSetup setup;
    setup.folders = folders;
    setup.childExecutable = scanChildExecutable();
    setup.tempFolder = tempFolder;
    setup.childTimeoutMs = timeoutMs;
    return setup;
}

/** Starts a scan and runs the message loop until its result has been applied
    (onListChanged is called once at the start and once with the result).
    Returns false on time-out. */
inline bool scanAndWait (PluginCatalog& catalog, bool force, int timeoutMs = 120000)
{
    int changes = 0;
    catalog.onListChanged = [&changes] { ++changes; };
    catalog.startScan (force);

    const auto start = juce::Time::getMillisecondCounter();
    while (changes < 2 && (int) (juce::Time::getMillisecondCounter() - start) < timeoutMs)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    catalog.onListChanged = nullptr;
    return changes >= 2;
}

inline const PluginBundle* findBundle (const PluginCatalog& catalog, const juce::String& fileName)
{
    for (auto& b : catalog.getBundles())
        if (juce::File (b.path).getFileName() == fileName)
            return &b;
    return nullptr;
}

/** Collects the log lines written while it exists. */
struct LogLines : juce::Logger
{
    LogLines()  { juce::Logger::setCurrentLogger (this); }
    ~LogLines() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& m) override { const juce::ScopedLock sl (lock); lines.add (m); }

    juce::String all() const { const juce::ScopedLock sl (lock); return lines.joinIntoString ("\n"); }

    juce::CriticalSection lock;
    juce::StringArray lines;
};

/** The String JUCE makes of these bytes, as of a path read from a folder:
    the bytes themselves where they are strict UTF-8, U+FFFD for each other
    byte. */
inline juce::String rawString (const std::string& bytes)
{
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

inline std::string bytesOf (const juce::String& s)
{
    return std::string (s.toRawUTF8(), s.getNumBytesAsUTF8());
}

/** What a value written by our writers reads back as under the shared
    reader's rules. */
inline juce::String throughTheDocumentRules (const juce::String& value)
{
    juce::XmlElement e ("A");
    e.setAttribute ("v", value);
    auto back = vn::parseXmlSafely (e.toString());
    return back != nullptr ? back->getStringAttribute ("v") : juce::String ("(refused)");
}

/** True when this process has no child that ended without being reaped. */
inline bool noZombieChildren()
{
    int status = 0;
    const auto result = ::waitpid (-1, &status, WNOHANG);
    return result == -1 && errno == ECHILD;
}
}
