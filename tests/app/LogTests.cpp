/*
 * Tests the process-wide log: the header it writes at start, timestamped lines, the size cap and
 * whole lines from many threads. They also cover the "running" and "loading" marker files, which
 * let the next start tell whether the previous run ended cleanly and what it was loading. Killed
 * runs come from re-running this binary as a child that sends itself SIGKILL, so no handler runs,
 * and the next startLog in that folder must report the kill. Planted FIFOs, folders and huge
 * sparse files check that a start neither blocks nor reads too much, and that it sets aside what
 * it cannot read. LogFolderTest's TearDown ends any open log, so one test's log does not leak into
 * the next.
 */
#include "AppTestSupport.h"
#include "app/CrashHandler.h"
#include "app/SetAside.h"
#include "SpecialFiles.h"

#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace vn;
using vn::test::LogFolderTest;
using vn::test::makePlugin;

namespace
{
// Text ending in "\n" yields a trailing empty entry. Dropping it makes the last entry the last
// line written.
juce::StringArray linesOf (const juce::String& text)
{
    auto lines = juce::StringArray::fromLines (text);
    if (lines.size() > 0 && lines[lines.size() - 1].isEmpty())
        lines.remove (lines.size() - 1);
    return lines;
}

// A line is "HH:MM:SS", two spaces, then the message, so its length is 10 plus the message's
// length. For example, "12:00:00  Song loaded" is 10 + 11 = 21 characters.
bool isTimeStampedLine (const juce::String& line, const juce::String& message)
{
    return line.length() == 10 + message.length()
        && line.substring (0, 8).containsOnly ("0123456789:") && line[2] == ':' && line[5] == ':'
        && line.substring (8, 10) == "  " && line.substring (10) == message;
}
}

//==============================================================================
class LogRuns : public LogFolderTest {};

TEST_F (LogRuns, FirstRunWritesTheHeaderAndTheRunningMarker)
{
    startLog (temp.folder);
    writeLogLine ("Song loaded");

    const auto lines = linesOf (logText());
    // Four header lines: name with version and build, start time, system info and the binary line.
    // A blank line follows, and the first message is at index 5.
    ASSERT_GE (lines.size(), 6);
    EXPECT_TRUE (lines[0].startsWith (juce::String ("Vantrelo ") + appVersion + " (built ")) << lines[0];
    EXPECT_TRUE (lines[0].endsWith (")"));
    EXPECT_TRUE (lines[1].startsWith ("Started 20")) << lines[1];
    // The sample only gives the length of a start line, "Started " plus "YYYY-MM-DD HH:MM:SS".
    EXPECT_EQ (lines[1].length(), juce::String ("Started 2026-12-13 14:45:00").length());
    EXPECT_EQ (lines[2], getSystemInfo());
    EXPECT_TRUE (lines[3].startsWith ("Binary ")) << lines[3];
    EXPECT_TRUE (lines[3].contains (" loaded at 0x")) << lines[3];
    EXPECT_EQ (lines[4], "");
    EXPECT_TRUE (isTimeStampedLine (lines[5], "Song loaded")) << lines[5];
    EXPECT_FALSE (logText().contains ("Last run"));

    // "running" exists while the log is open. "loading" exists only while something is being
    // loaded.
    EXPECT_TRUE ((temp / "running").existsAsFile());
    EXPECT_FALSE ((temp / "loading").exists());
    EXPECT_FALSE ((temp / "Vantrelo-previous.log").exists());
    EXPECT_FALSE (getPreviousRunInfo().endedUnexpectedly);
    EXPECT_EQ (getLogsFolder(), temp.folder);
}

