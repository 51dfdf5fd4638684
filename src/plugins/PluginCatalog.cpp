#include "plugins/PluginCatalog.h"
#include "amp/AmprivaProcessor.h"
#include "app/PathLimit.h"
#include "app/RegularFileInput.h"
#include "app/SafeFileWrite.h"
#include "app/SetAside.h"
#include "documents/DocumentFiles.h"
#include "documents/SafeXml.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace vn
{
namespace
{
const juce::String builtInFormat  = "Built-in";
const juce::String builtInId      = "builtin:ampriva";
const juce::String makerName      = "Feldmoor";

/** A signed decimal: leading spaces and a sign allowed, reading stops at the
    first non-digit, nothing readable gives 0; out of range saturates. */
juce::int64 parseInt64 (const juce::String& text)
{
    auto t = text.getCharPointer();
    while (t.isWhitespace())
        ++t;

    bool negative = false;
    if (*t == '-' || *t == '+')
        negative = (t.getAndAdvance() == '-');

    constexpr auto limit = std::numeric_limits<juce::int64>::max();
    juce::int64 value = 0;

    for (; *t >= '0' && *t <= '9'; ++t)
    {
        const auto digit = (juce::int64) (*t - '0');
        if (value > (limit - digit) / 10)
            return negative ? std::numeric_limits<juce::int64>::min() : limit;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

bool parseFlag (const juce::String& text)
{
    const auto first = text.trimStart()[0];
    return first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y';
}

bool sameDescription (const juce::PluginDescription& a, const juce::PluginDescription& b)
{
    return a.name == b.name && a.descriptiveName == b.descriptiveName && a.pluginFormatName == b.pluginFormatName
        && a.category == b.category && a.manufacturerName == b.manufacturerName && a.version == b.version
        && a.fileOrIdentifier == b.fileOrIdentifier && a.lastFileModTime == b.lastFileModTime
        && a.lastInfoUpdateTime == b.lastInfoUpdateTime && a.deprecatedUid == b.deprecatedUid
        && a.uniqueId == b.uniqueId && a.isInstrument == b.isInstrument
        && a.numInputChannels == b.numInputChannels && a.numOutputChannels == b.numOutputChannels
        && a.hasSharedContainer == b.hasSharedContainer && a.hasARAExtension == b.hasARAExtension;
}

bool sameBundles (const std::vector<PluginBundle>& a, const std::vector<PluginBundle>& b)
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const PluginBundle& x, const PluginBundle& y)
    {
        return x.path == y.path && x.modified == y.modified && x.failed == y.failed
            && std::equal (x.types.begin(), x.types.end(), y.types.begin(), y.types.end(), sameDescription);
    });
}

/** Half of a plug-in's matching key: the text in lower case with only the
    letters a to z and the digits kept, so that a plug-in whose name or maker
    changes only in case, spacing or punctuation is still found. */
juce::String reduceForKey (const juce::String& text)
{
    juce::String result;
    for (auto c : text.toLowerCase())
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            result += juce::String::charToString (c);
    return result;
}
}

//==============================================================================
PluginCatalog::PluginCatalog (juce::AudioPluginFormatManager* formats, const juce::File& file, PluginScanSetup scanSetup)
    : juce::Thread ("Vantrelo plugin scan"),
      formatManager (formats),
      listFile (file),
      markerFile (file.getSiblingFile ("scanning.txt")),
      setup (std::move (scanSetup))
{
    buildLists (bundles, scannedTypes, visibleList);

    // Reading, parsing and sorting take about a second per 50,000 entries:
    // a list that large is read where it holds nothing up. Until it is in,
    // nothing is written to it, so it can't be replaced by a shorter one.
    // (One past the reader's cap is refused at once, here.)
    if (const auto size = listFile.getSize(); size > backgroundReadBytes && size <= (juce::int64) maxXmlBytes)
    {
        mayWriteList = false;
        readResult = std::make_shared<ListRead>();
        reader = std::thread ([this, file = listFile, result = readResult, cancel = readCancel,
                               alive = aliveToken.watch()]
        {
            *result = readListFile (file, *cancel);
            juce::MessageManager::callAsync ([this, alive]
            {
                if (alive.isAlive())
                    finishBackgroundRead();
            });
        });
        return;
    }

    takeListRead (readListFile (listFile, *readCancel));
}

