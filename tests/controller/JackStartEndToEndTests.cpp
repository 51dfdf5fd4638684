#include "TestDisplay.h"
#include "TestSupport.h"
#include "documents/Project.h"
#include "documents/SafeXml.h"
#include "engine/AudioEngine.h"
#include "engine/JackProbe.h"
#include "panels/SettingsDialog.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <csignal>
#include <dirent.h>
#include <unistd.h>

/*  The program started as a new user would, in a fresh home beside a
    running JACK server (jackd's dummy driver) and no other device. JACK's
    probe child may be slowed, or hung, by a stand-in JACK library that
    holds only the probe's client open (tests/engine/StandInJack.c); the
    program's own client and the tools (jack_lsp) use the real one. */
namespace vn::test
{
namespace
{
// A light stretch of the plug-in row that the INPUT panel's input menu
// covers once it shows (design units).
const juce::Rectangle<int> inputMenuCovers { 600, 262, 50, 12 };

double monotonicMs()
{
    timespec now {};
    ::clock_gettime (CLOCK_MONOTONIC, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
}

class JackStartEndToEnd : public ::testing::Test, protected ProgramSandbox
{
protected:
    void SetUp() override
    {
        VN_NEEDS_PART (isReady()) << "no Xvfb";
        jack = std::make_unique<DummyJack> ("vn-start-" + juce::String ((int) ::getpid()), 60000, 256, false, jackRate);
        VN_NEEDS_PART (jack->ready) << jack->why;
    }

    void TearDown() override
    {
        // Whatever the stand-in library still holds goes on: a client left
        // waiting would outlive the test.
        if (holdClients || holdActivation)
            holdFile.getFile().create();
        if (process != nullptr && process->isRunning())
        {
            process->kill (SIGTERM);
            process->waitForExit (20000);
        }
    }

    /** The program's: the dummy server, and the stand-in JACK library when
        a probe delay is given. */
    Environment env() const override
    {
        auto e = toolEnv();
        if (probeDelay.isNotEmpty())
        {
            e["LD_LIBRARY_PATH"] = VN_STANDIN_JACK_DIR;
            e["VN_STANDIN_JACK_DELAY_MS"] = probeDelay.toStdString();
            e["VN_STANDIN_JACK_LOG"] = probeLog.getFile().getFullPathName().toStdString();
            e["VN_STANDIN_JACK_RELEASE"] = probeRelease.getFile().getFullPathName().toStdString();
            if (stopProbes)
                e["VN_STANDIN_JACK_STOP"] = stopLog.getFile().getFullPathName().toStdString();
            if (holdActivation)
            {
                e["VN_STANDIN_JACK_HOLD_ACTIVATE"] = holdFile.getFile().getFullPathName().toStdString();
                e["VN_STANDIN_JACK_HELD_LOG"] = heldLog.getFile().getFullPathName().toStdString();
            }
            if (holdClients)
            {
                e["VN_STANDIN_JACK_HOLD"] = holdFile.getFile().getFullPathName().toStdString();
                e["VN_STANDIN_JACK_HELD_LOG"] = heldLog.getFile().getFullPathName().toStdString();
                if (heldClient.isNotEmpty())
                    e["VN_STANDIN_JACK_HOLD_CLIENT"] = heldClient.toStdString();
            }
        }
        return e;
    }

    /** The tools': the dummy server, JACK's own library. */
    Environment toolEnv() const
    {
        auto e = ProgramSandbox::env();
        jack->addTo (e);
        if (serverName.isNotEmpty())
            e["JACK_DEFAULT_SERVER"] = serverName.toStdString();
        return e;
    }

    bool start()
    {
        process = startProgram();
        return process->isRunning() && findWindow ("Vantrelo", process->getPid(), 60000).isNotEmpty();
    }

    bool hasVantreloPorts() const
    {
        return runCommand ({ "jack_lsp", "-s", jack->name }, toolEnv()).contains ("Vantrelo:");
    }

    /** This test's processes of the program: the one it started, its
        children, and the probes the stand-in library logged (a probe
        outliving the program is no child of anyone's here). Other tests
        run the same program at the same time: theirs never count. */
    std::vector<pid_t> programProcesses (bool onlyProbes = false) const
    {
        std::vector<pid_t> ours;
        if (process != nullptr)
            ours.push_back ((pid_t) process->getPid());
        for (auto& line : juce::StringArray::fromLines (probeLog.getFile().loadFileAsString()))
            if (line.isNotEmpty())
                ours.push_back ((pid_t) line.upToFirstOccurrenceOf (" ", false, false).getIntValue());
        const auto isOurs = [&] (pid_t pid)
        {
            if (std::find (ours.begin(), ours.end(), pid) != ours.end())
                return true;
            // The parent's pid is the field after the command's closing bracket.
            const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
            const auto parent = (pid_t) stat.fromLastOccurrenceOf (")", false, false).trim()
                                            .fromFirstOccurrenceOf (" ", false, false).getIntValue();
            return process != nullptr && parent == (pid_t) process->getPid();
        };

        std::vector<pid_t> found;
        const auto target = juce::File (program).getLinkedTarget().getFullPathName();
        if (DIR* proc = ::opendir ("/proc"))
        {
            while (auto* entry = ::readdir (proc))
            {
                const pid_t pid = (pid_t) std::atoi (entry->d_name);
                if (pid <= 0)
                    continue;
                char exe[4096] {};
                const auto n = ::readlink (("/proc/" + std::to_string (pid) + "/exe").c_str(), exe, sizeof (exe) - 1);
                if (n <= 0 || juce::String::fromUTF8 (exe, (int) n) != target || ! isOurs (pid))
                    continue;
                const auto cmdline = juce::File ("/proc/" + juce::String (pid) + "/cmdline").loadFileAsString();
                if (! onlyProbes || cmdline.contains ("--probe-jack"))
                    found.push_back (pid);
            }
            ::closedir (proc);
        }
        return found;
    }

    /** CLOCK_MONOTONIC ms at which each probe's JACK open began. */
    std::vector<double> probeOpens() const
    {
        std::vector<double> times;
        for (auto& line : juce::StringArray::fromLines (probeLog.getFile().loadFileAsString()))
            if (line.isNotEmpty())
                times.push_back (line.fromFirstOccurrenceOf (" ", false, false).getDoubleValue());
        return times;
    }

    void quit()
    {
        process->kill (SIGTERM);
        ASSERT_TRUE (process->waitForExit (20000)) << "SIGTERM did not end it";
        EXPECT_EQ (process->getExitCode(), 0) << process->describeEnd();
    }

    void writeJackSettings()
    {
        juce::XmlElement properties ("PROPERTIES");
        DummyJack::addDeviceSetting (properties);
        settingsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (properties.writeTo (settingsFile()));
    }

    int jackRate = 48000;   // the server's, set before SetUp
public:
    /** The pids the stand-in library wrote for the probes it stopped before
        their open. */
    std::vector<pid_t> stoppedProbes() const
    {
        std::vector<pid_t> pids;
        for (auto& line : juce::StringArray::fromLines (stopLog.getFile().loadFileAsString()))
            if (line.trim().isNotEmpty())
                pids.push_back ((pid_t) line.trim().getIntValue());
        return pids;
    }

    static bool exists (pid_t pid) { return pid > 0 && (::kill (pid, 0) == 0 || errno != ESRCH); }

protected:


    std::unique_ptr<DummyJack> jack;
    std::unique_ptr<TestProcess> process;
    juce::String serverName;   // the program's JACK server, when not jack's
    bool stopProbes = false, holdClients = false, holdActivation = false;
    juce::TemporaryFile stopLog { ".log" }, heldLog { ".log" }, holdFile { ".hold" };
    juce::String heldClient;   // only this client's calls are held, when given
    juce::String probeDelay;
    juce::TemporaryFile probeLog { ".log" };
    juce::TemporaryFile probeRelease { ".release" };   // made: a "release" probe answers
};

/** A 44.1 kHz stereo file of clicks, seconds long. */
bool writeClickSong (const juce::File& file, int seconds)
{
    if (! file.getParentDirectory().createDirectory().wasOk())
        return false;
    juce::AudioBuffer<float> music (2, 44100 * seconds);
    for (int i = 0; i < music.getNumSamples(); ++i)
    {
        const float click = (i % 22050) < 400 ? 0.5f * std::sin ((float) i * 0.3f) : 0.0f;
        music.setSample (0, i, click);
        music.setSample (1, i, click);
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), 44100, 2, 16, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (music, 0, music.getNumSamples());
}

/** The sound card an .asoundrc lists beside JACK: a device that opens. */
constexpr const char* nullCardAsoundrc =
    "pcm.cardnull {\n    type null\n    hint {\n        show on\n        description \"null card\"\n    }\n}\n";
}

/*  No settings, a JACK server, and a sound card that ALSA lists beside
    it (an .asoundrc's hinted device, listed without being opened): one
    that JACK holds, so it cannot be opened, and one that opens. JACK is
    the default device on a JACK machine: the program becomes its client
    once the probe answers, whatever ALSA lists, and does not store that
    device as the player's choice. */
TEST_F (JackStartEndToEnd, AFreshHomeBesideARunningServerBecomesItsClientWhateverAlsaLists)
{
    struct Case
    {
        const char* name;
        const char* asoundrc;
    };
    const Case cases[] = {
        { "no .asoundrc", nullptr },
        { "a listed card JACK holds", "pcm.cardheld {\n    type hw\n    card 7\n    hint {\n        show on\n        description \"held card\"\n    }\n}\n" },
        { "a listed device that opens", nullCardAsoundrc },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        home().deleteRecursively();
        home().createDirectory();
        if (c.asoundrc != nullptr)
            ASSERT_TRUE (home().getChildFile (".asoundrc").replaceWithText (c.asoundrc));

        ASSERT_TRUE (start());
        EXPECT_TRUE (waitUntil ([&] { return hasVantreloPorts(); }, 60000)) << lastLogLines (20);
        EXPECT_TRUE (waitForLog ("Audio device: JACK / system")) << lastLogLines (20);

        quit();
        const auto settings = parseXmlFileSafely (settingsFile());
        ASSERT_NE (settings, nullptr);
        EXPECT_EQ (settings->getChildByAttribute ("name", "audioDevice"), nullptr)
            << "a device the player never chose was stored as the choice";
    }
}

/*  A probe child stopped before its JACK open (as from a terminal): the
    program does not wait for it past the probe's bound and a margin; the
    probe, which had not begun its open, is ended; the log says JACK did not
    answer; and the audio page still offers JACK, which opens when chosen
    there. */
TEST_F (JackStartEndToEnd, AProbeStoppedBeforeItsOpenKeepsNoDeviceAway)
{
    struct Env
    {
        Env (const char* n, const std::string& v) : name (n)
        {
            if (auto* old = ::getenv (n))
                was = old;
            ::setenv (n, v.c_str(), 1);
        }
        ~Env()
        {
            if (was.has_value())
                ::setenv (name, was->c_str(), 1);
            else
                ::unsetenv (name);
        }
        const char* name;
        std::optional<std::string> was;
    };
    Env library ("LD_LIBRARY_PATH", VN_STANDIN_JACK_DIR), server ("JACK_DEFAULT_SERVER", jack->name.toStdString()),
        reservation ("JACK_NO_AUDIO_RESERVATION", "1"), delay ("VN_STANDIN_JACK_DELAY_MS", "0"),
        opens ("VN_STANDIN_JACK_LOG", probeLog.getFile().getFullPathName().toStdString());
    auto stop = std::make_unique<Env> ("VN_STANDIN_JACK_STOP", stopLog.getFile().getFullPathName().toStdString());

    struct Lines : juce::Logger
    {
        Lines() { juce::Logger::setCurrentLogger (this); }
        ~Lines() override { juce::Logger::setCurrentLogger (nullptr); }
        void logMessage (const juce::String& m) override
        {
            const juce::ScopedLock sl (lock);
            text << m << "\n";
            std::printf ("log: %s\n", m.toRawUTF8());
        }
        juce::String get() const { const juce::ScopedLock sl (lock); return text; }
        juce::CriticalSection lock;
        juce::String text;
    } lines;

    // Whatever happens, no stopped probe is left behind.
    struct Continue
    {
        ~Continue()
        {
            for (auto pid : owner.stoppedProbes())
                if (exists (pid))
                    ::kill (pid, SIGCONT);
        }
        JackStartEndToEnd& owner;
    } continueAtEnd { *this };

    const auto pump = [] (const std::function<bool()>& done, int ms)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (! done() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return done();
    };

    AudioEngine engine;
    engine.initialiseDevice (nullptr);
    ASSERT_TRUE (pump ([&] { return ! stoppedProbes().empty(); }, 60000)) << "the probe never stopped";
    const auto probe = stoppedProbes().front();
    stop.reset();   // the probes asked from now on answer

    EXPECT_TRUE (pump ([&] { return lines.get().contains ("Audio: JACK did not answer"); }, (jackProbeBoundSeconds + 60) * 1000))
        << lines.get();
    EXPECT_TRUE (pump ([&] { return ! exists (probe); }, 5000)) << "the probe that never began its open was left stopped";
    EXPECT_TRUE (probeOpens().empty()) << "the stopped probe was let go on to its open";

    // By hand, on the audio page.
    KeyBindings keys;
    SettingsDialog dialog (&engine.deviceManager, &keys, false, 0);
    bool offered = false;
    for (int i = 0; i < dialog.driverBox.getNumItems(); ++i)
        offered = offered || dialog.driverBox.getItemText (i) == "JACK";
    EXPECT_TRUE (offered) << "the audio page does not offer JACK";
    dialog.chooseDriverType ("JACK");
    EXPECT_TRUE (pump ([&] { return engine.hasOpenDevice(); }, 60000)) << lines.get();
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDeviceType(), juce::String ("JACK"));
    const auto state = engine.deviceManager.createStateXml();
    ASSERT_NE (state, nullptr) << "the player's choice was not stored";
    EXPECT_EQ (state->getStringAttribute ("deviceType"), juce::String ("JACK"));
    engine.closeDevice();
}

/*  The settings name JACK, whose probe answers late: the window shows
    while the probe still waits (the test holds its answer back until then,
    and at least 5 s after its open began), and the device opens when it
    answers. */
TEST_F (JackStartEndToEnd, ASavedJackDeviceOpensWhenALateProbeAnswersWithoutHoldingTheWindow)
{
    writeJackSettings();
    probeRelease.getFile().deleteFile();
    probeDelay = "release";
    ASSERT_TRUE (start()) << "no window while JACK's probe waits: the window waited for it";
    ASSERT_TRUE (waitUntil ([&] { return ! probeOpens().empty(); }, 60000)) << "the probe never opened JACK";
    EXPECT_FALSE (programProcesses (true).empty()) << "the probe ended before its answer was released";
    EXPECT_FALSE (hasVantreloPorts());
    EXPECT_TRUE (waitForLog ("Audio: JACK has not answered yet; its device opens if it answers that a server runs")) << log();

    // A slow JACK: the answer comes 5 s after the open began, or later.
    const double answerAt = probeOpens().front() + 5000.0;
    while (monotonicMs() < answerAt)
        juce::Thread::sleep (50);
    ASSERT_TRUE (probeRelease.getFile().create().wasOk());

    EXPECT_TRUE (waitUntil ([&] { return hasVantreloPorts(); }, 60000)) << lastLogLines (20);
    EXPECT_TRUE (waitForLog ("Audio: JACK answered after ")) << log();
    quit();

    const auto settings = parseXmlFileSafely (settingsFile());
    ASSERT_NE (settings, nullptr);
    const auto* stored = settings->getChildByAttribute ("name", "audioDevice");
    ASSERT_NE (stored, nullptr);
    const auto device = stored->getNumChildElements() > 0 ? std::make_unique<juce::XmlElement> (*stored->getChildElement (0))
                                                          : juce::parseXML (stored->getStringAttribute ("val"));
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getStringAttribute ("deviceType"), juce::String ("JACK"));
}

