#include "TestDisplay.h"
#include "SpecialFiles.h"
#include "TestSupport.h"
#include "documents/Project.h"
#include "documents/SafeXml.h"
#include "engine/JackProbe.h"
#include "TopLevelWatch.h"
#include "app/PrivateTempFolder.h"
#include "plugins/PluginCatalog.h"
#include "shell/SingleInstance.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>

/*  The program as a user starts it: on a display of the test's own, with a
    fresh home, runtime folder and temporary folder, so the single-instance
    lock and the windows belong to this test alone. */
namespace vn::test
{
namespace
{
class ProgramTest : public ::testing::Test, protected ProgramSandbox
{
protected:
    void SetUp() override
    {
        VN_NEEDS_PART (isReady()) << "no Xvfb";
    }

    int countWindows() const { return findWindows ("Vantrelo", 0, false).size(); }

    juce::Rectangle<int> getWindowSize (const juce::String& id) const { return geometry (id).withZeroOrigin(); }

    /** Waits until the program shows exactly one window; returns its id. */
    juce::String waitForWindow (const TestProcess& process) const { return findWindow ("Vantrelo", process.getPid()); }
};

/** Whether the plug-in list `list` marks the bundle named `bundleName` as
    failed (false while the list or the bundle is not there yet). */
bool markedFailed (const juce::File& list, const juce::String& bundleName)
{
    auto xml = juce::parseXML (list);
    if (xml == nullptr)
        return false;
    for (auto* bundle : xml->getChildWithTagNameIterator ("BUNDLE"))
        if (bundle->getStringAttribute ("path").endsWith ("/" + bundleName))
            return bundle->getStringAttribute ("failed") == "1";
    return false;
}
}

TEST_F (ProgramTest, SecondStartLeavesSilentlyAndSigtermQuitsCleanly)
{
    auto first = startProgram();
    ASSERT_TRUE (first->isRunning()) << "the program did not start";
    const auto window = waitForWindow (*first);
    ASSERT_TRUE (window.isNotEmpty()) << "the first start shows no window";

    EXPECT_EQ (getWindowSize (window), juce::Rectangle<int> (1150, 690));

    // A second start takes well under half a second even on a busy machine
    // (loading the program is most of it); the bound leaves room for a CI
    // machine under full load. A start that runs on shows as a second window.
    auto second = startProgram();
    ASSERT_TRUE (second->waitForExit (10000)) << "the second start is still running; windows: " << countWindows();
    EXPECT_EQ (second->getExitCode(), 0);

    juce::Thread::sleep (300);
    EXPECT_EQ (countWindows(), 1);
    EXPECT_TRUE (first->isRunning());

    first->kill (SIGTERM);
    ASSERT_TRUE (first->waitForExit (20000));
    EXPECT_EQ (first->getExitCode(), 0);
    EXPECT_EQ (first->getTermSignal(), 0);

    auto lines = juce::StringArray::fromLines (logsFolder().getChildFile ("Vantrelo.log").loadFileAsString().trimEnd());
    ASSERT_FALSE (lines.isEmpty());
    EXPECT_TRUE (lines[lines.size() - 1].endsWith ("  Quit")) << lines[lines.size() - 1];
    EXPECT_FALSE (logsFolder().getChildFile ("running").exists());
}

TEST_F (ProgramTest, EachQuitSignalEndsTheRunAsTheCloseButtonDoes)
{
    // A logout (SIGTERM), Ctrl+C in the terminal (SIGINT) and a closed
    // terminal (SIGHUP): the session and settings are saved, "Quit" ends the
    // log and no run marker is left for the next start to take for a crash.
    // The same when the signal keeps coming all through the quit (a burst
    // from a dying terminal): once the quit has begun, the rest is absorbed.
    struct Case { int sig; bool burst; };
    const Case cases[] = {
        { SIGTERM, false }, { SIGINT, false }, { SIGHUP, false },
        { SIGHUP, true }, { SIGTERM, true },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (::strsignal (c.sig)) + (c.burst ? ", a burst" : ""));
        settingsFile().deleteFile();
        auto program = startProgram();
        ASSERT_TRUE (waitForWindow (*program).isNotEmpty()) << "no window";

        program->kill (c.sig);
        if (c.burst)
        {
            // Until the program has ended, however long its quit takes.
            const auto end = juce::Time::getMillisecondCounter() + 20000;
            while (program->isRunning() && juce::Time::getMillisecondCounter() < end)
            {
                program->kill (c.sig);
                std::this_thread::sleep_for (std::chrono::microseconds (50));
            }
        }
        ASSERT_TRUE (program->waitForExit (20000));
        EXPECT_EQ (program->getTermSignal(), 0);
        EXPECT_EQ (program->getExitCode(), 0);
        EXPECT_TRUE (log().trimEnd().endsWith ("  Quit"));
        EXPECT_FALSE (logsFolder().getChildFile ("running").exists());
        EXPECT_TRUE (settingsFile().existsAsFile());
    }
}

