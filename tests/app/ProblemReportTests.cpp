/*
 * Tests how problem reports are built, kept and handed to the desktop. readLogTail trims a log to
 * its last bytes on whole lines. writeProblemReport writes a CR LF text report from the previous
 * run's markers and logs, packs a recent plain crash dump with it into a zip, and keeps only the
 * newest five reports. runReportAction writes the report and then, by choice, shows its folder and
 * opens a mail link through openWithSystemHandler, whose exit-status checks and signal setup are
 * tested with a fake xdg-open. The crash fixture plants the files a crashed run leaves behind,
 * then starts a new log.
 */
#include "AppTestSupport.h"
#include "app/CrashHandler.h"
#include "app/ProblemReport.h"
#include "app/SystemOpen.h"
#include "app/SetAside.h"
#include "SpecialFiles.h"
#include <csignal>

using namespace vn;
using vn::test::LogFolderTest;
using vn::test::FakeOpener;

namespace
{
// juce::String::replace copies the whole text per match: too slow for 400 KiB.
juce::String withUnixLineEnds (const juce::String& text)
{
    std::string out;
    const std::string in = text.toStdString();
    out.reserve (in.size());
    // Drops a CR only when an LF follows it, so a lone CR stays and the output is shorter than the
    // input by exactly the number of CR LF pairs.
    for (size_t i = 0; i < in.size(); ++i)
        if (! (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n'))
            out += in[i];
    return juce::String (out);
}

// Lists files and folders with the report prefix, sorted case-sensitively (the false is
// ignoreCase), so that two listings can be compared as joined strings.
juce::StringArray reportFiles (const juce::File& folder)
{
    juce::StringArray names;
    for (auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "Vantrelo-Report-*"))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}
}

//==============================================================================
TEST (ProblemReports, LogTailKeepsWholeLines)
{
    vn::test::TempFolder temp;
    struct Case { const char* name; const char* content; juce::int64 limit; const char* expected; };
    // The third content is 24 bytes, so a limit of 10 starts the tail at byte 14, inside second.
    // That partial line is dropped, and the note counts the 14 bytes before the cut, not the 4
    // dropped with the partial line. With 30 bytes and no line end, 20 are counted and no whole
    // line remains.
    const Case cases[] = {
        { "shorter than the limit", "a\nb\n",                     10, "a\nb\n" },
        { "exactly the limit",      "abc\n",                      4,  "abc\n" },
        { "cut inside a line",      "first line\nsecond\nthird\n", 10, "(14 bytes before this are left out)\nthird\n" },
        { "no line end in the tail", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 10, "(20 bytes before this are left out)\n" },
        { "empty file",             "",                           10, "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp / "tail.log";
        file.replaceWithText (c.content, false, false, "\n");
        EXPECT_EQ (readLogTail (file, c.limit), c.expected);
    }

    // A pipe in a log's place would wait for a writer that never comes.
    const auto fifo = temp / "pipe.log";
    // makeFifo puts a named pipe at the log's path. A blocking open of it for reading would wait
    // for a writer, so the call must return at once with an empty tail.
    ASSERT_TRUE (vn::test::makeFifo (fifo));
    juce::String fromPipe = "<not read>";
    EXPECT_TRUE (vn::test::returnsWithoutWaitingFor (fifo, [&] { fromPipe = readLogTail (fifo, 10); }));
    EXPECT_EQ (fromPipe, "");

    // A missing file, a folder and the default File all give an empty tail rather than an error.
    EXPECT_EQ (readLogTail (temp / "missing.log", 10), "");
    EXPECT_EQ (readLogTail (temp.folder, 10), "");
    EXPECT_EQ (readLogTail (juce::File(), 10), "");
}

//==============================================================================
class CrashReports : public LogFolderTest
{
protected:
    /** Leaves the folder as a run that crashed would (a 1 MiB log, its
        markers, maybe a dump), then starts the next run. Returns the old log. */
    juce::String crashedRun (bool crashSection, std::optional<int> dumpAgeSeconds)
    {
        // Each line is 12 characters of "line" plus a number, then 21 dashes and a newline, 34
        // bytes in all, appended until the text reaches 1 MiB.
        std::string text;
        for (int i = 0; text.size() < 1048576; ++i)
            text += juce::String::formatted ("line %06d ", i).toStdString() + std::string (21, '-') + "\n";
        // Cuts the text to one byte short and appends a newline, so the log is exactly 1048576
        // bytes and ends on a whole line.
        text.resize (1048575);
        text += "\n";
        // The crash section overwrites the last 20 bytes and so keeps the size. The dump tests
        // expect it to be found as a logged crash.
        if (crashSection)
            text.replace (text.size() - 20, 20, "\n=== CRASH ===\n....\n");
        EXPECT_EQ (text.size(), 1048576u);
        const juce::String log (text);

        // Writes the old log, then the markers of a run still alive: running dated to started, and
        // loading with a tab-separated id and name, which the crash report quotes.
        logFile().replaceWithText (log, false, false, "\n");
        (temp / "running").create();
        (temp / "running").setLastModificationTime (started);
        (temp / "loading").replaceWithText ("VST3-ZamTube-1\tZam: ZamTube", false, false, "\n");

        // The dump's age counts back from started, so a negative age dates the dump after the run
        // began.
        if (dumpAgeSeconds)
        {
            (temp / crashDumpFileName).replaceWithText ("VANTRELO CRASH DUMP 1\n", false, false, "\n");
            (temp / crashDumpFileName).setLastModificationTime (started - juce::RelativeTime::seconds (*dumpAgeSeconds));
        }

        // The log is started last, so the new run finds the old run's files already in place.
        startLog (temp.folder);
        return log;
    }

    // Ten minutes back, so even a dump dated 300 seconds after the start still lies in the past.
    const juce::Time started = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (10);
};

TEST_F (CrashReports, CrashReportHoldsTheTailOfTheCrashedRunsLog)
{
    const auto oldLog = crashedRun (false, std::nullopt);
    // With the markers left in place, the new run must see the previous one as having ended
    // unexpectedly.
    ASSERT_TRUE (getPreviousRunInfo().endedUnexpectedly);

    const auto outcome = writeProblemReport (true);
    ASSERT_TRUE (outcome.succeeded()) << outcome.error;
    EXPECT_EQ (outcome.file.getFileExtension(), ".txt");
    EXPECT_TRUE (outcome.file.getFileName().startsWith ("Vantrelo-Report-"));
    EXPECT_EQ (outcome.file.getParentDirectory(), temp.folder);

    const auto raw = outcome.file.loadFileAsString();
    // The left side counts the CR LF pairs removed and the right side counts all LFs. Equal counts
    // mean no LF stands without a CR before it.
    EXPECT_EQ (raw.length() - withUnixLineEnds (raw).length(), raw.length() - raw.removeCharacters ("\n").length())
        << "every line ends in CR LF";

    const auto text = withUnixLineEnds (raw);
    const auto lines = juce::StringArray::fromLines (text);
    EXPECT_EQ (lines[0], "VANTRELO CRASH REPORT");
    EXPECT_TRUE (lines[1].startsWith ("Created ")) << lines[1];
    EXPECT_TRUE (lines[1].endsWith (juce::String (" with Vantrelo ") + appVersion));
    EXPECT_EQ (lines[2], getSystemInfo());
    EXPECT_EQ (lines[3], "The last run ended unexpectedly (started " + started.formatted ("%Y-%m-%d %H:%M:%S")
                             + ") while loading Zam: ZamTube.");
    // crashedRun(false, …) plants no crash section, so the report must say none was found.
    EXPECT_EQ (lines[4], "No crash details in the log (maybe it hung and was force quit).");

    // 1 MiB - 400 KiB = 638976 bytes skipped, then the first whole line.
    const int firstWhole = oldLog.indexOf (638976, "\n") + 1;
    EXPECT_TRUE (text.contains ("\n==================== Log of the run that ended unexpectedly ====================\n"
                                "(638976 bytes before this are left out)\n"
                                + oldLog.substring (firstWhole, firstWhole + 33)));
    // The copied log runs to the old log's very end and is followed directly by the system crash
    // section, which on Linux holds only a note.
    EXPECT_TRUE (text.contains (oldLog.getLastCharacters (200)
                                + "\n==================== System crash report ====================\n"
                                  "(none on Linux; the crash details are in the log above)\n"));
    EXPECT_TRUE (text.endsWith ("(none on Linux; the crash details are in the log above)\n"));

    // The new run's log records the report's file name with the two-space indent of log lines.
    EXPECT_TRUE (logText().contains ("  Report written: " + outcome.file.getFileName() + "\n"));
}

TEST_F (CrashReports, FreshDumpIsPackedWithTheReport)
{
    // dumpAge is in seconds before started. The rows at 59 and 61 bracket a one-minute limit, so
    // only a dump from the crashed run or from just before it is packed.
    struct Case { const char* name; std::optional<int> dumpAge; bool packed; };
    const Case cases[] = {
        { "dump from the crashed run",            -300, true },
        { "dump from just before it started",     59,   true },
        { "dump from an earlier crash",           61,   false },
        { "no dump",                              std::nullopt, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Deletes every plain file left by the previous row (report, dump and markers), so each
        // row starts from an empty folder.
        for (auto& f : temp.folder.findChildFiles (juce::File::findFiles, false))
            f.deleteFile();
        crashedRun (true, c.dumpAge);
        EXPECT_TRUE (getPreviousRunInfo().crashLogged);

        const auto outcome = writeProblemReport (true);
        ASSERT_TRUE (outcome.succeeded()) << outcome.error;
        // The text report keeps its own .txt file even when the outcome points at the zip.
        const auto report = outcome.file.withFileExtension ("txt");
        EXPECT_TRUE (report.existsAsFile());
        EXPECT_FALSE (withUnixLineEnds (report.loadFileAsString()).contains ("No crash details"));

        if (! c.packed)
        {
            EXPECT_EQ (outcome.file, report);
            EXPECT_FALSE (outcome.file.withFileExtension ("zip").exists());
            endLog();
            continue;
        }

        EXPECT_EQ (outcome.file.getFileExtension(), ".zip");
        juce::ZipFile zip (outcome.file);
        // Exactly two entries: the report under its own name and the dump under a fixed name.
        ASSERT_EQ (zip.getNumEntries(), 2);
        ASSERT_NE (zip.getEntry (report.getFileName()), nullptr);
        ASSERT_NE (zip.getEntry ("Vantrelo-crash.dmp"), nullptr);

        std::unique_ptr<juce::InputStream> packed (zip.createStreamForEntry (*zip.getEntry (report.getFileName())));
        ASSERT_NE (packed, nullptr);
        EXPECT_EQ (packed->readEntireStreamAsString(), report.loadFileAsString());
        std::unique_ptr<juce::InputStream> dump (zip.createStreamForEntry (*zip.getEntry ("Vantrelo-crash.dmp")));
        EXPECT_EQ (dump->readEntireStreamAsString(), "VANTRELO CRASH DUMP 1\n");
        EXPECT_TRUE (logText().contains ("  Report written: " + outcome.file.getFileName() + "\n"));
        endLog();
    }
}

TEST_F (CrashReports, OnlyADumpThatIsAPlainFileOfADumpsSizeIsPacked)
{
    // Our dump holds registers, modules and at most 256 KiB of stack; a pipe
    // would stall the report for good, a huge file would be packed for
    // minutes. Either stays where it is and the plain report is handed over.
    struct Case { const char* name; std::function<bool (const juce::File&)> plant; bool fifo; };
    // The sparse row writes one byte after seeking to 1 GiB, so the file's size is over 1 GiB
    // while little data is actually written.
    const Case cases[] = {
        { "a FIFO as the dump", [] (const juce::File& f) { return vn::test::makeFifo (f); }, true },
        { "a sparse 1 GiB dump", [] (const juce::File& f)
          {
              juce::FileOutputStream out (f);
              return out.openedOk() && out.writeText ("VANTRELO CRASH DUMP 1\n", false, false, nullptr)
                     && out.setPosition (1LL << 30) && out.writeByte (0) && (out.flush(), out.getStatus().wasOk());
          }, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (auto& f : temp.folder.findChildFiles (juce::File::findFiles, false))
            f.deleteFile();
        crashedRun (true, std::nullopt);
        const auto dump = temp / crashDumpFileName;
        ASSERT_TRUE (c.plant (dump));

        ReportOutcome outcome;
        // Only the FIFO row runs under returnsWithoutWaitingFor, so a blocking open of the pipe
        // fails that row instead of hanging the test.
        if (c.fifo)
            EXPECT_TRUE (vn::test::returnsWithoutWaitingFor (dump, [&] { outcome = writeProblemReport (true); }));
        else
            outcome = writeProblemReport (true);

        ASSERT_TRUE (outcome.succeeded()) << outcome.error;
        EXPECT_EQ (outcome.file.getFileExtension(), ".txt");
        EXPECT_FALSE (outcome.file.withFileExtension ("zip").exists());
        EXPECT_TRUE (pathIsTaken (dump)) << "the dump stays for a look by hand";
        EXPECT_TRUE (logText().contains ("  Crash dump not packed: ")) << logText();
        endLog();
    }
}

//==============================================================================
class ProblemReportFiles : public LogFolderTest {};

TEST_F (ProblemReportFiles, ReportOnTheFirstRunHasOnlyThisRunsLog)
{
    startLog (temp.folder);
    // The line is expected to appear in the report with the log's two-space indent.
    writeLogLine ("Song loaded: Intro.wav");

    const auto outcome = writeProblemReport (false);
    ASSERT_TRUE (outcome.succeeded()) << outcome.error;
    EXPECT_EQ (outcome.file.getFileExtension(), ".txt");

    const auto text = withUnixLineEnds (outcome.file.loadFileAsString());
    EXPECT_TRUE (text.startsWith ("VANTRELO PROBLEM REPORT\nCreated ")) << text;
    EXPECT_TRUE (text.contains ("\n==================== Log of this run ====================\nVantrelo "));
    EXPECT_TRUE (text.contains ("  Song loaded: Intro.wav\n"));
    // On a first run there is no earlier log and no unexpected end to mention.
    EXPECT_FALSE (text.contains ("Log of the run before"));
    EXPECT_FALSE (text.contains ("ended unexpectedly"));

    // endLog followed by startLog acts as a second start: the first run's log becomes the run
    // before, and the second report must quote it, song line included.
    endLog();
    startLog (temp.folder);
    const auto second = writeProblemReport (false);
    const auto secondText = withUnixLineEnds (second.file.loadFileAsString());
    EXPECT_TRUE (secondText.contains ("\n==================== Log of the run before ====================\nVantrelo "));
    EXPECT_TRUE (secondText.contains ("  Song loaded: Intro.wav\n"));
}

TEST_F (ProblemReportFiles, OnlyTheFiveNewestReportsAreKept)
{
    startLog (temp.folder);
    const auto now = juce::Time::getCurrentTime();
    // Six old reports aged 1 to 6 hours, alternating .txt and .zip, so both extensions count
    // toward the limit.
    for (int i = 1; i <= 6; ++i)
    {
        const auto old = temp / ("Vantrelo-Report-old-" + juce::String (i) + (i % 2 == 0 ? ".zip" : ".txt"));
        old.replaceWithText ("old", false, false, "\n");
        old.setLastModificationTime (now - juce::RelativeTime::hours (i));
    }
    (temp / "Vantrelo-Report-folder").createDirectory();
    (temp / "other.txt").replaceWithText ("kept", false, false, "\n");

    const auto outcome = writeProblemReport (false);
    ASSERT_TRUE (outcome.succeeded());

    // The new report plus the four youngest old ones make five, so old-5 and old-6 are removed.
    // The folder with the prefix and other.txt are left alone.
    juce::StringArray expected (outcome.file.getFileName(), "Vantrelo-Report-old-4.zip", "Vantrelo-Report-old-3.txt",
                                "Vantrelo-Report-old-2.zip", "Vantrelo-Report-old-1.txt", "Vantrelo-Report-folder");
    expected.sort (false);
    EXPECT_EQ (reportFiles (temp.folder).joinIntoString (", "), expected.joinIntoString (", "));
    EXPECT_TRUE ((temp / "other.txt").existsAsFile());
}

TEST_F (ProblemReportFiles, ReportThatCannotBeWrittenIsReportedAsFailed)
{
    // The log folder is reached through a link that then stops leading to a
    // folder: the log stays writable, the report can't be created.
    const auto real = temp / "real";
    real.createDirectory();
    const auto link = temp / "logs";
    ASSERT_TRUE (real.createSymbolicLink (link, true));
    startLog (link);

    // Replaces the link with a plain file after the log is open. The log is read below through
    // real, where the link first led.
    link.deleteFile();
    link.replaceWithText ("not a folder", false, false, "\n");

    FakeOpener opener (temp.folder);
    // Exit 0 would make any open succeed, so an empty call list shows the failed write stopped the
    // action before any open.
    const auto env = opener.use ("0");
    const auto outcome = runReportAction (false, reportSendEmail);

    EXPECT_FALSE (outcome.succeeded());
    EXPECT_EQ (outcome.file, juce::File());
    EXPECT_TRUE (outcome.error.startsWith ("The report could not be written: ")) << outcome.error;
    EXPECT_TRUE (opener.recordedCalls().isEmpty()) << "nothing to show or mail";

    const auto log = real.getChildFile ("Vantrelo.log").loadFileAsString();
    EXPECT_TRUE (log.contains ("  Report could not be written: ")) << log;
    EXPECT_FALSE (log.contains ("Report written"));
    EXPECT_FALSE (log.contains ("Sending report"));
}

//==============================================================================
TEST_F (ProblemReportFiles, ReportActionsShowTheFileAndOpenTheMailLink)
{
    // calls is how many paths the fake opener must receive. error and logLine are what the failure
    // callback and the log must contain.
    struct Case { const char* name; int choice; const char* exit; int calls; const char* error; const char* logLine; };
    const Case cases[] = {
        { "not now",                 reportNotNow,    "0", 0, "",                                          "  Report: not now\n" },
        { "show file",               reportShowFile,  "0", 1, "",                                          "  Report written: Vantrelo-Report-" },
        { "send email",              reportSendEmail, "0", 2, "",                                          "  Sending report by mail (mailto)\n" },
        { "send email, no mail app", reportSendEmail, "3", 2, "xdg-open found no program for it",          "  Could not open the mail program: xdg-open found no program for it\n" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vn::test::TempFolder folder;
        startLog (folder.folder);
        FakeOpener opener (folder.folder);

        ReportOutcome outcome;
        juce::StringArray openFailures;
        {
            const auto env = opener.use (c.exit);
            outcome = runReportAction (false, c.choice, [&] (const juce::String& e) { openFailures.add (e); });
        }

        // The opens' verdicts come later, failures in one call.
        const auto calls = opener.waitForCalls (c.calls);
        // When a failure is expected, pumps the message loop in 10 ms steps until it arrives, at
        // most 100 times. Otherwise it pumps ten times so that a stray failure has time to show.
        for (int i = 0; i < 100 && (juce::String (c.error).isNotEmpty() ? openFailures.isEmpty() : i < 10); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        EXPECT_TRUE (outcome.succeeded()) << "the report itself was written";
        EXPECT_EQ (openFailures.size(), juce::String (c.error).isEmpty() ? 0 : 1);
        EXPECT_TRUE (openFailures.joinIntoString ("\n").contains (c.error)) << openFailures.joinIntoString ("\n");
        EXPECT_TRUE ((folder / "Vantrelo.log").loadFileAsString().contains (c.logLine));
        // Choosing not now writes no report file, and every other choice leaves exactly one.
        EXPECT_EQ (reportFiles (folder.folder).size(), c.choice == reportNotNow ? 0 : 1);

        // Both start at once, so either may be recorded first.
        ASSERT_EQ (calls.size(), c.calls);
        if (c.calls >= 1)
        {
            // Showing the file opens the report's folder, passed as a single argument.
            EXPECT_TRUE (calls.contains (folder.folder.getFullPathName())) << "the report's folder, one argument";
        }
        if (c.calls >= 2)
        {
            // The mail link must equal makeMailtoLink for the written file, passed whole as one
            // argument.
            EXPECT_TRUE (calls.contains (makeMailtoLink (false, outcome.file).toString (false))) << "the link, one argument";
        }
        endLog();
    }
}

TEST (SystemOpen, ExitStatusOfXdgOpenIsChecked)
{
    vn::test::TempFolder temp;
    FakeOpener opener (temp.folder);
    struct Case { const char* name; const char* exit; bool ok; const char* error; };
    // Each exit value makes the fake xdg-open end that way: 2, 4 and a kill map to their messages,
    // and sleep keeps it running past the time-out of 300 given below. The path holds a space and
    // a semicolon, so the message must quote it unsplit.
    const Case cases[] = {
        { "opened",           "0",     true,  "" },
        { "file not found",   "2",     false, "xdg-open can't find /some where/a;b" },
        { "handler failed",   "4",     false, "the program for it failed" },
        { "ended by a signal", "kill", false, "xdg-open was ended by signal 9" },
        { "handler still running at the time-out", "sleep", true, "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto env = opener.use (c.exit);
        const vn::test::OpenVerdict verdict;
        // handlerEnded is read before the open, so the sleep row can check that the handler had
        // not finished when the call returned.
        const auto ended = opener.handlerEnded();
        openWithSystemHandler ("/some where/a;b", verdict.callback(), 300);
        if (juce::String (c.exit) == "sleep")
            EXPECT_EQ (opener.handlerEnded(), ended) << "waited for xdg-open";
        const auto result = verdict.wait();
        EXPECT_EQ (result.wasOk(), c.ok);
        EXPECT_EQ (result.getErrorMessage(), c.error);
    }

    {
        // A PATH holding only an empty folder leaves xdg-open unfindable.
        const vn::test::ScopedEnvironment env ({ { "PATH", (temp / "empty").getFullPathName() } });
        const vn::test::OpenVerdict verdict;
        openWithSystemHandler ("/tmp", verdict.callback());
        EXPECT_EQ (verdict.wait().getErrorMessage(), "xdg-open is not installed");
    }

    // The recorded argument is the whole path, with its space and semicolon intact.
    EXPECT_TRUE (opener.recordedCalls().contains ("/some where/a;b"));
}

TEST (SystemOpen, WhatItStartsWritesPastAFileSizeLimitAsItWould)
{
    // The program ignores SIGXFSZ; the handler and the programs it starts are
    // not ours and must get the signal's default, as from a shell.
    vn::test::TempFolder temp;
    const auto bin = temp / "bin";
    bin.createDirectory();
    const auto script = bin.getChildFile ("xdg-open");
    // The fake xdg-open writes the SigIgn line of its own process status, the hex mask of ignored
    // signals, into the file named by its argument.
    script.replaceWithText ("#!/bin/sh\ngrep '^SigIgn:' /proc/$$/status > \"$1\"\n", false, false, "\n");
    script.setExecutePermission (true);

    const auto report = temp / "sigign.txt";
    // This process ignores SIGXFSZ during the call, and the previous handler is restored
    // afterwards.
    const auto previous = std::signal (SIGXFSZ, SIG_IGN);
    {
        const vn::test::ScopedEnvironment env ({ { "PATH", bin.getFullPathName() + ":/usr/bin:/bin" } });
        const vn::test::OpenVerdict verdict;
        openWithSystemHandler (report.getFullPathName(), verdict.callback());
        EXPECT_TRUE (verdict.wait().wasOk());
    }
    std::signal (SIGXFSZ, previous);

    const auto line = report.loadFileAsString().trim();
    ASSERT_TRUE (line.startsWith ("SigIgn:")) << line;
    const auto ignored = (juce::uint64) line.fromFirstOccurrenceOf (":", false, false).trim().getHexValue64();
    // Bit SIGXFSZ - 1 of the mask is set when that signal is ignored, and it must be clear in the
    // started program.
    EXPECT_EQ (ignored & (juce::uint64 (1) << (SIGXFSZ - 1)), 0u) << line;
}

//==============================================================================
TEST_F (CrashReports, MailLinkEscapesEverythingButTheSafeCharacters)
{
    crashedRun (true, std::nullopt);
    // The folder name mixes spaces, a tilde, brackets, multi-byte UTF-8 text, and characters the
    // link may keep as they are.
    const auto report = (temp / juce::String::fromUTF8 ("sub dir ~(x)\xc3\xbc,$_-.*!'")).getChildFile ("Vantrelo-Report-2026-12-13-144500.txt");

    const auto body = makeMailBody (true, report);
    EXPECT_TRUE (body.startsWith (juce::String (supportGreeting) + "\n\nVantrelo quit unexpectedly. What were you doing just before?\n\n\n\n---\n"));
    EXPECT_TRUE (body.contains ("\nWhile loading Zam: ZamTube\n"));
    EXPECT_TRUE (body.endsWith ("Please attach the report: Vantrelo-Report-2026-12-13-144500.txt\n(The file manager shows it: "
                                + report.getParentDirectory().getFullPathName() + ")\n"));
    // The line about what was loading appears only in a crash report's body.
    EXPECT_FALSE (makeMailBody (false, report).contains ("While loading"));

    const auto link = makeMailtoLink (true, report).toString (false);
    EXPECT_TRUE (link.startsWith (juce::String ("mailto:support@vantrelo.app?subject=Vantrelo%20") + appVersion
                                  + "%20crash%20report&body=Hi%20Jonas,%0A%0AVantrelo%20quit")) << link;

    const auto escapedBody = link.fromFirstOccurrenceOf ("&body=", false, false);
    // Unescaping gives back the body exactly, so nothing is lost or doubled by the escaping.
    EXPECT_EQ (juce::URL::removeEscapeChars (escapedBody), body);
    // Space, tilde and brackets become %20, %7E, %28 and %29, and UTF-8 bytes are escaped one by
    // one. Comma, $, _, -, ., *, ! and ' stay as they are. The closing bracket and newline that
    // end the body come last.
    EXPECT_TRUE (escapedBody.contains ("sub%20dir%20%7E%28x%29%C3%BC,$_-.*!'%29%0A")) << escapedBody;
    // None of these characters may appear raw in the body, since each would split the link or its
    // query.
    EXPECT_FALSE (escapedBody.containsAnyOf (" \r\n()~&?#+")) << escapedBody;
}