PluginCatalog::~PluginCatalog()
{
    // The scan looks at the exit request before each bundle and at every poll
    // while a child runs (killing it), so this returns quickly. A background
    // read stops at its next look at the cancel flag.
    aliveToken.invalidate();
    readCancel->store (true);
    signalThreadShouldExit();
    stopThread (10000);
    if (reader.joinable())
        reader.join();
}

//==============================================================================
PluginCatalog::ListRead PluginCatalog::readListFile (const juce::File& listFile, const std::atomic<bool>& cancel)
{
    ListRead read;

    // The first start: nothing to read, nothing to report.
    if (! pathIsTaken (listFile))
        return read;
    read.present = true;

    // Read at every start: a damaged or hostile file must give an empty
    // catalog, never a hang or a crash.
    std::unique_ptr<juce::XmlElement> xml;
    try
    {
        // A quit during the read stops the parse at its next piece.
        xml = readXmlFileSafely (listFile, &read.why,
                                 [&cancel] { return cancel.load (std::memory_order_relaxed); }).root;
        if (cancel.load())
            return {};

        if (xml != nullptr && ! xml->getTagName().equalsIgnoreCase ("PLUGINS"))
        {
            xml.reset();
            read.why = "not a plug-in list";
        }

        if (xml == nullptr)
            return read;

        for (auto* element : xml->getChildIterator())
        {
            if (cancel.load (std::memory_order_relaxed))
                return {};

            if (! element->getTagName().equalsIgnoreCase ("BUNDLE"))
                continue;

            PluginBundle bundle;
            bundle.path = element->getStringAttribute ("path");
            bundle.modified = parseInt64 (element->getStringAttribute ("modified"));
            bundle.failed = parseFlag (element->getStringAttribute ("failed"));

            for (auto* child : element->getChildIterator())
            {
                juce::PluginDescription description;
                if (description.loadFromXml (*child))
                    bundle.types.push_back (description);
            }

            read.bundles.push_back (std::move (bundle));
        }

        for (auto* element : xml->getChildIterator())
        {
            if (! element->getTagName().equalsIgnoreCase ("BLOCKED"))
                continue;

            // Such a path names no bundle; kept, it would only grow the file.
            const auto path = element->getStringAttribute ("path");
            if (pathByteCount (path) > maxPathBytes)
                ++read.tooLong;
            else
                read.blocked.add (path);
        }

        if (cancel.load())
            return {};
        buildLists (read.bundles, read.scannedTypes, read.visibleList);
    }
    catch (const std::bad_alloc&)
    {
        read = {};
        read.present = true;
        read.why = "out of memory";
    }
    return read;
}

void PluginCatalog::takeListRead (ListRead read)
{
    JUCE_ASSERT_MESSAGE_THREAD
    mayWriteList = true;

    if (read.why.isNotEmpty())
    {
        setListAside (read.why);
    }
    else if (read.present)
    {
        bundles = std::move (read.bundles);
        blocked = std::move (read.blocked);
        scannedTypes = std::move (read.scannedTypes);
        visibleList = std::move (read.visibleList);
        fileHoldsBundles = read.tooLong == 0;

        if (read.tooLong > 0)
            juce::Logger::writeToLog ("Plugin list: " + juce::String (read.tooLong) + " blocked path(s) longer than "
                                      + juce::String (maxPathBytes) + " bytes dropped");
    }

    takeCrashMarker();
}

void PluginCatalog::finishBackgroundRead()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! reader.joinable())
        return;

    reader.join();
    auto read = std::move (*readResult);
    readResult.reset();
    takeListRead (std::move (read));

    // Announced from the message loop, never from inside another call.
    juce::MessageManager::callAsync ([this, alive = aliveToken.watch()]
    {
        if (alive.isAlive() && onListChanged != nullptr)
            onListChanged();
    });

    if (scanWanted)
    {
        scanWanted = false;
        startScanThread (scanWantedForced);
    }
}