namespace
{
/** True when the process's signal mask of the given kind in /proc
    ("SigCgt" caught, "SigIgn" ignored) holds SIGINT. */
bool sigintIn (pid_t pid, const char* kind)
{
    const auto status = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString();
    const auto mask = status.fromFirstOccurrenceOf (juce::String (kind) + ":", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
    return mask.isNotEmpty() && (mask.getHexValue64() & (1 << (SIGINT - 1))) != 0;
}
}

/*  A quick Ctrl+C, once or as a burst of 50 (a terminal's repeated
    Ctrl+C): SIGINT at moments of the start, each reached by watching the
    process or sent by the program to itself at a call of its own (a
    preloaded library): as main() takes its lock, while JUCE's start-up
    holds the quit signals (and as JUCE sets a SIGINT action of its own
    then), just as they are let through again, before the application's
    loop reads them. Then at moments spread over the start by time, where
    each lands depends on the machine. From main() on it quits as the close
    button does: settings saved, "Quit" last in the log, no run marker left.
    Sent at once, it may come before main() (the program's file still being
    loaded): the system then ends it by the signal before it has written
    anything. At no moment does it run on. Before, SIGINT between main() and
    JUCE's start-up ended the run on the spot. A SIGINT that the program was
    started with ignored (a shell script's background job) stays ignored at
    every moment, where JUCE's start-up used to take it over half-way. */
TEST_F (ProgramTest, ACtrlCAtAnyMomentOfTheStartQuitsAsTheCloseButtonDoes)
{
    const auto lockFile = juce::File (env()["XDG_RUNTIME_DIR"]).getChildFile ("vantrelo/instance.lock");
    struct Moment
    {
        juce::String name;
        juce::String signalAt;   // sent by the program itself at this call
        std::function<bool (const TestProcess&)> reached;
        bool mayEndBeforeMain, comesWhenIgnored;
    };
    std::vector<Moment> moments = {
        { "at once",                      {},        [] (const TestProcess&) { return true; }, true, true },
        { "as main() takes its lock",     "flock",   nullptr, false, false },
        { "as the start-up holds it",     "block",   nullptr, false, false },
        { "as JUCE sets its own action",  "action2", nullptr, false, false },
        { "as the start-up lets it in",   "unblock", nullptr, false, false },
        { "once it catches SIGINT",       {},        [] (const TestProcess& p) { return sigintIn (p.getPid(), "SigCgt"); }, false, false },
        { "once its log has begun",       {},        [this] (const TestProcess&) { return log().contains ("Started "); }, false, true },
        { "once its window is there",     {},        [this] (const TestProcess& p) { return findWindows ("Vantrelo", p.getPid(), false).size() > 0; }, false, true },
    };
    const auto start = [&] (TestProcess& program, const juce::String& signalAt)
    {
        logsFolder().deleteRecursively();
        settingsFile().deleteFile();
        lockFile.getParentDirectory().deleteRecursively();
        auto e = env();
        if (signalAt.isNotEmpty())
        {
            e["LD_PRELOAD"] = VN_SIGNAL_AT;
            e["VN_SIGNAL_AT"] = signalAt.toStdString();
        }
        watchProgram (program);
        return program.start ({ VN_PROGRAM }, e);
    };
    /** Waits (60 s at most) until the moment has come or the program ended. */
    const auto waitForMoment = [] (TestProcess& program, const Moment& m)
    {
        const auto end = juce::Time::getMillisecondCounter() + 60000;
        while (program.isRunning() && ! m.reached (program) && juce::Time::getMillisecondCounter() < end)
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        return ! program.isRunning() || m.reached (program);
    };

    // Round 1 sends one SIGINT, rounds 2 and 3 a burst; then the bursts at
    // times after the start.
    struct Run { const Moment* moment; int count; };
    std::vector<Run> runs;
    for (int round = 0; round < 3; ++round)
        for (const auto& m : moments)
            runs.push_back ({ &m, round == 0 ? 1 : 50 });
    std::vector<Moment> times;
    for (int ms = 0; ms <= 210; ms += 30)
    {
        const auto started = std::make_shared<juce::uint32>();
        times.push_back ({ "at " + juce::String (ms) + " ms", {}, [started, ms] (const TestProcess&)
                           {
                               if (*started == 0)
                                   *started = juce::Time::getMillisecondCounter();
                               return juce::Time::getMillisecondCounter() >= *started + (juce::uint32) ms;
                           }, true, false });
    }
    for (const auto& m : times)
        runs.push_back ({ &m, 50 });

    for (const auto& run : runs)
    {
        const auto& m = *run.moment;
        SCOPED_TRACE (m.name + (run.count > 1 ? ", a burst" : ", once"));
        TestProcess program;
        ASSERT_TRUE (start (program, m.signalAt.isEmpty() ? juce::String() : m.signalAt + ":2x" + juce::String (run.count)))
            << "the program did not start";
        if (m.reached != nullptr)
        {
            ASSERT_TRUE (waitForMoment (program, m)) << "the moment never came; log:\n" << log();
            for (int i = 0; i < run.count; ++i)
                program.kill (SIGINT);
        }

        ASSERT_TRUE (program.waitForExit (60000)) << "it runs on; log:\n" << log();
        if (m.mayEndBeforeMain && program.getTermSignal() == SIGINT)
        {
            EXPECT_FALSE (logsFolder().exists()) << "ended by the signal after its start:\n" << log();
            continue;
        }
        EXPECT_EQ (program.getTermSignal(), 0);
        EXPECT_EQ (program.getExitCode(), 0);
        EXPECT_TRUE (log().trimEnd().endsWith ("  Quit")) << log();
        EXPECT_FALSE (logsFolder().getChildFile ("running").exists());
        EXPECT_TRUE (settingsFile().existsAsFile());
    }

    // Started with SIGINT ignored: it runs on past each moment it reaches,
    // and SIGTERM still quits it.
    const auto previous = std::signal (SIGINT, SIG_IGN);
    TestProcess program;
    const bool started = start (program, {});
    std::signal (SIGINT, previous);
    ASSERT_TRUE (started);
    for (const auto& m : moments)
    {
        if (! m.comesWhenIgnored)
            continue;
        ASSERT_TRUE (waitForMoment (program, m)) << m.name << " never came; log:\n" << log();
        program.kill (SIGINT);
    }
    EXPECT_TRUE (waitForWindow (program).isNotEmpty()) << "no window";
    EXPECT_TRUE (waitForLog ("Plugin list: ")) << log();
    EXPECT_TRUE (program.isRunning()) << "an ignored SIGINT ended it";
    EXPECT_TRUE (sigintIn (program.getPid(), "SigIgn")) << "SIGINT is no longer ignored";
    program.kill (SIGTERM);
    ASSERT_TRUE (program.waitForExit (60000));
    EXPECT_EQ (program.getExitCode(), 0);
    EXPECT_TRUE (log().trimEnd().endsWith ("  Quit")) << log();
}

TEST_F (ProgramTest, RestartAfterKillGetsTheLock)
{
    auto first = startProgram();
    ASSERT_TRUE (waitForWindow (*first).isNotEmpty());

    first->kill (SIGKILL);
    ASSERT_TRUE (first->waitForExit (5000));
    EXPECT_TRUE (logsFolder().getChildFile ("running").exists()) << "a killed run leaves its marker";

    // The window of the killed run is gone once the server noticed.
    for (int i = 0; i < 100 && countWindows() > 0; ++i)
        juce::Thread::sleep (20);

    auto again = startProgram();
    ASSERT_TRUE (waitForWindow (*again).isNotEmpty()) << "the restart did not take over";
    EXPECT_TRUE (again->isRunning());

    again->kill (SIGTERM);
    ASSERT_TRUE (again->waitForExit (20000));
    EXPECT_EQ (again->getExitCode(), 0);
}

TEST_F (ProgramTest, WindowKeepsItsShapeAndReopensAtItsLastSize)
{
    settingsFile().create();
    settingsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<PROPERTIES><VALUE name=\"size\" val=\"0.8\"/></PROPERTIES>\n");

