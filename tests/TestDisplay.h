#pragma once

#include "TestSupport.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifdef VN_CLEAR_STALE_JACK   // test programs: the JACK server below tells its failures
 #include <gtest/gtest.h>
#endif

extern char** environ;

/*  Processes and displays of a test's own, for tests that start programs
    (the application, xdotool, xterm) or need keyboard focus that no other
    test may take: each PrivateDisplay is an Xvfb with openbox on a free
    display number, so ctest's parallel runs never share one; a
    ProgramSandbox adds a home, runtime and temporary folder of its own, for
    tests that start the program as a user would. Header-only.
*/
namespace vn::test
{
using Environment = std::map<std::string, std::string>;

/** A child started from an argument list (no shell) with our environment
    plus the given variables; its output goes to a pipe that can be read
    back. The destructor kills and reaps a child that still runs. */
class TestProcess
{
public:
    TestProcess() = default;
    ~TestProcess()
    {
        watchers().erase (this);
        kill (SIGKILL);
        waitForExit (5000);
        if (outFd >= 0) ::close (outFd);
    }

    /** Which sandbox watches each program a test started (see
        ProgramSandbox::watch); a process leaves it when it is destroyed. */
    static std::map<const TestProcess*, const void*>& watchers()
    {
        static std::map<const TestProcess*, const void*> all;
        return all;
    }

    bool start (const juce::StringArray& args, const Environment& extra = {}, bool captureOutput = false)
    {
        std::vector<std::string> raw;
        for (auto& a : args) raw.push_back (a.toStdString());
        return startRaw (raw, extra, captureOutput);
    }

    /** As start, with the arguments as bytes: for names that are not UTF-8,
        which no juce::String holds. */
    bool startRaw (std::vector<std::string> argStore, const Environment& extra = {}, bool captureOutput = false)
    {
        std::vector<std::string> envStore;

        Environment merged;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry (*e);
            const auto eq = entry.find ('=');
            if (eq != std::string::npos)
                merged[entry.substr (0, eq)] = entry.substr (eq + 1);
        }
        for (auto& [k, v] : extra)
            merged[k] = v;
        for (auto& [k, v] : merged)
            envStore.push_back (k + "=" + v);