TEST_F (LogRuns, CleanEndLeavesNoMarkersAndTheNextStartKeepsItsLog)
{
    startLog (temp.folder);
    writeLogLine ("first run");
    markPluginLoading (makePlugin ("Zam", "ZamComp"));
    unmarkPluginLoading (makePlugin ("Zam", "ZamComp"));
    // endLog writes "Quit" and removes both markers.
    endLog();

    EXPECT_FALSE ((temp / "running").exists());
    EXPECT_FALSE ((temp / "loading").exists());
    EXPECT_TRUE (isTimeStampedLine (linesOf (logText()).strings.getLast(), "Quit"));

    // Lines written while no log is open are dropped, not held for the next start.
    writeLogLine ("dropped while closed");
    EXPECT_FALSE (logText().contains ("dropped while closed"));

    // The second start moves the old log to previousLog and begins a fresh file, so "first run" is
    // only in the previous log.
    startLog (temp.folder);
    const auto& previous = getPreviousRunInfo();
    EXPECT_FALSE (previous.endedUnexpectedly);
    EXPECT_FALSE (previous.crashLogged);
    EXPECT_TRUE (previous.loadingNames.isEmpty());
    // After a clean end, startTime stays 0. It is filled only for a run that ended unexpectedly,
    // as the killed-run test checks.
    EXPECT_EQ (previous.startTime, 0);
    EXPECT_TRUE (previous.previousLog.loadFileAsString().contains ("  first run\n"));
    EXPECT_FALSE (logText().contains ("first run"));
    EXPECT_FALSE (logText().contains ("Last run"));
}

TEST_F (LogRuns, LineBreaksInAMessageCannotFakeALineOrACrash)
{
    startLog (temp.folder);
    // Both LF and CR LF become a line break followed by ten spaces, which lines continuations up
    // under the message. As a result "=== CRASH ===" never starts a line of its own.
    writeLogLine ("plug-in said:\n=== CRASH ===\r\nbye");
    EXPECT_TRUE (logText().endsWith ("  plug-in said:\n          === CRASH ===\n          bye\n")) << logText();
    EXPECT_FALSE (logText().contains ("\n=== CRASH ==="));
}

//==============================================================================
// A child that starts a log, maybe begins loading plug-ins, and is killed.
VN_TEST_CHILD (LogChild)
{
    const char* folder = std::getenv ("VN_LOG_CHILD_FOLDER");
    if (folder == nullptr)
        return;

    startLog (juce::File (folder));
    // The killed-run test expects crashLogged to be false despite this text, so a crash header
    // inside a message is not taken for a real crash.
    writeLogLine ("plug-in said:\n=== CRASH ===");

    if (juce::String (std::getenv ("VN_LOG_CHILD_LOADING")) == "1")
    {
        // The name holds a tab, CR and LF, which the marker must not keep as they are.
        markPluginLoading (makePlugin ("Zam", "Zam\tComp\r\nPro", 1));
        markPluginLoading (makePlugin ("Ampriva", "Amp", 2));
        // This plug-in is marked and unmarked again, so only the first one is still loading when
        // the child dies.
        unmarkPluginLoading (makePlugin ("Ampriva", "Amp", 2));
    }

    ::kill (::getpid(), SIGKILL);
}