    auto program = startProgram();
    auto window = waitForWindow (*program);
    ASSERT_TRUE (window.isNotEmpty());
    EXPECT_EQ (getWindowSize (window), juce::Rectangle<int> (920, 552));

    // Sized from outside, the window comes back to 5/3 within its limits.
    auto resizeTo = [&] (int width, int height, juce::Rectangle<int> expected)
    {
        runCommand ({ "xdotool", "windowsize", window, juce::String (width), juce::String (height) }, env());
        juce::Rectangle<int> size;
        for (int i = 0; i < 200 && (size = getWindowSize (window)) != expected; ++i)
            juce::Thread::sleep (50);
        EXPECT_EQ (size, expected) << "asked for " << width << " x " << height;
    };
    resizeTo (3000, 1000, { 1667, 1000 });
    // A size that fits this screen, to be restored below.
    resizeTo (1000, 700, { 1000, 600 });

    program->kill (SIGTERM);
    ASSERT_TRUE (program->waitForExit (20000));
    EXPECT_EQ (program->getExitCode(), 0);

    // What the run left behind.
    const auto settings = juce::parseXML (settingsFile());
    ASSERT_NE (settings, nullptr);
    auto value = [&] (const char* key) -> juce::String
    {
        for (auto* v : settings->getChildWithTagNameIterator ("VALUE"))
            if (v->getStringAttribute ("name") == key)
                return v->getStringAttribute ("val", "<no val>");
        return "<missing>";
    };
    EXPECT_NEAR (value ("size").getDoubleValue(), 600.0 / 552.0 / 1.25, 1.0e-6);
    const auto keys = juce::StringArray::fromLines (value ("keys"));
    EXPECT_EQ (keys[0], "5");
    EXPECT_EQ (keys[1], "32:0:Space");
    EXPECT_EQ (value ("keysClick"), "1");
    EXPECT_EQ (value ("globalKeys"), "0");

    const auto log = logsFolder().getChildFile ("Vantrelo.log").loadFileAsString();
    EXPECT_TRUE (log.contains ("  Audio: ")) << "no audio device here, and the log says so";
    EXPECT_TRUE (log.trimEnd().endsWith ("  Quit"));

    // The next start opens at the size the last one ended with.
    auto again = startProgram();
    window = waitForWindow (*again);
    ASSERT_TRUE (window.isNotEmpty());
    EXPECT_EQ (getWindowSize (window), juce::Rectangle<int> (1000, 600));
    again->kill (SIGTERM);
    EXPECT_TRUE (again->waitForExit (20000));
}