void PluginCatalog::setListAside (const juce::String& why)
{
    // Never replaced by an empty list unseen: it is moved aside for the user,
    // and the next scan examines every bundle and writes a new one.
    const auto aside = setFileAside (listFile);
    mayWriteList = aside != juce::File();

    juce::Logger::writeToLog ("Plugin list: " + listFile.getFullPathName() + " can't be read (" + why + "); "
                              + (mayWriteList ? "set aside as " + aside.getFullPathName() + "; every bundle is examined again"
                                              : juce::String ("it couldn't be set aside and is left as it is")));
}

void PluginCatalog::takeCrashMarker()
{
    if (! pathIsTaken (markerFile))
        return;

    // The marker holds one path; anything else in its place (a FIFO, a file
    // of gigabytes, a text no path can be) is not ours.
    // Its bytes are read by the same rule as the list's paths, so a blocked
    // entry reads the same at every start.
    juce::String why, path;
    if (const auto bytes = readRegularFile (markerFile, (juce::int64) maxMarkerBytes, why))
    {
        if (std::memchr (bytes->getData(), 0, bytes->getSize()) != nullptr)
            why = "a NUL byte inside";
        else if (pathByteCount (path = juce::String::fromUTF8 (static_cast<const char*> (bytes->getData()), (int) bytes->getSize()).trim())
                 > maxPathBytes)
            why = "a path longer than " + juce::String (maxPathBytes) + " bytes";
    }

    if (why.isEmpty())
    {
        if (path.isNotEmpty() && ! blocked.contains (path))
            blocked.add (path);

        markerFile.deleteFile();
    }
    else
    {
        const auto aside = setFileAside (markerFile);
        juce::Logger::writeToLog ("Plugin list: the crash marker " + markerFile.getFullPathName()
                                  + " names no bundle (" + why + "); "
                                  + (aside != juce::File() ? "set aside as " + aside.getFullPathName()
                                                           : juce::String ("it couldn't be set aside and is left as it is")));
    }

    saveToFile();
}

void PluginCatalog::saveToFile()
{
    if (! mayWriteList)
        return;

    juce::XmlElement root ("PLUGINS");

    for (auto& bundle : bundles)
    {
        auto* element = root.createNewChildElement ("BUNDLE");
        element->setAttribute ("path", bundle.path);
        element->setAttribute ("modified", juce::String (bundle.modified));
        if (bundle.failed)
            element->setAttribute ("failed", "1");

        for (auto& type : bundle.types)
            element->addChildElement (type.createXml().release());
    }

    for (auto& path : blocked)
        root.createNewChildElement ("BLOCKED")->setAttribute ("path", path);

    // Paths hold whatever bytes the folders' names hold: written through the
    // documents' escapes, which the reader takes back.
    const auto written = writeXmlSafely (root, listFile);
    fileHoldsBundles = written.wasOk();
    if (written.failed())
    {
        const auto reason = getWriteFailureReason (written);
        juce::Logger::writeToLog ("Plugin list: can't write " + listFile.getFullPathName() + " ("
                                  + (reason.isNotEmpty() ? reason : written.getErrorMessage())
                                  + "); the list in memory is kept");
    }
}

void PluginCatalog::buildLists (const std::vector<PluginBundle>& from, std::vector<juce::PluginDescription>& scanned,
                                std::vector<juce::PluginDescription>& visible)
{
    scanned.clear();
    for (auto& bundle : from)
        for (auto& type : bundle.types)
            if (! type.isInstrument)
                scanned.push_back (type);

    visible = getBuiltInDescription();
    visible.insert (visible.end(), scanned.begin(), scanned.end());
    std::sort (visible.begin(), visible.end(), isBeforeInCatalog);
}

void PluginCatalog::rebuildList()
{
    buildLists (bundles, scannedTypes, visibleList);

    if (onListChanged != nullptr)
        onListChanged();
}

void PluginCatalog::applyScanResult (std::vector<PluginBundle> newBundles)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! aliveToken.isAlive())
        return;

    // The usual result at a start: every bundle as it was, and the file
    // says so already. Writing and sorting a long list again would only
    // hold the message thread.
    if (fileHoldsBundles && sameBundles (newBundles, bundles))
    {
        if (onListChanged != nullptr)
            onListChanged();
        return;
    }

    bundles = std::move (newBundles);
    saveToFile();
    rebuildList();
}

