/*
 * Builds a problem report's text from what is known about the previous run and the tails of the
 * logs, and writes it into the log folder. After a crash it also packs the report with the crash
 * dump into a zip beside it. writeProblemReport ties the steps together: it writes the text, tries
 * packProblemReport when crashReport is true, then deletes older reports. runReportAction starts
 * the folder open and the mail open together, and collects both results in shared state so that
 * onOpenFailed is called at most once, after the last one. The mail's link, subject and body use
 * the same previous-run information as the report.
 */
#include "app/ProblemReport.h"

#include "app/CrashHandler.h"
#include "app/Log.h"
#include "app/RegularFileInput.h"
#include "app/SafeText.h"
#include "app/SystemOpen.h"

namespace vn
{
namespace
{
// Byte limits handed to readLogTail: 400 KiB of the crashed run's log, 400 KiB of this run's log,
// and 200 KiB of the run before, which only appears in a problem report.
constexpr juce::int64 crashedRunTail = 409600;
constexpr juce::int64 thisRunTail = 409600;
constexpr juce::int64 runBeforeTail = 204800;
// Text reports and their zips both match the pattern deleteOldReports searches for, so a crash
// report and its zip take two of these places.
constexpr int reportsKept = 5;

/** A dump written more than this long before the crashed run started
    belongs to an earlier crash. */
constexpr juce::int64 dumpAgeToleranceMs = 60000;

/** Our dump holds registers, modules and at most 256 KiB of stack. */
constexpr juce::int64 maxPackedDumpBytes = 16 * 1024 * 1024;

// The body always ends with a line end, so the next title bar starts on a line of its own; an
// empty body leaves one blank line under its title.
void appendReportSection (juce::String& text, const juce::String& title, const juce::String& body)
{
    text << "\n==================== " << title << " ====================\n" << body;
    if (! body.endsWith ("\n"))
        text << "\n";
}

// The zip gets the report's name with its extension swapped, so both files sit side by side in the
// log folder.
juce::File packedReportFor (const juce::File& report) { return report.withFileExtension ("zip"); }

/** The report and the crash dump in one zip, when the dump is from the run
    that crashed. Returns the zip, or an empty file when there is none. */
juce::File packProblemReport (const juce::File& report)
{
    const auto dump = report.getParentDirectory().getChildFile (crashDumpFileName);
    if (! dump.existsAsFile())
        return {};

    // Only what our crash handler can have written: a pipe would stall the
    // report for good, a huge file would be packed for minutes.
    juce::String why;
    // openRegularFile fills why when it refuses the file, and the size check reuses why, so a
    // single log line covers either refusal.
    auto dumpData = openRegularFile (dump, &why);
    if (dumpData != nullptr && dumpData->getTotalLength() > maxPackedDumpBytes)
        why = "larger than " + juce::String (maxPackedDumpBytes) + " bytes";
    if (dumpData == nullptr || why.isNotEmpty())
    {
        writeLogLine ("Crash dump not packed: " + dump.getFullPathName() + ": " + why);
        return {};
    }

    // Example: if the crashed run started at 10:00:00, a dump last changed at 09:58:30 is more
    // than 60 s older, so it is left out and the report stays unpacked. When the start time is
    // unknown (0), any dump is taken. This return writes no log line.
    const auto started = getPreviousRunInfo().startTime;
    const auto dumpTime = dump.getLastModificationTime();
    if (started != 0 && dumpTime.toMilliseconds() < started - dumpAgeToleranceMs)
        return {};

    juce::ZipFile::Builder builder;
    builder.addFile (report, 9, report.getFileName());
    // The builder takes ownership of the released stream, and the dump's modification time becomes
    // the entry's time.
    builder.addEntry (dumpData.release(), 9, dump.getFileName(), dumpTime);

    const auto zip = packedReportFor (report);
    // The zip is written to a hidden temporary file and only replaces the target once it is
    // complete, so a failed write never leaves half a zip under the report's name.
    juce::TemporaryFile temp (zip, juce::TemporaryFile::useHiddenFile);
    juce::String error;

    {
        // The stream is scoped so that it is closed before the temporary file is moved over the
        // target.
        juce::FileOutputStream out (temp.getFile());

        // Failures are checked in order: the file would not open, an entry could not be read, or
        // the final flush reports a deferred write error.
        if (out.failedToOpen())
            error = out.getStatus().getErrorMessage();
        else if (! builder.writeToStream (out, nullptr))
            error = "can't read the report or the dump";
        else if (out.flush(); out.getStatus().failed())
            error = out.getStatus().getErrorMessage();
    }

    if (error.isEmpty() && ! temp.overwriteTargetFileWithTemporary())
        error = "can't create " + zip.getFullPathName();

    if (error.isNotEmpty())
    {
        writeLogLine ("Packed report could not be written: " + error);
        return {};
    }

    return zip;
}

// Comparator for sorting newest first; stable_sort keeps files with equal times in the order they
// were found.
bool isNewerFile (const juce::File& a, const juce::File& b)
{
    return a.getLastModificationTime().toMilliseconds() > b.getLastModificationTime().toMilliseconds();
}
}

//==============================================================================
juce::String readLogTail (const juce::File& file, juce::int64 limit)
{
    // A default File or a directory yields empty text without anything being opened.
    if (file == juce::File() || file.isDirectory())
        return {};

    // A pipe in a log's place would wait for a writer that never comes.
    auto in = openRegularFile (file);
    if (in == nullptr)
        return {};

    const auto size = in->getTotalLength();
    juce::MemoryBlock data;

    // When the file fits, up to limit bytes are read and no notice line is added.
    if (size <= limit)
    {
        in->readIntoMemoryBlock (data, (ssize_t) limit);
        return juce::String::fromUTF8 (static_cast<const char*> (data.getData()), (int) data.getSize());
    }

    // Example: for a 500000-byte log and a limit of 409600, reading starts at byte 90400. The
    // partial line up to the first '\n' is dropped, and the notice reports 90400 bytes, which does
    // not include that dropped partial line.
    in->setPosition (size - limit);
    in->readIntoMemoryBlock (data, (ssize_t) limit);

    // Start at the first complete line; a tail without any line end keeps nothing.
    const auto* bytes = static_cast<const char*> (data.getData());
    const auto* end = bytes + data.getSize();
    const auto* lineEnd = std::find (bytes, end, '\n');
    const auto* start = lineEnd == end ? end : lineEnd + 1;

    return "(" + juce::String (size - limit) + " bytes before this are left out)\n"
           + juce::String::fromUTF8 (start, (int) (end - start));
}

juce::String makeProblemReportText (bool crashReport, juce::Time now)
{
    const auto& previous = getPreviousRunInfo();
    const auto folder = getLogsFolder();

    juce::String text;
    text << "VANTRELO " << (crashReport ? "CRASH REPORT" : "PROBLEM REPORT") << "\n"
         << "Created " << now.formatted ("%Y-%m-%d %H:%M:%S") << " with Vantrelo " << appVersion << "\n"
         << getSystemInfo() << "\n";

    // A crash report describes the previous run and shows its log; a problem report shows this
    // run's log, plus the previous run's log when that file exists.
    if (crashReport)
    {
        text << "The last run ended unexpectedly";
        if (previous.startTime != 0)
            text << " (started " << juce::Time (previous.startTime).formatted ("%Y-%m-%d %H:%M:%S") << ")";
        if (! previous.loadingNames.isEmpty())
            text << " while loading " << previous.loadingNames.joinIntoString (", ");
        text << ".\n";

        // crashLogged tells whether the previous run's log received crash details before it ended.
        if (! previous.crashLogged)
            text << "No crash details in the log (maybe it hung and was force quit).\n";

        appendReportSection (text, "Log of the run that ended unexpectedly",
                             readLogTail (folder.getChildFile ("Vantrelo-previous.log"), crashedRunTail));
        appendReportSection (text, "System crash report",
                             "(none on Linux; the crash details are in the log above)");
    }
    else
    {
        appendReportSection (text, "Log of this run", readLogTail (folder.getChildFile ("Vantrelo.log"), thisRunTail));

        const auto before = folder.getChildFile ("Vantrelo-previous.log");
        if (before.exists())
            appendReportSection (text, "Log of the run before", readLogTail (before, runBeforeTail));
    }

    return text;
}

void deleteOldReports (const juce::File& folder)
{
    auto reports = findChildFilesSafely (folder, juce::File::findFiles, "Vantrelo-Report-*");

    // Once sorted newest first, every index from reportsKept onward belongs to an older report and
    // is deleted.
    std::stable_sort (reports.begin(), reports.end(), isNewerFile);

    for (int i = reportsKept; i < reports.size(); ++i)
        reports.getReference (i).deleteFile();
}

ReportOutcome writeProblemReport (bool crashReport)
{
    const auto now = juce::Time::getCurrentTime();
    const auto folder = getLogsFolder();
    // The name and the report's "Created" line are formatted from the same now, so they show the
    // same second.
    const auto report = folder.getChildFile ("Vantrelo-Report-" + now.formatted ("%Y-%m-%d-%H%M%S") + ".txt");

    const auto written = replaceFileWithText (report, makeProblemReportText (crashReport, now));
    if (written.failed())
    {
        writeLogLine ("Report could not be written: " + written.getErrorMessage());
        return { {}, "The report could not be written: " + written.getErrorMessage() };
    }

    // After a crash the zip is handed to the user in place of the text file; when there is no zip
    // (no dump, a stale dump, or packing failed), the text report is handed over instead.
    auto result = report;
    if (crashReport)
        if (const auto packed = packProblemReport (report); packed != juce::File())
            result = packed;

    // Old reports are deleted after the new one is written, so it counts among the five that are
    // kept.
    deleteOldReports (folder);
    writeLogLine ("Report written: " + result.getFileName());
    return { result, {} };
}

ReportOutcome runReportAction (bool crashReport, int choice,
                               std::function<void (const juce::String& error)> onOpenFailed)
{
    // Any other value, reportNotNow or an unknown button index, writes nothing and returns an
    // empty outcome; its error is empty, so it counts as succeeded.
    if (choice != reportShowFile && choice != reportSendEmail)
    {
        writeLogLine ("Report: not now");
        return {};
    }

    auto outcome = writeProblemReport (crashReport);
    if (! outcome.succeeded())
        return outcome;

    if (choice == reportSendEmail)
        writeLogLine ("Sending report by mail (mailto)");

    // Both opens start at once; their verdicts arrive on the message thread
    // in any order, and the user hears of the failures once, together.
    struct Verdicts
    {
        int pending = 0;
        juce::String folderError, mailError;
        std::function<void (const juce::String&)> onOpenFailed;
    };
    // The shared state keeps both callbacks' results alive until the last one arrives; pending
    // counts the opens still outstanding: 1 for showing the file, 2 when a mail is sent too.
    auto verdicts = std::make_shared<Verdicts>();
    verdicts->pending = choice == reportSendEmail ? 2 : 1;
    verdicts->onOpenFailed = std::move (onOpenFailed);

    auto arrived = [verdicts, file = outcome.file]
    {
        // Only the last verdict to arrive builds the message, so a folder failure waits for the
        // mail's verdict and both failures are reported in one call.
        if (--verdicts->pending > 0)
            return;

        juce::String error;
        if (verdicts->folderError.isNotEmpty())
            error << "The report " << file.getFileName() << " was written to " << file.getParentDirectory().getFullPathName()
                  << ", but the folder could not be shown: " << verdicts->folderError << "\n";
        if (verdicts->mailError.isNotEmpty())
            error << "The mail program could not be opened: " << verdicts->mailError
                  << "\nPlease mail the report " << file.getFileName() << " to " << supportAddress << ".\n";

        // No call is made when everything opened; trimEnd drops the final line end of the last
        // part.
        if (error.isNotEmpty() && verdicts->onOpenFailed != nullptr)
            verdicts->onOpenFailed (error.trimEnd());
    };

    // xdg-open can only open the folder; it can't select the file in it.
    const auto folder = outcome.file.getParentDirectory();
    openWithSystemHandler (folder.getFullPathName(), [verdicts, arrived] (const juce::Result& shown)
    {
        if (shown.failed())
        {
            writeLogLine ("Could not show the report's folder: " + shown.getErrorMessage());
            verdicts->folderError = shown.getErrorMessage();
        }
        arrived();
    });

    if (choice == reportSendEmail)
    {
        const auto link = makeMailtoLink (crashReport, outcome.file).toString (false);
        openWithSystemHandler (link, [verdicts, arrived] (const juce::Result& mailed)
        {
            if (mailed.failed())
            {
                writeLogLine ("Could not open the mail program: " + mailed.getErrorMessage());
                verdicts->mailError = mailed.getErrorMessage();
            }
            arrived();
        });
    }

    // Returns before either verdict has arrived; failures to open reach the caller only through
    // onOpenFailed.
    return outcome;
}

//==============================================================================
juce::URL makeMailtoLink (bool crashReport, const juce::File& reportFile)
{
    // Subject and body are escaped separately, so the '?' and '&' placed between them still work
    // as separators.
    return juce::URL::createWithoutParsing (
        juce::String ("mailto:") + supportAddress
        + "?subject=" + juce::URL::addEscapeChars (makeMailSubject (crashReport), false, false)
        + "&body=" + juce::URL::addEscapeChars (makeMailBody (crashReport, reportFile), false, false));
}

juce::String makeMailSubject (bool crashReport)
{
    return juce::String ("Vantrelo ") + appVersion + (crashReport ? " crash report" : " problem report");
}

juce::String makeMailBody (bool crashReport, const juce::File& reportFile)
{
    juce::String body;
    body << supportGreeting << "\n\n"
         << (crashReport ? "Vantrelo quit unexpectedly. What were you doing just before?"
                         : "What happened, and what were you doing just before?")
         << "\n\n\n\n---\n"
         << "Vantrelo " << appVersion << "\n"
         << getSystemInfo() << "\n";

    const auto& previous = getPreviousRunInfo();
    if (crashReport && ! previous.loadingNames.isEmpty())
        body << "While loading " << previous.loadingNames.joinIntoString (", ") << "\n";

    // The body names the file and its folder, because the user has to attach the file by hand;
    // after a crash that file is the zip.
    body << "Please attach the report: " << reportFile.getFileName() << "\n("
         << "The file manager" << " shows it: " << reportFile.getParentDirectory().getFullPathName() << ")\n";
    return body;
}
}