TEST_F (ProgramTest, HostileSettingsAndSessionsAreReadOrSetAsideAndTheProgramStillQuits)
{
    // Each start once hung for good (a black window that ignored SIGTERM)
    // or lost a file; now each starts, quits on SIGTERM and keeps every byte.
    struct Case
    {
        const char* name;
        std::string settings, session;   // empty: a pipe in the file's place
        bool settingsRead, sessionRead;
    };
    const Case cases[] = {
        { "instruction after a value, a Latin-1 session",
          "<PROPERTIES><VALUE name=\"tips\" val=\"0\"/><?x?>y</PROPERTIES>",
          "<VANTRELO version=\"1\"><PLAYBACK file=\"/music/caf\xe9.wav\" loop=\"1\"/></VANTRELO>", true, false },
        { "instruction in the device state, an escape in the song's path",
          "<PROPERTIES><VALUE name=\"tips\" val=\"0\"/><VALUE name=\"audioDevice\" "
          "val=\"&lt;DEVICESETUP&gt;&lt;?x?&gt;y&lt;/DEVICESETUP&gt;\"/></PROPERTIES>",
          "<VANTRELO version=\"1\"><PLAYBACK file=\"/music/Gig&#27;[31m.wav\" loop=\"1\"/></VANTRELO>", true, true },
        { "a Latin-1 settings file, a pipe for a session",
          "<PROPERTIES><VALUE name=\"recentFiles\" val=\"/caf\xe9.wav\"/></PROPERTIES>", {}, false, false },
    };

    const auto folder = settingsFile().getParentDirectory();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        folder.deleteRecursively();
        folder.createDirectory();
        logsFolder().deleteRecursively();
        const auto session = folder.getChildFile ("session.vantrelo");
        ASSERT_TRUE (settingsFile().replaceWithData (c.settings.data(), c.settings.size()));
        if (c.session.empty())
            ASSERT_EQ (::mkfifo (session.getFullPathName().toRawUTF8(), 0600), 0);
        else
            ASSERT_TRUE (session.replaceWithData (c.session.data(), c.session.size()));
        folder.getChildFile ("Vantrelo.settings.bad").replaceWithText ("earlier settings");
        folder.getChildFile ("session.vantrelo.bad").replaceWithText ("earlier session");

        auto program = startProgram();
        ASSERT_TRUE (waitForWindow (*program).isNotEmpty()) << "no window; log:\n" << log();
        program->kill (SIGTERM);
        ASSERT_TRUE (program->waitForExit (20000)) << "SIGTERM did not end it";
        EXPECT_EQ (program->getExitCode(), 0);

        const auto text = log();
        EXPECT_EQ (folder.getChildFile ("Vantrelo.settings.bad").loadFileAsString(), "earlier settings");
        EXPECT_EQ (folder.getChildFile ("session.vantrelo.bad").loadFileAsString(), "earlier session");

        const auto settingsAside = folder.getChildFile ("Vantrelo.settings.bad-2");
        EXPECT_EQ (settingsAside.exists(), ! c.settingsRead);
        EXPECT_EQ (text.contains ("set aside as " + settingsAside.getFullPathName()), ! c.settingsRead) << text;
        auto bytesOf = [] (const juce::File& f)
        {
            juce::MemoryBlock m;
            f.loadFileAsData (m);
            return std::string ((const char*) m.getData(), m.getSize());
        };
        if (c.settingsRead)
            EXPECT_TRUE (vn::parseXmlFileSafely (settingsFile())->toString().contains ("name=\"tips\" val=\"0\""));
        else
            EXPECT_EQ (bytesOf (settingsAside), c.settings);

        const auto sessionAside = folder.getChildFile ("session.vantrelo.bad-2");
        EXPECT_EQ (sessionAside.exists(), ! c.sessionRead);
        EXPECT_EQ (text.contains ("set aside as " + sessionAside.getFullPathName()), ! c.sessionRead) << text;
        if (! c.sessionRead && ! c.session.empty())
            EXPECT_EQ (bytesOf (sessionAside), c.session);

        // The quit wrote a session the next start reads; a song that is
        // missing is still in it.
        const auto written = vn::Project::loadFromFile (session);
        ASSERT_TRUE (written.has_value());
        if (c.sessionRead)
        {
            EXPECT_TRUE (written->hasPlayback);
            EXPECT_EQ (written->playback.file, "/music/Gig\x1b[31m.wav");
        }
    }
}