        std::vector<char*> argv, envp;
        for (auto& a : argStore) argv.push_back (a.data());
        for (auto& e : envStore) envp.push_back (e.data());
        argv.push_back (nullptr);
        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        int pipeFds[2] = { -1, -1 };
        if (captureOutput && ::pipe2 (pipeFds, O_CLOEXEC) == 0)
        {
            posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], 1);
            posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
        }
        else
        {
            posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
        }
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);

        const int rc = ::posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy (&actions);

        if (pipeFds[1] >= 0) ::close (pipeFds[1]);
        outFd = pipeFds[0];

        if (rc != 0) { pid = 0; return false; }
        running = true;
        return true;
    }

    /** Reads what the child printed until it closes its output or the time
        is up. */
    juce::String readOutput (int timeoutMs)   { return read (timeoutMs, false); }

    /** Reads one line of the child's output (without its newline), or what
        came before the time was up. */
    juce::String readLine (int timeoutMs)     { return read (timeoutMs, true); }

    bool isRunning()
    {
        if (! running) return false;
        int status = 0;
        if (::waitpid (pid, &status, WNOHANG) == pid) { record (status); return false; }
        return true;
    }

    /** Waits up to timeoutMs; true when the child has ended. */
    bool waitForExit (int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (isRunning())
        {
            if (juce::Time::getMillisecondCounter() >= end) return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return true;
    }

    void kill (int sig)          { if (running) ::kill (pid, sig); }
    pid_t getPid() const         { return running ? pid : 0; }
    pid_t getStartedPid() const  { return pid; }           ///< also after it ended
    int getExitCode() const      { return exitCode; }     ///< -1 unless it exited by itself
    int getTermSignal() const    { return termSignal; }

    /** How it ended, for a test's output: "exit code 1", "signal 11 (Segmentation fault)". */
    juce::String describeEnd() const
    {
        if (termSignal != 0)
            return "signal " + juce::String (termSignal) + " (" + juce::String (::strsignal (termSignal)) + ")";
        return "exit code " + juce::String (exitCode);
    }

private:
    /** Collects output until the child closes it, the time is up or, with
        oneLine, a whole line has come; what came after that line is kept
        for the next call. */
    juce::String read (int timeoutMs, bool oneLine)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        for (;;)
        {
            if (oneLine)
            {
                const auto newline = pending.find ('\n');
                if (newline != std::string::npos)
                {
                    const auto line = juce::String::fromUTF8 (pending.data(), (int) newline);
                    pending.erase (0, newline + 1);
                    return line;
                }
            }
            const auto now = juce::Time::getMillisecondCounter();
            if (outFd < 0 || now >= end)
                break;
            pollfd p { outFd, POLLIN, 0 };
            if (::poll (&p, 1, (int) (end - now)) <= 0)
                break;
            char buffer[4096];
            const auto n = ::read (outFd, buffer, sizeof (buffer));
            if (n <= 0)
                break;
            pending.append (buffer, (size_t) n);
        }
        const auto rest = juce::String::fromUTF8 (pending.data(), (int) pending.size());
        pending.clear();
        return rest;
    }

    void record (int status)
    {
        running = false;
        if (WIFEXITED (status)) exitCode = WEXITSTATUS (status);
        if (WIFSIGNALED (status)) termSignal = WTERMSIG (status);
    }

    pid_t pid = 0;
    bool running = false;
    int outFd = -1;
    std::string pending;
    int exitCode = -1, termSignal = 0;
};

/** Runs a command to its end and returns its output (empty on failure). */
inline juce::String runCommand (const juce::StringArray& args, const Environment& extra = {},
                                int timeoutMs = 10000, int* exitCode = nullptr)
{
    TestProcess p;
    if (! p.start (args, extra, true))
        return {};
    auto output = p.readOutput (timeoutMs);
    p.waitForExit (timeoutMs);
    if (exitCode != nullptr) *exitCode = p.getExitCode();
    return output;
}

/** An Xvfb of the test's own with openbox running on it. */
class PrivateDisplay
{
public:
    explicit PrivateDisplay (int width = 1280, int height = 1024)
    {
        // A display is ready only once openbox holds its window-manager
        // selection: without it the display has none of the window
        // manager's atoms, which JUCE's windows need (they fail on
        // "BadAtom"), and no program can be put in front. In suite runs on
        // a busy machine openbox now and then never took a new display; a
        // display that it has not taken within 20 s is kept (so its number
        // is not handed out again at once) while another is tried, within a
        // hung test's 60 s.
        std::vector<std::unique_ptr<TestProcess>> stuck;
        const auto end = juce::Time::getMillisecondCounter() + 60000;
        while (juce::Time::getMillisecondCounter() < end)
        {
            if (tryToStart (width, height, std::min (end, juce::Time::getMillisecondCounter() + 20000)))
                break;
            if (xvfb == nullptr)
                return;
            std::fprintf (stderr, "openbox (%s) did not take display %s within 20 s: trying another display\n",
                          windowManager->isRunning() ? "running" : "ended", name.toRawUTF8());
            stuck.push_back (std::move (windowManager));
            stuck.push_back (std::move (xvfb));
            name = {};
        }
    }

    ~PrivateDisplay()
    {
        windowManager.reset();
        xvfb.reset();
    }

    bool isReady() const noexcept       { return name.isNotEmpty(); }
    const juce::String& getName() const { return name; }

