#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

/*  Small helpers shared by the test programs. */
namespace vn::test
{
/** A fresh folder under the system temp folder, deleted with this object.
    Its name holds the process id: ctest runs test programs side by side. */
struct TempFolder
{
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("vn-test-" + juce::String (::getpid()) + "-", {}, false))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(); }

    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File folder;
};

/** A child entry point: a function this test program runs instead of its
    tests when started with childArgument (name), for behaviour that needs a
    process of its own (a crash, a kill, typefaces fixed once per process).
    CTest never sees it, so no test is listed that only skips. Define one
    with VN_TEST_CHILD (Name) { ... } at namespace scope. */
using ChildEntry = void (*)();
bool registerChildEntry (const char* name, ChildEntry entry);

/** True when this test program has a window system to open windows on.
    DISPLAY alone does not tell: without one, the test main points it at a
    display that never exists. Suites whose name ends in "InWindow" are
    skipped without a display by the test main itself. */
bool hasDisplay();

/** True in the test command (scripts/test.sh, CI), which sets
    VN_TEST_EVERY_PART=1: everything scripts/deps.sh installs is there
    (jackd, Xvfb, openbox, zam-plugins, the locales, ...), so a test that
    cannot get one of those parts has found a fault and fails. Run by hand,
    where one may be missing, such a test skips. */
inline bool everyPartInstalled()
{
    const char* value = std::getenv ("VN_TEST_EVERY_PART");
    return value != nullptr && std::strcmp (value, "1") == 0;
}

/** For a test body or a fixture's SetUp: goes on when condition holds;
    otherwise ends the test, saying why (what is streamed after it, e.g.
    VN_NEEDS_PART (jack.ready) << jack.why): a failure in the test command,
    a skip when run by hand. */
#define VN_NEEDS_PART(condition) \
    if (condition) {} \
    else \
        return ::testing::internal::AssertHelper (::vn::test::everyPartInstalled() ? ::testing::TestPartResult::kFatalFailure \
                                                                                  : ::testing::TestPartResult::kSkip, \
                                                  __FILE__, __LINE__, \
                                                  ::vn::test::everyPartInstalled() ? "a part every test machine has is missing (" #condition "): " : "") \
               = ::testing::Message()

/** The argument that makes runSelf's child run the entry name. */
/** Runs write while this process may write files of at most limitBytes, with
    SIGXFSZ ignored: the system then refuses the data past it ("File too
    large") as a full disk would refuse it. Tests run as root on CI, where a
    closed folder refuses nothing, so this stands in for every refusal. */
inline juce::Result withFileSizeLimit (rlim_t limitBytes, const std::function<juce::Result()>& write)
{
    rlimit saved {};
    ::getrlimit (RLIMIT_FSIZE, &saved);
    const auto previous = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = limitBytes;
    ::setrlimit (RLIMIT_FSIZE, &small);
    const auto result = write();
    ::setrlimit (RLIMIT_FSIZE, &saved);
    std::signal (SIGXFSZ, previous);
    return result;
}

inline juce::String childArgument (const char* name) { return juce::String ("--vn-child=") + name; }

#define VN_TEST_CHILD(name) \
    static void vnTestChild_##name(); \
    [[maybe_unused]] static const bool vnTestChildRegistered_##name = ::vn::test::registerChildEntry (#name, vnTestChild_##name); \
    static void vnTestChild_##name()

/** Sets environment variables for the life of this object ("<unset>"
    removes one), restoring the old values afterwards. */
struct ScopedEnvironment
{
    explicit ScopedEnvironment (std::initializer_list<std::pair<const char*, juce::String>> values)
    {
        for (auto& [name, value] : values)
        {
            const char* old = std::getenv (name);
            saved.push_back ({ name, old != nullptr, old != nullptr ? juce::String (old) : juce::String() });

            if (value == "<unset>")
                ::unsetenv (name);
            else
                ::setenv (name, value.toRawUTF8(), 1);
        }
    }

    ~ScopedEnvironment()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        {
            if (it->wasSet)
                ::setenv (it->name, it->value.toRawUTF8(), 1);
            else
                ::unsetenv (it->name);
        }
    }

    struct Saved { const char* name; bool wasSet; juce::String value; };
    std::vector<Saved> saved;
};