void PluginCatalog::startScan (bool force)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (isReadingList())
    {
        scanWanted = true;
        scanWantedForced = scanWantedForced || force;
        return;
    }

    rebuildList();
    startScanThread (force);
}

void PluginCatalog::startScanThread (bool force)
{
    if (isThreadRunning())
        return;

    forceRescan = force;
    workerBundles = bundles;
    startThread (juce::Thread::Priority::low);
}

juce::String PluginCatalog::getStatusText() const
{
    if (! isThreadRunning())
        return {};

    const juce::ScopedLock sl (lock);
    const auto name = currentBundle.isEmpty() ? juce::String()
                                              : juce::File::createFileWithoutCheckingPath (currentBundle)
                                                    .getFileNameWithoutExtension();
    return "Scanning " + name + juce::String::fromUTF8 ("\xe2\x80\xa6");
}

//==============================================================================
bool PluginCatalog::waitsForList (const juce::PluginDescription& stored) const
{
    // The built-in entry is known from the start; any other needs the list.
    return isReadingList() && ! (isBuiltInPlugin (stored) && stored.fileOrIdentifier == builtInId);
}

std::optional<juce::PluginDescription> PluginCatalog::findInstalled (const juce::PluginDescription& stored) const
{
    JUCE_ASSERT_MESSAGE_THREAD
    for (auto& entry : visibleList)
        if (entry.fileOrIdentifier == stored.fileOrIdentifier && entry.pluginFormatName == stored.pluginFormatName)
            return entry;

    for (auto& entry : scannedTypes)
        if (entry.fileOrIdentifier == stored.fileOrIdentifier && entry.name == stored.name)
            return entry;

    // A key whose name or maker reduces to nothing (a name in another script,
    // say) would match every other such plug-in of the same maker.
    const auto storedKey = getPluginKey (stored);
    if (storedKey.startsWithChar ('|') || storedKey.endsWithChar ('|'))
        return std::nullopt;

    for (auto& entry : visibleList)
        if (getPluginKey (entry) == storedKey)
            return entry;

    return std::nullopt;
}

//==============================================================================
std::vector<juce::PluginDescription> PluginCatalog::getBuiltInDescription()
{
    juce::PluginDescription d;
    d.name = "Ampriva";
    d.descriptiveName = "Amp for guitar and bass";
    d.pluginFormatName = builtInFormat;
    d.category = "Amp";
    d.manufacturerName = makerName;
    d.version = "0.2.1";
    d.fileOrIdentifier = builtInId;
    d.uniqueId = d.deprecatedUid = ('A' << 24) | ('m' << 16) | ('p' << 8) | 'v';
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    d.isInstrument = false;
    d.hasSharedContainer = false;
    d.hasARAExtension = false;
    d.lastFileModTime = juce::Time();
    d.lastInfoUpdateTime = juce::Time();
    return { d };
}

std::unique_ptr<juce::AudioProcessor> PluginCatalog::createBuiltInPlugin (const juce::PluginDescription& description)
{
    if (description.pluginFormatName != builtInFormat || description.fileOrIdentifier != builtInId)
        return nullptr;

    return std::make_unique<AmprivaProcessor>();
}

bool PluginCatalog::isBuiltInPlugin (const juce::PluginDescription& d)
{
    return d.pluginFormatName == builtInFormat;
}

bool PluginCatalog::isMakerPlugin (const juce::PluginDescription& d)
{
    return d.manufacturerName.equalsIgnoreCase (makerName);
}

bool PluginCatalog::isBeforeInCatalog (const juce::PluginDescription& a, const juce::PluginDescription& b)
{
    const auto aBuiltIn = isBuiltInPlugin (a), bBuiltIn = isBuiltInPlugin (b);
    if (aBuiltIn != bBuiltIn)
        return aBuiltIn;

    const auto aMaker = isMakerPlugin (a), bMaker = isMakerPlugin (b);
    if (aMaker != bMaker)
        return aMaker;

    if (const auto byMaker = a.manufacturerName.compareIgnoreCase (b.manufacturerName); byMaker != 0)
        return byMaker < 0;

    return a.name.compareIgnoreCase (b.name) < 0;
}

juce::String PluginCatalog::getPluginKey (const juce::PluginDescription& d)
{
    return reduceForKey (d.name) + "|" + reduceForKey (d.manufacturerName);
}
}
