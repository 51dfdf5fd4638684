#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/AudioEngine.h"
#include "TestDisplay.h"
#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <atomic>
#include <functional>
#include <thread>
#include <optional>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace vn;
using vn::test::pumpUntil;

namespace
{
/** A JACK server with the dummy driver under a name of its own, so that the
    test never meets another server. Stopped with SIGTERM so that it removes
    its shared memory and its place in JACK's registry (a killed jackd leaves
    them behind, and after a few such runs no server can start at all); one
    that ends before it answers clears the entries killed ones left. */
struct DummyJackServer
{
    /** JACK's registry holds only a few servers: while other tests' servers
        run, a new one may exit at once. One that ends before it answers is
        started again, until one answers or waitMs have passed. */
    explicit DummyJackServer (const juce::String& serverName, int waitMs = 60000)
        : name (serverName)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) waitMs;
        for (int attempt = 1;; ++attempt)
        {
            startOnce (serverName);
            if (started || output == "jackd not found")
                return;
            output = "jackd -d dummy ended " + juce::String (attempt) + (attempt == 1 ? " time" : " times")
                   + " within " + juce::String (waitMs / 1000) + " s; it said: " + output;
            if (juce::Time::getMillisecondCounter() >= deadline)
                return;
            vn::test::clearStaleJackServers();
            juce::Thread::sleep (250);
        }
    }

    void startOnce (const juce::String& serverName)
    {
        std::vector<std::string> args { "jackd", "--no-realtime", "-n", serverName.toStdString(),
                                        "-d", "dummy", "-r", "48000", "-p", "256" };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, log.getFile().getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        const int spawned = posix_spawnp (&pid, "jackd", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        if (spawned != 0)
        {
            pid = 0;
            output = "jackd not found";
            return;
        }

        // Wait until its ports can be seen, as the engine will look for them;
        // a server that exits on the way (no permission, no memory) did not start.
        std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;   // a busy machine is slow to list it
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            int status = 0;
            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                pid = 0;
                started = false;
                output = log.getFile().loadFileAsString();
                return;
            }
            started = true;
            jack->scanForDevices();
            if (jack->getDeviceNames (false).contains ("system"))
            {
                ready = true;
                return;
            }
            vn::test::clearABrokenJackStore();
            juce::Thread::sleep (100);
        }
    }

    ~DummyJackServer()
    {
        // What the server said about its clients (one it could not reach,
        // one it could not tell of its start) is the key to a failed open.
        if (::testing::Test::HasFailure())
            std::printf ("jackd -n %s said:\n%s\n", name.toRawUTF8(), log.getFile().loadFileAsString().toRawUTF8());

        if (pid <= 0)
            return;

        // Given a hung test's time: a killed jackd keeps its place in
        // JACK's registry, which has room for only a few servers.
        ::kill (pid, SIGTERM);
        for (int i = 0; i < 1200; ++i)
        {
            if (::waitpid (pid, nullptr, WNOHANG) == pid)
                return;
            juce::Thread::sleep (50);
        }
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }

    juce::String name;
    juce::TemporaryFile log { ".log" };
    pid_t pid = 0;
    juce::String output;
    bool started = false;   // it is running
    bool ready = false;     // and its ports are visible
};
double monotonicMs()
{
    timespec now {};
    ::clock_gettime (CLOCK_MONOTONIC, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
}

/** The process is stopped (by SIGSTOP), each of its threads. */
bool isStopped (pid_t pid)
{
    const juce::File tasks ("/proc/" + juce::String (pid) + "/task");
    bool all = true;
    for (const auto& task : tasks.findChildFiles (juce::File::findDirectories, false))
    {
        const auto stat = task.getChildFile ("stat").loadFileAsString();
        const auto state = stat.fromLastOccurrenceOf (")", false, false).trim().substring (0, 1);
        all = all && (state == "T" || state == "t");
    }
    return all;
}

/** The probe children started meanwhile find the stand-in JACK library
    (StandInJack.c) first, which waits delay ms ("hang": for ever) before
    their client's open goes on; the program's own JACK client is not
    held. Without a server name, JACK is asked for a server that isn't there. */
struct StandInJack
{
    explicit StandInJack (const char* delay, const juce::String& serverName = {})
    {
        set ("LD_LIBRARY_PATH", VN_STANDIN_JACK_DIR);
        set ("VN_STANDIN_JACK_DELAY_MS", delay);
        set ("VN_STANDIN_JACK_LOG", log.getFile().getFullPathName().toRawUTF8());
        releaseFile.getFile().deleteFile();
        set ("VN_STANDIN_JACK_RELEASE", releaseFile.getFile().getFullPathName().toRawUTF8());
        set ("JACK_DEFAULT_SERVER", (serverName.isNotEmpty() ? serverName : "vn-nobody-" + juce::String ((int) ::getpid())).toRawUTF8());
        set ("JACK_NO_AUDIO_RESERVATION", "1");
    }

    ~StandInJack()
    {
        for (auto& [name, value] : saved)
            if (value.has_value())
                ::setenv (name.c_str(), value->c_str(), 1);
            else
                ::unsetenv (name.c_str());
    }

    /** With the delay "release": lets a waiting probe's open go on. */
    void release() const { releaseFile.getFile().create(); }

    /** CLOCK_MONOTONIC ms at which each probe's open began. */
    std::vector<double> opens() const
    {
        std::vector<double> times;
        for (auto& line : juce::StringArray::fromLines (log.getFile().loadFileAsString()))
            if (line.isNotEmpty())
                times.push_back (line.fromFirstOccurrenceOf (" ", false, false).getDoubleValue());
        return times;
    }

    void set (const char* name, const char* value)
    {
        const char* old = ::getenv (name);
        saved.emplace_back (name, old != nullptr ? std::optional<std::string> (old) : std::nullopt);
        ::setenv (name, value, 1);
    }

    juce::TemporaryFile log { ".log" };
    juce::TemporaryFile releaseFile { ".release" };
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

/** The log lines, printed as they come. */
struct LogLines : juce::Logger
{
    LogLines() { juce::Logger::setCurrentLogger (this); }
    ~LogLines() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& m) override
    {
        const juce::ScopedLock sl (lock);
        lines.add (m);
        std::printf ("log: %s\n", m.toRawUTF8());
        std::fflush (stdout);
    }

    juce::String text() const
    {
        const juce::ScopedLock sl (lock);
        return lines.joinIntoString ("\n");
    }

    juce::CriticalSection lock;
    juce::StringArray lines;
};

juce::XmlElement savedJackDevice()
{
    juce::XmlElement saved ("DEVICESETUP");
    saved.setAttribute ("deviceType", "JACK");
    saved.setAttribute ("audioOutputDeviceName", "system");   // the dummy driver's ports
    saved.setAttribute ("audioInputDeviceName", "system");
    return saved;
}

/** Starts the engine on the saved JACK device, as the program's start does
    (a probe, JACK's scans, the device's own client), on the server that
    JACK_DEFAULT_SERVER names: true once the device opened. */
bool openOnSavedJack (AudioEngine& engine)
{
    const auto saved = savedJackDevice();
    engine.initialiseDevice (&saved);
    return pumpUntil ([&] { return engine.hasOpenDevice(); });
}

/** The same, and closes it: true when the device opened. */
bool startAndCloseAnEngine()
{
    AudioEngine engine;
    const bool opened = openOnSavedJack (engine);
    engine.closeDevice();
    return opened;
}
}