/*  JACK never answers the probe and the player quits meanwhile: the quit
    does not wait, the probe is not ended in the moments where JACK may be
    creating its store, and no process of the program is left once the
    probe's bound after its open has passed. */
TEST_F (JackStartEndToEnd, AQuitWhileTheProbeHangsLeavesNoProcessAfterTheBound)
{
    for (const bool withSettings : { false, true })
    {
        SCOPED_TRACE (withSettings ? "settings naming JACK" : "a fresh home");
        home().deleteRecursively();
        home().createDirectory();
        probeLog.getFile().deleteFile();
        if (withSettings)
            writeJackSettings();
        probeDelay = "hang";
        ASSERT_TRUE (start());
        ASSERT_TRUE (waitUntil ([&] { return ! probeOpens().empty(); }, 60000)) << "the probe never opened JACK";
        const double openBegan = probeOpens().front();
        const double boundMs = jackProbeBoundSeconds * 1000.0;

        const double quitAt = monotonicMs();
        quit();
        std::printf ("after the probe's open began: quit at %.0f ms, ended at %.0f ms\n", quitAt - openBegan,
                     monotonicMs() - openBegan);
        if (monotonicMs() < openBegan + boundMs - 2000.0)
            EXPECT_FALSE (programProcesses (true).empty()) << "the probe was ended within its bound";

        double gone = 0.0;
        waitUntil ([&]
                   {
                       if (! programProcesses().empty())
                           return false;
                       gone = monotonicMs();
                       return true;
                   }, (int) (openBegan + boundMs + 20000.0 - monotonicMs()));
        ASSERT_GT (gone, 0.0) << "a process of the program outlived the probe's bound";
        std::printf ("no process of the program %.0f ms after the probe's open began\n", gone - openBegan);
        EXPECT_GE (gone, openBegan + boundMs - 200.0) << "the probe was ended within its bound";
    }
}

