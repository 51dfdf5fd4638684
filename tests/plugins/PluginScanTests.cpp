#include "PluginTestSupport.h"
#include "plugins/ScanChild.h"
#include "app/QuitSignals.h"
#include "app/SpawnedProcess.h"
#include "TestDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using vn::PluginCatalog;
using namespace vn::test;

namespace
{
/** A catalog with its list file and result folder in a temporary folder. */
struct ScanRig
{
    explicit ScanRig (juce::StringArray folders = {}, int timeoutMs = 30000)
        : setup (makeSetup (folders, results))
    {
        results.createDirectory();
        setup.childTimeoutMs = timeoutMs;
    }

    std::unique_ptr<PluginCatalog> makeCatalog() const
    {
        return std::make_unique<PluginCatalog> (&vst3Formats(), temp / "settings/plugins.xml", setup);
    }

    TempFolder temp;
    juce::File results = temp / "results";
    vn::PluginScanSetup setup;
};

void setWriteTime (const juce::File& file, time_t seconds)
{
    const utimbuf times { seconds, seconds };
    ::utime (file.getFullPathName().toRawUTF8(), &times);
}
}

TEST (PluginScan, FindsTheRealZamBundlesWithNamesAndMakers)
{
    ScanRig rig (juce::StringArray (zamFolder().getFullPathName()));
    auto catalog = rig.makeCatalog();
    ASSERT_TRUE (scanAndWait (*catalog, false));

    const auto onDisk = PluginCatalog::findVst3Bundles (zamFolder().getFullPathName());
    ASSERT_GE (onDisk.size(), 17);
    ASSERT_EQ ((int) catalog->getBundles().size(), onDisk.size());

    for (auto& bundle : catalog->getBundles())
    {
        SCOPED_TRACE (bundle.path.toStdString());
        EXPECT_FALSE (bundle.failed);
        ASSERT_FALSE (bundle.types.empty());
        EXPECT_EQ (bundle.types[0].pluginFormatName, "VST3");
        EXPECT_EQ (bundle.types[0].name, juce::File (bundle.path).getFileNameWithoutExtension());
        EXPECT_EQ (bundle.types[0].manufacturerName, "Damien Zammit");
        EXPECT_EQ (bundle.types[0].fileOrIdentifier, bundle.path);
        EXPECT_NE (bundle.modified, 0);
    }

    // The built-in entry first, then every zam effect.
    EXPECT_EQ (catalog->getVisibleList()[0].name, "Ampriva");
    EXPECT_EQ (catalog->getVisibleList().size(), catalog->getScannedTypes().size() + 1);
    EXPECT_TRUE (juce::String (catalog->getVisibleList().back().manufacturerName).startsWith ("Damien"));

    // Nothing left behind: no child, no result file.
    EXPECT_TRUE (noZombieChildren());
    EXPECT_EQ (rig.results.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // What was found comes back from "plugins.xml", and with nothing changed
    // a second scan examines nothing (a child that always fails would show).
    rig.setup.childExecutable = juce::File ("/bin/false");
    auto second = rig.makeCatalog();
    ASSERT_EQ (second->getBundles().size(), catalog->getBundles().size());
    ASSERT_TRUE (scanAndWait (*second, false));
    for (auto& bundle : second->getBundles())
        EXPECT_FALSE (bundle.failed) << bundle.path;
    EXPECT_EQ (second->getVisibleList().size(), catalog->getVisibleList().size());
}

TEST (PluginScan, CrashHangAndEmptyBundles)
{
    ScanRig rig (juce::StringArray (juce::String (VN_SCAN_FIXTURES)), 1500);
    auto catalog = rig.makeCatalog();

    const auto start = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (scanAndWait (*catalog, false));
    const auto elapsed = (int) (juce::Time::getMillisecondCounter() - start);

    struct Case { const char* bundle; bool failed; };
    const Case cases[] = {
        { "Crash.vst3", true },     // the child died, no result
        { "Hang.vst3",  true },     // killed at the time-out
        { "Empty.vst3", false },    // a readable result with no types
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.bundle);
        const auto* bundle = findBundle (*catalog, c.bundle);
        ASSERT_NE (bundle, nullptr);
        EXPECT_EQ (bundle->failed, c.failed);
        EXPECT_TRUE (bundle->types.empty());
    }

    EXPECT_GE (elapsed, 1500);
    EXPECT_LT (elapsed, 15000);
    EXPECT_TRUE (noZombieChildren());
    EXPECT_EQ (rig.results.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (catalog->getVisibleList().size(), 1u);

    // The list file remembers the failures.
    auto reread = rig.makeCatalog();
    ASSERT_NE (findBundle (*reread, "Hang.vst3"), nullptr);
    EXPECT_TRUE (findBundle (*reread, "Hang.vst3")->failed);
    EXPECT_FALSE (findBundle (*reread, "Empty.vst3")->failed);
}

TEST (PluginScan, ChangedBundlesAreExaminedAgain)
{
    ScanRig rig;
    const auto folder = rig.temp / "vst3";
    rig.setup.folders = { folder.getFullPathName() };
    const auto empty = copyBundle (fixtureBundle ("Empty"), folder, "Empty.vst3");
    const auto other = copyBundle (fixtureBundle ("Empty"), folder, "Other.vst3");

    // Every scan ends with one line in the log: what it found, examined,
    // met for the first time and saw fail.
    LogLines log;
    const auto endLines = [&log]
    {
        const juce::ScopedLock sl (log.lock);
        juce::StringArray ends;
        for (auto& line : log.lines)
            if (line.startsWith ("Plugin scan ended") || line.startsWith ("Plugin rescan ended"))
                ends.add (line);
        log.lines.clear();
        return ends.joinIntoString ("\n");
    };

    auto catalog = rig.makeCatalog();
    ASSERT_TRUE (scanAndWait (*catalog, false));
    ASSERT_EQ (catalog->getBundles().size(), 2u);
    EXPECT_EQ (endLines(), "Plugin scan ended: 2 bundles, 2 examined, 2 new, 0 failed");

    // A child that always fails shows which bundles a scan examined.
    const auto failing = juce::File ("/bin/false");
    const auto working = scanChildExecutable();

    struct Case
    {
        const char* name;
        std::function<void()> change;
        juce::File child;
        bool force, emptyFailed, otherFailed;
        const char* ended;
    };
    const Case cases[] = {
        { "nothing changed",                     [] {}, failing, false, false, false,
          "Plugin scan ended: 2 bundles, 0 examined, 0 new, 0 failed" },
        { "the binary inside Contents replaced", [&] { setWriteTime (binaryOf (empty), 1000000); }, failing, false, true, false,
          "Plugin scan ended: 2 bundles, 1 examined, 0 new, 1 failed" },
        { "a failed bundle whose time changed",  [&] { setWriteTime (empty, 2000000); }, working, false, false, false,
          "Plugin scan ended: 2 bundles, 1 examined, 0 new, 0 failed" },
        { "a forced scan",                       [] {}, failing, true, true, true,
          "Plugin rescan ended: 2 bundles, 2 examined, 0 new, 2 failed" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.change();
        rig.setup.childExecutable = c.child;
        auto next = rig.makeCatalog();
        ASSERT_TRUE (scanAndWait (*next, c.force));
        ASSERT_NE (findBundle (*next, "Empty.vst3"), nullptr);
        ASSERT_NE (findBundle (*next, "Other.vst3"), nullptr);
        EXPECT_EQ (findBundle (*next, "Empty.vst3")->failed, c.emptyFailed);
        EXPECT_EQ (findBundle (*next, "Other.vst3")->failed, c.otherFailed);
        EXPECT_EQ (endLines(), c.ended);
    }

    // A removed bundle leaves the catalog.
    other.deleteRecursively();
    auto last = rig.makeCatalog();
    ASSERT_TRUE (scanAndWait (*last, false));
    EXPECT_EQ (last->getBundles().size(), 1u);
}

TEST (PluginScan, TroubleWithTheResultFileMarksNothingFailed)
{
    ScanRig rig;
    const auto folder = rig.temp / "vst3";
    rig.setup.folders = { folder.getFullPathName() };
    copyBundle (fixtureBundle ("Empty"), folder, "Empty.vst3");
    copyBundle (fixtureBundle ("Crash"), folder, "Crash.vst3");

    // A child that examined its bundle but could not write the result.
    const auto unwritten = rig.temp / "unwritten-child";
    unwritten.replaceWithText ("#!/bin/sh\nexit " + juce::String (vn::scanChildResultNotWritten) + "\n", false, false, "\n");
    unwritten.setExecutePermission (true);
    const auto notAFolder = rig.temp / "file";
    notAFolder.replaceWithText ("x");

    struct Case { const char* name; juce::File child, results; };
    const Case cases[] = {
        { "no folder for the results", scanChildExecutable(), notAFolder },
        { "result not written",        unwritten,             rig.results },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rig.setup.childExecutable = c.child;
        rig.setup.tempFolder = c.results;
        auto catalog = rig.makeCatalog();
        ASSERT_TRUE (scanAndWait (*catalog, true));
        for (auto& b : catalog->getBundles())
            ADD_FAILURE() << b.path << (b.failed ? " marked failed" : " recorded") << "; it should be left to be examined again";
    }

    // What was known stays known; a later scan that works finds them.
    rig.setup.childExecutable = scanChildExecutable();
    rig.setup.tempFolder = rig.results;
    auto catalog = rig.makeCatalog();
    ASSERT_TRUE (scanAndWait (*catalog, false));
    ASSERT_NE (findBundle (*catalog, "Empty.vst3"), nullptr);
    EXPECT_FALSE (findBundle (*catalog, "Empty.vst3")->failed);
    ASSERT_NE (findBundle (*catalog, "Crash.vst3"), nullptr);
    EXPECT_TRUE (findBundle (*catalog, "Crash.vst3")->failed) << "a crash is still the bundle's fault";

    rig.setup.childExecutable = unwritten;
    auto again = rig.makeCatalog();
    ASSERT_TRUE (scanAndWait (*again, true));
    ASSERT_NE (findBundle (*again, "Empty.vst3"), nullptr);
    EXPECT_FALSE (findBundle (*again, "Empty.vst3")->failed);
}

TEST (PluginScan, BlockedBundlesAreNeverExamined)
{
    ScanRig rig;
    const auto folder = rig.temp / "vst3";
    rig.setup.folders = { folder.getFullPathName() };
    const auto crash = copyBundle (fixtureBundle ("Crash"), folder, "Crash.vst3");
    copyBundle (fixtureBundle ("Empty"), folder, "Empty.vst3");

    // The marker of an in-process examination that brought the program down.
    (rig.temp / "settings").createDirectory();
    (rig.temp / "settings/scanning.txt").replaceWithText (crash.getFullPathName());
    auto catalog = rig.makeCatalog();
    ASSERT_TRUE (scanAndWait (*catalog, true));

    EXPECT_EQ (catalog->getBlocked(), juce::StringArray (crash.getFullPathName()));
    EXPECT_EQ (findBundle (*catalog, "Crash.vst3"), nullptr);
    ASSERT_NE (findBundle (*catalog, "Empty.vst3"), nullptr);

    // Blocked paths compare exactly: in another letter case the bundle is
    // examined (and here fails, as it crashes its child).
    (rig.temp / "settings/plugins.xml").deleteFile();
    (rig.temp / "settings/scanning.txt").replaceWithText (crash.getFullPathName().toUpperCase());
    auto upper = rig.makeCatalog();
    ASSERT_TRUE (scanAndWait (*upper, true));
    EXPECT_EQ (upper->getBlocked(), juce::StringArray (crash.getFullPathName().toUpperCase()));
    ASSERT_NE (findBundle (*upper, "Crash.vst3"), nullptr);
    EXPECT_TRUE (findBundle (*upper, "Crash.vst3")->failed);
}

TEST (PluginScan, WalkOfThePluginFolders)
{
    TempFolder temp;
    const auto root = temp / "vst3";
    copyBundle (fixtureBundle ("Empty"), root, "Top.vst3");
    copyBundle (fixtureBundle ("Empty"), root, "Capital.VST3");
    copyBundle (fixtureBundle ("Empty"), root.getChildFile ("Maker/Deeper/Still"), "Nested.vst3");
    copyBundle (fixtureBundle ("Empty"), root.getChildFile ("With Spaces"), "Spaced Name.vst3");
    copyBundle (fixtureBundle ("Empty"), root.getChildFile (".hidden"), "Hidden.vst3");
    (root.getChildFile ("Capital.VST3/Contents/Inner.vst3")).createDirectory();   // never entered
    (root.getChildFile ("notes.txt")).replaceWithText ("not a bundle");
    (root.getChildFile ("Single.vst3")).replaceWithText ("a file bundle");

    // A loop back up the tree, and a second way to reach one bundle.
    ASSERT_EQ (::symlink (root.getFullPathName().toRawUTF8(), (root.getChildFile ("Maker/loop")).getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ((root.getChildFile ("Top.vst3")).getFullPathName().toRawUTF8(),
                          (root.getChildFile ("Maker/Alias.vst3")).getFullPathName().toRawUTF8()), 0);

    // Names that JUCE's String would copy past its buffer (it sizes a copy
    // by the characters it reads and fills it with the bytes): a lone
    // continuation byte, an overlong form, a cut sequence. Skipped.
    for (const std::string name : { "\x80" "abcdefghijkl", "\xf0\x86\x86\x92" "abcdefgh.vst3", "x\xe1\x80" "abcdefgh" })
    {
        const auto path = root.getFullPathName().toStdString() + "/" + name;
        ASSERT_EQ (::mkdir (path.c_str(), 0755), 0);
        ASSERT_EQ (::mkdir ((path + "/Inside.vst3").c_str(), 0755), 0);
    }

    auto found = PluginCatalog::findVst3Bundles (root.getFullPathName());
    for (auto& path : found)
        path = path.fromFirstOccurrenceOf (root.getFullPathName() + "/", false, false);
    found.sort (false);

    EXPECT_EQ (found.joinIntoString ("\n"),
               juce::StringArray ({ ".hidden/Hidden.vst3", "Capital.VST3", "Maker/Alias.vst3",
                                    "Maker/Deeper/Still/Nested.vst3", "Single.vst3", "Top.vst3",
                                    "With Spaces/Spaced Name.vst3" }).joinIntoString ("\n"));

    EXPECT_TRUE (PluginCatalog::findVst3Bundles ((temp / "missing").getFullPathName()).isEmpty());
    EXPECT_TRUE (PluginCatalog::findVst3Bundles ("relative/path").isEmpty());

    // A real bundle under a path with spaces reaches the child as one parameter.
    const auto spaced = copyBundle (juce::File ("/usr/lib/vst3/ZamComp.vst3"), temp / "my plug ins", "ZamComp.vst3");
    ScanRig rig (juce::StringArray ((temp / "my plug ins").getFullPathName()));
    auto catalog = rig.makeCatalog();
    ASSERT_TRUE (scanAndWait (*catalog, false));
    ASSERT_EQ (catalog->getBundles().size(), 1u);
    ASSERT_EQ (catalog->getBundles()[0].types.size(), 1u);
    EXPECT_EQ (catalog->getBundles()[0].types[0].fileOrIdentifier, spaced.getFullPathName());
}

TEST (PluginScan, ShutdownDuringARunningChild)
{
    ScanRig rig;
    const auto folder = rig.temp / "vst3";
    copyBundle (fixtureBundle ("Hang"), folder, "Hang.vst3");
    rig.setup.folders = { folder.getFullPathName() };

    auto catalog = rig.makeCatalog();
    const auto listBefore = catalog->getListFile().loadFileAsString();
    catalog->startScan (false);

    // Wait until the child for the hanging bundle runs.
    const auto start = juce::Time::getMillisecondCounter();
    while (! catalog->getStatusText().startsWith ("Scanning Hang")
           && juce::Time::getMillisecondCounter() - start < 10000)
        juce::Thread::sleep (5);
    ASSERT_EQ (catalog->getStatusText(), juce::String::fromUTF8 ("Scanning Hang\xe2\x80\xa6"));
    juce::Thread::sleep (100);

    // A rescan asked for meanwhile rebuilds the list but starts nothing new.
    int changes = 0;
    catalog->onListChanged = [&changes] { ++changes; };
    catalog->startScan (true);
    EXPECT_EQ (changes, 1);
    EXPECT_TRUE (catalog->isThreadRunning());

    const auto stopStart = juce::Time::getMillisecondCounter();
    catalog.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - stopStart, 2000u);

    // The child is gone and reaped, its result file removed, the list kept.
    EXPECT_TRUE (noZombieChildren());
    EXPECT_EQ (rig.results.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ ((rig.temp / "settings/plugins.xml").loadFileAsString(), listBefore);
}

/*  The program as a shell starts it (a process group of its own), with its
    own answer to the quit signals, scanning the VST3 folder that
    VN_SCAN_TEST_FOLDER names once. Prints one line per bundle: its file
    name and "failed" or "examined". */
VN_TEST_CHILD (ProgramScanningPlugins)
{
    ::setpgid (0, 0);
    vn::prepareQuitSignals();

    // Its files beside the folder, in the test's own folder: the test may
    // kill it.
    const juce::File folder (juce::SystemStats::getEnvironmentVariable ("VN_SCAN_TEST_FOLDER", {}));
    const auto results = folder.getSiblingFile ("results");
    results.createDirectory();
    PluginCatalog catalog (&vst3Formats(), folder.getSiblingFile ("settings/plugins.xml"),
                           makeSetup ({ folder.getFullPathName() }, results));
    scanAndWait (catalog, false);
    for (auto& bundle : catalog.getBundles())
        std::printf ("%s %s\n", juce::File (bundle.path).getFileName().toRawUTF8(), bundle.failed ? "failed" : "examined");
    std::fflush (stdout);
}

namespace
{
/** The program (ProgramScanningPlugins) scanning a copy of the slow bundle,
    held inside its examination until release. */
struct ProgramInAScan
{
    ProgramInAScan()
    {
        copyBundle (fixtureBundle ("Slow"), folder, "Slow.vst3");
        const Environment env {
            { "VN_SCAN_TEST_FOLDER", folder.getFullPathName().toStdString() },
            { "VN_SLOW_BUNDLE_STARTED", started.getFullPathName().toStdString() },
            { "VN_SLOW_BUNDLE_RELEASE", released.getFullPathName().toStdString() },
        };
        program.start ({ juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                         childArgument ("ProgramScanningPlugins") }, env, true);

        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        while (scanChild == 0 && program.isRunning() && juce::Time::getMillisecondCounter() < deadline)
        {
            scanChild = (pid_t) started.loadFileAsString().trim().getIntValue();
            juce::Thread::sleep (10);
        }
    }

    ~ProgramInAScan() { release(); }

    void release() const { released.create(); }

    /** True when the scan child still runs a second after a signal (one
        that ends a process does so at once). */
    bool scanChildOutlives() const
    {
        for (int i = 0; i < 100 && processRuns (scanChild); ++i)
            juce::Thread::sleep (10);
        return processRuns (scanChild);
    }

    TempFolder temp;
    juce::File folder = temp / "vst3", started = temp / "started", released = temp / "released";
    TestProcess program;
    pid_t scanChild = 0;   // once the bundle is being examined
};
}

/*  Ctrl+C in the terminal and a closed terminal go to the program's whole
    process group, a logout's SIGTERM to each of its processes. None is
    meant for a scan child: the bundle it was examining then counts as
    examined, not as one that crashed (which keeps it out of the list until
    it changes). */
TEST (PluginScan, AQuitSignalForTheProgramIsNoCrashOfTheBundle)
{
    struct Case
    {
        const char* name;
        int signal;
        bool toGroup;   // else to each process: the program and its scan child
    };
    const Case cases[] = {
        { "Ctrl+C in the terminal", SIGINT,  true },
        { "the terminal closed",    SIGHUP,  true },
        { "a logout",               SIGTERM, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProgramInAScan scan;
        ASSERT_NE (scan.scanChild, 0) << "the slow bundle was never examined";

        if (c.toGroup)
        {
            ASSERT_EQ (::kill (-scan.program.getPid(), c.signal), 0);
        }
        else
        {
            ::kill (scan.program.getPid(), c.signal);
            ::kill (scan.scanChild, c.signal);
        }
        EXPECT_TRUE (scan.scanChildOutlives()) << "the scan child was ended by the program's signal";

        scan.release();
        EXPECT_EQ (scan.program.readOutput (60000).trim(), juce::String ("Slow.vst3 examined"));
        EXPECT_TRUE (scan.program.waitForExit (60000));
    }
}

/*  Out of the program's process group, a scan child still ends with the
    program, also when the program ends without a quit of its own. */
TEST (PluginScan, AScanChildEndsWithTheProgram)
{
    ProgramInAScan scan;
    ASSERT_NE (scan.scanChild, 0) << "the slow bundle was never examined";

    scan.program.kill (SIGKILL);
    ASSERT_TRUE (scan.program.waitForExit (20000));
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (processRuns (scan.scanChild) && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (10);
    EXPECT_FALSE (processRuns (scan.scanChild)) << "a scan child outlived the program";
}

TEST (PluginScan, WithoutAChildNothingIsExaminedInTheProgram)
{
    // A crashing bundle loaded here would end the test program: a plug-in is
    // only ever examined in a process of its own. Without one, new bundles
    // stay unexamined (and are looked at again at the next scan), what was
    // known stays known, and the log says why.
    ScanRig rig;
    const auto folder = rig.temp / "vst3";
    rig.setup.folders = { folder.getFullPathName() };
    copyBundle (fixtureBundle ("Crash"), folder, "Crash.vst3");
    const auto empty = copyBundle (fixtureBundle ("Empty"), folder, "Empty.vst3");

    auto first = rig.makeCatalog();
    ASSERT_TRUE (scanAndWait (*first, false));
    ASSERT_NE (findBundle (*first, "Empty.vst3"), nullptr);
    copyBundle (fixtureBundle ("Empty"), folder, "New.vst3");
    setWriteTime (binaryOf (empty), 1000000);   // changed: examined again

    ASSERT_TRUE (vn::ownExecutableFile.empty());
    struct Case { const char* name; juce::File child; const char* why; };
    const Case cases[] = {
        { "the program does not know itself", juce::File(),            "the program's own file is not known" },
        { "its file is gone",                 rig.temp / "gone/Vantrelo", "can't be found" },
        { "its file is a folder",             rig.temp.folder,          "can't be found" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rig.setup.childExecutable = c.child;
        LogLines log;
        auto catalog = rig.makeCatalog();
        ASSERT_TRUE (scanAndWait (*catalog, false));

        EXPECT_EQ (findBundle (*catalog, "New.vst3"), nullptr);
        ASSERT_NE (findBundle (*catalog, "Empty.vst3"), nullptr);
        EXPECT_FALSE (findBundle (*catalog, "Empty.vst3")->failed);
        ASSERT_NE (findBundle (*catalog, "Crash.vst3"), nullptr);
        EXPECT_TRUE (findBundle (*catalog, "Crash.vst3")->failed);
        EXPECT_TRUE (log.all().contains ("New.vst3 not examined: ")) << log.all();
        EXPECT_TRUE (log.all().contains (c.why)) << log.all();
        EXPECT_FALSE ((rig.temp / "settings/scanning.txt").exists());
    }
}

TEST (PluginScan, TheChildStartsFromAFolderWhoseNameIsNotUtf8)
{
    // The program's path as the system gives it: no juce::String names a
    // folder "bin<0xE9>", yet its children must start from there.
    ScanRig rig;
    const auto folder = rig.temp / "vst3";
    rig.setup.folders = { folder.getFullPathName() };
    rig.setup.childExecutable = juce::File();
    copyBundle (fixtureBundle ("Crash"), folder, "Crash.vst3");
    copyBundle (juce::File ("/usr/lib/vst3/ZamComp.vst3"), folder, "ZamComp.vst3");

    const auto bin = rig.temp.folder.getFullPathName().toStdString() + "/bin\xe9";
    ASSERT_EQ (::mkdir (bin.c_str(), 0755), 0);
    const auto program = bin + "/" + scanChildExecutable().getFileName().toStdString();
    ASSERT_EQ (::symlink (scanChildExecutable().getFullPathName().toRawUTF8(), program.c_str()), 0);

    vn::ownExecutableFile = program;
    auto catalog = rig.makeCatalog();
    const bool scanned = scanAndWait (*catalog, false);
    vn::ownExecutableFile.clear();
    ::unlink (program.c_str());   // JUCE's delete can't name them
    ::rmdir (bin.c_str());
    ASSERT_TRUE (scanned);

    ASSERT_NE (findBundle (*catalog, "Crash.vst3"), nullptr);
    EXPECT_TRUE (findBundle (*catalog, "Crash.vst3")->failed);
    ASSERT_NE (findBundle (*catalog, "ZamComp.vst3"), nullptr);
    EXPECT_EQ (findBundle (*catalog, "ZamComp.vst3")->types.size(), 1u);
    EXPECT_TRUE (noZombieChildren());
}

/*  A scan child started apart from the program's signals ignores them
    while it examines a bundle; the same program started otherwise (by hand
    from a terminal) keeps them and ends by a Ctrl+C. */
TEST (ScanChild, IgnoresTheQuitSignalsOnlyWhenStartedApart)
{
    struct Case { const char* name; vn::SpawnedProcess::Signals signals; const char* state; bool endsByCtrlC; };
    const Case cases[] = {
        { "apart from the program", vn::SpawnedProcess::Signals::apartFromTheProgram, "ignored", false },
        { "like any program",       vn::SpawnedProcess::Signals::likeAnyProgram,      "taken",   true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder temp;
        const auto started = temp / "started", released = temp / "released";
        const ScopedEnvironment env { { "VN_SLOW_BUNDLE_STARTED", started.getFullPathName() },
                                      { "VN_SLOW_BUNDLE_RELEASE", released.getFullPathName() } };
        vn::SpawnedProcess child;
        ASSERT_TRUE (child.start ({ scanChildExecutable().getFullPathName(), "--scan-vst3",
                                    fixtureBundle ("Slow").getFullPathName(), (temp / "result.xml").getFullPathName() },
                                  c.signals));

        // Inside the bundle's examination.
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        while (started.loadFileAsString().trim().getIntValue() == 0 && child.isRunning()
               && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (10);
        ASSERT_EQ (started.loadFileAsString().trim().getIntValue(), (int) child.getProcessId());
        EXPECT_EQ (quitSignalState (child.getProcessId()), juce::String (c.state));

        ::kill (child.getProcessId(), SIGINT);
        EXPECT_EQ (child.waitForExit (1000), c.endsByCtrlC);
        released.create();
        ASSERT_TRUE (child.waitForExit (30000));
        EXPECT_EQ (child.exitedNormally(), ! c.endsByCtrlC);
    }
}

TEST (ScanChild, CommandLineAndResultFile)
{
    struct Case { const char* name; juce::StringArray parameters; bool child; };
    const Case cases[] = {
        { "three parameters",        { "--scan-vst3", "/a.vst3", "/r.xml" }, true },
        { "further ones ignored",    { "--scan-vst3", "/a.vst3", "/r.xml", "x" }, true },
        { "only two",                { "--scan-vst3", "/a.vst3" }, false },
        { "other letter case",       { "--SCAN-VST3", "/a.vst3", "/r.xml" }, false },
        { "not first",               { "/a.vst3", "--scan-vst3", "/r.xml" }, false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (vn::isScanChildCommandLine (c.parameters), c.child);
    }

    // The child itself, started as the catalog starts it.
    TempFolder temp;
    const auto result = temp / "result.xml";
    vn::SpawnedProcess child;
    ASSERT_TRUE (child.start ({ scanChildExecutable().getFullPathName(), "--scan-vst3",
                                "/usr/lib/vst3/ZamTube.vst3", result.getFullPathName() }));
    ASSERT_TRUE (child.waitForExit (30000));
    EXPECT_TRUE (child.exitedNormally());

    const auto text = result.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    std::vector<juce::PluginDescription> types;
    ASSERT_TRUE (vn::readScanResult (result, types));
    ASSERT_EQ (types.size(), 1u);
    EXPECT_EQ (types[0].name, "ZamTube");

    // Results the parent must not trust.
    struct Bad { const char* name; const char* content; };
    const Bad bad[] = { { "truncated", "<SCAN><PLUGIN name=\"x\"" }, { "other root", "<PLUGINS/>" }, { "empty", "" } };
    for (auto& b : bad)
    {
        SCOPED_TRACE (b.name);
        result.replaceWithText (b.content);
        std::vector<juce::PluginDescription> none;
        EXPECT_FALSE (vn::readScanResult (result, none));
    }
    // A result it cannot write: the exit code says so, nothing is left.
    const auto blocker = temp / "blocker";
    blocker.replaceWithText ("x");
    vn::SpawnedProcess unwritten;
    ASSERT_TRUE (unwritten.start ({ scanChildExecutable().getFullPathName(), "--scan-vst3",
                                    "/usr/lib/vst3/ZamTube.vst3", blocker.getFullPathName() + "/sub/result.xml" }));
    ASSERT_TRUE (unwritten.waitForExit (30000));
    EXPECT_EQ (unwritten.getExitCode(), vn::scanChildResultNotWritten);

    result.replaceWithText ("<scan><PLUGIN name=\"a\"/><OTHER/></scan>");
    std::vector<juce::PluginDescription> one;
    EXPECT_TRUE (vn::readScanResult (result, one));
    EXPECT_EQ (one.size(), 1u);
}

TEST (ScanChild, OwnExecutableIsFoundWhenStartedThroughThePath)
{
    // Started by its bare name from PATH, with the working folder elsewhere
    // and holding a file of the same name: the program must still name its
    // own file, or it would scan in-process or start that other file.
    TempFolder temp;
    const auto cwd = temp / "elsewhere";
    cwd.createDirectory();
    const auto name = scanChildExecutable().getFileName();
    cwd.getChildFile (name).replaceWithText ("not the program");
    const auto report = temp / "report.txt";

    const auto oldCwd = juce::File::getCurrentWorkingDirectory();
    const juce::String oldPath (std::getenv ("PATH"));
    ::setenv ("PATH", (scanChildExecutable().getParentDirectory().getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    cwd.setAsCurrentWorkingDirectory();

    juce::ChildProcess child;
    const bool started = child.start (juce::StringArray { name, "--report-executable", report.getFullPathName() });
    if (started)
        child.waitForProcessToFinish (30000);

    oldCwd.setAsCurrentWorkingDirectory();
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);

    ASSERT_TRUE (started);
    EXPECT_EQ (report.loadFileAsString(), scanChildExecutable().getFullPathName());
}

TEST (PluginScan, OurAmpAsAVst3Bundle)
{
    ScanRig rig;
    const auto folder = rig.temp / "vst3";
    copyBundle (juce::File (VN_AMP_VST3_BUNDLE), folder, "Ampriva.vst3");
    copyBundle (juce::File ("/usr/lib/vst3/ZamComp.vst3"), folder, "ZamComp.vst3");
    rig.setup.folders = { folder.getFullPathName() };

    auto catalog = rig.makeCatalog();
    ASSERT_TRUE (scanAndWait (*catalog, false));

    const auto* bundle = findBundle (*catalog, "Ampriva.vst3");
    ASSERT_NE (bundle, nullptr);
    EXPECT_FALSE (bundle->failed);
    ASSERT_EQ (bundle->types.size(), 1u);
    EXPECT_EQ (bundle->types[0].name, "Ampriva");
    EXPECT_EQ (bundle->types[0].manufacturerName, "Feldmoor");

    // The maker's own plug-ins come right after the built-in entry.
    const auto& list = catalog->getVisibleList();
    ASSERT_EQ (list.size(), 3u);
    EXPECT_TRUE (PluginCatalog::isBuiltInPlugin (list[0]));
    EXPECT_EQ (list[1].pluginFormatName, "VST3");
    EXPECT_EQ (list[1].name, "Ampriva");
    EXPECT_EQ (list[2].name, "ZamComp");

    // A project that stored the bundle finds it; the built-in one stays apart.
    EXPECT_EQ (catalog->findInstalled (bundle->types[0])->pluginFormatName, "VST3");
    EXPECT_TRUE (PluginCatalog::isBuiltInPlugin (*catalog->findInstalled (list[0])));
}

TEST (PluginScan, BundlePathsComeBackByteForByteOrAreSkippedAndLogged)
{
    // Folder names as users and installers make them. A name that is strict
    // UTF-8, control characters and all, comes back byte for byte through
    // the child, its result and the list file. One that is not (a Latin-1
    // byte, a UTF-16 surrogate) can't be held by a juce::String (see
    // app/SafeText.h): the walk skips it and logs that, so no bundle below
    // it is listed, or examined again at every start.
    struct Case { const char* name; std::string folderName; bool walked; };
    const Case cases[] = {
        { "UTF-8",                         "\xc3\x9c" "ber",       true },
        { "a Latin-1 byte",                "caf\xe9 FX",           false },
        { "control characters",            "\x1b[31m\x01\tX\nY",   true },
        { "a UTF-16 surrogate (ED A0 80)", "\xed\xa0\x80",         false },
    };

    ScanRig rig;
    const auto root = rig.temp / "vst3";
    rig.setup.folders = { root.getFullPathName() };

    // JUCE's own file calls would turn such names into text: the bundles are
    // copied under plain names and renamed with the bytes themselves.
    auto placeAs = [&] (const juce::File& bundle, const std::string& folderName, const char* name)
    {
        const auto staging = rig.temp / "staging";
        const auto copy = copyBundle (bundle, staging, name);
        const auto folder = root.getFullPathName().toStdString() + "/" + folderName;
        ::mkdir (folder.c_str(), 0755);
        const auto target = folder + "/" + name;
        EXPECT_EQ (::rename (copy.getFullPathName().toRawUTF8(), target.c_str()), 0);
        return rawString (target);
    };

    root.createDirectory();
    std::vector<juce::String> paths;
    for (auto& c : cases)
        paths.push_back (placeAs (juce::File ("/usr/lib/vst3/ZamComp.vst3"), c.folderName, "ZamComp.vst3"));

    // A failed mark and a blocked entry under such names too.
    placeAs (fixtureBundle ("Crash"), "\x1b[31m\x01\tX\nY", "Crash.vst3");
    const auto blockedPath = root.getFullPathName().toStdString() + "/caf\xe9 B/Blocked.vst3";
    (rig.temp / "settings").createDirectory();
    ASSERT_TRUE ((rig.temp / "settings/scanning.txt").replaceWithData (blockedPath.data(), blockedPath.size()));

    auto find = [] (const PluginCatalog& catalog, const juce::String& path) -> const vn::PluginBundle*
    {
        for (auto& b : catalog.getBundles())
            if (bytesOf (b.path) == bytesOf (path))
                return &b;
        return nullptr;
    };

    LogLines log;
    auto catalog = rig.makeCatalog();
    ASSERT_TRUE (scanAndWait (*catalog, false));
    juce::StringArray found;
    for (auto& b : catalog->getBundles())
        found.add (b.path.quoted() + (b.failed ? " failed" : ""));
    const auto walked = std::count_if (std::begin (cases), std::end (cases), [] (auto& c) { return c.walked; });
    ASSERT_EQ (catalog->getBundles().size(), (size_t) walked + 1) << found.joinIntoString ("\n");
    EXPECT_TRUE (log.all().contains ("2 entry(s) in " + root.getFullPathName() + " skipped")) << log.all();

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        if (! cases[i].walked)
        {
            EXPECT_EQ (find (*catalog, paths[i]), nullptr);
            continue;
        }
        ASSERT_TRUE (juce::File (paths[i]).isDirectory());
        const auto* bundle = find (*catalog, paths[i]);
        ASSERT_NE (bundle, nullptr);
        EXPECT_FALSE (bundle->failed) << "the child's result was refused";
        ASSERT_EQ (bundle->types.size(), 1u);
        EXPECT_EQ (bytesOf (bundle->types[0].fileOrIdentifier), bytesOf (paths[i]));
        EXPECT_EQ (bytesOf (throughTheDocumentRules (paths[i])), bytesOf (paths[i]));
    }

    // The next start reads everything back: nothing is refused or lost, and
    // a bundle whose path came back is not examined again (a child that
    // always fails would show).
    rig.setup.childExecutable = juce::File ("/bin/false");
    auto next = rig.makeCatalog();
    EXPECT_FALSE ((rig.temp / "settings/plugins.xml.bad").exists());
    ASSERT_EQ (next->getBundles().size(), catalog->getBundles().size());
    ASSERT_EQ (next->getBlocked().size(), 1);
    EXPECT_EQ (bytesOf (next->getBlocked()[0]), bytesOf (throughTheDocumentRules (rawString (blockedPath))));
    EXPECT_EQ (next->getVisibleList().size(), catalog->getVisibleList().size());

    ASSERT_TRUE (scanAndWait (*next, false));
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        if (! cases[i].walked)
            continue;
        const auto* bundle = find (*next, paths[i]);
        ASSERT_NE (bundle, nullptr);
        EXPECT_FALSE (bundle->failed) << "examined again";
        ASSERT_EQ (bundle->types.size(), 1u);
        EXPECT_EQ (bytesOf (bundle->types[0].fileOrIdentifier), bytesOf (paths[i]));
    }
    ASSERT_NE (findBundle (*next, "Crash.vst3"), nullptr);
    EXPECT_TRUE (findBundle (*next, "Crash.vst3")->failed);
    EXPECT_FALSE (log.all().contains ("can't be read")) << log.all();
    EXPECT_FALSE (log.all().contains ("names no bundle")) << log.all();
}

TEST (ScanChild, AFileSizeLimitIsReportedNotAKill)
{
    // A user's "ulimit -f", or a full quota: the child's write of its result
    // fails. That says nothing about the bundle, so the child must not die of
    // SIGXFSZ (which the parent would take for a crashing plug-in).
    TempFolder temp;
    const auto results = temp / "results";
    results.createDirectory();

    vn::SpawnedProcess child;
    withFileSizeLimit (16, [&]
    {
        if (child.start ({ scanChildExecutable().getFullPathName(), "--scan-vst3",
                           "/usr/lib/vst3/ZamTube.vst3", results.getChildFile ("result.xml").getFullPathName() }))
            child.waitForExit (30000);
        return juce::Result::ok();
    });
    EXPECT_EQ (child.getTerminatingSignal(), 0);
    EXPECT_EQ (child.getExitCode(), vn::scanChildResultNotWritten);
    EXPECT_EQ (results.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);

    // Through the scan: a known bundle stays known, not failed.
    ScanRig rig;
    const auto folder = rig.temp / "vst3";
    rig.setup.folders = { folder.getFullPathName() };
    copyBundle (fixtureBundle ("Empty"), folder, "Empty.vst3");
    auto catalog = rig.makeCatalog();
    ASSERT_TRUE (scanAndWait (*catalog, false));
    ASSERT_NE (findBundle (*catalog, "Empty.vst3"), nullptr);

    bool scanned = false;
    withFileSizeLimit (16, [&] { scanned = scanAndWait (*catalog, true); return juce::Result::ok(); });
    ASSERT_TRUE (scanned);
    ASSERT_NE (findBundle (*catalog, "Empty.vst3"), nullptr);
    EXPECT_FALSE (findBundle (*catalog, "Empty.vst3")->failed);
    EXPECT_EQ (rig.results.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}
