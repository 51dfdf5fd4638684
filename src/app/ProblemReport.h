#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/*  Problem reports: a text file in the log folder with the version, the
    machine, what is known about an unexpected end and the tails of the logs,
    which the user can send to support by mail. After a crash it is packed
    with the crash dump into a zip of the same name. The folder keeps the
    newest five "Vantrelo-Report-" files.

    Everything here runs on the message thread, after startLog.
*/
namespace vn
{
/** Where problem reports are mailed to. */
constexpr const char* supportAddress = "support@vantrelo.app";

/** The first line of the mail body, addressed to the person at support. */
constexpr const char* supportGreeting = "Hi Jonas,";

/** The offer's answer: the index of the pressed button. */
enum ReportChoice
{
    reportNotNow    = 0,   ///< "NOT NOW"
    reportShowFile  = 1,   ///< "SHOW FILE"
    reportSendEmail = 2    ///< "SEND EMAIL"
};

/** What a report action did. */
struct ReportOutcome
{
    juce::File file;        ///< the file handed to the user; empty when none was written
    juce::String error;     ///< empty on success, else what failed, to show the user

    bool succeeded() const  { return error.isEmpty(); }
};

//==============================================================================
/** Carries out the user's answer to a report offer (crash report when
    crashReport is true): nothing for "NOT NOW", else writes the report and
    shows its folder, and for "SEND EMAIL" opens a new mail to support whose
    body asks the user to attach the shown file. Failures are logged and
    reported, never passed off as success: a report not written in the
    outcome; a folder or mail program that did not open later, once both
    verdicts are in, through one call of onOpenFailed with what to show
    (message thread; the caller guards what it touches). The caller closes
    the offer first. */
ReportOutcome runReportAction (bool crashReport, int choice,
                               std::function<void (const juce::String& error)> onOpenFailed = {});

/** Writes the report (and, after a crash with a fresh dump, the packed
    report) into the log folder, deletes old reports and logs
    "Report written: <name>". The outcome's file is the packed report when
    there is one, else the report; on failure it is empty and the failure is
    logged. */
ReportOutcome writeProblemReport (bool crashReport);

/** The report's text, "\n" line ends (written as CR LF), created at now. */
juce::String makeProblemReportText (bool crashReport, juce::Time now);

/** The end of a log file: the whole text when it has at most limit bytes,
    else the complete lines among its last limit bytes after a line
    "(N bytes before this are left out)". Empty when the file can't be read. */
juce::String readLogTail (const juce::File& file, juce::int64 limit);

/** Keeps the five newest "Vantrelo-Report-*" files of the folder. */
void deleteOldReports (const juce::File& folder);

//==============================================================================
/** "mailto:" + supportAddress + "?subject=" + escaped subject + "&body=" +
    escaped body, made without parsing. */
juce::URL makeMailtoLink (bool crashReport, const juce::File& reportFile);

/** "Vantrelo <version> crash report" or "... problem report". */
juce::String makeMailSubject (bool crashReport);

/** The mail's text: greeting, question, room for the answer, version,
    machine, and which file to attach and where it is. */
juce::String makeMailBody (bool crashReport, const juce::File& reportFile);
}