TEST_F (LogRuns, KilledRunsAreReportedAtTheNextStart)
{
    struct Case { const char* name; bool loading; const char* headerLine; juce::StringArray names; };
    const Case cases[] = {
        { "killed",                false, "Last run ended unexpectedly\n", {} },
        { "killed while loading",  true,  "Last run ended unexpectedly while loading Zam: Zam Comp  Pro\n", { "Zam: Zam Comp  Pro" } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vn::test::TempFolder folder;

        // The reported startTime must fall between 2 s before the child ran and now.
        const auto before = juce::Time::currentTimeMillis();
        juce::StringPairArray env;
        env.set ("VN_LOG_CHILD_FOLDER", folder.folder.getFullPathName());
        env.set ("VN_LOG_CHILD_LOADING", c.loading ? "1" : "0");
        vn::test::runSelf ({ vn::test::childArgument ("LogChild") }, env);

        ASSERT_TRUE ((folder / "running").existsAsFile());
        if (c.loading)
        {
            // One line per plug-in still loading, its control characters gone.
            const auto marker = (folder / "loading").loadFileAsString();
            // The marker line is the identifier with tab, CR and LF replaced by spaces, a tab,
            // then "maker: name" with the same replacement. Because CR and LF each become a space,
            // the name gets two spaces where the pair stood.
            EXPECT_EQ (marker, makePlugin ("Zam", "Zam\tComp\r\nPro", 1).createIdentifierString()
                                   .replaceCharacters ("\t\r\n", "   ") + "\tZam: Zam Comp  Pro");
        }

        startLog (folder.folder);
        const auto& previous = getPreviousRunInfo();
        EXPECT_TRUE (previous.endedUnexpectedly);
        EXPECT_FALSE (previous.crashLogged);
        EXPECT_EQ (previous.loadingNames, c.names);
        EXPECT_EQ (previous.loadingIds.size(), c.names.size());
        EXPECT_GE (previous.startTime, before - 2000);
        EXPECT_LE (previous.startTime, juce::Time::currentTimeMillis());
        EXPECT_TRUE (previous.previousLog.loadFileAsString().contains ("plug-in said:"));

        const auto text = (folder / "Vantrelo.log").loadFileAsString();
        // The start puts a blank line before and after the note about the last run.
        EXPECT_TRUE (text.contains ("\n" + juce::String (c.headerLine) + "\n")) << text;
        // The start removes the loading marker once it has read it.
        EXPECT_FALSE ((folder / "loading").exists());
        endLog();
    }
}

//==============================================================================
/*  What a start may find in the log folder, left by a run that ended
    unexpectedly or put there by someone else: markers and logs that are
    pipes, folders, or far larger than anything the program writes. None may
    block the start (a pipe waits for a writer that never comes), make it read
    more than a marker's or a log's worth, or keep it from writing its own
    markers; what can't be read is set aside, kept, and the log says where. */
namespace
{
/** A sparse file of size bytes that ends in tail. */
bool makeSparse (const juce::File& file, juce::int64 size, const std::string& tail)
{
    // O_TRUNC empties the file. ftruncate then extends it to size minus the tail without writing
    // data, and the tail is written at the end, so the file ends up exactly size bytes.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::ftruncate (fd, (off_t) (size - (juce::int64) tail.size())) == 0
                    && ::lseek (fd, 0, SEEK_END) >= 0
                    && ::write (fd, tail.data(), tail.size()) == (ssize_t) tail.size();
    ::close (fd);
    return ok;
}

bool makeFolderWithAFile (const juce::File& folder)
{
    return folder.createDirectory().wasOk() && folder.getChildFile ("inside.txt").replaceWithText ("inside");
}

/** A loading marker of exactly size bytes: one plug-in line, then a second
    whose name fills it up. */
juce::String markerOfSize (int size)
{
    // The prefix is 16 + 1 + 12 + 2 + 12 + 1 = 44 characters. For 65536 bytes, the second name is
    // therefore 65492 'n's.
    const juce::String first = "VST3-ZamComp-1-2\tZam: ZamComp\r\nVST3-Pad-3-4\t";
    return first + juce::String::repeatedString ("n", size - first.length());
}
}

TEST_F (LogRuns, PlantedMarkersAndLogsNeitherBlockNorFloodTheStart)
{
    // 3 << 30 bytes is 3 GiB.
    constexpr juce::int64 threeGB = 3LL << 30;
    // The log a crashed run leaves. At the end of a sparse file it is the only readable text.
    const juce::String crashedRunLog = "12:00:00  Song loaded\n\n=== CRASH ===\nSignal 11\n";

    struct Case
    {
        const char* name;
        std::function<bool (const juce::File& folder)> plant;
        const char* fifo;            // a pipe the start could wait on, or nullptr
        const char* setAside;        // the name what was planted is kept under, or nullptr
        bool endedUnexpectedly, crashLogged;
        int loadingNames;            // how many plug-ins the previous run was loading
        bool runningPlanted = false; // the case plants "running" itself
    };
    // Together the cases show that a loading marker of exactly 65536 bytes is read, giving two
    // names, while 65537 bytes is set aside with no names. A FIFO as the running marker still
    // counts as an unexpected end, while a folder there does not.
    const Case cases[] = {
        { "a FIFO as the loading marker",
          [] (const juce::File& f) { return vn::test::makeFifo (f.getChildFile ("loading")); },
          "loading", "loading.bad", true, false, 0 },
        { "a sparse 3 GB loading marker",
          [&] (const juce::File& f) { return makeSparse (f.getChildFile ("loading"), threeGB, "\nVST3-ZamComp-1-2\tZam: ZamComp"); },
          nullptr, "loading.bad", true, false, 0 },
        { "a loading marker of 2 million lines",
          [] (const juce::File& f)
          {
              std::string text;
              // Two million 5-byte lines make 10,000,000 bytes, far over the marker limit even
              // though each line is tiny.
              for (int i = 0; i < 2000000; ++i)
                  text += "i\tn\r\n";
              return f.getChildFile ("loading").replaceWithData (text.data(), text.size());
          },
          nullptr, "loading.bad", true, false, 0 },
        { "a loading marker of exactly 64 KiB",
          [] (const juce::File& f) { return f.getChildFile ("loading").replaceWithText (markerOfSize (65536), false, false, nullptr); },
          nullptr, nullptr, true, false, 2 },
        { "a loading marker one byte over 64 KiB",
          [] (const juce::File& f) { return f.getChildFile ("loading").replaceWithText (markerOfSize (65537), false, false, nullptr); },
          nullptr, "loading.bad", true, false, 0 },
        { "a folder as the loading marker",
          [] (const juce::File& f) { return makeFolderWithAFile (f.getChildFile ("loading")); },
          nullptr, "loading.bad", true, false, 0 },
        { "a FIFO as the running marker",
          [] (const juce::File& f) { return vn::test::makeFifo (f.getChildFile ("running")); },
          nullptr, "running.bad", true, false, 0, true },
        { "a folder as the running marker",
          [] (const juce::File& f) { return makeFolderWithAFile (f.getChildFile ("running")); },
          nullptr, "running.bad", false, false, 0, true },
        { "a FIFO as the log the last run left",
          [] (const juce::File& f) { return vn::test::makeFifo (f.getChildFile ("Vantrelo.log")); },
          "Vantrelo-previous.log", "Vantrelo-previous.log.bad", true, false, 0 },
        { "a sparse 3 GB log that ends in a crash section",
          [&] (const juce::File& f) { return makeSparse (f.getChildFile ("Vantrelo.log"), threeGB, crashedRunLog.toStdString()); },
          nullptr, nullptr, true, true, 0 },
        { "a folder as the previous log",
          [&] (const juce::File& f) { return makeFolderWithAFile (f.getChildFile ("Vantrelo-previous.log"))
                                             && f.getChildFile ("Vantrelo.log").replaceWithText (crashedRunLog, false, false, "\n"); },
          nullptr, "Vantrelo-previous.log.bad", true, true, 0 },
        { "a folder as the log",
          [] (const juce::File& f) { return makeFolderWithAFile (f.getChildFile ("Vantrelo.log")); },
          nullptr, "Vantrelo.log.bad", true, false, 0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vn::test::TempFolder folder;
        // Most cases plant "running" so the start sees a run that did not end. Cases that put
        // their own FIFO or folder there skip this step.
        if (! c.runningPlanted)
        {
            ASSERT_TRUE ((folder / "running").create().wasOk());
        }
        ASSERT_TRUE (c.plant (folder.folder));

        if (c.fifo != nullptr)
        {
            // The start must return without opening the pipe in a way that waits for a writer.
            EXPECT_TRUE (vn::test::returnsWithoutWaitingFor (folder / c.fifo, [&] { startLog (folder.folder); }))
                << "the start waited on the pipe";
        }
        else
        {
            startLog (folder.folder);
        }

        const auto& previous = getPreviousRunInfo();
        EXPECT_EQ (previous.endedUnexpectedly, c.endedUnexpectedly);
        EXPECT_EQ (previous.crashLogged, c.crashLogged);
        EXPECT_EQ (previous.loadingNames.size(), c.loadingNames);
        EXPECT_EQ (previous.loadingIds.size(), c.loadingNames);
        if (c.loadingNames == 2)
        {
            EXPECT_EQ (previous.loadingNames[0], "Zam: ZamComp");
        }

        // This run's log and markers are in place.
        ASSERT_TRUE (isLogOpen());
        // "running" must be a regular file again even where a pipe or a folder stood.
        EXPECT_TRUE (isRegularFile (folder / "running"));
        const auto text = (folder / "Vantrelo.log").loadFileAsString();
        // Even with the 10 MB marker, the header names at most a marker's worth, so the log stays
        // under 131072 characters.
        EXPECT_LT (text.length(), 2 * 65536) << "the header names at most a marker's worth";

        if (c.setAside != nullptr)
        {
            const auto aside = folder / c.setAside;
            EXPECT_TRUE (pathIsTaken (aside)) << "what was planted is kept";
            // The log states the full path the planted entry was moved to.
            EXPECT_TRUE (text.contains (" set aside as " + aside.getFullPathName())) << text;
            if (aside.isDirectory())
            {
                EXPECT_EQ (aside.getChildFile ("inside.txt").loadFileAsString(), "inside");
            }
        }
        if (c.crashLogged && juce::String (c.name).contains ("3 GB"))
        {
            // The 3 GB log is moved to the previous log whole and still yields crashLogged, so
            // only its end is read.
            EXPECT_EQ ((folder / "Vantrelo-previous.log").getSize(), threeGB) << "a large log is read in part, not set aside";
        }
        if (juce::String (c.name).contains ("previous log"))
        {
            // The folder is set aside, and the current log is moved into its place unchanged.
            EXPECT_EQ ((folder / "Vantrelo-previous.log").loadFileAsString(), crashedRunLog);
        }

        // The loading marker can be written again.
        markPluginLoading (makePlugin ("Zam", "ZamComp"));
        EXPECT_TRUE (isRegularFile (folder / "loading"));
        unmarkPluginLoading (makePlugin ("Zam", "ZamComp"));
        // Unmarking the only item removes the marker entirely.
        EXPECT_FALSE (pathIsTaken (folder / "loading"));
        endLog();
    }
}

TEST_F (LogRuns, APathTooLongToNameAFileIsNeverStoredInTheLoadingMarker)
{
    // A path holds at most 4095 bytes (PATH_MAX counts the closing zero).
    auto pathOf = [] (int bytes) { return "/" + juce::String::repeatedString ("d", bytes - 1); };

    startLog (temp.folder);
    // 4096 bytes is one more than a path can hold, so nothing is stored and no marker is created.
    markSongLoading (pathOf (4096));
    EXPECT_FALSE (pathIsTaken (temp / "loading"));
    markSongLoading (pathOf (4095));
    // The line is the id, a tab, then the file name. The path has no other slash, so the name is
    // the path without its first byte.
    EXPECT_TRUE ((temp / "loading").loadFileAsString() == songLoadingId (pathOf (4095)) + "\t" + pathOf (4095).substring (1))
        << "the longest path that can name a file is kept";
    unmarkSongLoading (pathOf (4095));
    unmarkSongLoading (pathOf (4096));
    endLog();

    // A marker that holds one anyway, as a killed run of another program
    // version or someone else left it.
    (temp / "running").create();
    (temp / "loading").replaceWithText (songLoadingId (pathOf (4096)) + "\tlong.wav\r\n"
                                        + songLoadingId (pathOf (4095)) + "\tshort.wav\r\n"
                                        + songLoadingId ("/music/a.wav") + "\ta.wav", false, false, nullptr);
    // Reading a planted marker drops the line whose id belongs to the 4096-byte path and keeps the
    // other two in order.
    startLog (temp.folder);
    const auto& ids = getPreviousRunInfo().loadingIds;
    ASSERT_EQ (ids.size(), 2);
    EXPECT_TRUE (ids[0] == songLoadingId (pathOf (4095)));
    EXPECT_EQ (ids[1], songLoadingId ("/music/a.wav"));
    EXPECT_EQ (getPreviousRunInfo().loadingNames.joinIntoString ("|"), "short.wav|a.wav");
}

//==============================================================================
TEST_F (LogRuns, LoadingMarkerFollowsThePluginsBeingCreated)
{
    startLog (temp.folder);
    const auto comp = makePlugin ("Zam", "ZamComp", 1);
    const auto tube = makePlugin ("Zam", "ZamTube", 2);
    const auto marker = temp / "loading";

    markPluginLoading (comp);
    markPluginLoading (tube);
    // Lines are joined by CR LF with no trailing break. Each line is the identifier, a tab, then
    // "maker: name".
    EXPECT_EQ (marker.loadFileAsString(),
               comp.createIdentifierString() + "\tZam: ZamComp\r\n" + tube.createIdentifierString() + "\tZam: ZamTube");
    // The names come back as one C string joined by ", ", the form the crash path reads.
    EXPECT_STREQ (getCurrentLoadingNames(), "Zam: ZamComp, Zam: ZamTube");
    // Each mark also logs the format, the file and the version.
    EXPECT_TRUE (logText().contains ("  Loading plugin: Zam: ZamComp (VST3, /usr/lib/vst3/ZamComp.vst3, version 1.2.0)\n"));

    // Unmarking a plug-in that was never marked changes neither the marker nor the names.
    unmarkPluginLoading (makePlugin ("Zam", "ZamEQ2", 3)); // never marked: no change
    unmarkPluginLoading (comp);
    EXPECT_EQ (marker.loadFileAsString(), tube.createIdentifierString() + "\tZam: ZamTube");
    EXPECT_STREQ (getCurrentLoadingNames(), "Zam: ZamTube");

    unmarkPluginLoading (tube);
    // Once nothing is loading, the marker file is removed.
    EXPECT_FALSE (marker.exists());
    EXPECT_STREQ (getCurrentLoadingNames(), "");
}

TEST_F (LogRuns, SongsBeingLoadedAreNamedForTheCrashPathApartFromPlugins)
{
    // Both kinds share the marker; the crash section names each as what it is.
    startLog (temp.folder);
    const auto comp = makePlugin ("Zam", "ZamComp", 1);
    markSongLoading ("/music/backing.wav");
    // Songs are kept out of the plug-in names and listed by file name alone.
    EXPECT_STREQ (getCurrentLoadingNames(), "");
    EXPECT_STREQ (getCurrentLoadingSongs(), "backing.wav");

    markPluginLoading (comp);
    markSongLoading ("/music/other take.flac");
    EXPECT_STREQ (getCurrentLoadingNames(), "Zam: ZamComp");
    EXPECT_STREQ (getCurrentLoadingSongs(), "backing.wav, other take.flac");
    // The marker holds three lines, one for each item of either kind.
    EXPECT_EQ (juce::StringArray::fromLines ((temp / "loading").loadFileAsString()).size(), 3);

    unmarkSongLoading ("/music/backing.wav");
    unmarkSongLoading ("/music/other take.flac");
    EXPECT_STREQ (getCurrentLoadingSongs(), "");
    EXPECT_STREQ (getCurrentLoadingNames(), "Zam: ZamComp");
    unmarkPluginLoading (comp);
}

TEST_F (LogRuns, LoadingNamesForTheCrashPathAreCutOnACharacterBoundary)
{
    startLog (temp.folder);
    // 700 characters of two bytes each make 1400 bytes, more than the names string holds.
    const auto longName = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 700); // 1400 bytes
    markPluginLoading (makePlugin ("Mk", longName));

    const juce::String names = juce::String::fromUTF8 (getCurrentLoadingNames());
    // "Mk: " is 4 bytes, and 509 × 2 = 1018 more makes 1022. A 510th character would reach 1024,
    // so the cut falls before it instead of splitting it.
    EXPECT_EQ (std::strlen (getCurrentLoadingNames()), 1022u); // "Mk: " + 509 two-byte characters
    EXPECT_TRUE (names.startsWith ("Mk: "));
    // Checks that no half character is left at the end.
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (getCurrentLoadingNames(), 2000));
}