    /** The environment that points a child at this display. */
    Environment env() const             { return { { "DISPLAY", name.toStdString() } }; }

private:
    /** Starts an Xvfb on a display number it picks and openbox on it; true
        once openbox holds the display before the deadline. */
    bool tryToStart (int width, int height, juce::uint32 deadline)
    {
        // Xvfb picks a free display number itself and reports it on the
        // descriptor we give, so tests starting at once never share one.
        auto server = std::make_unique<TestProcess>();
        if (! server->start ({ "Xvfb", "-displayfd", "1", "-screen", "0",
                               juce::String (width) + "x" + juce::String (height) + "x24",
                               "-nolisten", "tcp" }, {}, true))
            return false;

        const auto number = server->readLine (20000).trim();
        if (number.isEmpty() || ! number.containsOnly ("0123456789") || ! server->isRunning())
            return false;

        name = ":" + number;
        xvfb = std::move (server);
        windowManager = std::make_unique<TestProcess>();
        windowManager->start ({ "openbox" }, env());
        for (;;)
        {
            if (runCommand ({ "xprop", "-root", "_NET_SUPPORTING_WM_CHECK" }, env(), 2000).contains ("window id"))
                return true;
            if (juce::Time::getMillisecondCounter() >= deadline)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    juce::String name;
    std::unique_ptr<TestProcess> xvfb, windowManager;
};

/** Polls done() every 50 ms until it holds or the time is up. */
inline bool waitUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        if (done())
            return true;
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        juce::Thread::sleep (50);
    }
}

/** The program as a user starts it, on a display of its own with a fresh
    home, runtime folder and temporary folder, so the single-instance lock,
    the settings, the log and the windows belong to one test alone. A test
    fixture derives from it (and skips unless isReady()); one that needs more
    in the program's environment overrides env(). The program is VN_PROGRAM
    unless given. */
class ProgramSandbox
{
public:
#ifdef VN_PROGRAM
    explicit ProgramSandbox (int displayWidth = 1280, int displayHeight = 1024)
        : ProgramSandbox (VN_PROGRAM, displayWidth, displayHeight) {}
#endif

    explicit ProgramSandbox (const juce::String& programPath, int displayWidth = 1280, int displayHeight = 1024)
        : display (displayWidth, displayHeight), program (programPath)
    {
        for (auto* name : { "home", "tmp", "runtime" })
            (root / name).createDirectory();
        ::chmod ((root / "runtime").getFullPathName().toRawUTF8(), 0700);
    }

    virtual ~ProgramSandbox() = default;

    /** False when no Xvfb could be started. */
    bool isReady() const noexcept { return display.isReady(); }

    /** The environment the program and the tools run with. */
    virtual Environment env() const
    {
        auto e = display.env();
        e["HOME"] = home().getFullPathName().toStdString();
        e["XDG_RUNTIME_DIR"] = (root / "runtime").getFullPathName().toStdString();
        e["XDG_STATE_HOME"] = home().getChildFile (".local/state").getFullPathName().toStdString();
        e["TMPDIR"] = (root / "tmp").getFullPathName().toStdString();
        return e;
    }

    /** Starts the program; one that could not start is not running. */
    std::unique_ptr<TestProcess> startProgram (const juce::StringArray& extraArgs = {}) const
    {
        auto args = extraArgs;
        args.insert (0, program);
        auto p = std::make_unique<TestProcess>();
        p->start (args, env());
        watchProgram (*p);
        return p;
    }

    juce::File home() const           { return root / "home"; }
    juce::File settingsFile() const   { return home().getChildFile (".config/Feldmoor/Vantrelo/Vantrelo.settings"); }
    juce::File logsFolder() const     { return home().getChildFile (".local/state/Feldmoor/Vantrelo/Logs"); }
    juce::String log() const          { return logsFolder().getChildFile ("Vantrelo.log").loadFileAsString(); }