TEST_F (ProgramTest, HostileFilesAtStartNeitherBlockNorCrashIt)
{
    // What a start finds in its folders: a FIFO as the session, a FIFO among
    // the projects (reached with the arrows), a session whose song is a FIFO,
    // and one whose song is an AIFF with frames of 0 bytes that a decoder
    // would divide by. Each run shows its window, answers SIGTERM and ends
    // cleanly, without a crash dump.
    const auto appFolder = home().getChildFile (".config/Feldmoor/Vantrelo");
    const auto session = appFolder.getChildFile ("session.vantrelo");
    const auto sessionWithSong = [&] (const juce::File& song)
    {
        session.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VANTRELO version=\"1\">"
                                 "<PLAYBACK file=\"" + song.getFullPathName() + "\"/></VANTRELO>");
    };
    const auto zeroFrameAiff = [] (const juce::File& f)
    {
        // FORM, SSND before COMM, COMM: 2 channels of 2-bit samples; 254 bytes.
        juce::MemoryOutputStream out;
        out.write ("FORM", 4); out.writeIntBigEndian (246); out.write ("AIFF", 4);
        out.write ("SSND", 4); out.writeIntBigEndian (208); out.writeIntBigEndian (0); out.writeIntBigEndian (0);
        for (int i = 0; i < 200; ++i)
            out.writeByte ((char) (i * 37));
        out.write ("COMM", 4); out.writeIntBigEndian (18); out.writeShortBigEndian (2);
        out.writeIntBigEndian (800); out.writeShortBigEndian (2);
        const unsigned char rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
        out.write (rate44100, 10);
        return f.replaceWithData (out.getData(), out.getDataSize()) && f.getSize() == 254;
    };

    struct Case
    {
        const char* label;
        std::function<bool()> prepare;
        std::function<void (const juce::String& window)> act;
    };
    const Case cases[] = {
        { "a FIFO as the session", [&] { return makeFifo (session); }, nullptr },
        { "a FIFO among the projects",
          [&] { appFolder.getChildFile ("Projects").createDirectory();
                return appFolder.getChildFile ("Projects/A.vantrelo").replaceWithText ("<VANTRELO version=\"1\"/>")
                    && makeFifo (appFolder.getChildFile ("Projects/Live set.vantrelo")); },
          [&] (const juce::String& window)
          {
              // The next-project arrow, at its place in the 920 x 552 design:
              // project A, then the FIFO.
              const auto g = geometry (window);
              const double scale = g.getWidth() / 920.0;
              xdo ({ "mousemove", juce::String (g.getX() + juce::roundToInt (131 * scale)),
                     juce::String (g.getY() + juce::roundToInt (529 * scale)) });
              // Clicks until the window takes them (a fresh window may let
              // the first go), then one more.
              for (int click = 0; click < 20 && ! log().contains ("Applying project \"A\""); ++click)
              {
                  xdo ({ "click", "1" });
                  juce::Thread::sleep (300);
              }
              EXPECT_TRUE (log().contains ("Applying project \"A\"")) << "the arrow was not reached";
              xdo ({ "click", "1" });
              juce::Thread::sleep (500);
          } },
        { "a session whose song is a FIFO",
          [&] { const auto song = home().getChildFile ("Music/pipe.wav");
                sessionWithSong (song);
                return makeFifo (song); },
          [&] (const juce::String&) { waitForLog ("Song failed: Can't read pipe.wav", 10000); } },
        { "a FIFO as the loading marker of a run that ended unexpectedly",
          [&] { return logsFolder().getChildFile ("running").create().wasOk()
                    && makeFifo (logsFolder().getChildFile ("loading")); },
          nullptr },
        { "a FIFO as the log of a run that ended unexpectedly",
          [&] { return logsFolder().getChildFile ("running").create().wasOk()
                    && makeFifo (logsFolder().getChildFile ("Vantrelo.log")); },
          nullptr },
        { "a session naming an AIFF with frames of 0 bytes",
          [&] { const auto song = home().getChildFile ("Music/two-bit.aiff");
                song.getParentDirectory().createDirectory();
                sessionWithSong (song);
                return zeroFrameAiff (song); },
          [&] (const juce::String&) { waitForLog ("Song failed: Can't read two-bit.aiff", 10000); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        appFolder.deleteRecursively();
        home().getChildFile ("Music").deleteRecursively();
        logsFolder().deleteRecursively();   // no offer of a report over the window
        appFolder.createDirectory();
        ASSERT_TRUE (c.prepare());

        auto program = startProgram();
        const auto window = waitForWindow (*program);
        EXPECT_TRUE (window.isNotEmpty()) << "no window: the start is stuck";
        if (window.isNotEmpty() && c.act)
            c.act (window);

        program->kill (SIGTERM);
        if (! program->waitForExit (20000))
        {
            ADD_FAILURE() << "SIGTERM did not end it";
            continue;
        }
        EXPECT_EQ (program->getExitCode(), 0);
        EXPECT_EQ (program->getTermSignal(), 0);
        EXPECT_FALSE (logsFolder().getChildFile ("Vantrelo-crash.dmp").exists());
        EXPECT_TRUE (log().trimEnd().endsWith ("  Quit")) << log();
    }
}

/*  The largest plug-in list the reader accepts (just under its 64 MB cap):
    150,000 bundles that are gone (the scan drops them), or one bundle that
    is still there declaring 150,000 types (the scan keeps them and writes
    them back). The window comes, SIGTERM ends the run, and the log keeps
    its later lines ("Quit" last) however long the list. */
TEST_F (ProgramTest, TheLargestPluginListNeitherKeepsTheWindowAwayNorTheQuit)
{
    const int entries = 150000;
    const auto appFolder = home().getChildFile (".config/Feldmoor/Vantrelo");
    const auto keptBundle = home().getChildFile (".vst3/Many.vst3");

    const auto writeList = [&] (bool oneBundleKept)
    {
        appFolder.createDirectory();
        const auto list = appFolder.getChildFile ("plugins.xml");
        list.deleteFile();
        juce::FileOutputStream out (list, 1 << 20);
        if (! out.openedOk())
            return false;

        const auto plugin = [&] (int i, const juce::String& file)
        {
            out << "    <PLUGIN name=\"Plugin " << i << "\" descriptiveName=\"Plug-in " << i
                << "\" format=\"VST3\" category=\"Fx\" manufacturer=\"Vendor " << (i % 97) << "\" version=\"1.2."
                << i << "\" file=\"" << file << "\" uniqueId=\"" << juce::String::toHexString (i)
                << "\" isInstrument=\"0\" fileTime=\"0\" infoUpdateTime=\"0\" numInputs=\"2\" numOutputs=\"2\" uid=\""
                << juce::String::toHexString (i) << "\"/>\r\n";
        };

        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PLUGINS>\r\n";
        if (oneBundleKept)
        {
            keptBundle.createDirectory();
            out << "  <BUNDLE path=\"" << keptBundle.getFullPathName() << "\" modified=\""
                << vn::PluginCatalog::getBundleModifiedTime (keptBundle.getFullPathName()) << "\">\r\n";
            for (int i = 0; i < entries; ++i)
                plugin (i, keptBundle.getFullPathName());
            out << "  </BUNDLE>\r\n";
        }
        else
        {
            for (int i = 0; i < entries; ++i)
            {
                const auto gone = "/gone/V" + juce::String (i % 97) + "/P" + juce::String (i) + ".vst3";
                out << "  <BUNDLE path=\"" << gone << "\" modified=\"1700000000000\">\r\n";
                plugin (i, gone);
                out << "  </BUNDLE>\r\n";
            }
        }
        out << "</PLUGINS>\r\n";
        out.flush();
        return out.getStatus().wasOk() && out.getPosition() < 64 * 1024 * 1024;
    };

    // Quit at once (while the list is still read) or once it is logged.
    const struct { bool kept, quitAtOnce; } cases[] = { { false, true }, { false, false }, { true, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.kept ? "one bundle of 150,000 types, kept" : "150,000 bundles that are gone")
                      + (c.quitAtOnce ? ", quit at once" : ""));
        logsFolder().deleteRecursively();
        appFolder.deleteRecursively();
        ASSERT_TRUE (writeList (c.kept));

        auto program = startProgram();
        EXPECT_TRUE (waitForWindow (*program).isNotEmpty()) << "no window";
        const auto listed = "Plugin list: " + juce::String (entries + 1) + " (";
        if (! c.quitAtOnce)
            EXPECT_TRUE (waitForLog (listed)) << log().substring (0, 2000);

        program->kill (SIGTERM);
        if (! program->waitForExit (60000))
        {
            ADD_FAILURE() << "SIGTERM did not end it";
            continue;
        }
        EXPECT_EQ (program->getExitCode(), 0);
        EXPECT_EQ (program->getTermSignal(), 0);
        EXPECT_TRUE (log().trimEnd().endsWith ("  Quit")) << log().getLastCharacters (2000);
        if (c.kept)
        {
            // A large list is read in the background: look up once it is in.
            vn::PluginCatalog written (nullptr, appFolder.getChildFile ("plugins.xml"));
            bool listIn = ! written.isReadingList();
            written.onListChanged = [&] { listIn = true; };
            const auto limit = juce::Time::getMillisecondCounter() + 300000;
            while (! listIn && juce::Time::getMillisecondCounter() < limit)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            written.onListChanged = nullptr;
            ASSERT_TRUE (listIn) << "the kept list was not read within 5 minutes";
            juce::PluginDescription last;
            last.name = "Plugin " + juce::String (entries - 1);
            last.pluginFormatName = "VST3";
            last.fileOrIdentifier = keptBundle.getFullPathName();
            EXPECT_TRUE (written.findInstalled (last).has_value());
            EXPECT_EQ (written.getVisibleList().size(), (size_t) entries + 1) << "the kept list was lost";
        }
    }
}