/*  Another program of this user on a JACK server of its own: starts and
    closes an engine again and again until the file VN_NEIGHBOUR_STOP names
    is there (for at most 5 minutes), and writes a line for each start to
    the file VN_NEIGHBOUR_LOG names: "opened" or "failed". */
VN_TEST_CHILD (JackNeighbour)
{
    const juce::File stop (juce::SystemStats::getEnvironmentVariable ("VN_NEIGHBOUR_STOP", {}));
    const juce::File log (juce::SystemStats::getEnvironmentVariable ("VN_NEIGHBOUR_LOG", {}));
    const auto deadline = juce::Time::getMillisecondCounter() + 300000;
    while (! stop.exists() && juce::Time::getMillisecondCounter() < deadline)
        log.appendText (startAndCloseAnEngine() ? "opened\n" : "failed\n");
}

TEST (AudioEngineEndToEnd, PlaysASongThroughJackDummy)
{
    const juce::String serverName = "vn-engine-test-" + juce::String ((int) ::getpid());
    ::setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
    ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);

    DummyJackServer server (serverName);
    VN_NEEDS_PART (server.started) << server.output;
    ASSERT_TRUE (server.ready) << "jackd runs but its ports never showed up";

    AudioEngine engine;
    juce::AudioBuffer<float> music (2, 48000 * 5);
    for (int i = 0; i < music.getNumSamples(); ++i)
    {
        const float s = 0.5f * std::sin ((float) i * 2.0f * juce::MathConstants<float>::pi * 440.0f / 48000.0f);
        music.setSample (0, i, s);
        music.setSample (1, i, s);
    }
    engine.transport.setSong (makeSong (music, 48000.0, "tone.wav", 48000.0));
    engine.transport.countInOn = false;
    engine.blend = 1.0f;

    ASSERT_TRUE (openOnSavedJack (engine)) << "JACK's device never opened";
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    EXPECT_EQ (device->getTypeName(), juce::String ("JACK"));
    EXPECT_EQ (engine.sampleRate, 48000.0);
    EXPECT_GT (engine.getDeviceLatencyMs (nullptr, nullptr), 0.0);

    engine.transport.play();
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (engine.transport.getPositionSeconds() < 1.0 && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_GE (engine.transport.getPositionSeconds(), 1.0);
    EXPECT_TRUE (engine.transport.isPlaying.load());
    // The song reached the output at 0 dB: a 0.5 sine scaled by the blend.
    EXPECT_NEAR (engine.outputPeakLeft.exchange (0.0f), 0.5f, 0.01f);

    engine.closeDevice();
    EXPECT_FALSE (engine.isAttachedToDevices());
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDevice(), nullptr);
}

/*  Another program of this user (another test program, another copy of
    this one) starts and closes its engine again and again on a JACK server
    of its own while this engine starts, again and again, on its server.
    JACK keeps the socket through which a server reaches a client that
    opens under the client's name alone, whatever the server, so clients of
    one name that open at the same moment take each other's: every start on
    either side opens its device. */
