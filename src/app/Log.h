#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/*  The run's log file and the run markers beside it.

    Process-wide: the application starts the log once (startLog) and ends it
    at shutdown (endLog); any thread may write lines in between. One lock
    guards the file, its byte count, the markers and the list of plug-ins
    being loaded. The crash handler writes through the raw writers, which take
    no lock, ignore the size cap and never allocate.

    Files in the log folder:
      "Vantrelo.log"           this run's log (at most 4 MiB, then one
                               "(log is full, further lines are dropped)")
      "Vantrelo-previous.log"  the previous run's log
      "running"                empty; exists while a run is under way
      "loading"                one line per plug-in being created or song
                               being decoded now: identifier, TAB, display
                               name (CR LF between)
*/
namespace vn
{
/** The program's version as shown in the log, reports and mail. */
extern const char* const appVersion;

/** What this start learned about the previous run. */
struct PreviousRunInfo
{
    bool endedUnexpectedly = false;  ///< its "running" marker was still there
    bool crashLogged = false;        ///< its log holds a crash section
    juce::StringArray loadingIds;    ///< plug-ins it was creating when it ended
    juce::StringArray loadingNames;  ///< "maker: name" of the same plug-ins
    juce::File previousLog;          ///< "Vantrelo-previous.log"
    juce::int64 startTime = 0;       ///< when it started, ms since 1970; 0 unknown
};

/** The log's size cap in bytes. */
constexpr juce::int64 logSizeCap = 4194304;

//==============================================================================
/** The default log folder: $XDG_STATE_HOME (else ~/.local/state) plus
    "Feldmoor/Vantrelo/Logs". */
juce::File getDefaultLogsFolder();

/** Opens this run's log in the given folder (created when missing): keeps
    the previous log as "Vantrelo-previous.log", reads the markers the
    previous run left, writes the header and installs the crash handler.
    Normally called once per process; calling it again starts a new run. */
void startLog (const juce::File& logsFolder);

/** Writes "Quit" as the last line, deletes the run markers and closes the
    log, so the next start sees a clean end. */
void endLog();

/** Writes one line: local time "%H:%M:%S", two spaces, the message. Line
    breaks inside the message become indented continuation lines, so a
    message can never fake a line of its own. Does nothing while the log is
    closed. Safe from any thread, never from the audio thread. */
void writeLogLine (const juce::String& message);

/** Writes text as it is, under the 4 MiB cap. Safe from any thread. */
void appendToLog (const juce::String& text);

/** Records that a plug-in instance is being created (logs it and updates the
    "loading" marker). Pair each call with unmarkPluginLoading. */
void markPluginLoading (const juce::PluginDescription& description);

/** Records that the creation begun by markPluginLoading has ended. */
void unmarkPluginLoading (const juce::PluginDescription& description);

/** A song's identifier in the "loading" marker and in
    PreviousRunInfo::loadingIds: "song:" and its path, escaped so that no
    line break or TAB of a file name can split the marker's lines. */
juce::String songLoadingId (const juce::String& path);

/** Records that a song file is being decoded, so that the next start knows
    it when a decoder takes the process down: the session restore then
    leaves it alone and the report offer names it (by its file name). Pair
    each call with unmarkSongLoading; ScopedSongLoading does. Any thread. */
void markSongLoading (const juce::String& path);

/** Records that the decoding begun by markSongLoading has ended. */
void unmarkSongLoading (const juce::String& path);

/** Marks a song as being decoded for the scope's life. */
struct ScopedSongLoading
{
    explicit ScopedSongLoading (juce::String songPath) : path (std::move (songPath)) { markSongLoading (path); }
    ~ScopedSongLoading() { unmarkSongLoading (path); }

    const juce::String path;
    JUCE_DECLARE_NON_COPYABLE (ScopedSongLoading)
};

/** What startLog learned about the previous run; read-only after it. */
const PreviousRunInfo& getPreviousRunInfo();

/** The folder startLog was given. */
juce::File getLogsFolder();

/** True between startLog (when the file could be opened) and endLog. */
bool isLogOpen();

//==============================================================================
/** Crash-path writers: straight to the log file, without the lock, the cap
    or any allocation; each does nothing while the log is closed.
    Async-signal-safe. */
void writeRawText (const char* text) noexcept;
/** Writes "0x" and 16 lower-case hexadecimal digits. */
void writeRawHex (juce::uint64 value) noexcept;
/** Writes a signed decimal number. */
void writeRawDecimal (juce::int32 value) noexcept;

/** The display names of the plug-ins being loaded, joined with ", " (at
    most 1023 bytes, always terminated); read by the crash handler. */
const char* getCurrentLoadingNames() noexcept;

/** The file names of the songs being decoded, the same way. */
const char* getCurrentLoadingSongs() noexcept;

/** Writes text to a temporary file beside the target, every "\n" as CR LF
    (an existing CR LF stays), then moves it over the target; on failure the
    target is left as it was and the result says why. */
juce::Result replaceFileWithText (const juce::File& target, const juce::String& text);

//==============================================================================
/** JUCE's logger while the application runs: every
    juce::Logger::writeToLog becomes a time-stamped log line. */
class LogBridge : public juce::Logger
{
public:
    LogBridge() = default;

    /** @internal */
    void logMessage (const juce::String& message) override { writeLogLine (message); }

private:
    JUCE_DECLARE_NON_COPYABLE (LogBridge)
};
}