    /** Waits for a line of the program's log. Like findWindow, it stops as
        soon as the programs it waits on have ended (see watchProgram). */
    bool waitForLog (const juce::String& text, int timeoutMs = 60000) const
    {
        return waitWhileRunning ([&] { return log().contains (text); }, 0, timeoutMs);
    }

    /** Waits until the program has opened a JACK device: it does so once its
        JACK probe answered, which may be after its window showed. */
    bool waitForJackDevice (int timeoutMs = 60000) const
    {
        return waitForLog ("Audio device: JACK / ", timeoutMs);
    }

    /** Makes the waits of this sandbox watch a program that the test started
        itself (startProgram watches its own): a wait for a window or a log
        line stops as soon as the program it waits on has ended, and prints
        how it ended with the last lines of its log, instead of waiting out
        its time for something that can no longer come. */
    void watchProgram (const TestProcess& process) const { TestProcess::watchers()[&process] = this; }

    /** Polls done() every 50 ms until it holds, the time is up, or the
        programs it waits on have ended: the one whose pid is given, else
        every program this sandbox watches (when it watches any). */
    bool waitWhileRunning (const std::function<bool()>& done, pid_t ownerPid, int timeoutMs) const
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        for (;;)
        {
            if (done())
                return true;
            if (const auto ended = endedPrograms (ownerPid); ended.isNotEmpty())
            {
                // What it wrote last may be what the test waits for.
                if (done())
                    return true;
                std::printf ("Stopped waiting: %s\nThe last lines of its log:\n%s\n",
                             ended.toRawUTF8(), lastLogLines (12).toRawUTF8());
                std::fflush (stdout);
                return false;
            }
            if (juce::Time::getMillisecondCounter() >= end)
                return false;
            juce::Thread::sleep (50);
        }
    }

    /** Runs xdotool on this display and returns what it printed. */
    juce::String xdo (const juce::StringArray& args) const
    {
        auto all = args;
        all.insert (0, "xdotool");
        return runCommand (all, env());
    }

    /** The ids of the windows whose whole title is name (a regular
        expression), of one process when ownerPid is given. */
    juce::StringArray findWindows (const juce::String& name, pid_t ownerPid = 0, bool onlyVisible = true) const
    {
        juce::StringArray args { "search" };
        if (onlyVisible)
            args.add ("--onlyvisible");
        if (ownerPid != 0)
            args.addArray (juce::StringArray { "--pid", juce::String (ownerPid) });
        args.addArray (juce::StringArray { "--name", "^" + name + "$" });
        auto lines = juce::StringArray::fromLines (xdo (args).trim());
        lines.removeEmptyStrings();
        return lines;
    }

    /** A window's place on the screen and its size. */
    juce::Rectangle<int> geometry (const juce::String& id) const
    {
        const auto info = runCommand ({ "xwininfo", "-id", id }, env());
        auto value = [&] (const char* key) { return info.fromFirstOccurrenceOf (key, false, false).upToFirstOccurrenceOf ("\n", false, false).trim().getIntValue(); };
        return { value ("Absolute upper-left X:"), value ("Absolute upper-left Y:"), value ("Width:"), value ("Height:") };
    }

    /** Clicks a point of the window given in the main page's design units
        (the page is laid out at 920 wide and scaled to the window), after a
        small move onto it so the point gets its hover first. */
    void clickDesignPoint (const juce::String& window, juce::Point<int> design) const
    {
        const auto g = geometry (window);
        const double s = g.getWidth() / 920.0;
        const auto p = g.getPosition() + juce::Point<int> (juce::roundToInt (design.x * s), juce::roundToInt (design.y * s));
        xdo ({ "mousemove", juce::String (p.x - 2), juce::String (p.y - 2) });
        juce::Thread::sleep (80);
        xdo ({ "mousemove", juce::String (p.x), juce::String (p.y) });
        juce::Thread::sleep (150);
        xdo ({ "click", "1" });
    }

    /** Puts the window in front and waits until it holds the keyboard focus,
        so that the keys xdotool sends next go to it (the X server hands the
        program its focus before those keys). Asks again now and then: a busy
        window manager may miss the first request. False when it never got
        the focus. */
    bool focusWindow (const juce::String& window, int timeoutMs = 20000) const
    {
        auto askedAt = juce::Time::getMillisecondCounter() - 1000;
        return waitWhileRunning ([&]
                          {
                              if (juce::Time::getMillisecondCounter() - askedAt >= 1000)
                              {
                                  xdo ({ "windowactivate", "--sync", window });
                                  askedAt = juce::Time::getMillisecondCounter();
                              }
                              return xdo ({ "getwindowfocus", "-f" }).trim() == window;
                          }, 0, timeoutMs);
    }

    /** The window's content as the screen shows it now (an invalid image when
        it could not be taken). */
    juce::Image windowImage (const juce::String& window) const
    {
        const auto file = (root / "tmp").getChildFile ("window-" + window + ".png");
        file.deleteFile();
        runCommand ({ "import", "-window", window, file.getFullPathName() }, env(), 20000);
        return juce::ImageFileFormat::loadFrom (file);
    }

    /** Whether an area of the main page (in design units) looks dark now;
        nothing when the window could not be read. */
    std::optional<bool> areaIsDark (const juce::String& window, juce::Rectangle<int> design) const
    {
        const auto image = windowImage (window);
        if (! image.isValid())
            return std::nullopt;
        const double s = image.getWidth() / 920.0;
        const auto area = design.toDouble().transformedBy (juce::AffineTransform::scale (s))
                              .getSmallestIntegerContainer().getIntersection (image.getBounds());
        if (area.isEmpty())
            return std::nullopt;
        double sum = 0.0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                sum += image.getPixelAt (x, y).getPerceivedBrightness();
        return sum / (area.getWidth() * area.getHeight()) < 0.5;
    }

    /** Clicks a design point of the main page that opens a popup menu, and
        waits until the menu shows over a light area it covers (the page's
        menus are dark): keys sent from then on go to the menu. A menu takes
        no click in its first moments (JUCE's guard against the opening
        click's release), so its items are best chosen with keys. False when
        no menu showed. */
    bool openMenuAt (const juce::String& window, pid_t ownerPid, juce::Point<int> opener, juce::Rectangle<int> covered,
                     int timeoutMs = 20000) const
    {
        clickDesignPoint (window, opener);
        return waitWhileRunning ([&] { return areaIsDark (window, covered) == std::optional<bool> (true); }, ownerPid, timeoutMs);
    }

    /** Waits until the main page shows a dialog over it (shown true: a
        message, the settings) or none: every dialog dims the page around it,
        and a stretch of the song area left of any dialog is light while
        nothing dims it (no song loaded). */
    bool waitForDialog (const juce::String& window, pid_t ownerPid, bool shown, int timeoutMs = 20000) const
    {
        return waitWhileRunning ([&] { return dialogShown (window) == std::optional<bool> (shown); }, ownerPid, timeoutMs);
    }

    /** Whether the main page shows a dialog over it now (see waitForDialog);
        nothing when the window could not be read. */
    std::optional<bool> dialogShown (const juce::String& window) const { return areaIsDark (window, { 50, 115, 100, 40 }); }

    /** Whether a child of the process runs with the argument (a program's
        helper child, such as its JACK probe). */
    static bool runsChildWith (pid_t pid, const std::string& argument)
    {
        for (const auto& task : juce::File ("/proc/" + juce::String (pid) + "/task").findChildFiles (juce::File::findDirectories, false))
            for (const auto& child : juce::StringArray::fromTokens (task.getChildFile ("children").loadFileAsString(), false))
            {
                juce::MemoryBlock cmdline;
                juce::File ("/proc/" + child + "/cmdline").loadFileAsData (cmdline);
                // The arguments are apart by NULs.
                const std::string text ((const char*) cmdline.getData(), cmdline.getSize());
                if (text.find (std::string (1, '\0') + argument + std::string (1, '\0')) != std::string::npos)
                    return true;
            }
        return false;
    }

    /** Waits until exactly one visible window has the title and has been
        sized (a window is mapped before its content sizes it); returns its
        id, or an empty string when the time ran out. */
    juce::String findWindow (const juce::String& name, pid_t ownerPid = 0, int timeoutMs = 60000) const
    {
        juce::String found;
        waitWhileRunning ([&]
                          {
                              const auto ids = findWindows (name, ownerPid);
                              if (ids.size() == 1 && geometry (ids[0]).getWidth() > 200)
                                  found = ids[0];
                              return found.isNotEmpty();
                          }, ownerPid, timeoutMs);
        return found;
    }

    /** The last lines of the program's log. */
    juce::String lastLogLines (int count) const
    {
        auto lines = juce::StringArray::fromLines (log().trimEnd());
        lines.removeRange (0, lines.size() - count);
        return lines.joinIntoString ("\n");
    }

    PrivateDisplay display;
    TempFolder root;
    juce::String program;