//==============================================================================
TEST_F (LogRuns, SizeCapHoldsAtItsExactEdge)
{
    struct Case { const char* name; int extraBytes; bool written; };
    const Case cases[] = {
        { "brings the count exactly to 4 MiB", 0, true },
        { "one byte over",                     1, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vn::test::TempFolder folder;
        startLog (folder.folder);
        const auto file = folder / "Vantrelo.log";

        // room is the bytes left under the cap after the header.
        const auto room = logSizeCap - file.getSize();
        // room − 1 'x's plus a newline fill exactly room bytes in the first case and room + 1
        // bytes in the second.
        const auto filler = juce::String::repeatedString ("x", (int) room - 1 + c.extraBytes) + "\n";
        appendToLog (filler);

        const auto full = juce::String ("(log is full, further lines are dropped)\n");
        // When the filler fits, the file is exactly the cap. When it is one byte over, the filler
        // is dropped whole and only the note is added.
        EXPECT_EQ (file.getSize(), c.written ? logSizeCap : logSizeCap - room + full.length());

        writeLogLine ("after the edge");
        writeLogLine ("and another");
        const auto text = file.loadFileAsString();
        EXPECT_TRUE (text.endsWith (full));
        // The note is written once, however many lines are dropped after it.
        EXPECT_EQ (text.indexOf (full), text.lastIndexOf (full));
        EXPECT_FALSE (text.contains ("after the edge"));

        // The crash path still writes past the cap.
        writeRawText ("\n=== CRASH ===\n");
        writeRawHex (0xc0ffee);
        writeRawDecimal (-42);
        EXPECT_TRUE (file.loadFileAsString().endsWith (full + "\n=== CRASH ===\n0x0000000000c0ffee-42"));
        endLog();
    }
}

TEST_F (LogRuns, LinesFromManyThreadsStayWhole)
{
    startLog (temp.folder);
    // 8 threads × 400 lines = 3200 lines.
    constexpr int threads = 8, perThread = 400;

    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back ([t] {
            for (int n = 0; n < perThread; ++n)
                writeLogLine ("thread " + juce::String (t) + " line " + juce::String (n) + " " + juce::String::repeatedString ("-", n % 50));
        });

    // Marker changes on this thread also write to the log while the writers run.
    for (int n = 0; n < 50; ++n)
    {
        markPluginLoading (makePlugin ("Zam", "ZamComp"));
        unmarkPluginLoading (makePlugin ("Zam", "ZamComp"));
    }

    for (auto& w : writers)
        w.join();

    std::map<int, int> nextLine;
    int seen = 0;
    for (auto& line : linesOf (logText()))
    {
        if (! line.contains ("  thread "))
            continue;

        const auto words = juce::StringArray::fromTokens (line.fromFirstOccurrenceOf ("  ", false, false), " ", {});
        ASSERT_EQ (words.size(), 5) << line;
        const int t = words[1].getIntValue(), n = words[3].getIntValue();
        ASSERT_TRUE (isTimeStampedLine (line, "thread " + juce::String (t) + " line " + juce::String (n) + " "
                                                  + juce::String::repeatedString ("-", n % 50))) << line;
        // nextLine[t] starts at 0, so each thread's lines must appear as 0, 1, 2 and so on.
        EXPECT_EQ (nextLine[t]++, n) << "lines of one thread keep their order";
        ++seen;
    }
    // All 3200 lines are present, so none was lost or merged with another.
    EXPECT_EQ (seen, threads * perThread);
    // The 50 mark and unmark pairs leave no marker behind.
    EXPECT_FALSE ((temp / "loading").exists());
}

//==============================================================================
TEST (LogFolder, DefaultFollowsXdgStateHome)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    struct Case { const char* name; juce::String value; juce::File expected; };
    // A relative value is ignored like an unset one, as the XDG base directory rules require
    // absolute paths.
    const Case cases[] = {
        { "set",      "/tmp/state", juce::File ("/tmp/state/Feldmoor/Vantrelo/Logs") },
        { "unset",    "<unset>",    home.getChildFile (".local/state/Feldmoor/Vantrelo/Logs") },
        { "relative", "state",      home.getChildFile (".local/state/Feldmoor/Vantrelo/Logs") },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vn::test::ScopedEnvironment env ({ { "XDG_STATE_HOME", c.value } });
        EXPECT_EQ (getDefaultLogsFolder(), c.expected);
    }
}

