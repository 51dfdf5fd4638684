#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

/*  The scan child: the program started by itself as
        <program> --scan-vst3 <bundle> <result file>
    examines one VST3 bundle and writes what it found as a "SCAN" element,
    so that a plug-in that crashes or hangs while it is loaded takes only the
    child down. The process entry checks the command line before anything of
    the application exists; the catalog's scan thread starts the children and
    reads their results.
*/
namespace vn
{
/** How the program starts its own executable (findStartableOwnExecutable),
    as the bytes the system gave:
    a folder name that is not UTF-8 (an old archive unpacked as it was) has
    no juce::String that names it, and the scan child must still start. Set
    once by the process entry before any other thread exists, read by the
    scan thread afterwards. Empty when the program does not know it; new
    bundles then stay unexamined, since a plug-in is never loaded in the
    program itself to find out what it holds. */
extern std::string ownExecutableFile;

/** The program's own executable as the system knows it (/proc/self/exe),
    kept as bytes. JUCE's currentExecutableFile rebuilds it from argv[0] and
    the working folder, which names the wrong file when the program was
    started through PATH. Falls back to JUCE's answer where /proc is not
    mounted. */
std::string findOwnExecutableFile();

/** The path by which the program starts itself as a scan child:
    "/proc/self/exe" where /proc is mounted. The system resolves it to this
    program's own file even after that was deleted or moved while it runs
    (a build tree cleaned, a package removed or updated), and whatever bytes
    its folder's name holds; a path read once at start would name nothing
    then. Elsewhere, findOwnExecutableFile(). */
std::string findStartableOwnExecutable();

/** True when the parameters (without the program path) ask for the scan child:
    at least three, the first exactly "--scan-vst3". */
bool isScanChildCommandLine (const juce::StringArray& parameters);

/** Process entry helper: when argv asks for the scan child, runs it (and does
    not return); otherwise returns at once, having touched nothing. */
void runScanChildIfRequested (int argc, char* argv[]);

/** The scan child's exit code when it examined the bundle but could not
    write its result: the parent then marks nothing failed. */
constexpr int scanChildResultNotWritten = 3;

/** The child side: ignores the quit signals its start held (it is started
    apart from the program's signals, see SpawnedProcess), initialises
    JUCE's GUI runtime and nothing else, examines the bundle with the VST3
    format, writes the "SCAN" result file and ends the process at once with
    exit code 0, or scanChildResultNotWritten when the file could not be
    written. A crash or hang while the bundle is examined leaves no result
    file. */
[[noreturn]] void runScanChild (const juce::String& bundlePath, const juce::String& resultPath);

/** Writes the "SCAN" element with one "PLUGIN" per type (through a temporary
    file that replaces the target). Returns false when it could not write. */
bool writeScanResult (const juce::OwnedArray<juce::PluginDescription>& types, const juce::File& file);

/** Reads a result file: true when it parses and its root is "SCAN" (any
    letter case); then every child JUCE reads as a plug-in description is
    appended to types, in order. */
bool readScanResult (const juce::File& file, std::vector<juce::PluginDescription>& types);
}