/*  A JACK whose metadata store holds a 0-byte region file, as a JACK
    client killed at the wrong moment leaves it: every jack_client_open
    waits 18 s or for ever. Made only in a user and mount namespace of the
    test's own, over a /dev/shm of its own: in the real one it would hold
    every JACK client of the machine. The window comes, the log says how
    late JACK answered or that it did not (at the probe's bound), and
    SIGTERM ends the run. */
TEST_F (ProgramTest, AJackThatNeverAnswersDoesNotKeepTheWindowAway)
{
    int namespaces = -1;
    runCommand ({ "unshare", "-r", "-m", "true" }, {}, 10000, &namespaces);
    if (namespaces != 0)
        GTEST_SKIP() << "no user and mount namespaces here";

    const juce::String stuckJack = "mount -t tmpfs vantrelo-test /dev/shm && mkdir /dev/shm/jack_db-0"
                                   " && : > /dev/shm/jack_db-0/__db.001 && exec \"$0\"";
    TestProcess program;
    ASSERT_TRUE (program.start ({ "unshare", "-r", "-m", "sh", "-c", stuckJack, VN_PROGRAM }, env()));
    EXPECT_TRUE (findWindow ("Vantrelo", program.getPid()).isNotEmpty()) << "no window; log:\n" << log();
    // The device scan does not wait for the probe: its answer comes later.
    EXPECT_TRUE (log().contains ("Audio: JACK has not answered yet")) << log();
    EXPECT_TRUE (waitWhileRunning ([&] { return log().contains ("Audio: JACK did not answer within ")
                                                || log().contains ("Audio: JACK answered after "); },
                                   program.getPid(), (jackProbeBoundSeconds + 30) * 1000)) << log();

    program.kill (SIGTERM);
    ASSERT_TRUE (program.waitForExit (20000)) << "SIGTERM did not end it";
    EXPECT_EQ (program.getExitCode(), 0);
    EXPECT_TRUE (log().trimEnd().endsWith ("  Quit")) << log();
}

/*  A file-size limit (a shell's `ulimit -f`, a quota on some file systems)
    far below what the log's header alone takes: every write past it is
    refused, as on a full disk, and the run goes on. The window comes, SIGTERM
    ends the run cleanly, the settings stay as they were (their new text does
    not fit) and no temporary file is left behind. */
TEST_F (ProgramTest, AFileSizeLimitMakesWritesFailWithoutEndingTheRun)
{
    const auto folder = settingsFile().getParentDirectory();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const juce::String settings = "<PROPERTIES/>";
    ASSERT_TRUE (settingsFile().replaceWithText (settings));

    TestProcess program;
    ASSERT_TRUE (program.start ({ "prlimit", "--fsize=100", "--", VN_PROGRAM }, env()));
    watchProgram (program);
    EXPECT_TRUE (findWindow ("Vantrelo", program.getPid()).isNotEmpty())
        << "no window";

    program.kill (SIGTERM);
    ASSERT_TRUE (program.waitForExit (20000));
    EXPECT_EQ (program.getTermSignal(), 0) << "a signal ended it";
    EXPECT_EQ (program.getExitCode(), 0);

    EXPECT_EQ (settingsFile().loadFileAsString(), settings);
    EXPECT_LE (logsFolder().getChildFile ("Vantrelo.log").getSize(), 100);
    EXPECT_FALSE (logsFolder().getChildFile ("running").exists());
    for (auto& place : { folder, logsFolder() })
        for (auto& f : place.findChildFiles (juce::File::findFiles, true, ".vn*"))
            ADD_FAILURE() << "left behind: " << f.getFullPathName();
}

/*  Another user holds our name in the shared temporary folder, so the
    private folder falls back to one in our state folder. Whatever stands
    there, the program still takes its single-instance lock: a second start
    leaves silently and no report is offered for a crash that never
    happened. When no private folder can be had at all, the lock is in our
    own config folder and the log says why. */
class HeldTempNameProgramTest : public ProgramTest
{
protected:
    Environment env() const override
    {
        auto e = ProgramTest::env();
        e["XDG_RUNTIME_DIR"] = "";
        return e;
    }

    juce::File held() const     { return (root / "tmp").getChildFile ("vantrelo-" + juce::String ((juce::int64) ::getuid())); }
    juce::File fallback() const { return home().getChildFile (".local/state").getChildFile (vn::privateStateFolderName); }
};