TEST (SystemInfo, LanguageAndRegionComeFromTheLocale)
{
    struct Case { const char* lcAll; const char* lang; const char* expected; };
    // LC_ALL wins over LANG. The codeset and an @ modifier are dropped. The C locale, or no locale
    // at all, gives "en-US".
    const Case cases[] = {
        { "<unset>",     "de_DE.UTF-8",  "de-DE" },
        { "<unset>",     "pt_BR",        "pt-BR" },
        { "<unset>",     "sr_RS@latin",  "sr-RS" },
        { "fr_CA.UTF-8", "de_DE.UTF-8",  "fr-CA" },
        { "<unset>",     "C.UTF-8",      "en-US" },
        { "<unset>",     "<unset>",      "en-US" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.lcAll) + " / " + c.lang);
        vn::test::ScopedEnvironment env ({ { "LC_ALL", c.lcAll }, { "LC_MESSAGES", "<unset>" }, { "LANG", c.lang } });

        // The last field is the language, and the one before it ends in GB. The first field starts
        // with the OS name.
        const auto fields = juce::StringArray::fromTokens (getSystemInfo(), juce::String::fromUTF8 ("\xc2\xb7"), {});
        ASSERT_GE (fields.size(), 5);
        EXPECT_EQ (fields[fields.size() - 1].trim(), c.expected);
        EXPECT_TRUE (fields[fields.size() - 2].trim().endsWith (" GB"));
        EXPECT_TRUE (fields[0].trim().startsWith (juce::SystemStats::getOperatingSystemName()));
    }
}
