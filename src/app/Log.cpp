#include "app/Log.h"

#include "app/CrashHandler.h"
#include "app/PathLimit.h"
#include "app/RawText.h"
#include "app/RegularFileInput.h"
#include "app/SafeFileWrite.h"
#include "app/UserFolders.h"
#include "app/SetAside.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace vn
{
#ifndef VN_VERSION
 #define VN_VERSION "0.0.0"
#endif

const char* const appVersion = VN_VERSION;

namespace
{
struct LogState
{
    juce::CriticalSection lock;
    juce::File folder, logFile, previousLogFile, runningMarker, loadingMarker;
    juce::int64 bytesWritten = 0;
    juce::StringArray loadingIds, loadingNames;
    PreviousRunInfo previous;
};

// Never destroyed: threads may still log while static objects are torn down
// at exit, and the crash handler may run at any moment.
LogState& state()
{
    static auto* s = new LogState();
    return *s;
}

// Read by the crash handler without the lock.
std::atomic<int> logFileHandle { -1 };
static_assert (std::atomic<int>::is_always_lock_free);

// The crash section names plug-ins and songs apart, each kind from its own
// buffer (the loading list holds both; a song's identifier is songLoadingId).
char currentLoadingNames[1024] = {};
char currentLoadingSongs[1024] = {};
constexpr const char* songIdPrefix = "song:";

constexpr const char* logFullLine = "(log is full, further lines are dropped)\n";

/** Control characters (TAB, CR, LF among them) would break the marker's
    line format, so names and identifiers carry spaces in their place. */
juce::String withoutControlCharacters (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        result << ((c < 0x20 || c == 0x7f) ? juce::juce_wchar (' ') : c);
    }

    return result;
}

juce::String displayName (const juce::PluginDescription& d)
{
    return withoutControlCharacters (d.manufacturerName + ": " + d.name);
}

juce::String identifier (const juce::PluginDescription& d)
{
    return withoutControlCharacters (d.createIdentifierString());
}

/** A run marker holds a few identifiers and names; anything larger was not
    written by us and is not read. */
constexpr juce::int64 markerSizeCap = 65536;

/** Whether the end of a log holds needle, reading no more of it than a log
    may hold: the crash handler writes its section past the cap, at the very
    end, so the end is what counts. A log that is no regular file is left
    unread. */
bool logEndContains (const juce::File& file, const char* needle)
{
    auto in = openRegularFile (file);
    if (in == nullptr)
        return false;

    const auto size = in->getTotalLength();
    if (size > logSizeCap && ! in->setPosition (size - logSizeCap))
        return false;

    juce::MemoryBlock data;
    in->readIntoMemoryBlock (data, (ssize_t) logSizeCap);

    const auto* begin = static_cast<const char*> (data.getData());
    const auto* end = begin + data.getSize();
    return std::search (begin, end, needle, needle + std::strlen (needle)) != end;
}

/** Moves what stands at a name of the log folder out of the way and says so
    in notes, which the log takes once it is open. */
void setAsideForTheLog (const juce::File& file, const juce::String& why, juce::StringArray& notes)
{
    const auto aside = setFileAside (file);
    if (aside != juce::File())
        notes.add (file.getFileName() + ": " + why + "; set aside as " + aside.getFullPathName());
    else
        notes.add (file.getFileName() + ": " + why + "; could not be set aside ("
                   + juce::String::fromUTF8 (std::strerror (errno)) + ")");
}

/** The previous run's "loading" marker, read when it is a regular file of a
    marker's size; anything else is set aside unread. */
void readLoadingMarker (const juce::File& marker, PreviousRunInfo& previous, juce::StringArray& notes)
{
    juce::String why;
    const auto data = readRegularFile (marker, markerSizeCap, why);
    if (! data.has_value())
    {
        setAsideForTheLog (marker, why, notes);
        return;
    }

    juce::StringArray lines;
    lines.addLines (juce::String::fromUTF8 (static_cast<const char*> (data->getData()), (int) data->getSize()));

    int tooLong = 0;
    for (auto& line : lines)
    {
        const int tab = line.indexOfChar ('\t');
        if (tab < 0)
            continue;

        // A song's path that no file can have was never ours to write.
        const auto id = line.substring (0, tab);
        if (id.startsWith ("song:")
            && pathByteCount (juce::URL::removeEscapeChars (id.substring (5))) > maxPathBytes)
        {
            ++tooLong;
            continue;
        }

        previous.loadingIds.add (id);
        previous.loadingNames.add (line.substring (tab + 1));
    }

    if (tooLong > 0)
        notes.add (marker.getFileName() + ": left out " + juce::String (tooLong)
                   + " path(s) longer than any file's path");
}

/** The marker is created once and never written again, so its modification
    time is the start of the run that made it. */
juce::int64 markerTime (const juce::File& marker)
{
    struct stat info {};
    if (::stat (marker.getFullPathName().toRawUTF8(), &info) != 0)
        return 0;

    return (juce::int64) info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000;
}

void closeLogFile()
{
    const int fd = logFileHandle.exchange (-1);
    if (fd >= 0)
        ::close (fd);
}

/** Copies names joined with ", " into a crash-path buffer, cut on a
    character boundary so the crash text stays valid UTF-8. */
template <size_t size>
void copyForCrashPath (const juce::StringArray& names, char (&buffer)[size])
{
    const auto joined = names.joinIntoString (", ");
    const char* utf8 = joined.toRawUTF8();
    size_t n = std::min ((size_t) joined.getNumBytesAsUTF8(), size - 1);
    while (n > 0 && n < joined.getNumBytesAsUTF8() && (utf8[n] & 0xc0) == 0x80)
        --n;

    std::memcpy (buffer, utf8, n);
    buffer[n] = 0;
}

bool isSongLoadingId (const juce::String& id)
{
    return id.startsWith (songIdPrefix);
}

// With the lock held.
void writeLoadingMarker()
{
    auto& s = state();
    juce::StringArray plugins, songs;
    for (int i = 0; i < s.loadingIds.size(); ++i)
        (isSongLoadingId (s.loadingIds[i]) ? songs : plugins).add (s.loadingNames[i]);
    copyForCrashPath (plugins, currentLoadingNames);
    copyForCrashPath (songs, currentLoadingSongs);

    if (s.loadingIds.isEmpty())
    {
        s.loadingMarker.deleteFile();
        return;
    }

    juce::StringArray lines;
    for (int i = 0; i < s.loadingIds.size(); ++i)
        lines.add (s.loadingIds[i] + "\t" + s.loadingNames[i]);

    const auto written = replaceFileWithText (s.loadingMarker, lines.joinIntoString ("\n"));
    if (written.failed())
        writeLogLine ("Could not write the loading marker: " + written.getErrorMessage());
}
}