/*  The player quits while the probe child is stopped before its JACK open:
    that probe (which cannot be making JACK's store) ends with the program,
    and nothing of the program is left. */
TEST_F (JackStartEndToEnd, AQuitWhileTheProbeIsStoppedBeforeItsOpenLeavesNothing)
{
    probeDelay = "0";
    stopProbes = true;
    ASSERT_TRUE (start());
    ASSERT_TRUE (waitUntil ([&] { return ! stoppedProbes().empty(); }, 60000)) << "the probe never stopped";
    const auto probe = stoppedProbes().front();
    quit();
    EXPECT_TRUE (waitUntil ([&] { return ! exists (probe); }, 10000)) << "the stopped probe outlived the program";
    if (exists (probe))
        ::kill (probe, SIGKILL);   // it never began its open: nothing of JACK's to break
}

/*  A JACK whose every client takes long to open and close (the stand-in
    library holds the program's own client calls, as a damaged metadata
    store makes each wait some 18 s; the probe is not held): the window
    handles a key while JACK's scan and the device's open wait, the player
    is told JACK is slow, the device opens once JACK lets it, and a quit
    does not wait for the device's client to close. */
TEST_F (JackStartEndToEnd, ASlowJackNeverHoldsTheWindow)
{
    probeDelay = "0";
    holdClients = true;
    holdFile.getFile().deleteFile();

    ASSERT_TRUE (start());
    const auto window = findWindow ("Vantrelo", process->getPid(), 60000);
    ASSERT_TRUE (waitUntil ([&] { return heldLog.getFile().loadFileAsString().contains ("open"); }, 60000))
        << "the program never opened a JACK client of its own";

    // A key while the client's open waits: Play, which says there is no device.
    ASSERT_TRUE (focusWindow (window));
    xdo ({ "key", "space" });
    EXPECT_TRUE (waitForLog ("Play: no audio device is open", 20000)) << "the key was not handled while JACK was held: "
                                                                      << lastLogLines (10);
    juce::Thread::sleep (5000);
    EXPECT_TRUE (waitForLog ("JACK is slow to answer", 20000)) << lastLogLines (10);

    ASSERT_TRUE (holdFile.getFile().create().wasOk());
    EXPECT_TRUE (waitUntil ([&] { return hasVantreloPorts(); }, 60000)) << lastLogLines (20);

    // The quit while the device's client close is held: the window goes at
    // once, and the process does not end inside the close under way, past
    // the 2 s a close was once given, until JACK lets it go on.
    const auto closes = [&] { return juce::StringArray::fromLines (heldLog.getFile().loadFileAsString()).indexOf ("close") >= 0
                                         ? heldLog.getFile().loadFileAsString().length() : 0; };
    const auto closesBefore = closes();
    ASSERT_TRUE (holdFile.getFile().deleteFile());
    process->kill (SIGTERM);
    EXPECT_TRUE (waitUntil ([&] { return findWindows ("Vantrelo", process->getPid()).isEmpty(); }, 5000))
        << "the window stayed while JACK closed the client";
    ASSERT_TRUE (waitUntil ([&] { return closes() > closesBefore; }, 20000)) << "the device's client was never closed";
    const auto heldFrom = juce::Time::getMillisecondCounter();
    while (process->isRunning() && juce::Time::getMillisecondCounter() - heldFrom < 4000)
        juce::Thread::sleep (50);
    EXPECT_TRUE (process->isRunning()) << "the program ended inside JACK's close";
    ASSERT_TRUE (holdFile.getFile().create().wasOk());
    EXPECT_TRUE (process->waitForExit (20000)) << "the quit did not end once JACK closed the client";
    EXPECT_TRUE (log().contains ("Audio: JACK closed the program's client after")) << lastLogLines (10);
}

