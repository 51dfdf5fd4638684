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
    volatile char frame[512];
    frame[0] = (char) (previous != nullptr ? previous[0] + 1 : 0);
    if (depth == -1)
        return 0;
    return recurseForever (frame, depth + 1) + frame[3];
}

[[gnu::noinline]] void writeToAddress16()
{
    volatile std::uintptr_t address = 0x10;
    *reinterpret_cast<volatile int*> (address) = 1;
}

void crashAs (const juce::String& kind)
{
    if (kind == "null write" || kind == "null write while loading" || kind == "null write into a full log")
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
    const char* folder = std::getenv ("VN_CRASH_FOLDER");
    const char* kindText = std::getenv ("VN_CRASH_KIND");
    if (folder == nullptr || kindText == nullptr)
        return;

    const juce::String kind (kindText);
    startLog (juce::File (folder));
    writeLogLine ("about to crash: " + kind);

    if (kind == "null write while loading")
        markPluginLoading (test::makePlugin ("Zam", "ZamTube"));

    if (kind == "null write into a full log")
        appendToLog (juce::String::repeatedString ("x", (int) logSizeCap));

    crashAs (kind);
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

    const Case cases[] = {
        { "null write",
          { "\n=== CRASH ===\nSignal: SIGSEGV (bad memory access) (11) at 0x", ", writing 0x0000000000000010\nThread: main (user interface)\nCall stack:\n  0  app_tests  0x",
            "  app_tests  0x", "Crash dump: Vantrelo-crash.dmp\n=== END ===\n" },
          { "Signal: 11 SIGSEGV (bad memory access)", "Crashing module: app_tests +0x", "Fault address: 0x0000000000000010" } },
        { "null write while loading",
          { "Thread: main (user interface)\nLoading plugin: Zam: ZamTube\nCall stack:\n", "=== END ===\n" },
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
    ASSERT_EQ (words.size(), 6) << line;
    EXPECT_EQ (words[0], "Binary");
    EXPECT_EQ (words[2].length(), 40) << "a GNU build id is 20 bytes";
    EXPECT_TRUE (words[2].containsOnly ("0123456789abcdef"));
    EXPECT_EQ (words[3] + " " + words[4], "loaded at");
    EXPECT_TRUE (words[5].startsWith ("0x"));
    EXPECT_NE (words[5], "0x0");
    EXPECT_FALSE (words[5].startsWith ("0x0")) << "no leading zeros";
}