TEST (AudioEngineEndToEnd, StartsOnItsServerWhileAnotherProgramStartsOnAnother)
{
    const auto pid = juce::String ((int) ::getpid());
    const juce::String serverName = "vn-beside-" + pid, neighbourName = "vn-neighbour-" + pid;
    ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    ::setenv ("JACK_DEFAULT_SERVER", neighbourName.toRawUTF8(), 1);   // the fixture waits for the default server
    DummyJackServer neighbourServer (neighbourName);
    VN_NEEDS_PART (neighbourServer.started) << neighbourServer.output;
    ASSERT_TRUE (neighbourServer.ready) << "jackd runs but its ports never showed up";
    ::setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
    DummyJackServer server (serverName);
    ASSERT_TRUE (server.ready) << server.output;

    juce::TemporaryFile stop, neighbourLog;
    const auto neighbourStarts = [&] { return juce::StringArray::fromLines (neighbourLog.getFile().loadFileAsString().trim()); };
    vn::test::TestProcess neighbour;
    ASSERT_TRUE (neighbour.start ({ juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                    vn::test::childArgument ("JackNeighbour") },
                                  { { "JACK_DEFAULT_SERVER", neighbourName.toStdString() },
                                    { "VN_NEIGHBOUR_STOP", stop.getFile().getFullPathName().toStdString() },
                                    { "VN_NEIGHBOUR_LOG", neighbourLog.getFile().getFullPathName().toStdString() } }));
    // Stopped by its file, never killed: a JACK client killed while it
    // opens can damage JACK's metadata store for every program.
    struct Stop
    {
        ~Stop() { stop.create(); neighbour.waitForExit (120000); }
        juce::File stop;
        vn::test::TestProcess& neighbour;
    } stopAtEnd { stop.getFile(), neighbour };

    ASSERT_TRUE (pumpUntil ([&] { return neighbourStarts().size() >= 1 || ! neighbour.isRunning(); }))
        << "the other program never started its engine";

    // A start that fails has waited a hung test's time: the first ends them.
    juce::StringArray starts;
    while (starts.size() < 12 && ! starts.contains ("failed"))
        starts.add (startAndCloseAnEngine() ? "opened" : "failed");

    stop.getFile().create();
    EXPECT_TRUE (neighbour.waitForExit (120000)) << "the other program did not stop";
    EXPECT_FALSE (starts.contains ("failed")) << "here: " << starts.joinIntoString (" ");
    EXPECT_FALSE (neighbourStarts().contains ("failed")) << "there: " << neighbourStarts().joinIntoString (" ");
    EXPECT_GE (neighbourStarts().size(), 2) << "the other program's starts did not meet this one's";
}

/*  JACK answers while the devices are scanned and a device is opened, then
    stops answering (the stand-in library hangs every later probe, as a
    damaged metadata store hangs every client). Opening its device again, as
    the settings' audio page does, returns at once with no device and asks
    JACK; a scan meanwhile returns at once too. The answer (the probe ending
    at its bound) is logged, leaves the devices out and opens nothing. */