private:
    /** Says how the programs a wait depends on ended, or nothing while one
        of them runs (or none is watched). */
    juce::String endedPrograms (pid_t ownerPid) const
    {
        juce::StringArray ends;
        bool anyWatched = false;
        for (auto& [process, sandbox] : TestProcess::watchers())
        {
            auto* p = const_cast<TestProcess*> (process);
            if (ownerPid != 0 ? p->getStartedPid() != ownerPid : sandbox != this)
                continue;
            anyWatched = true;
            if (p->isRunning())
                return {};
            ends.add ("the program (pid " + juce::String (p->getStartedPid()) + ") ended with " + p->describeEnd());
        }
        return anyWatched ? ends.joinIntoString ("; ") : juce::String();
    }
};

#ifdef VN_CLEAR_STALE_JACK   // test programs (vn_add_test names the script and its helper)
/** Clears the JACK servers that killed jackds left in JACK's registry, as the
    test command does before the suite (scripts/clear-stale-jack.sh, under
    JACK's own lock; a live server is never touched). JACK has room for only
    a few servers, and a run killed at its timeout, or another run on the
    machine, leaves entries behind while this one runs: a test whose server
    ended before it answered ("Too many servers already active") clears
    them before it tries again. */
inline void clearStaleJackServers()
{
    runCommand ({ "bash", VN_CLEAR_STALE_JACK }, { { "VN_JACK_REGISTRY_LOCK", VN_JACK_REGISTRY_LOCK } }, 30000);
}