/*  A fresh home beside a JACK server whose device's client is slow to open
    (the stand-in library holds it, as a damaged store makes it wait some
    18 s), and a sound card ALSA lists: the card opens first. A song the
    player chooses meanwhile loads at once, at the card's rate, rather than
    waiting for JACK's device; the card is not closed while JACK's device is
    not ready; once it is, JACK's device takes the card's place and the
    song is made again for its rate. */
TEST_F (JackStartEndToEnd, ASongChosenWhileJacksDeviceIsSlowLoadsOnTheCardThatStaysUntilJackIsReady)
{
    ASSERT_TRUE (home().getChildFile (".asoundrc").replaceWithText (nullCardAsoundrc));
    const auto songFile = home().getChildFile ("Music/chosen song.wav");
    ASSERT_TRUE (writeClickSong (songFile, 8));
    {
        juce::XmlElement properties ("PROPERTIES");
        auto* recent = properties.createNewChildElement ("VALUE");
        recent->setAttribute ("name", "recentFiles");
        recent->setAttribute ("val", songFile.getFullPathName());
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (properties.writeTo (settingsFile()));
    }

    probeDelay = "0";
    holdClients = true;
    heldClient = "Vantrelo";
    holdFile.getFile().deleteFile();

    ASSERT_TRUE (start());
    const auto window = findWindow ("Vantrelo", process->getPid(), 60000);
    ASSERT_TRUE (waitForLog ("Audio device: ALSA / ")) << lastLogLines (20);
    ASSERT_TRUE (waitUntil ([&] { return heldLog.getFile().loadFileAsString().contains ("open"); }, 60000))
        << "JACK's device was never opened: " << lastLogLines (20);

    // The recent song, from the file button's menu.
    ASSERT_TRUE (focusWindow (window));
    ASSERT_TRUE (openMenuAt (window, process->getPid(), { 860, 80 }, { 745, 98, 120, 12 }))
        << "the file button's menu did not open";
    xdo ({ "key", "Down" });
    xdo ({ "key", "Down" });
    xdo ({ "key", "Return" });
    ASSERT_TRUE (waitForLog ("Loading song: chosen song.wav", 20000)) << lastLogLines (20);
    EXPECT_TRUE (waitForLog ("Song loaded: 8.0 s", 20000)) << "the song waited for JACK's device: " << lastLogLines (20);
    EXPECT_FALSE (log().contains ("Song waits for the audio device")) << log();
    EXPECT_FALSE (log().contains ("Audio device: none")) << "the card was closed before JACK's device was ready: " << log();
    EXPECT_FALSE (heldLog.getFile().loadFileAsString().contains ("close")) << "JACK's device was given up while slow";

    // JACK lets its device open: it takes the card's place, and the song is
    // made again for its rate.
    ASSERT_TRUE (holdFile.getFile().create().wasOk());
    EXPECT_TRUE (waitForJackDevice()) << lastLogLines (20);
    EXPECT_TRUE (waitUntil ([&] { return hasVantreloPorts(); }, 60000)) << lastLogLines (20);
    EXPECT_TRUE (waitUntil ([&] { return log().indexOf ("Song loaded: 8.0 s") != log().lastIndexOf ("Song loaded: 8.0 s"); }, 20000))
        << "the song was not made again for JACK's rate: " << log();
    EXPECT_FALSE (log().contains ("Audio device: none")) << log();
    quit();
}