TEST_F (HeldTempNameProgramTest, EveryFallbackFolderStillKeepsOneInstance)
{
    ASSERT_TRUE (held().createDirectory().wasOk());
    ::chmod (held().getFullPathName().toRawUTF8(), 0777);
    if (::getuid() == 0)
        juce::ignoreUnused (::chown (held().getFullPathName().toRawUTF8(), 65534, 65534));

    const auto elsewhere = root / "elsewhere";
    struct Case { const char* name; std::function<void()> plant; const char* logged; };
    const Case cases[] = {
        { "our fallback folder open to all",
          [&] { fallback().createDirectory(); ::chmod (fallback().getFullPathName().toRawUTF8(), 0777); },
          "had mode 0777: set it to 0700" },
        { "a link as our fallback folder",
          [&] { elsewhere.createDirectory(); fallback().getParentDirectory().createDirectory();
                ::symlink (elsewhere.getFullPathName().toRawUTF8(), fallback().getFullPathName().toRawUTF8()); },
          "was a symbolic link: set aside as " },
        { "another user's fallback folder",
          [&] { fallback().createDirectory(); ::chmod (fallback().getFullPathName().toRawUTF8(), 0700);
                juce::ignoreUnused (::chown (fallback().getFullPathName().toRawUTF8(), 65534, 65534)); },
          "was another user's folder: set aside as " },
        { "no private folder to be had",
          [&] { elsewhere.createDirectory(); fallback().getParentDirectory().createDirectory();
                ::symlink (elsewhere.getFullPathName().toRawUTF8(), fallback().getFullPathName().toRawUTF8());
                for (int n = 1; n <= 1000; ++n)
                    fallback().getSiblingFile ("Private.bad" + (n == 1 ? juce::String() : "-" + juce::String (n))).create(); },
          "No private folder: " },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (juce::String (c.name).contains ("another user") && ::getuid() != 0)
            continue;   // only root can give a folder away

        home().getChildFile (".local/state").deleteRecursively();
        home().getChildFile (".config").deleteRecursively();
        elsewhere.deleteRecursively();
        c.plant();

        auto first = startProgram();
        ASSERT_TRUE (waitForWindow (*first).isNotEmpty()) << "no window; log:\n" << log();

        auto second = startProgram();
        EXPECT_TRUE (second->waitForExit (10000)) << "the second start runs on; windows: " << countWindows();
        EXPECT_EQ (second->getExitCode(), 0);
        juce::Thread::sleep (300);
        EXPECT_EQ (countWindows(), 1);

        first->kill (SIGTERM);
        ASSERT_TRUE (first->waitForExit (20000));
        EXPECT_EQ (first->getExitCode(), 0);

        const auto text = log();
        EXPECT_TRUE (text.contains (c.logged)) << text;
        EXPECT_FALSE (text.contains ("Last run ended unexpectedly")) << text;
        EXPECT_FALSE (text.contains ("Offering crash report")) << text;
        EXPECT_TRUE (text.trimEnd().endsWith ("  Quit")) << text;
        if (elsewhere.isDirectory())
        {
            EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
                << "nothing was made where the link pointed";
        }
    }
}

/*  From exec until its page is drawn, the program makes its main window
    once: a window made and destroyed again flashes on the screen, and a
    script waiting for the window can catch the one that goes away. The one
    window carries its title where task bars look for it. */
TEST_F (ProgramTest, OneMainWindowFromStartToDrawnPageNamedForTaskBars)
{
    TopLevelWatch watch (display.getName());
    ASSERT_TRUE (watch.isConnected());

    auto program = startProgram();
    ASSERT_TRUE (program->isRunning());

    unsigned long drawn = 0;
    waitUntil ([&]
               {
                   watch.poll();
                   for (auto& w : watch.withName ("Vantrelo"))
                       if (! w.destroyed && w.mapped && watch.isDrawn (w.id))
                           drawn = w.id;
                   return drawn != 0;
               }, 60000);
    watch.poll();

    juce::StringArray made;
    for (auto& w : watch.getWindows())
        made.add (juce::String::toHexString ((juce::int64) w.id) + " " + w.names.joinIntoString ("/")
                  + (w.mapped ? " (mapped)" : "") + (w.destroyed ? " (destroyed)" : ""));
    ASSERT_NE (drawn, 0u) << "no drawn main window among\n" << made.joinIntoString ("\n");

    EXPECT_EQ (watch.withName ("Vantrelo").size(), 1u) << made.joinIntoString ("\n");
    for (auto& w : watch.getWindows())
        EXPECT_FALSE (w.destroyed) << made.joinIntoString ("\n");

    // Task bars and window lists read _NET_WM_NAME; older tools WM_NAME.
    EXPECT_EQ (watch.getText (drawn, "_NET_WM_NAME"), juce::String ("Vantrelo"));
    EXPECT_EQ (watch.getText (drawn, "WM_NAME"), juce::String ("Vantrelo"));

    program->kill (SIGTERM);
    EXPECT_TRUE (program->waitForExit (20000));
}

/*  Unpacked from an old archive, the program may live in a folder whose
    name is not UTF-8. Its plug-in scan must still run in child processes:
    a bundle whose factory crashes is marked failed, and the program runs. */
TEST_F (ProgramTest, StartedFromAFolderWhoseNameIsNotUtf8ItScansInAChild)
{
    const auto bin = root.folder.getFullPathName().toStdString() + "/bin\xe9";
    const auto copy = bin + "/Vantrelo";
    ASSERT_EQ (::mkdir (bin.c_str(), 0755), 0);
    // A hard link is the program's own file under the new name; a symbolic
    // link would not do (the system names the link's target).
    if (::link (VN_PROGRAM, copy.c_str()) != 0)
    {
        std::error_code error;
        ASSERT_TRUE (std::filesystem::copy_file (VN_PROGRAM, copy, error)) << error.message();
        std::filesystem::permissions (copy, std::filesystem::perms::owner_all, error);
    }
    struct Cleanup
    {
        std::string file, folder;
        ~Cleanup() { ::unlink (file.c_str()); ::rmdir (folder.c_str()); }
    } cleanup { copy, bin };

    juce::File (VN_SCAN_FIXTURES).getChildFile ("Crash.vst3")
        .copyDirectoryTo (home().getChildFile (".vst3/Crash.vst3"));

    TestProcess program;
    ASSERT_TRUE (program.startRaw ({ copy }, env()));
    watchProgram (program);
    ASSERT_TRUE (findWindow ("Vantrelo", program.getPid()).isNotEmpty()) << "no window";

    const auto list = settingsFile().getSiblingFile ("plugins.xml");
    const auto crashFailed = [&] { return markedFailed (list, "Crash.vst3"); };
    EXPECT_TRUE (waitUntil ([&] { return crashFailed() || ! program.isRunning(); }, 120000));
    EXPECT_TRUE (crashFailed()) << list.loadFileAsString();
    ASSERT_TRUE (program.isRunning()) << "ended by signal " << program.getTermSignal();
    EXPECT_FALSE (log().contains ("not examined")) << log();

    program.kill (SIGTERM);
    ASSERT_TRUE (program.waitForExit (20000));
    EXPECT_EQ (program.getExitCode(), 0);
}

