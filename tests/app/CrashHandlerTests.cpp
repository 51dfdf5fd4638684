/*
 * Checks the crash handler by running this test binary again as a child process. The child starts
 * a log in a temporary folder and then crashes on purpose in a way chosen through environment
 * variables. The parent then reads back the log section and the dump file the handler left, and
 * checks that a new start learns of the crash. Other tests cover the signal names and the binary
 * line with its build id and load address. They also cover the system line's language field under
 * raw environment values and its system name when /etc/os-release is bind-mounted over in a
 * private mount namespace.
 */
#include "AppTestSupport.h"
#include "app/CrashHandler.h"

#include <csignal>
#include <stdexcept>
#include <thread>

using namespace vn;

namespace
{
// Kept out of line and recursive for real, so the stack really runs out.
[[gnu::noinline]] int recurseForever (volatile char* previous, int depth)
{
    // A 512-byte frame per call uses up the stack quickly, and volatile keeps the writes from
    // being dropped.
    volatile char frame[512];
    frame[0] = (char) (previous != nullptr ? previous[0] + 1 : 0);
    if (depth == -1)
        return 0;
    // Adding frame[3] after the call uses it afterwards, so the recursive call cannot become a
    // tail call that reuses the frame.
    return recurseForever (frame, depth + 1) + frame[3];
}

[[gnu::noinline]] void writeToAddress16()
{
    // The handler is expected to report this address both as "writing 0x0000000000000010" in the
    // log and as the dump's fault address.
    volatile std::uintptr_t address = 0x10;
    *reinterpret_cast<volatile int*> (address) = 1;
}

void crashAs (const juce::String& kind)
{
    // Several kinds crash the same way and differ only in what the child marks as loading before
    // it crashes.
    if (kind == "null write" || kind.startsWith ("null write while loading") || kind == "null write into a full log")
        writeToAddress16();
    else if (kind == "abort")
        std::abort();
    else if (kind == "throw on another thread")
        std::thread ([] { throw std::runtime_error ("boom from a worker"); }).join();
    else if (kind == "stack overflow")
        recurseForever (nullptr, 0);
}
}

//==============================================================================
// The crashing child: starts a log in the given folder, then crashes as told.
VN_TEST_CHILD (CrashChild)
{
    // Without both variables the child returns at once, so it only crashes when started by the
    // tests below.
    const char* folder = std::getenv ("VN_CRASH_FOLDER");
    const char* kindText = std::getenv ("VN_CRASH_KIND");
    if (folder == nullptr || kindText == nullptr)
        return;

    const juce::String kind (kindText);
    startLog (juce::File (folder));
    writeLogLine ("about to crash: " + kind);

    if (kind == "null write while loading" || kind == "null write while loading a plug-in and a song")
        markPluginLoading (test::makePlugin ("Zam", "ZamTube"));
    if (kind == "null write while loading a song" || kind == "null write while loading a plug-in and a song")
        markSongLoading ("/music/backing.wav");

    // Fills the log up to its cap, so the crash section must be written past the cap, after the
    // "log is full" note.
    if (kind == "null write into a full log")
        appendToLog (juce::String::repeatedString ("x", (int) logSizeCap));

    crashAs (kind);
    // Reaching this line means the crash did not happen. The parent looks for "still alive" in the
    // child's output.
    FAIL() << "still alive after " << kind;
}