/*  A server that hangs (stopped, as by SIGSTOP) while the program runs on
    its device: the quit closes the window at once and ends within the
    bound it gives JACK's close, saying so, though the server never
    answers. */
TEST_F (JackStartEndToEnd, AHungServerHoldsNotTheQuit)
{
    writeJackSettings();
    ASSERT_TRUE (start());
    ASSERT_TRUE (waitForJackDevice()) << lastLogLines (20);

    struct GoOn
    {
        ~GoOn() { ::kill (pid, SIGCONT); }
        pid_t pid;
    } goOnAtEnd { (pid_t) jack->process.getPid() };
    ASSERT_EQ (::kill ((pid_t) jack->process.getPid(), SIGSTOP), 0);

    const auto quitAt = juce::Time::getMillisecondCounter();
    process->kill (SIGTERM);
    EXPECT_TRUE (waitUntil ([&] { return findWindows ("Vantrelo", process->getPid()).isEmpty(); }, 5000))
        << "the window stayed while JACK hung";
    EXPECT_TRUE (process->waitForExit ((jackProbeBoundSeconds + 15) * 1000)) << "the quit waited for the hung server";
    std::printf ("the quit ended %u ms after it began\n", juce::Time::getMillisecondCounter() - quitAt);
    EXPECT_TRUE (log().contains ("Audio: waiting up to " + juce::String (jackProbeBoundSeconds) + ".0 s for JACK to close the program's client"))
        << lastLogLines (10);
    EXPECT_TRUE (log().contains ("Audio: JACK did not close the program's client within")) << lastLogLines (10);
}