/** Points the user's home (and so the application folder) at a temporary
    folder for the life of this object. */
struct TemporaryHome
{
    TempFolder temp;
    ScopedEnvironment environment { { "HOME", temp.folder.getFullPathName() } };
};

/** A recording stand-in for xdg-open, put first on PATH by use(): each call
    is appended to a file, and VN_FAKE_OPEN_EXIT chooses its exit code
    ("sleep" hangs, "sleep3" exits with 0 after three seconds, "kill" dies by
    a signal, "hold" runs until release() and then exits with 0, at most
    60 s; every end but a kill is noted, see handlerEnded()). use() also points the runtime
    folder (and so our private temporary folder, where copies to open are
    placed) at a folder of the test's own. */
struct FakeOpener
{
    explicit FakeOpener (const juce::File& folder)
        : bin (folder.getChildFile ("bin")), calls (folder.getChildFile ("xdg-open-calls.txt")),
          runtime (folder.getChildFile ("run")), released (folder.getChildFile ("xdg-open-released")),
          ends (folder.getChildFile ("xdg-open-ends.txt"))
    {
        bin.createDirectory();
        runtime.createDirectory();
        ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
        const auto script = bin.getChildFile ("xdg-open");
        // The call is recorded with one write, so a reader never sees half of it.
        script.replaceWithText ("#!/bin/sh\n"
                                "record=$(printf 'call %s\\n' \"$#\"; for a in \"$@\"; do printf 'arg %s\\n' \"$a\"; done)\n"
                                "printf '%s\\n' \"$record\" >> \"$VN_FAKE_OPEN_LOG\"\n"
                                "trap 'echo end >> \"$VN_FAKE_OPEN_ENDS\"' EXIT\n"
                                "case \"$VN_FAKE_OPEN_EXIT\" in\n"
                                "  sleep) sleep 20 ;;\n"
                                "  sleep*) sleep \"${VN_FAKE_OPEN_EXIT#sleep}\"; exit 0 ;;\n"
                                "  kill) trap - EXIT; kill -9 $$ ;;\n"
                                "  hold) i=0; while [ ! -e \"$VN_FAKE_OPEN_RELEASED\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i + 1)); done; exit 0 ;;\n"
                                "esac\n"
                                "exit \"${VN_FAKE_OPEN_EXIT:-0}\"\n", false, false, "\n");
        script.setExecutePermission (true);
    }

    /** The calls so far, one "arg ..." list each. */
    juce::StringArray recordedCalls() const
    {
        juce::StringArray result;
        for (auto& line : juce::StringArray::fromLines (calls.loadFileAsString()))
        {
            if (line.startsWith ("call "))
                result.add ({});
            else if (line.startsWith ("arg "))
                result.getReference (result.size() - 1) << (result[result.size() - 1].isEmpty() ? "" : "|") << line.substring (4);
        }
        return result;
    }

    /** Waits for at least count calls (xdg-open runs on its own: the call
        that started it has long returned), at most timeoutMs. */
    juce::StringArray waitForCalls (int count, int timeoutMs = 60000) const
    {
        for (int waited = 0; recordedCalls().size() < count && waited < timeoutMs; waited += 10)
            juce::Thread::sleep (10);
        return recordedCalls();
    }

    ScopedEnvironment use (const juce::String& exit) const
    {
        return ScopedEnvironment ({ { "PATH", bin.getFullPathName() + ":/usr/bin:/bin" },
                                    { "VN_FAKE_OPEN_LOG", calls.getFullPathName() },
                                    { "VN_FAKE_OPEN_EXIT", exit },
                                    { "VN_FAKE_OPEN_RELEASED", released.getFullPathName() },
                                    { "VN_FAKE_OPEN_ENDS", ends.getFullPathName() },
                                    { "XDG_RUNTIME_DIR", runtime.getFullPathName() } });
    }

    /** Lets every held xdg-open ("hold") end; hold() holds the next ones again. */
    void release() const { released.create(); }
    void hold() const    { released.deleteFile(); }