//==============================================================================
juce::File getDefaultLogsFolder()
{
    // Without a home there is no log folder (startLog then logs nothing),
    // never one made relative to wherever the program was started.
    const auto base = getStateHomeFolder();
    return base == juce::File() ? juce::File() : base.getChildFile ("Feldmoor/Vantrelo/Logs");
}

void startLog (const juce::File& logsFolder)
{
    auto& s = state();
    const juce::ScopedLock sl (s.lock);

    s.folder = logsFolder;
    s.previous = {};
    closeLogFile(); // a log still open from an earlier start of this process

    // Without a folder there is nowhere to log; never fall back to "/".
    if (logsFolder == juce::File())
    {
        s.logFile = s.runningMarker = s.loadingMarker = s.previousLogFile = juce::File();
        currentLoadingNames[0] = currentLoadingSongs[0] = 0;
        installCrashHandler (logsFolder);
        return;
    }

    logsFolder.createDirectory();

    s.logFile         = logsFolder.getChildFile ("Vantrelo.log");
    s.runningMarker   = logsFolder.getChildFile ("running");
    s.loadingMarker   = logsFolder.getChildFile ("loading");
    s.previousLogFile = logsFolder.getChildFile ("Vantrelo-previous.log");

    s.previous.previousLog = s.previousLogFile;

    // What stands at the folder's names is looked at without opening it the
    // plain way: a pipe would wait for a writer that never comes, a huge file
    // would be read whole. What can't be read, deleted or replaced is set
    // aside and logged once the log is open.
    juce::StringArray notes;

    if (pathIsTaken (s.previousLogFile) && ! s.previousLogFile.deleteFile())
        setAsideForTheLog (s.previousLogFile, s.previousLogFile.isDirectory() ? "a folder" : "can't be deleted", notes);

    if (pathIsTaken (s.logFile))
    {
        if (s.logFile.isDirectory())
            setAsideForTheLog (s.logFile, "a folder", notes);   // never opened as this run's log
        else
            std::rename (s.logFile.getFullPathName().toRawUTF8(), s.previousLogFile.getFullPathName().toRawUTF8());
    }

    if (pathIsTaken (s.previousLogFile) && ! isRegularFile (s.previousLogFile))
        setAsideForTheLog (s.previousLogFile, "not a regular file", notes);

    if (s.runningMarker.existsAsFile())
    {
        s.previous.endedUnexpectedly = true;
        s.previous.startTime = markerTime (s.runningMarker);

        if (pathIsTaken (s.previousLogFile))
            s.previous.crashLogged = logEndContains (s.previousLogFile, "\n=== CRASH ===");

        if (pathIsTaken (s.loadingMarker))
            readLoadingMarker (s.loadingMarker, s.previous, notes);
    }

    // Markers are ours to delete; only what is not a plain file (a folder
    // can't be deleted, and could never be replaced by a marker) is kept.
    for (auto* marker : { &s.runningMarker, &s.loadingMarker })
        if (pathIsTaken (*marker) && ! isRegularFile (*marker))
            setAsideForTheLog (*marker, marker->isDirectory() ? "a folder" : "not a regular file", notes);

    if (pathIsTaken (s.loadingMarker))
        s.loadingMarker.deleteFile();
    if (pathIsTaken (s.runningMarker))
        s.runningMarker.deleteFile();

    s.runningMarker.create();

    s.loadingIds.clear();
    s.loadingNames.clear();
    currentLoadingNames[0] = currentLoadingSongs[0] = 0;

    const int fd = ::open (s.logFile.getFullPathName().toRawUTF8(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    s.bytesWritten = 0;
    logFileHandle.store (fd);

    juce::String header;
    header << "Vantrelo " << appVersion << " (built " << __DATE__ << ")\n"
           << "Started " << juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S") << "\n"
           << getSystemInfo() << "\n"
           << getExecutableLine() << "\n";

    if (s.previous.endedUnexpectedly)
    {
        header << "Last run ended unexpectedly";
        if (! s.previous.loadingNames.isEmpty())
            header << " while loading " << s.previous.loadingNames.joinIntoString (", ");
        header << "\n";
    }

    header << "\n";
    appendToLog (header);

    for (auto& note : notes)
        writeLogLine (note);

    installCrashHandler (logsFolder);
}

void endLog()
{
    writeLogLine ("Quit");

    auto& s = state();
    const juce::ScopedLock sl (s.lock);

    if (s.runningMarker != juce::File())
        s.runningMarker.deleteFile();
    if (s.loadingMarker != juce::File())
        s.loadingMarker.deleteFile();

    s.loadingIds.clear();
    s.loadingNames.clear();
    currentLoadingNames[0] = currentLoadingSongs[0] = 0;
    closeLogFile();
}

void appendToLog (const juce::String& text)
{
    auto& s = state();
    const juce::ScopedLock sl (s.lock);

    const int fd = logFileHandle.load();
    if (fd < 0 || s.bytesWritten > logSizeCap)
        return;

    // Counted by the bytes written.
    const char* bytes = text.toRawUTF8();
    const auto size = std::strlen (bytes);
    s.bytesWritten += (juce::int64) size;

    if (s.bytesWritten <= logSizeCap)
        raw::writeAll (fd, bytes, size);
    else
        raw::writeText (fd, logFullLine);
}

void writeLogLine (const juce::String& message)
{
    auto& s = state();
    const juce::ScopedLock sl (s.lock);

    if (logFileHandle.load() < 0)
        return;

    // Continuation lines are indented under the time. Done in one pass over
    // the bytes: String::replace copies the whole text at every match, so a
    // long multi-line entry (the plug-in list) would cost its length squared.
    juce::MemoryOutputStream line;
    line << juce::Time::getCurrentTime().formatted ("%H:%M:%S") << "  ";
    const char* text = message.toRawUTF8();
    const char* runStart = text;
    for (const char* c = text; *c != 0; ++c)
    {
        if (*c != '\r' && *c != '\n')
            continue;
        line.write (runStart, (size_t) (c - runStart));
        line << "\n          ";
        if (*c == '\r' && c[1] == '\n')
            ++c;
        runStart = c + 1;
    }
    line << runStart << "\n";

    appendToLog (line.toUTF8());
}

void markPluginLoading (const juce::PluginDescription& d)
{
    writeLogLine ("Loading plugin: " + d.manufacturerName + ": " + d.name
                  + " (" + d.pluginFormatName + ", " + d.fileOrIdentifier + ", version " + d.version + ")");

    auto& s = state();
    const juce::ScopedLock sl (s.lock);

    if (logFileHandle.load() < 0)
        return;

    s.loadingIds.add (identifier (d));
    s.loadingNames.add (displayName (d));
    writeLoadingMarker();
}

void unmarkPluginLoading (const juce::PluginDescription& d)
{
    auto& s = state();
    const juce::ScopedLock sl (s.lock);

    const int index = s.loadingIds.indexOf (identifier (d));
    if (index < 0)
        return;

    s.loadingIds.remove (index);
    s.loadingNames.remove (index);
    writeLoadingMarker();
}

juce::String songLoadingId (const juce::String& path)
{
    return songIdPrefix + juce::URL::addEscapeChars (path, false);
}

namespace
{
void addLoading (const juce::String& id, const juce::String& name)
{
    auto& s = state();
    const juce::ScopedLock sl (s.lock);

    if (logFileHandle.load() < 0)
        return;

    s.loadingIds.add (id);
    s.loadingNames.add (name);
    writeLoadingMarker();
}

void removeLoading (const juce::String& id)
{
    auto& s = state();
    const juce::ScopedLock sl (s.lock);

    const int index = s.loadingIds.indexOf (id);
    if (index < 0)
        return;

    s.loadingIds.remove (index);
    s.loadingNames.remove (index);
    writeLoadingMarker();
}
}

void markSongLoading (const juce::String& path)
{
    // A path longer than any file's can't be decoded, so it can't be what
    // ends a run; it is never stored.
    if (pathByteCount (path) > maxPathBytes)
        return;

    // The file name as the song's error texts give it; a control character
    // of a name can't end the marker's line.
    auto name = juce::File::createFileWithoutCheckingPath (path).getFileName();
    for (auto c : juce::String ("\t\r\n"))
        name = name.replaceCharacter (c, ' ');
    addLoading (songLoadingId (path), name);
}

void unmarkSongLoading (const juce::String& path)
{
    removeLoading (songLoadingId (path));
}

const PreviousRunInfo& getPreviousRunInfo()
{
    return state().previous;
}

juce::File getLogsFolder()
{
    const juce::ScopedLock sl (state().lock);
    return state().folder;
}

bool isLogOpen()
{
    return logFileHandle.load() >= 0;
}

juce::Result replaceFileWithText (const juce::File& target, const juce::String& text)
{
    // Every "\n" becomes CR LF; an existing CR LF stays as it is.
    juce::MemoryOutputStream bytes;
    bytes.writeText (text, false, false, "\r\n");
    return writeBytesSafely (target, bytes.getData(), bytes.getDataSize(), FileSync::toDisk, MissingFolder::create);
}

//==============================================================================
void writeRawText (const char* text) noexcept
{
    const int fd = logFileHandle.load();
    if (fd >= 0 && text != nullptr)
        raw::writeText (fd, text);
}

void writeRawHex (juce::uint64 value) noexcept
{
    const int fd = logFileHandle.load();
    if (fd >= 0)
        raw::writeHex (fd, value);
}

void writeRawDecimal (juce::int32 value) noexcept
{
    const int fd = logFileHandle.load();
    if (fd >= 0)
        raw::writeDecimal (fd, value);
}

const char* getCurrentLoadingNames() noexcept
{
    return currentLoadingNames;
}

const char* getCurrentLoadingSongs() noexcept
{
    return currentLoadingSongs;
}
}