TEST (CrashHandler, CrashesLeaveTheLogSectionAndADump)
{
    struct Case
    {
        const char* kind;
        juce::StringArray logTexts;     // in this order in the log
        juce::StringArray dumpTexts;    // anywhere in the dump
    };

    // Log fragments must appear in the listed order. Dump fragments may appear anywhere in the
    // dump's text part.
    const Case cases[] = {
        { "null write",
          { "\n=== CRASH ===\nSignal: SIGSEGV (bad memory access) (11) at 0x", ", writing 0x0000000000000010\nThread: main (user interface)\nCall stack:\n  0  app_tests  0x",
            "  app_tests  0x", "Crash dump: Vantrelo-crash.dmp\n=== END ===\n" },
          { "Signal: 11 SIGSEGV (bad memory access)", "Crashing module: app_tests +0x", "Fault address: 0x0000000000000010" } },
        { "null write while loading",
          { "Thread: main (user interface)\nLoading plugin: Zam: ZamTube\nCall stack:\n", "=== END ===\n" },
          { "Signal: 11 SIGSEGV" } },
        { "null write while loading a song",
          { "Thread: main (user interface)\nLoading song: backing.wav\nCall stack:\n", "=== END ===\n" },
          { "Signal: 11 SIGSEGV" } },
        { "null write while loading a plug-in and a song",
          { "Thread: main (user interface)\nLoading plugin: Zam: ZamTube\nLoading song: backing.wav\nCall stack:\n", "=== END ===\n" },
          { "Signal: 11 SIGSEGV" } },
        { "null write into a full log",
          { "(log is full, further lines are dropped)\n\n=== CRASH ===\nSignal: SIGSEGV", "=== END ===\n" },
          { "Signal: 11 SIGSEGV" } },
        { "abort",
          { "\n=== CRASH ===\nSignal: SIGABRT (abort) (6) at 0x", "\nThread: main (user interface)\nCall stack:\n", "  app_tests  0x", "=== END ===\n" },
          { "Signal: 6 SIGABRT (abort)", "  app_tests  0x" } },
        { "throw on another thread",
          { "\n=== UNCAUGHT C++ EXCEPTION ===\nboom from a worker\n\n=== CRASH ===\nSignal: SIGABRT (abort) (6)", "\nThread: other\n", "=== END ===\n" },
          { "Signal: 6 SIGABRT", " other\n" } },
        { "stack overflow",
          { "\n=== CRASH ===\nSignal: SIGSEGV (stack overflow) (11) at 0x", "\nThread: main (user interface)\n", "  app_tests  0x", "=== END ===\n" },
          { "Signal: 11 SIGSEGV (stack overflow)", "Crashing module: app_tests +0x" } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        test::TempFolder folder;

        juce::StringPairArray env;
        env.set ("VN_CRASH_FOLDER", folder.folder.getFullPathName());
        env.set ("VN_CRASH_KIND", c.kind);
        const auto output = test::runSelf ({ test::childArgument ("CrashChild") }, env);
        ASSERT_FALSE (output.contains ("still alive")) << output;

        const auto log = (folder / "Vantrelo.log").loadFileAsString();
        int from = 0;
        for (auto& text : c.logTexts)
        {
            // Searching from the last match's position enforces the order. jmax keeps from from
            // moving back to −1 when a fragment is missing.
            const int at = log.indexOf (from, text);
            EXPECT_GE (at, 0) << "missing in order: " << text << "\n---\n" << log.substring (log.indexOf ("=== ") - 200);
            from = juce::jmax (from, at);
        }
        EXPECT_TRUE (log.endsWith ("=== END ===\n"));

        const auto dump = folder / crashDumpFileName;
        juce::MemoryBlock dumpData;
        ASSERT_TRUE (dump.loadFileAsData (dumpData));
        const auto dumpText = juce::String::fromUTF8 (static_cast<const char*> (dumpData.getData()),
                                                      (int) dumpData.getSize()).upToFirstOccurrenceOf ("\nStack memory from", true, false);
        EXPECT_TRUE (dumpText.startsWith ("VANTRELO CRASH DUMP 1\n"));
        for (auto& text : c.dumpTexts)
            EXPECT_TRUE (dumpText.contains (text)) << text << "\n---\n" << dumpText.substring (0, 600);

        EXPECT_TRUE (dumpText.contains ("\nRegisters:\nr8 0x")) << dumpText.substring (0, 600);
        EXPECT_TRUE (dumpText.contains ("/app_tests\n")) << "module list";
        EXPECT_TRUE (dumpText.contains ("/libc.so.6\n")) << "module list";
        // More than 1024 bytes beyond the text part means stack memory was appended.
        EXPECT_GT ((int) dumpData.getSize() - dumpText.getNumBytesAsUTF8(), 1024) << "stack memory";
        EXPECT_EQ (dump.getFileName(), "Vantrelo-crash.dmp");

        // The next start learns of the crash from the markers and the log.
        startLog (folder.folder);
        EXPECT_TRUE (getPreviousRunInfo().endedUnexpectedly);
        EXPECT_TRUE (getPreviousRunInfo().crashLogged);
        endLog();
    }
}

TEST (CrashHandler, DumpPathTooLongForItsBufferWritesNoDump)
{
    test::TempFolder folder;
    auto deep = folder.folder;
    // Adds 36-character folder levels until the dump's full path is at least 1023 bytes. The test
    // expects no dump for such a path, while the log section still closes with END.
    while (deep.getChildFile (crashDumpFileName).getFullPathName().getNumBytesAsUTF8() < 1023)
        deep = deep.getChildFile ("abcdefghijklmnopqrstuvwxyz0123456789");

    juce::StringPairArray env;
    env.set ("VN_CRASH_FOLDER", deep.getFullPathName());
    env.set ("VN_CRASH_KIND", "null write");
    test::runSelf ({ test::childArgument ("CrashChild") }, env);

    const auto log = deep.getChildFile ("Vantrelo.log").loadFileAsString();
    EXPECT_TRUE (log.contains ("\n=== CRASH ===\n"));
    EXPECT_FALSE (log.contains ("Crash dump:"));
    EXPECT_TRUE (log.endsWith ("\n=== END ===\n"));
    EXPECT_FALSE (deep.getChildFile (crashDumpFileName).exists());
}

TEST (CrashHandler, SignalNames)
{
    struct Case { int signal; const char* name; };
    const Case cases[] = {
        { SIGSEGV, "SIGSEGV (bad memory access)" }, { SIGBUS, "SIGBUS (bad memory access)" },
        { SIGILL, "SIGILL (illegal instruction)" }, { SIGFPE, "SIGFPE (arithmetic error)" },
        { SIGTRAP, "SIGTRAP (trap)" },              { SIGABRT, "SIGABRT (abort)" },
        { SIGTERM, "signal" },
    };

    for (auto& c : cases)
        EXPECT_STREQ (getSignalName (c.signal), c.name) << c.signal;
}

TEST (CrashHandler, ExecutableLineNamesTheBuildIdAndLoadAddress)
{
    const auto line = getExecutableLine();
    const auto words = juce::StringArray::fromTokens (line, " ", {});
    // Six words: "Binary", a second word, the build id, "loaded", "at" and the address.
    ASSERT_EQ (words.size(), 6) << line;
    EXPECT_EQ (words[0], "Binary");
    // The build id is printed as hex, two digits per byte, so 20 bytes give 40 characters.
    EXPECT_EQ (words[2].length(), 40) << "a GNU build id is 20 bytes";
    EXPECT_TRUE (words[2].containsOnly ("0123456789abcdef"));
    EXPECT_EQ (words[3] + " " + words[4], "loaded at");
    EXPECT_TRUE (words[5].startsWith ("0x"));
    EXPECT_NE (words[5], "0x0");
    // The load address has no leading zeros, unlike the fixed-width hex the crash section writes.
    EXPECT_FALSE (words[5].startsWith ("0x0")) << "no leading zeros";
}

//==============================================================================
/*  The system line's language field and its system name, from what the
    user's session and the machine hold. */
namespace
{
/** Sets raw bytes (nullptr removes) and restores on destruction. */
struct RawVariable
{
    // Uses setenv directly so that bytes which are not valid UTF-8 reach the environment
    // unchanged. The destructor puts back the old value, or removes the variable if it was unset.
    RawVariable (const char* n, const char* value) : name (n)
    {
        const char* old = std::getenv (name);
        wasSet = old != nullptr;
        // The old value is copied because the pointer getenv returns may not survive a later
        // setenv or unsetenv.
        saved = old != nullptr ? old : "";
        if (value != nullptr) ::setenv (name, value, 1); else ::unsetenv (name);
    }
    ~RawVariable() { if (wasSet) ::setenv (name, saved.c_str(), 1); else ::unsetenv (name); }

    const char* name;
    bool wasSet = false;
    std::string saved;
};

juce::String lastField (const juce::String& line)
{
    // The language is the text after the last field separator of the system line.
    return line.fromLastOccurrenceOf (juce::String::fromUTF8 (" \xc2\xb7 "), false, false);
}
}

TEST (CrashHandler, LanguageFieldTakesAValueThatIsNotUtf8AsUnset)
{
    struct Case { const char* name; const char* all; const char* messages; const char* lang; const char* expected; };
    // Priority runs LC_ALL, then LC_MESSAGES, then LANG, and a value that is not valid UTF-8
    // counts as unset. For example, the overlong LC_ALL is skipped, so LC_MESSAGES "it_IT" gives
    // "it-IT" even though LANG is set. When LANG is the only variable and it is invalid, the
    // result is the default "en-US".
    const Case cases[] = {
        { "plain LANG",                  nullptr,           nullptr,   "de_DE.UTF-8",   "de-DE" },
        { "LC_ALL with a lone 0x80",     "\x80",            nullptr,   "de_DE.UTF-8",   "de-DE" },
        { "LC_ALL with an overlong form", "pt_BR\xe0\x80\xaf", "it_IT", "de_DE",        "it-IT" },
        { "LANG with 0x80 after a dot",  nullptr,           nullptr,   "fr_FR.\x80",    "en-US" },
        { "LANG with an overlong \"_\"", nullptr,           nullptr,   "sv\xc1\x9fSE",  "en-US" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // All three variables are set or removed for each case and restored when the loop body
        // ends.
        RawVariable all ("LC_ALL", c.all), messages ("LC_MESSAGES", c.messages), lang ("LANG", c.lang);
        EXPECT_EQ (lastField (getSystemInfo()), juce::String (c.expected));
    }
}

VN_TEST_CHILD (SystemLine)
{
    // The child prints the system line so the parent can read it from the output. It flushes
    // before returning.
    std::printf ("%s\n", getSystemInfo().toRawUTF8());
    std::fflush (stdout);
}

TEST (CrashHandler, SystemNameReadsOsReleaseOnlyAsASmallRegularFile)
{
    // /etc/os-release replaced, in a mount namespace of the child's own, by
    // what no reader should wait on or read whole. Needs root (CI runs as
    // root); elsewhere the namespace can't be made and the test skips.
    test::TempFolder temp;
    const auto fifo = temp / "fifo";
    // Opening a FIFO for reading blocks until a writer opens it, and none ever does here.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto big = temp / "big";
    big.replaceWithText ("PRETTY_NAME=\"Big\"\n");
    // Grows the file to 2 GiB (2 << 30 bytes) without writing data. Its readable first line is
    // still "Big", yet the expected name is plain "Linux".
    ASSERT_EQ (::truncate (big.getFullPathName().toRawUTF8(), 2LL << 30), 0);
    const auto odd = temp / "odd";
    const char oddText[] = "PRETTY_NAME=\"Deb\x80ian\"\n";   // raw bytes: a String would make 0x80 valid UTF-8
    ASSERT_TRUE (odd.replaceWithData (oddText, sizeof (oddText) - 1));

    struct Case { const char* name; juce::File file; const char* expected; };
    const Case cases[] = {
        { "a FIFO",                   fifo,              "Linux" },
        { "/dev/zero",                juce::File ("/dev/zero"), "Linux" },
        { "2 GB, sparse",             big,               "Linux" },
        { "a Latin-1 byte",           odd,               "Linux (Deb\xef\xbf\xbdian)" },
    };

    // Whether a mount namespace can be made here at all, asked apart from
    // the cases: an exit code of a real run is then never taken for it.
    {
        juce::ChildProcess probe;
        // Runs a trivial command inside a new mount namespace. If that fails, every case would
        // fail for the same reason, so the test skips instead.
        if (! probe.start (juce::StringArray { "unshare", "-m", "--propagation", "private", "true" })
            || ! probe.waitForProcessToFinish (20000) || probe.getExitCode() != 0)
            GTEST_SKIP() << "no mount namespace here";
    }

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ChildProcess child;
        // Inside the namespace the shell binds the case's file over /etc/os-release. It exits with
        // 77 if the mount fails, so the parent can tell a skip from a failure. exec then replaces
        // the shell with the SystemLine child, so the exit code and output are the child's.
        ASSERT_TRUE (child.start (juce::StringArray { "unshare", "-m", "--propagation", "private", "sh", "-c",
                                                      "mount --bind \"$1\" /etc/os-release || exit 77; exec \"$2\" --vn-child=SystemLine",
                                                      "sh", c.file.getFullPathName(), self }));
        // Waits at most 20 s. A child still blocked is killed, so it does not outlive the test.
        const bool ended = child.waitForProcessToFinish (20000);
        if (! ended)
            child.kill();
        ASSERT_TRUE (ended) << "the start waited on /etc/os-release";
        if (child.getExitCode() == 77)
            GTEST_SKIP() << "no bind mount here";
        const auto line = child.readAllProcessOutput().trim();
        EXPECT_EQ (child.getExitCode(), 0u) << line;
        // The system name is the part before the first field separator.
        EXPECT_EQ (line.upToFirstOccurrenceOf (juce::String::fromUTF8 (" \xc2\xb7 "), false, false),
                   juce::String::fromUTF8 (c.expected)) << line;
    }
}