TEST (AudioEngineEndToEnd, AJackThatStopsAnsweringHoldsNeitherAnOpenNorAScan)
{
    const juce::String serverName = "vn-stuck-" + juce::String ((int) ::getpid());
    ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    ::setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
    DummyJackServer server (serverName);
    VN_NEEDS_PART (server.started) << server.output;
    ASSERT_TRUE (server.ready) << "jackd runs but its ports never showed up";

    StandInJack standIn ("0", serverName);
    LogLines log;
    AudioEngine engine;
    ASSERT_TRUE (openOnSavedJack (engine)) << log.text();
    auto* jack = engine.deviceManager.getJackType();
    ASSERT_NE (jack, nullptr);

    // The open device is listed; every call from now on asks JACK again,
    // and JACK no longer answers.
    EXPECT_EQ (jack->getIndexOfDevice (engine.deviceManager.getCurrentAudioDevice(), false), 0);
    jack->verdictServesMs = 0;
    ::setenv ("VN_STANDIN_JACK_DELAY_MS", "hang", 1);

    auto setup = engine.deviceManager.getAudioDeviceSetup();
    engine.deviceManager.closeAudioDevice();
    engine.deviceManager.setAudioDeviceSetup (setup, true);
    EXPECT_FALSE (engine.hasOpenDevice());
    EXPECT_TRUE (jack->isAsking());
    EXPECT_TRUE (log.text().contains ("Audio: JACK has not answered yet (opening a device); its device opens if it answers that a server runs")) << log.text();

    const auto verdict = [&] { return log.text().contains ("Audio: JACK did not answer"); };
    jack->scanForDevices();
    EXPECT_FALSE (verdict()) << "the scan waited for the answer";
    ASSERT_TRUE (pumpUntil (verdict, (jackProbeBoundSeconds + 60) * 1000)) << log.text();
    EXPECT_TRUE (log.text().contains ("Audio: JACK did not answer within " + juce::String (jackProbeBoundSeconds)
                                      + " s (opening a device)")) << log.text();
    EXPECT_EQ (jack->getDeviceNames (false).size(), 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_FALSE (engine.hasOpenDevice());
    engine.closeDevice();
}

/*  JACK gives as a device's channels the ports it has linked at that
    moment, so a device read back before JACK linked its ports leaves the
    setup, and the state stored from it, with no channel at all; a device
    opened from such a setup is made current without being opened, and
    plays nothing. The start on such a stored state opens JACK's device on
    the default channels; a device left current but never opened counts as
    no device, and the player's next step opens it. */
TEST (AudioEngineEndToEnd, ADeviceFromASetupWithNoChannelOpensOnTheDefaultsOrCountsAsNone)
{
    const juce::String serverName = "vn-nochans-" + juce::String ((int) ::getpid());
    ::setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
    ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    DummyJackServer server (serverName);
    VN_NEEDS_PART (server.started) << server.output;
    ASSERT_TRUE (server.ready) << "jackd runs but its ports never showed up";

    LogLines log;
    AudioEngine engine;
    auto saved = savedJackDevice();
    saved.setAttribute ("audioDeviceInChans", "0");
    saved.setAttribute ("audioDeviceOutChans", "0");
    engine.initialiseDevice (&saved);
    const auto playing = [&]
    {
        auto* device = engine.deviceManager.getCurrentAudioDevice();
        return device != nullptr && device->isOpen() && ! engine.isDeviceWaitingForJack()
            && engine.deviceManager.getAudioDeviceSetup().outputChannels.countNumberOfSetBits() == 2;
    };
    const auto current = [&] { return engine.deviceManager.getCurrentAudioDevice() != nullptr; };
    ASSERT_TRUE (pumpUntil (current)) << log.text();
    EXPECT_TRUE (pumpUntil (playing, 20000)) << "a device that was never opened: " << log.text();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_TRUE (playing());

    // The same device left current without an open, as the device manager
    // leaves it for a setup with no channel.
    auto setup = engine.deviceManager.getAudioDeviceSetup();
    setup.inputChannels.clear();
    setup.outputChannels.clear();
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
    engine.deviceManager.getCurrentAudioDevice()->close();
    engine.deviceManager.setAudioDeviceSetup (setup, false);
    ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    ASSERT_FALSE (engine.deviceManager.getCurrentAudioDevice()->isOpen());
    EXPECT_FALSE (engine.hasOpenDevice()) << "a device that was never opened counts as open";

    engine.askForDeviceAgain();
    EXPECT_TRUE (pumpUntil (playing, 20000)) << log.text();
    EXPECT_TRUE (engine.hasOpenDevice());
    engine.closeDevice();
}

/*  The server dies and the player asks for the device (Play, the audio
    settings) while it is down: JACK answers that no server runs. The server
    comes back and the player asks again at once, well within the time an
    answer serves for the scans JUCE makes on its own: that step asks JACK
    again, and the device opens. */
TEST (AudioEngineEndToEnd, AServerBackSoonAfterItsAnswerOpensAtThePlayersNextStep)
{
    const juce::String serverName = "vn-back-" + juce::String ((int) ::getpid());
    ::setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
    ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    auto server = std::make_unique<DummyJackServer> (serverName);
    VN_NEEDS_PART (server->started) << server->output;
    ASSERT_TRUE (server->ready) << "jackd runs but its ports never showed up";

    LogLines log;
    AudioEngine engine;
    ASSERT_TRUE (openOnSavedJack (engine)) << log.text();
    auto* jack = engine.deviceManager.getJackType();
    ASSERT_NE (jack, nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (jack->verdictServesMs + 500);   // it plays a while

    ::kill (server->pid, SIGKILL);   // a crash, or a player ending it to change its buffer size
    server.reset();
    ASSERT_TRUE (pumpUntil ([&] { return ! engine.hasOpenDevice(); }, 20000)) << log.text();

    engine.askForDeviceAgain();
    ASSERT_TRUE (pumpUntil ([&] { return ! jack->isAsking() && jack->getLastAnswer() == JackProbeResult::noServer; }, 60000))
        << log.text();
    EXPECT_FALSE (engine.hasOpenDevice());
    jack->verdictServesMs = 600000;   // a player quicker than any time an answer serves

    server = std::make_unique<DummyJackServer> (serverName);
    ASSERT_TRUE (server->ready) << server->output;
    engine.askForDeviceAgain();
    EXPECT_TRUE (pumpUntil ([&] { return engine.hasOpenDevice(); }, 60000))
        << "the player's step did not ask JACK again: " << log.text();
    engine.closeDevice();
}

/*  The probe's rule, with a JACK library that answers late or never: a late
    answer counts however late it comes; a JACK that never answers ends its
    probe no sooner than the bound after the open began (where JACK may be
    creating its metadata store, which a kill would break) and not long
    after it. */
TEST (JackProbe, ALateAnswerCountsAndAHungOneEndsAtTheBoundNotBefore)
{
    struct Case
    {
        const char* delay;
        JackProbeResult expected;
        double fromOpenMinMs, fromOpenMaxMs;   // the probe's end after its open began
    };
    const double boundMs = jackProbeBoundSeconds * 1000.0;
    const Case cases[] = {
        { "4000", JackProbeResult::noServer, 4000.0, 4000.0 + 30000.0 },
        { "hang", JackProbeResult::noAnswer, boundMs, boundMs + 15000.0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.delay);
        StandInJack standIn (c.delay);
        const auto result = probeJack();
        const auto ended = monotonicMs();
        const auto opens = standIn.opens();
        ASSERT_EQ (opens.size(), 1u) << "the stand-in JACK library was not used";
        EXPECT_EQ (result, c.expected);
        std::printf ("delay %s: the probe ended %.0f ms after its open began\n", c.delay, ended - opens[0]);
        EXPECT_GE (ended - opens[0], c.fromOpenMinMs);
        EXPECT_LE (ended - opens[0], c.fromOpenMaxMs);
    }
}

/*  The engine's start beside a JACK server whose probe answers 5 s late,
    with the saved JACK device and without saved settings (no other device
    here: the default is JACK's). initialiseDevice returns while the probe
    still runs, says JACK has not answered yet, and the device opens when it
    answers; only the saved device stays stored as the player's choice. An
    open later with an old answer returns at once and opens once JACK
    answered again. */
TEST (AudioEngineEndToEnd, TheDeviceOpensWhenASlowJackAnswersAndNothingWaitsForIt)
{
    const juce::String serverName = "vn-slow-" + juce::String ((int) ::getpid());
    ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    ::setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
    DummyJackServer server (serverName);
    VN_NEEDS_PART (server.started) << server.output;
    ASSERT_TRUE (server.ready) << "jackd runs but its ports never showed up";

    for (const bool withSaved : { true, false })
    {
        SCOPED_TRACE (withSaved ? "saved JACK device" : "no saved device");
        StandInJack standIn ("release", serverName);
        LogLines log;
        AudioEngine engine;
        const auto saved = savedJackDevice();
        const auto error = engine.initialiseDevice (withSaved ? &saved : nullptr);
        auto* jack = engine.deviceManager.getJackType();
        ASSERT_NE (jack, nullptr);

        if (! withSaved && engine.hasOpenDevice())
            GTEST_SKIP() << "this machine has another device: " << engine.deviceManager.getCurrentAudioDeviceType();

        EXPECT_TRUE (jack->isAsking()) << "the start waited for JACK's answer";
        EXPECT_FALSE (engine.hasOpenDevice());
        EXPECT_TRUE (engine.isWaitingForJack());
        EXPECT_EQ (error, "JACK has not answered yet; its device opens if it answers that a server runs");

        // JACK answers 5 s after the probe's open began, or later.
        ASSERT_TRUE (pumpUntil ([&] { return ! standIn.opens().empty(); })) << "the probe never opened JACK";
        const double answerAt = standIn.opens().front() + 5000.0;
        pumpUntil ([&] { return monotonicMs() >= answerAt; });
        EXPECT_FALSE (engine.hasOpenDevice()) << "a device opened before JACK answered";
        standIn.release();

        ASSERT_TRUE (pumpUntil ([&] { return engine.hasOpenDevice(); })) << log.text();
        EXPECT_EQ (engine.deviceManager.getCurrentAudioDeviceType(), juce::String ("JACK"));
        EXPECT_FALSE (engine.isWaitingForJack());
        EXPECT_TRUE (log.text().contains ("Audio: JACK answered after ")) << log.text();
        EXPECT_TRUE (log.text().contains (" s (scanning for devices): a server runs")) << log.text();

        const auto state = engine.deviceManager.createStateXml();
        if (withSaved)
        {
            ASSERT_NE (state, nullptr);
            EXPECT_EQ (state->getStringAttribute ("deviceType"), juce::String ("JACK"));
        }
        else
        {
            EXPECT_EQ (state, nullptr) << "a default device was stored as the player's choice";
            EXPECT_FALSE (engine.getInputChannels().stereo);
        }

        // An open with an old answer: at once, without a device; then the device.
        jack->verdictServesMs = 0;
        auto setup = engine.deviceManager.getAudioDeviceSetup();
        engine.deviceManager.closeAudioDevice();
        engine.deviceManager.setAudioDeviceSetup (setup, true);
        EXPECT_FALSE (engine.hasOpenDevice());
        EXPECT_TRUE (jack->isAsking());
        EXPECT_TRUE (pumpUntil ([&] { return engine.hasOpenDevice(); })) << log.text();
        EXPECT_EQ (standIn.opens().size(), 2u);

        engine.closeDevice();
    }
}

/*  While JACK is asked, the player chooses another device (as on the
    settings' audio page): JACK's answer does not put the saved JACK device
    in its place. */
TEST (AudioEngineEndToEnd, ADeviceChosenWhileJackIsAskedStands)
{
    const juce::String serverName = "vn-chosen-" + juce::String ((int) ::getpid());
    ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    ::setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
    DummyJackServer server (serverName);
    VN_NEEDS_PART (server.started) << server.output;
    ASSERT_TRUE (server.ready) << "jackd runs but its ports never showed up";

    StandInJack standIn ("3000", serverName);
    AudioEngine engine;
    const auto saved = savedJackDevice();
    engine.initialiseDevice (&saved);
    ASSERT_TRUE (engine.isWaitingForJack());

    engine.deviceManager.addAudioDeviceType (std::make_unique<vn::test::FakeDeviceType>());
    engine.deviceManager.setCurrentAudioDeviceType ("fake", true);
    ASSERT_TRUE (engine.hasOpenDevice());

    auto* jack = engine.deviceManager.getJackType();
    ASSERT_TRUE (pumpUntil ([&] { return jack->hasAnswered(); }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (jack->getLastAnswer(), JackProbeResult::serverRuns);
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDeviceType(), juce::String ("fake"));
    EXPECT_FALSE (engine.isWaitingForJack());
    engine.closeDevice();
}

/*  The server hangs (stopped, as by SIGSTOP) while the engine runs on its
    device, and the player chooses another driver: the choice returns at
    once and the other device opens, though JACK never answers the old
    device's close; once the server goes on, that close ends. */
TEST (AudioEngineEndToEnd, AnotherDriverChosenWhileTheServerHangsOpensAtOnce)
{
    const juce::String serverName = "vn-hung-" + juce::String ((int) ::getpid());
    ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    ::setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
    DummyJackServer server (serverName);
    VN_NEEDS_PART (server.started) << server.output;
    ASSERT_TRUE (server.ready) << "jackd runs but its ports never showed up";

    AudioEngine engine;
    ASSERT_TRUE (openOnSavedJack (engine)) << "JACK's device never opened";
    engine.deviceManager.addAudioDeviceType (std::make_unique<vn::test::FakeDeviceType>());

    struct GoOn
    {
        ~GoOn() { ::kill (pid, SIGCONT); }
        pid_t pid;
    } goOnAtEnd { server.pid };
    ASSERT_EQ (::kill (server.pid, SIGSTOP), 0);

    // The choice runs on this thread; a second thread ends the server's
    // stop after a hung test's time, so that a choice that waits for JACK
    // ends too, and is seen to have waited.
    std::atomic<bool> chosen { false };
    std::thread watch ([&]
    {
        for (int i = 0; i < 400 && ! chosen; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        ::kill (server.pid, SIGCONT);
    });
    const auto before = monotonicMs();
    engine.deviceManager.setCurrentAudioDeviceType ("fake", true);
    const auto took = monotonicMs() - before;
    chosen = true;
    watch.join();

    std::printf ("the choice of another driver took %.0f ms\n", took);
    EXPECT_LT (took, 15000.0) << "the choice waited for the hung server";
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDeviceType(), juce::String ("fake"));
    EXPECT_TRUE (engine.hasOpenDevice());

    engine.closeDevice();
}

/*  The server hangs (stopped, as by SIGSTOP) while the engine runs on its
    device, and the player chooses another input, or another output: the
    choice returns at once, though JACK does not answer the device's
    deactivation on the thread that chose; once the server goes on, the
    device runs again on the chosen channel. */
TEST (AudioEngineEndToEnd, AChannelChosenWhileTheServerHangsReturnsAtOnceAndPlaysOnceItGoesOn)
{
    const juce::String serverName = "vn-channel-" + juce::String ((int) ::getpid());
    ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    ::setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
    DummyJackServer server (serverName);
    VN_NEEDS_PART (server.started) << server.output;
    ASSERT_TRUE (server.ready) << "jackd runs but its ports never showed up";

    LogLines log;
    AudioEngine engine;
    juce::AudioBuffer<float> silence (2, 48000 * 30);
    silence.clear();
    engine.transport.setSong (makeSong (silence, 48000.0, "silence.wav", 48000.0));
    engine.transport.countInOn = false;
    const auto saved = savedJackDevice();
    engine.initialiseDevice (&saved);
    ASSERT_TRUE (pumpUntil ([&] { return engine.hasOpenDevice() && ! engine.isDeviceWaitingForJack(); }))
        << "JACK's device never opened: " << log.text();
    ASSERT_EQ (engine.getInputChannels().first, 0);

    struct GoOn
    {
        ~GoOn() { ::kill (pid, SIGCONT); }
        pid_t pid;
    } goOnAtEnd { server.pid };

    struct Case
    {
        const char* name;
        bool input;
        ChannelSelection chosen;
    };
    const Case cases[] = {
        { "input 2", true, { 1, false } },
        { "output 2", false, { 1, false } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_EQ (::kill (server.pid, SIGSTOP), 0);
        ASSERT_TRUE (pumpUntil ([&] { return isStopped (server.pid); }, 10000)) << "jackd did not stop";

        // The choice runs on this thread; a second thread lets the server go
        // on after a hung test's time, so that a choice that waits for JACK
        // ends too, and is seen to have waited.
        std::atomic<bool> chosen { false };
        std::thread watch ([&]
        {
            for (int i = 0; i < 400 && ! chosen; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
            ::kill (server.pid, SIGCONT);
        });
        const auto before = monotonicMs();
        if (c.input)
            engine.setInputChannels (c.chosen);
        else
            engine.setOutputChannels (c.chosen);
        const auto took = monotonicMs() - before;
        chosen = true;
        watch.join();
        std::printf ("the choice took %.0f ms\n", took);
        ASSERT_LT (took, 15000.0) << "the choice waited for the hung server";
        EXPECT_LT (took, 1000.0);

        EXPECT_TRUE (engine.hasOpenDevice());
        // The server goes on: the device runs on the chosen channel.
        ASSERT_EQ (::kill (server.pid, SIGCONT), 0);
        ASSERT_TRUE (pumpUntil ([&] { return ! engine.isDeviceWaitingForJack(); }, 20000)) << log.text();
        const auto now = c.input ? engine.getInputChannels() : engine.getOutputChannels();
        EXPECT_EQ (now.first, c.chosen.first);
        EXPECT_EQ (now.stereo, c.chosen.stereo);
        EXPECT_TRUE (engine.getJackStatusText().isEmpty()) << engine.getJackStatusText();

        const auto from = engine.transport.getPositionSeconds();
        engine.transport.play();
        EXPECT_TRUE (pumpUntil ([&] { return engine.transport.getPositionSeconds() >= from + 0.5; }, 10000))
            << "the device did not run again";
        engine.transport.pause();
    }

    engine.closeDevice();
}

/*  JACK holds the device's activation (the stand-in library, as a server
    that hangs or a damaged store): the player's choice of another input
    returns at once, the device plays nothing meanwhile and the engine says
    in words that JACK is slow; once JACK lets the activation go on, the
    device plays from the chosen input. Then the quit while a second
    choice's activation is held: it waits for that open and the close after
    it, and the device's client closes. In a child, whose JACK library is
    the stand-in; it writes "FAIL <what>" for each check that failed, then
    "done". */
VN_TEST_CHILD (HeldActivation)
{
    const juce::File hold (juce::SystemStats::getEnvironmentVariable ("VN_STANDIN_JACK_HOLD_ACTIVATE", {}));
    const juce::File held (juce::SystemStats::getEnvironmentVariable ("VN_STANDIN_JACK_HELD_LOG", {}));
    const juce::File facts (juce::SystemStats::getEnvironmentVariable ("VN_FACTS", {}));
    const auto check = [&] (bool ok, const juce::String& what)
    {
        if (! ok)
            facts.appendText ("FAIL " + what + "\n");
        return ok;
    };
    const auto heldCalls = [&] { return held.loadFileAsString().trim(); };

    LogLines log;
    AudioEngine engine;
    juce::AudioBuffer<float> silence (2, 48000 * 30);
    silence.clear();
    engine.transport.setSong (makeSong (silence, 48000.0, "silence.wav", 48000.0));
    engine.transport.countInOn = false;
    const auto saved = savedJackDevice();
    engine.initialiseDevice (&saved);
    if (! check (pumpUntil ([&] { return engine.hasOpenDevice() && ! engine.isDeviceWaitingForJack(); }), "JACK's device never opened"))
        return;

    hold.deleteFile();
    const auto before = monotonicMs();
    engine.setInputChannels ({ 1, false });
    const auto took = monotonicMs() - before;
    check (took < 1000.0, "the choice took " + juce::String (took) + " ms");
    if (! check (pumpUntil ([&] { return heldCalls() == "activate"; }, 20000), "the activation was never held: " + heldCalls()))
        return;
    check (engine.hasOpenDevice() && engine.isDeviceWaitingForJack(), "the device does not wait for JACK");
    check (engine.getInputChannels().first == 1, "the choice is not shown while JACK answers it");
    check (pumpUntil ([&] { return engine.getJackStatusText().startsWith ("JACK is slow to answer: one step has waited"); }, 20000),
           "no word of a slow JACK: " + engine.getJackStatusText());
    check (log.text().contains ("Audio: JACK is slow to answer (opening the device: one step has waited"), "not logged: " + log.text());

    hold.create();
    check (pumpUntil ([&] { return ! engine.isDeviceWaitingForJack(); }, 20000), "the open never ended");
    check (engine.getInputChannels().first == 1 && ! engine.getInputChannels().stereo, "not on input 2 once JACK answered");
    check (engine.getJackStatusText().isEmpty(), "still says: " + engine.getJackStatusText());
    const auto from = engine.transport.getPositionSeconds();
    engine.transport.play();
    check (pumpUntil ([&] { return engine.transport.getPositionSeconds() >= from + 0.5; }, 10000),
           "the device did not play once JACK answered");
    engine.transport.pause();

    // The quit while the next choice's activation is held: the close waits
    // for the open, which JACK lets go on a moment later.
    hold.deleteFile();
    engine.setInputChannels ({ 0, false });
    if (check (pumpUntil ([&] { return heldCalls() == "activate\nactivate"; }, 20000), "the second activation was never held"))
    {
        std::thread goOn ([&]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (1500));
            hold.create();
        });
        engine.closeDevice();
        goOn.join();
        check (log.text().contains ("Audio: JACK closed the program's client after"), "the quit did not wait for the close: " + log.text());
    }
    hold.create();
    facts.appendText ("done\n");
}

TEST (AudioEngineEndToEnd, AnOpenJackHoldsNeitherTheChoiceNorTheQuit)
{
    const juce::String serverName = "vn-held-" + juce::String ((int) ::getpid());
    ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    ::setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
    DummyJackServer server (serverName);
    VN_NEEDS_PART (server.started) << server.output;
    ASSERT_TRUE (server.ready) << "jackd runs but its ports never showed up";

    juce::TemporaryFile hold { ".hold" }, held { ".log" }, facts { ".facts" };
    ASSERT_TRUE (hold.getFile().create().wasOk());
    vn::test::TestProcess child;
    ASSERT_TRUE (child.start ({ juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                vn::test::childArgument ("HeldActivation") },
                              { { "LD_LIBRARY_PATH", VN_STANDIN_JACK_DIR },
                                { "JACK_DEFAULT_SERVER", serverName.toStdString() },
                                { "VN_STANDIN_JACK_HOLD_ACTIVATE", hold.getFile().getFullPathName().toStdString() },
                                { "VN_STANDIN_JACK_HELD_LOG", held.getFile().getFullPathName().toStdString() },
                                { "VN_FACTS", facts.getFile().getFullPathName().toStdString() } }));
    const bool ended = child.waitForExit (180000);
    hold.getFile().create();
    ASSERT_TRUE (ended) << "the child hung: " << facts.getFile().loadFileAsString();
    const auto said = facts.getFile().loadFileAsString();
    EXPECT_TRUE (said.contains ("done")) << child.describeEnd() << "\n" << said;
    EXPECT_FALSE (said.contains ("FAIL")) << said;
}

namespace
{
/*  A JACK thread that runs JUCE's port-connect callback again and again,
    cancelled asynchronously, as jack_deactivate and jack_client_close end
    JACK's threads, wherever it is. */
using PortConnectCallback = void (*) (uint32_t, uint32_t, int, void*);
constexpr int cancelRounds = 3000;

struct PortConnectCaller
{
    PortConnectCallback callback = nullptr;
    void* argument = nullptr;
    std::atomic<long> calls { 0 };
};

void* callPortConnectUntilCancelled (void* caller)
{
    auto& c = *static_cast<PortConnectCaller*> (caller);
    ::pthread_setcanceltype (PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
    for (;;)
    {
        c.callback (1, 2, 1, c.argument);
        c.calls.fetch_add (1, std::memory_order_relaxed);
    }
    return nullptr;
}

void say (const juce::String& line)
{
    const auto text = line + "\n";
    [[maybe_unused]] const auto written = ::write (1, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
}

/*  JUCE's JACK device, open on the server JACK_DEFAULT_SERVER names through
    the stand-in library, whose port-connect callback is called on a thread
    that is cancelled asynchronously after a varying number of calls, while
    this thread delivers the messages the calls post. Says "round N" as each
    round begins and "survived N rounds" at the end. */
VN_TEST_CHILD (JackCancelledInsidePortConnect)
{
    std::unique_ptr<juce::AudioIODeviceType> type (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    type->scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (type->createDevice ("system", "system"));
    juce::BigInteger ins, outs;
    ins.setRange (0, 2, true);
    outs.setRange (0, 2, true);
    const auto error = device != nullptr ? device->open (ins, outs, 48000.0, 256) : juce::String ("no device");
    if (error.isNotEmpty())
        return say ("JACK's device did not open: " + error);

    PortConnectCaller caller;
    auto* library = ::dlopen ("libjack.so.0", RTLD_NOW | RTLD_NOLOAD);
    using Find = PortConnectCallback (*) (void**);
    auto find = library != nullptr ? (Find) ::dlsym (library, "vn_standin_jack_port_connect_callback") : nullptr;
    if (find == nullptr || (caller.callback = find (&caller.argument)) == nullptr || caller.argument == nullptr)
        return say ("the stand-in JACK library holds no port-connect callback of the device");

    std::atomic<int> survived { 0 };
    std::atomic<bool> done { false };
    std::thread rounds ([&]
    {
        juce::Random random (1234);
        for (int round = 1; round <= cancelRounds; ++round)
        {
            say ("round " + juce::String (round));
            caller.calls = 0;
            const long target = 1 + random.nextInt (64);
            pthread_t thread {};
            if (::pthread_create (&thread, nullptr, callPortConnectUntilCancelled, &caller) != 0)
                break;
            while (caller.calls.load() < target)
                std::this_thread::yield();
            // The thread calls for ever: it ends only by the cancel.
            ::pthread_cancel (thread);
            if (::pthread_join (thread, nullptr) != 0)
                break;
            ++survived;
        }
        done = true;
    });
    vn::test::pumpUntil ([&] { return done.load(); }, 300000);
    rounds.join();
    device->close();
    say ("survived " + juce::String (survived.load()) + " rounds");
}

/*  libjack ends its threads with an asynchronous cancel, which can land
    anywhere in a callback that runs on them; JUCE's port-connect callback
    posts a message (noexcept), and a cancel that lands there would end the
    program ("terminate called without an active exception"). Every round's
    thread ends alone, and the program goes on. */
TEST (JackDevice, AJackThreadCancelledInsideItsCallbackEndsAloneNotTheProgram)
{
    const juce::String serverName = "vn-cancel-" + juce::String ((int) ::getpid());
    ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    ::setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
    DummyJackServer server (serverName);
    VN_NEEDS_PART (server.started) << server.output;
    ASSERT_TRUE (server.ready) << "jackd runs but its ports never showed up";

    juce::StringPairArray environment;
    environment.set ("LD_LIBRARY_PATH", VN_STANDIN_JACK_DIR);
    environment.set ("JACK_DEFAULT_SERVER", serverName);
    environment.set ("JACK_NO_AUDIO_RESERVATION", "1");
    int exitCode = -1;
    const auto output = vn::test::runSelf ({ vn::test::childArgument ("JackCancelledInsidePortConnect") }, environment, &exitCode);

    const auto lines = juce::StringArray::fromLines (output.trim());
    juce::String lastRound;
    for (auto& line : lines)
        if (line.startsWith ("round "))
            lastRound = line;
    std::printf ("the child ended with %d in %s; its last words:\n%s\n", exitCode, lastRound.toRawUTF8(),
                 lines.joinIntoString ("\n", juce::jmax (0, lines.size() - 3)).toRawUTF8());
    EXPECT_EQ (exitCode, 0);
    EXPECT_TRUE (output.contains ("survived " + juce::String (cancelRounds) + " rounds"));
}