/*  A server that hangs (stopped, as by SIGSTOP) while the program runs on
    its device, and the player chooses another input in the INPUT menu, or
    another output in the output menu: the choice is made at once (the
    window stores it), and once the server goes on, the device runs on the
    chosen channel. */
TEST_F (JackStartEndToEnd, AChannelChosenWhileTheServerHangsHoldsNotTheWindow)
{
    writeJackSettings();
    ASSERT_TRUE (start());
    const auto window = findWindow ("Vantrelo", process->getPid(), 60000);
    ASSERT_TRUE (waitForLog ("Audio device: JACK / system, 48000 Hz, 256 samples")) << lastLogLines (20);

    // Which ports of the program's client are connected to which.
    const auto connections = [&] (const juce::String& port)
    {
        const auto lines = juce::StringArray::fromLines (runCommand ({ "jack_lsp", "-c", "-s", jack->name }, toolEnv()));
        juce::StringArray to;
        for (int i = lines.indexOf (port); i >= 0 && i + 1 < lines.size() && lines[i + 1].startsWith (" "); ++i)
            to.add (lines[i + 1].trim());
        return to.joinIntoString (" ");
    };
    ASSERT_TRUE (waitUntil ([&] { return connections ("Vantrelo:in_1") == "system:capture_1"; }, 20000))
        << runCommand ({ "jack_lsp", "-c", "-s", jack->name }, toolEnv());

    struct GoOn
    {
        ~GoOn() { ::kill (pid, SIGCONT); }
        pid_t pid;
    } goOnAtEnd { (pid_t) jack->process.getPid() };

    // The channels of the device state in the settings file, as bits.
    const auto storedChannels = [&] (bool input)
    {
        const auto settings = parseXmlFileSafely (settingsFile());
        const auto* value = settings != nullptr ? settings->getChildByAttribute ("name", "audioDevice") : nullptr;
        if (value == nullptr)
            return juce::String();
        const auto setup = value->getNumChildElements() > 0 ? std::make_unique<juce::XmlElement> (*value->getChildElement (0))
                                                            : juce::parseXML (value->getStringAttribute ("val"));
        return setup != nullptr ? setup->getStringAttribute (input ? "audioDeviceInChans" : "audioDeviceOutChans") : juce::String();
    };

    struct Case
    {
        const char* name;
        bool input;
        juce::Point<int> button;   // in design units
        juce::Rectangle<int> covered;   // a light area of the page its menu covers
        int downs;                 // to the chosen item
        const char* stored;        // the channels stored then
        const char* port;          // the program's port that is connected then
        const char* to;
        const char* unconnected;   // and the one that is not
    };
    const Case cases[] = {
        { "Input 2", true, { 672, 244 }, inputMenuCovers, 2, "10", "Vantrelo:in_2", "system:capture_2", "Vantrelo:in_1" },
        { "Out 2", false, { 878, 244 }, { 820, 262, 50, 12 }, 3, "10", "Vantrelo:out_2", "system:playback_2", "Vantrelo:out_1" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_EQ (::kill ((pid_t) jack->process.getPid(), SIGSTOP), 0);

        ASSERT_TRUE (focusWindow (window));
        ASSERT_TRUE (openMenuAt (window, process->getPid(), c.button, c.covered)) << "the menu never opened";
        for (int i = 0; i < c.downs; ++i)
            xdo ({ "key", "Down" });
        xdo ({ "key", "Return" });

        // The choice returns while the server hangs: the menu's handler
        // goes on to store the device's new state in the settings.
        EXPECT_TRUE (waitUntil ([&] { return storedChannels (c.input) == c.stored; }, 5000))
            << "the window waited for the hung server: " << storedChannels (c.input) << "\n" << lastLogLines (10);

        // The server goes on: the chosen channel is connected.
        ASSERT_EQ (::kill ((pid_t) jack->process.getPid(), SIGCONT), 0);
        EXPECT_TRUE (waitUntil ([&] { return connections (c.port) == c.to && connections (c.unconnected).isEmpty(); }, 30000))
            << runCommand ({ "jack_lsp", "-c", "-s", jack->name }, toolEnv()) << lastLogLines (10);
    }
    quit();
}

/*  JACK holds the device's activation (the stand-in library, as a server
    that hangs) when the player chooses Input 2: the window answers, the
    player is told JACK is slow, and Space says no device plays rather than
    pretending to; once JACK lets the activation go on, Input 2 is
    connected. */
TEST_F (JackStartEndToEnd, AnInputChosenWhileJackHoldsTheActivationIsToldAndPlaysNotMeanwhile)
{
    writeJackSettings();
    probeDelay = "0";
    holdActivation = true;
    ASSERT_TRUE (holdFile.getFile().create().wasOk());

    ASSERT_TRUE (start());
    const auto window = findWindow ("Vantrelo", process->getPid(), 60000);
    ASSERT_TRUE (waitForLog ("Audio device: JACK / system, 48000 Hz, 256 samples")) << lastLogLines (20);

    ASSERT_TRUE (holdFile.getFile().deleteFile());
    ASSERT_TRUE (focusWindow (window));
    ASSERT_TRUE (openMenuAt (window, process->getPid(), { 672, 244 }, inputMenuCovers)) << "the INPUT menu never opened";
    xdo ({ "key", "Down" });
    xdo ({ "key", "Down" });
    xdo ({ "key", "Return" });
    ASSERT_TRUE (waitUntil ([&] { return heldLog.getFile().loadFileAsString().contains ("activate"); }, 20000))
        << "the activation was never held: " << lastLogLines (10);
    EXPECT_TRUE (waitForLog ("Audio: JACK is slow to answer (opening the device", 20000)) << lastLogLines (10);
    xdo ({ "key", "space" });
    EXPECT_TRUE (waitForLog ("Play: no audio device is open", 5000)) << "Play pretended to play: " << lastLogLines (10);

    ASSERT_TRUE (holdFile.getFile().create().wasOk());
    const auto in2 = [&]
    {
        const auto lines = juce::StringArray::fromLines (runCommand ({ "jack_lsp", "-c", "-s", jack->name }, toolEnv()));
        const int i = lines.indexOf ("Vantrelo:in_2");
        return i >= 0 && lines[i + 1].trim() == "system:capture_2";
    };
    EXPECT_TRUE (waitUntil (in2, 30000)) << runCommand ({ "jack_lsp", "-c", "-s", jack->name }, toolEnv());
    quit();
}

/*  No JACK server at the start; the player starts one afterwards. The
    program's next step that needs a device asks JACK again: Play (which
    says no device is open), or opening the audio page; the device then
    opens. The log promises nothing that does not happen. */
TEST_F (JackStartEndToEnd, AJackStartedAfterTheProgramOpensAtThePlayersNextStep)
{
    for (const bool byPlay : { true, false })
    {
        SCOPED_TRACE (byPlay ? "Play" : "the audio page");
        home().deleteRecursively();
        home().createDirectory();
        serverName = "vn-later-" + juce::String ((int) ::getpid()) + (byPlay ? "-p" : "-s");
        ASSERT_TRUE (start());
        const auto window = findWindow ("Vantrelo", process->getPid(), 60000);
        ASSERT_TRUE (waitForLog ("Audio device: none")) << lastLogLines (10);
        ASSERT_TRUE (waitUntil ([&] { return programProcesses (true).empty(); }, 60000)) << "the first probe never ended";
        juce::Thread::sleep (1000);
        EXPECT_FALSE (log().contains ("the device opens when it does")) << "a promise with no server to keep it: " << log();

        // The player's step, as soon as the server is there: however
        // recent the answer that none runs, the step asks JACK again.
        DummyJack later (serverName);
        ASSERT_TRUE (later.ready) << later.why;
        ASSERT_TRUE (focusWindow (window));
        if (byPlay)
        {
            xdo ({ "key", "space" });
            EXPECT_TRUE (waitForLog ("Play: no audio device is open")) << lastLogLines (10);
        }
        else
        {
            ASSERT_TRUE (openMenuAt (window, process->getPid(), { 881, 26 }, { 760, 110, 120, 40 }))
                << "the gear's menu did not open";
            xdo ({ "key", "Down", "Return" });   // "Audio settings…", its first item
        }
        EXPECT_TRUE (waitUntil ([&] { return runCommand ({ "jack_lsp", "-s", serverName }, toolEnv()).contains ("Vantrelo:"); }, 60000))
            << lastLogLines (20);
        EXPECT_TRUE (waitForLog ("Audio device: JACK / system")) << lastLogLines (20);
        quit();
    }
}

/*  The program plays on JACK's device; the server dies (killed, as a crash
    or a player who ends it to change its buffer size) and comes back with
    another buffer size. The program says at once that the device stopped,
    counts it as no device (Play says so rather than pretending to play),
    and the Space after the server came back opens JACK's device again, at
    the new buffer size. */
TEST_F (JackStartEndToEnd, AServerThatDiesIsToldAndItsDeviceOpensAgainAtPlayOnceItIsBack)
{
    writeJackSettings();
    ASSERT_TRUE (start());
    const auto window = findWindow ("Vantrelo", process->getPid(), 60000);
    ASSERT_TRUE (waitForLog ("Audio device: JACK / system, 48000 Hz, 256 samples")) << lastLogLines (20);
    ASSERT_TRUE (focusWindow (window));
    xdo ({ "key", "space" });   // plays (with no song, the count-in and the click)

    const auto name = jack->name;
    jack->process.kill (SIGKILL);
    ASSERT_TRUE (jack->process.waitForExit (20000));
    EXPECT_TRUE (waitForLog ("Audio: the device stopped: JACK / system: JACK's server shut down", 20000)) << lastLogLines (20);
    EXPECT_TRUE (waitForLog ("Audio device: none", 20000)) << lastLogLines (20);

    // Space with the server gone: no device, and the player is told.
    ASSERT_TRUE (waitForDialog (window, process->getPid(), true)) << "no message said the device stopped";
    xdo ({ "key", "Escape" });   // the message that said the device stopped
    ASSERT_TRUE (waitForDialog (window, process->getPid(), false));
    xdo ({ "key", "space" });
    EXPECT_TRUE (waitForLog ("Play: no audio device is open", 20000)) << lastLogLines (20);
    ASSERT_TRUE (waitForDialog (window, process->getPid(), true)) << "Play said nothing";
    ASSERT_TRUE (waitUntil ([&] { return programProcesses (true).empty(); }, 60000)) << "the Space's probe never ended";

    // The server back, with another buffer size, as soon as JACK answered
    // that none runs; Space opens its device.
    jack.reset();
    jack = std::make_unique<DummyJack> (name, 60000, 1024, false, jackRate);
    ASSERT_TRUE (jack->ready) << jack->why;
    xdo ({ "key", "Escape" });
    ASSERT_TRUE (waitForDialog (window, process->getPid(), false));
    xdo ({ "key", "space" });
    EXPECT_TRUE (waitUntil ([&] { return hasVantreloPorts(); }, 60000)) << log();
    EXPECT_TRUE (waitForLog ("Audio device: JACK / system, 48000 Hz, 1024 samples", 60000)) << lastLogLines (20);
    quit();
}
}