    /** How many xdg-opens have ended (a kill is not counted). */
    int handlerEnded() const
    {
        const auto text = ends.loadFileAsString().trim();
        return text.isEmpty() ? 0 : juce::StringArray::fromLines (text).size();
    }

    juce::File bin, calls, runtime, released, ends;
};

/** The shared temporary folder (TMPDIR) where another user made our private
    folder's name first, open to all (as root, it is then given away to
    "nobody"); no runtime folder, and a state folder of the test's own. */
struct HeldSharedName
{
    HeldSharedName()
    {
        tmp.createDirectory();
        held.createDirectory();
        ::chmod (held.getFullPathName().toRawUTF8(), 0777);
        if (::getuid() == 0)
            juce::ignoreUnused (::chown (held.getFullPathName().toRawUTF8(), 65534, 65534));
    }

    TempFolder temp;
    juce::File tmp = temp / "tmp", state = temp / "state";
    juce::File held = tmp.getChildFile ("vantrelo-" + juce::String ((juce::int64) ::getuid()));
    ScopedEnvironment environment { { "XDG_RUNTIME_DIR", "<unset>" },
                                    { "TMPDIR", tmp.getFullPathName() },
                                    { "XDG_STATE_HOME", state.getFullPathName() } };
};

/** Ends the test program with a message when the scope it guards has not
    finished within the given seconds: a test of something that hung fails
    at once instead of waiting for ctest's timeout. */
struct Watchdog
{
    Watchdog (int seconds, const char* what)
        : thread ([this, seconds, what]
          {
              std::unique_lock<std::mutex> lock (mutex);
              if (! finishedChanged.wait_for (lock, std::chrono::seconds (seconds), [this] { return finished; }))
              {
                  std::fprintf (stderr, "Watchdog: %s did not finish within %d s\n", what, seconds);
                  std::fflush (stderr);
                  std::_Exit (1);
              }
          })
    {
    }

    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        finishedChanged.notify_all();
        thread.join();
    }

    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool finished = false;
    std::thread thread;   // last: it starts once the rest exists
};

/** Runs this test program again as a child with extra arguments and the
    given environment variables, and returns what it printed. Used for
    behaviour that is fixed once per process. */
juce::String runSelf (const juce::StringArray& args,
                      const juce::StringPairArray& environment,
                      int* exitCode = nullptr);

/** Runs this test program again as a child with extra arguments and the
    given environment variables, its output dropped, for at most timeoutMs;
    a child still running then is killed. True when it ended by itself. For
    behaviour whose fault is a hang. */
bool runSelfWithin (const juce::StringArray& args,
                    std::initializer_list<std::pair<const char*, juce::String>> environment,
                    int timeoutMs, int* exitCode = nullptr);

/** True while the process pid runs: it exists and has not ended (a zombie
    that nobody has reaped yet has ended). */
inline bool processRuns (pid_t pid)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    return stat.isNotEmpty() && ! stat.fromLastOccurrenceOf (")", false, false).trim().startsWith ("Z");
}

/** How the running process pid meets the quit signals (SIGINT, SIGHUP,
    SIGTERM): "ignored" or "held" when all three are, "taken" when none is
    either (at their default or handled), else "mixed". */
inline juce::String quitSignalState (pid_t pid)
{
    const auto status = juce::StringArray::fromLines (juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString());
    const auto mask = [&] (const char* field)
    {
        for (auto& line : status)
            if (line.startsWith (field))
                return (juce::uint64) line.fromFirstOccurrenceOf (":", false, false).trim().getHexValue64();
        return (juce::uint64) 0;
    };
    const juce::uint64 quit = (1ull << (SIGINT - 1)) | (1ull << (SIGHUP - 1)) | (1ull << (SIGTERM - 1));
    const auto ignored = mask ("SigIgn:") & quit, held = mask ("SigBlk:") & quit;
    return ignored == quit && held == 0 ? "ignored" : held == quit && ignored == 0 ? "held"
         : ignored == 0 && held == 0    ? "taken"   : "mixed";
}
}