/** Clears them too when JACK's metadata store is left unusable: it is
    shared by every server of the user and removed by each jackd that ends,
    and a client stopped while it was making the store again leaves its
    region file empty, on which every later client waits 18 s. Tests whose
    servers come and go side by side meet it; the script removes such a
    store (see scripts/clear-stale-jack.sh). Called after each answer a
    test's server did not give. */
inline void clearABrokenJackStore()
{
    const juce::File region ("/dev/shm/jack_db-" + juce::String ((int) ::getuid()) + "/__db.001");
    if (region.existsAsFile() && region.getSize() == 0)
        clearStaleJackServers();
}

/** jackd with the dummy driver under a name of its own, so the program has a
    real device with a running callback. Stopped with SIGTERM so that it
    removes its shared memory.
    JACK's registry holds only a few servers: while other tests' servers run
    a new one may exit at once ("too many servers"), so a server that ends
    before it answers is started again until one answers or waitMs have
    passed; then ready is false and why says what jackd printed last.
    Stopped with SIGTERM, which it is given a hung test's time to answer:
    a killed jackd keeps its place in JACK's registry. */
struct DummyJack
{
    /** period: frames per cycle. synchronous: the server waits for every
        client each cycle (jackd -S), so that a late client never reads a
        buffer another client has already filled for the next cycle. rate:
        the server's sample rate. */
    explicit DummyJack (const juce::String& serverName, int waitMs = 60000, int period = 256, bool synchronous = false,
                        int rate = 48000)
        : name (serverName)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) waitMs;
        const auto logFile = outputLog.getFile().getFullPathName();
        for (int attempt = 1;; ++attempt)
        {
            // jackd's output goes to a file: a pipe nobody reads would stop it.
            juce::StringArray args { "sh", "-c", "exec \"$0\" \"$@\" >\"$VN_JACKD_LOG\" 2>&1", "jackd", "--no-realtime" };
            if (synchronous)
                args.add ("-S");
            args.addArray ({ "-n", name, "-d", "dummy", "-r", juce::String (rate), "-p", juce::String (period) });
            if (! process.start (args,
                                 { { "VN_JACKD_LOG", logFile.toStdString() } }))
            {
                why = "sh could not be started";
                return;
            }

            while (process.isRunning())
            {
                // It exits with 0 either way; what it prints tells. It must
                // not start a server of its own when ours is not there. Its
                // client has a name of this process's own: JACK keeps a
                // client's socket under its name alone, and another test's
                // jack_wait of the same name would take it.
                const auto answer = runCommand ({ "jack_wait", "-c", "-s", name, "-n", "vn-wait-" + juce::String ((int) ::getpid()) },
                                                { { "JACK_NO_START_SERVER", "1" } }, 10000);
                if (! process.isRunning())
                    break;
                if (answer.trim() == "running")
                {
                    ready = true;
                    return;
                }
                clearABrokenJackStore();
                if (juce::Time::getMillisecondCounter() >= deadline)
                {
                    why = "jackd -d dummy runs but did not answer within " + juce::String (waitMs / 1000) + " s";
                    return;
                }
                juce::Thread::sleep (50);
            }

            why = "jackd -d dummy ended (" + process.describeEnd() + ") " + juce::String (attempt)
                + (attempt == 1 ? " time" : " times") + " within " + juce::String (waitMs / 1000) + " s; it said: "
                + outputLog.getFile().loadFileAsString().trim();
            if (process.getExitCode() == 127)
                return;   // no jackd at all: nothing to wait for
            if (juce::Time::getMillisecondCounter() >= deadline)
                return;
            clearStaleJackServers();
            juce::Thread::sleep (250);
        }
    }

    ~DummyJack()
    {
        process.kill (SIGTERM);
        process.waitForExit (60000);

        // What the server said about its clients (one it could not reach,
        // one it could not tell of its start) is the key to a failed open.
        if (::testing::Test::HasFailure())
            std::printf ("jackd -n %s ended with %s and said:\n%s\n", name.toRawUTF8(), process.describeEnd().toRawUTF8(),
                         outputLog.getFile().loadFileAsString().toRawUTF8());
    }

    /** Points a program started with this environment at this server. */
    void addTo (Environment& e) const
    {
        e["JACK_DEFAULT_SERVER"] = name.toStdString();
        e["JACK_NO_AUDIO_RESERVATION"] = "1";
    }

    /** Adds the settings value that points the program at this server's
        system ports, to a settings root ("PROPERTIES") a test writes. */
    static void addDeviceSetting (juce::XmlElement& properties)
    {
        auto* value = properties.createNewChildElement ("VALUE");
        value->setAttribute ("name", "audioDevice");
        auto* setup = value->createNewChildElement ("DEVICESETUP");
        setup->setAttribute ("deviceType", "JACK");
        setup->setAttribute ("audioOutputDeviceName", "system");
        setup->setAttribute ("audioInputDeviceName", "system");
    }

    juce::String name;
    juce::TemporaryFile outputLog { ".log" };
    TestProcess process;
    bool ready = false;
    juce::String why;   ///< why it is not ready
};
#endif
}
