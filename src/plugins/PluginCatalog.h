#pragma once

#include "app/AliveToken.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <optional>
#include <vector>

/*  The list of plug-ins the user can put into a slot: the built-in amp and
    every VST3 effect found on the machine.

    Owned by the main component and used on the message thread, except for the
    scan: a background thread (this object, a juce::Thread) walks the VST3
    folders and examines each new or changed bundle in a child process of the
    program (see ScanChild.h). Its result comes back as one posted call that is
    dropped once the catalog is gone. What the scans found is kept in
    "plugins.xml", so that only new or changed bundles are examined at the next
    start. Bundles are never examined inside the program; a bundle left in
    the crash marker "scanning.txt" by an earlier version that did so, and
    crashed, is blocked for good.

    Both files are read at every start, and either may have been left
    damaged or put in place by someone else. A list of ordinary size is
    read before the constructor returns; a larger one (a few thousand
    plug-ins and up, to the reader's 64 MB cap) on a thread of its own, so
    that it never keeps the window away: until it is in, the catalog knows
    the built-in entry only, nothing waits for it, and onListChanged
    announces it once it is in. A quit stops the read within a piece of the
    file. The list is
    read by the shared safe reader and written through the same escapes as
    every other document, and the marker is opened as a regular file only
    and read no further than a few paths need. What cannot be read is set
    aside beside itself and logged, never silently replaced.
*/
namespace vn
{
/** One VST3 bundle as last examined. */
struct PluginBundle
{
    juce::String path;                              ///< the ".vst3" bundle; its identity, compared exactly
    juce::int64 modified = 0;                       ///< change time when examined, ms since 1970 (0: unknown)
    std::vector<juce::PluginDescription> types;     ///< every type it declared, instruments included
    bool failed = false;                            ///< the examination failed or timed out
};

/** The VST3 folders: ~/.vst3, /usr/lib/vst3, /usr/local/lib/vst3. */
juce::StringArray getVst3Folders();

/** Where a scan looks and how it examines bundles. The defaults are the
    program's own; tests point them at folders and a child of their own. */
struct PluginScanSetup
{
    juce::StringArray folders = getVst3Folders();   ///< walked in this order
    juce::File childExecutable;                     ///< empty: ownExecutableFile (as its bytes)
    juce::File tempFolder;                          ///< result files; empty: getPrivateTempFolder()
    int childTimeoutMs = 30000;                     ///< a child running this long is killed
};

class PluginCatalog : public juce::Thread
{
public:
    /** The most the crash marker is read of: it holds one path. */
    static constexpr size_t maxMarkerBytes = 64 * 1024;

    /** A list file larger than this is read on a thread of its own. */
    static constexpr juce::int64 backgroundReadBytes = 1024 * 1024;

    /** Reads listFile ("plugins.xml"), blocks a bundle left in "scanning.txt"
        next to it and builds the visible list. Does not start the scan.
        A list larger than backgroundReadBytes is read in the background:
        the marker is taken, the list built and onListChanged called (from
        the message loop) once it is in. formatManager is not owned and must
        outlive the catalog. */
    PluginCatalog (juce::AudioPluginFormatManager* formatManager, const juce::File& listFile,
                   PluginScanSetup setup = {});

    /** Stops the scan (killing a running child) and waits for the threads. */
    ~PluginCatalog() override;

    /** Called on the message thread after every rebuild of the visible list.
        Set by the owner after construction. */
    std::function<void()> onListChanged;

    /** Rebuilds the visible list and, unless a scan runs already, starts one.
        force examines every bundle again (except blocked ones). While the
        list is read in the background, the scan starts once it is in. */
    void startScan (bool force);

    /** True while the list file is still being read in the background. */
    bool isReadingList() const noexcept { return reader.joinable(); }

    /** "Scanning <bundle>…" while the scan thread runs, else empty. */
    juce::String getStatusText() const;

    /** The installed entry matching a description stored in a document.
        Never waits: while the list is read in the background only the
        built-in entry is found (waitsForList tells which answers to wait for). */
    std::optional<juce::PluginDescription> findInstalled (const juce::PluginDescription& stored) const;

    /** True while the list is read in the background and the description is
        not the built-in one: findInstalled can't answer for it yet, and
        onListChanged follows once it can. */
    bool waitsForList (const juce::PluginDescription& stored) const;

    /** What the picker offers: the built-in entry, then every non-instrument
        type of every bundle, in catalog order. */
    const std::vector<juce::PluginDescription>& getVisibleList() const noexcept { return visibleList; }