/*  The program's file deleted while it runs (a build tree cleaned, a
    package removed): a bundle added afterwards is still examined in a scan
    child when the user asks for a rescan (gear menu, "Rescan plugins"). */
TEST_F (ProgramTest, AfterItsFileIsDeletedItStillScansInAChild)
{
    const auto copy = root / "bin/Vantrelo";
    ASSERT_TRUE (copy.getParentDirectory().createDirectory());
    ASSERT_TRUE (juce::File (VN_PROGRAM).copyFileTo (copy));
    ASSERT_EQ (::chmod (copy.getFullPathName().toRawUTF8(), 0755), 0);

    TestProcess program;
    ASSERT_TRUE (program.start ({ copy.getFullPathName() }, env()));
    const auto window = findWindow ("Vantrelo", program.getPid());
    ASSERT_TRUE (window.isNotEmpty()) << "no window";

    const auto list = settingsFile().getSiblingFile ("plugins.xml");
    ASSERT_TRUE (waitUntil ([&] { return list.existsAsFile(); }, 120000)) << "the first scan never ended";
    ASSERT_TRUE (copy.deleteFile());
    juce::File (VN_SCAN_FIXTURES).getChildFile ("Crash.vst3").copyDirectoryTo (home().getChildFile (".vst3/Crash.vst3"));

    const auto crashFailed = [&] { return markedFailed (list, "Crash.vst3"); };

    // The gear button at its place in the 920 x 552 design, then the menu's
    // fourth entry; again until the rescan has looked at the new bundle.
    const auto g = geometry (window);
    const double scale = g.getWidth() / 920.0;
    bool looked = false;
    for (int attempt = 0; attempt < 10 && ! looked; ++attempt)
    {
        xdo ({ "mousemove", juce::String (g.getX() + juce::roundToInt (881 * scale)),
               juce::String (g.getY() + juce::roundToInt (26 * scale)) });
        xdo ({ "click", "1" });
        juce::Thread::sleep (300);
        xdo ({ "key", "Down", "Down", "Down", "Down", "Return" });
        looked = waitUntil ([&] { return crashFailed() || log().contains ("Crash.vst3 not examined"); }, 5000);
    }
    EXPECT_TRUE (waitUntil ([&] { return crashFailed() || ! program.isRunning(); }, 120000));
    EXPECT_TRUE (crashFailed()) << log();
    EXPECT_FALSE (log().contains ("not examined")) << log();
    ASSERT_TRUE (program.isRunning()) << "ended by signal " << program.getTermSignal();

    program.kill (SIGTERM);
    ASSERT_TRUE (program.waitForExit (20000));
    EXPECT_EQ (program.getExitCode(), 0);
}

/*  Another client may own the desktop's settings and publish any window
    scale there, or a settings property too short to hold its own header.
    Each start still draws one window inside the screen (1280 x 1024). */
TEST_F (ProgramTest, TheDesktopsScaleSettingKeepsTheWindowOnTheScreen)
{
    TopLevelWatch watch (display.getName());
    ASSERT_TRUE (watch.isConnected());

    for (const char* setting : { "1", "2", "4", "64", "--short" })
    {
        SCOPED_TRACE (juce::String ("settings owner given ") + setting);
        settingsFile().deleteFile();

        TestProcess owner;
        ASSERT_TRUE (owner.start ({ VN_XSETTINGS_OWNER, setting }, env(), true));
        ASSERT_EQ (owner.readLine (10000).trim(), "ready");

        TestProcess program;
        ASSERT_TRUE (program.start ({ VN_PROGRAM }, env()));
        watchProgram (program);
        const auto id = findWindow ("Vantrelo", program.getPid(), 60000);
        EXPECT_TRUE (id.isNotEmpty()) << "no window; the program " << (program.isRunning() ? "runs" : "ended")
                                      << ", signal " << program.getTermSignal();
        if (id.isEmpty())
            continue;

        const auto drawn = waitUntil ([&] { watch.poll(); return watch.isDrawn ((unsigned long) id.getLargeIntValue()); },
                                      30000);
        EXPECT_TRUE (drawn) << "never drawn";

        const auto bounds = geometry (id);
        EXPECT_TRUE (juce::Rectangle<int> (1280, 1024).contains (bounds)) << bounds.toString();
        EXPECT_GE (bounds.getWidth(), 200) << bounds.toString();
        ASSERT_TRUE (program.isRunning()) << "ended by signal " << program.getTermSignal();

        program.kill (SIGTERM);
        ASSERT_TRUE (program.waitForExit (20000));
        EXPECT_EQ (program.getExitCode(), 0);
        EXPECT_EQ (program.getTermSignal(), 0);
    }
}

TEST_F (ProgramTest, WithoutADisplayItSaysSoAndEnds)
{
    auto e = env();
    e["DISPLAY"] = ":9999";   // no server there (JUCE would try :0 for an empty one)
    TestProcess program;
    ASSERT_TRUE (program.start ({ VN_PROGRAM }, e));
    ASSERT_TRUE (program.waitForExit (20000));
    EXPECT_EQ (program.getTermSignal(), 0) << "it crashed";
    EXPECT_EQ (program.getExitCode(), 1);
    EXPECT_FALSE (logsFolder().getChildFile ("running").exists());
}
}

TEST (SingleInstance, AnotherUsersFolderInTheSharedTempStillLeavesOneInstance)
{
    vn::test::HeldSharedName shared;
    vn::SingleInstance first (vn::getPrivateTempFolder());
    vn::SingleInstance second (vn::getPrivateTempFolder());
    EXPECT_TRUE (first.isFirst());
    EXPECT_FALSE (second.isFirst()) << "a later start finds the lock of the first";
}