namespace vn::test
{
namespace
{
class JackStartAt44k : public JackStartEndToEnd
{
protected:
    JackStartAt44k() { jackRate = 44100; }
};
}

/*  The settings name JACK, whose server runs at 44.1 kHz and whose probe
    answers late, and the session holds a song: the song waits for the
    device's rate instead of being decoded at the engine's rate before the
    device opened and then again at JACK's, so it is decoded once. */
TEST_F (JackStartAt44k, TheSessionsSongWaitsForALateDeviceAndIsDecodedOnce)
{
    writeJackSettings();
    const auto songFile = home().getChildFile ("Music/session song.wav");
    ASSERT_TRUE (songFile.getParentDirectory().createDirectory().wasOk());
    {
        juce::AudioBuffer<float> music (2, 44100 * 12);
        for (int i = 0; i < music.getNumSamples(); ++i)
        {
            const float click = (i % 22050) < 400 ? 0.5f * std::sin ((float) i * 0.3f) : 0.0f;
            music.setSample (0, i, click);
            music.setSample (1, i, click);
        }
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            songFile.createOutputStream().release(), 44100, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (music, 0, music.getNumSamples()));
    }
    Project session;
    session.hasPlayback = true;
    session.playback.file = songFile.getFullPathName();
    ASSERT_TRUE (session.saveToFile (settingsFile().getSiblingFile ("session.vantrelo")));

    probeRelease.getFile().deleteFile();
    probeDelay = "release";
    ASSERT_TRUE (start());
    ASSERT_TRUE (waitUntil ([&] { return ! probeOpens().empty(); }, 60000)) << "the probe never opened JACK";
    ASSERT_TRUE (waitForLog ("Loading song: session song.wav")) << lastLogLines (20);
    ASSERT_TRUE (probeRelease.getFile().create().wasOk());

    // The device's change and any load it sets off are logged together.
    ASSERT_TRUE (waitForJackDevice()) << lastLogLines (20);
    ASSERT_TRUE (waitForLog ("Song loaded: 12.0 s, file 44100 Hz")) << lastLogLines (20);
    const auto lines = juce::StringArray::fromLines (log());
    int loads = 0;
    for (const auto& line : lines)
        loads += line.contains ("Loading song: session song.wav") ? 1 : 0;
    EXPECT_EQ (loads, 1) << log();
    EXPECT_TRUE (log().contains ("Song waits for the audio device: session song.wav")) << log();
    quit();
}
}