    const std::vector<juce::PluginDescription>& getScannedTypes() const noexcept { return scannedTypes; }
    const std::vector<PluginBundle>& getBundles() const noexcept { return bundles; }
    const juce::StringArray& getBlocked() const noexcept { return blocked; }
    juce::File getListFile() const { return listFile; }

    //==============================================================================
    static std::vector<juce::PluginDescription> getBuiltInDescription();

    /** A new built-in amp for the built-in description, else nullptr. */
    static std::unique_ptr<juce::AudioProcessor> createBuiltInPlugin (const juce::PluginDescription&);

    static bool isBuiltInPlugin (const juce::PluginDescription&);
    static bool isMakerPlugin (const juce::PluginDescription&);
    static bool isBeforeInCatalog (const juce::PluginDescription& a, const juce::PluginDescription& b);

    /** Name and maker reduced to a-z and 0-9, joined by "|". */
    static juce::String getPluginKey (const juce::PluginDescription&);

    //==============================================================================
    /** Every bundle (".vst3" in any letter case) in a folder and, to any depth,
        in its other sub-folders; each real folder is entered once, so a
        symbolic-link loop ends the walk. An entry whose name a juce::String
        cannot hold safely (one that is not strict UTF-8: an overlong form,
        a lone byte; see app/SafeText.h) is skipped and logged. */
    static juce::StringArray findVst3Bundles (const juce::String& folder);

    /** The change time of a bundle: the latest of the bundle itself, its
        "Contents" and architecture folders and the binaries in those, so that
        a replaced binary counts as a change. ms since 1970; 0 when unknown. */
    static juce::int64 getBundleModifiedTime (const juce::String& bundlePath);

    /** Walks the folders and examines new or changed bundles (scan thread). */
    std::vector<PluginBundle> scanBundles (const std::vector<PluginBundle>& previous, bool force);

    /** What one examination in a child process came to. */
    enum class ChildScan
    {
        found,     ///< a readable "SCAN" result came back (types may be empty)
        failed,    ///< the bundle's fault: the child crashed, hung or left no result
        unknown,   ///< ours: no folder for the result, or it could not be written or read
        notStarted ///< ours: the child could not be started (the reason is logged)
    };

    /** Examines one bundle in a child process. Kills the child at the
        time-out or when the thread is asked to exit; the result file never
        outlives the call. */
    ChildScan scanBundleInChild (const juce::String& bundlePath, std::vector<juce::PluginDescription>& types);

    /** @internal */
    void run() override;

private:
    /** What reading the list file gave, with the lists built from it. */
    struct ListRead
    {
        std::vector<PluginBundle> bundles;
        juce::StringArray blocked;
        juce::String why;       ///< not empty: the file could not be read
        bool present = false;   ///< there was something at the list's path
        int tooLong = 0;        ///< blocked paths dropped for their length
        std::vector<juce::PluginDescription> scannedTypes, visibleList;
    };

    /** Reads the list; a set cancel flag ends the work early (what was
        read is then dropped). */
    static ListRead readListFile (const juce::File& file, const std::atomic<bool>& cancel);
    static void buildLists (const std::vector<PluginBundle>&, std::vector<juce::PluginDescription>& scanned,
                            std::vector<juce::PluginDescription>& visible);
    void takeListRead (ListRead read);
    void finishBackgroundRead();
    void startScanThread (bool force);
    void setListAside (const juce::String& why);
    void takeCrashMarker();
    void saveToFile();
    void rebuildList();
    void applyScanResult (std::vector<PluginBundle> newBundles);
    std::string getChildExecutable() const;

    juce::AudioPluginFormatManager* formatManager;   // not owned
    juce::File listFile, markerFile;
    PluginScanSetup setup;

    std::vector<juce::PluginDescription> scannedTypes, visibleList;
    std::vector<PluginBundle> bundles, workerBundles;
    juce::StringArray blocked;
    bool forceRescan = false;
    bool mayWriteList = true;            // false: a refused list could not be set aside
    bool fileHoldsBundles = false;       // listFile holds exactly `bundles` (read or written so)

    // The background read of a large list: the thread fills readResult and
    // posts finishBackgroundRead, which joins it. A scan asked for meanwhile
    // starts then.
    std::thread reader;
    std::shared_ptr<ListRead> readResult;
    std::shared_ptr<std::atomic<bool>> readCancel = std::make_shared<std::atomic<bool>> (false);
    bool scanWanted = false, scanWantedForced = false;

    juce::String currentBundle;          // guarded by lock
    juce::CriticalSection lock;

    AliveToken aliveToken;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginCatalog)
};
}
