#include <gtest/gtest.h>

#include "engine/AudioEngine.h"
#include "TestDisplay.h"
#include "TestSupport.h"

#include <cstdio>

#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace vn;

namespace
{
/** A JACK server with the dummy driver under a name of its own, so that the
    test never meets another server. Stopped with SIGTERM so that it removes
    its shared memory (a killed jackd leaves it behind, and after a few such
    runs no server can start at all). */
struct DummyJackServer
{
    /** JACK's registry holds only a few servers: while other tests' servers
        run, a new one may exit at once. One that ends before it answers is
        started again, until one answers or waitMs have passed. */
    explicit DummyJackServer (const juce::String& serverName, int waitMs = 60000)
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
            juce::Thread::sleep (100);
        }
    }

    ~DummyJackServer()
    {
        if (pid <= 0)
            return;

        ::kill (pid, SIGTERM);
        for (int i = 0; i < 100; ++i)
        {
            if (::waitpid (pid, nullptr, WNOHANG) == pid)
                return;
            juce::Thread::sleep (50);
        }
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }

    juce::TemporaryFile log { ".log" };
    pid_t pid = 0;
    juce::String output;
    bool started = false;   // it is running
    bool ready = false;     // and its ports are visible
};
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

    juce::XmlElement saved ("DEVICESETUP");
    saved.setAttribute ("deviceType", "JACK");
    saved.setAttribute ("audioOutputDeviceName", "system");   // the dummy driver's ports
    saved.setAttribute ("audioInputDeviceName", "system");
    const auto error = engine.initialiseDevice (&saved);
    ASSERT_TRUE (error.isEmpty()) << error;
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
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
    EXPECT_FALSE (engine.isDeviceOpen());
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDevice(), nullptr);
}

/*  JACK answers while the devices are scanned and a device is opened, then
    stops answering (its metadata store left as a 0-byte region file, as a
    client killed at the wrong moment leaves it). Opening its device again,
    as the settings' audio page does, returns within the probe's time with no
    device, and the log says JACK did not answer. A scan returns before its
    probe's verdict (which only a posted call can log), and the verdict
    leaves the devices out; no index of a device is then given from JACK's
    old list. Run
    inside a user and mount namespace of its own with a /dev/shm of its own
    (see the test below): in the real one the fault would hang every JACK
    client of the machine. */
VN_TEST_CHILD (jackStopsAnswering)
{
    struct Printer : juce::Logger
    {
        void logMessage (const juce::String& m) override
        {
            lines.add (m);
            std::printf ("log: %s\n", m.toRawUTF8());
            std::fflush (stdout);
        }
        juce::StringArray lines;
    } printer;
    juce::Logger::setCurrentLogger (&printer);

    const juce::String serverName = "vn-stuck";
    ::setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
    ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    {
        DummyJackServer server (serverName);
        AudioEngine engine;
        juce::XmlElement saved ("DEVICESETUP");
        saved.setAttribute ("deviceType", "JACK");
        saved.setAttribute ("audioOutputDeviceName", "system");
        saved.setAttribute ("audioInputDeviceName", "system");
        engine.initialiseDevice (&saved);
        auto* device = engine.deviceManager.getCurrentAudioDevice();
        std::printf ("opened: %s\n", device != nullptr ? device->getTypeName().toRawUTF8() : "none");

        auto* jack = dynamic_cast<GuardedJackType*> (engine.deviceManager.getCurrentDeviceTypeObject());
        if (jack == nullptr)
        {
            std::printf ("no guarded JACK type\n");
            return;
        }
        // A device of the listed ones, to ask its index later (never
        // deleted: its JACK client can't be closed once the store is
        // damaged); every call from now on asks JACK again.
        auto* listed = jack->createDevice ("system", "system");
        std::printf ("index while JACK answers: %d\n", listed != nullptr ? jack->getIndexOfDevice (listed, false) : -2);
        jack->verdictServesMs = 0;

        auto setup = engine.deviceManager.getAudioDeviceSetup();
        engine.deviceManager.closeAudioDevice();
        const auto region = "/dev/shm/jack_db-" + std::to_string (::getuid()) + "/__db.001";
        std::printf ("region emptied: %s\n", ::truncate (region.c_str(), 0) == 0 ? "yes" : "no");

        const auto error = engine.deviceManager.setAudioDeviceSetup (setup, true);
        std::printf ("reopened: %s\n", engine.deviceManager.getCurrentAudioDevice() != nullptr ? "yes" : "no");
        std::printf ("index after a failed probe: %d\n", listed != nullptr ? jack->getIndexOfDevice (listed, false) : -2);

        const auto scanVerdict = [&] { return printer.lines.joinIntoString ("\n").contains ("(scanning for devices)"); };
        jack->scanForDevices();
        std::printf ("verdict logged when the scan returned: %s\n", scanVerdict() ? "yes" : "no");
        for (int i = 0; i < 3000 && ! scanVerdict(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        std::printf ("devices after the scan's verdict: %d\n", jack->getDeviceNames (false).size());
        engine.closeDevice();
        std::fflush (stdout);
    }
    juce::Logger::setCurrentLogger (nullptr);
}

TEST (AudioEngineEndToEnd, AJackThatStopsAnsweringHoldsNeitherAnOpenNorAScan)
{
    int namespaces = -1;
    vn::test::runCommand ({ "unshare", "-r", "-m", "true" }, {}, 10000, &namespaces);
    if (namespaces != 0)
        GTEST_SKIP() << "no user and mount namespaces here";

    vn::test::TestProcess child;
    ASSERT_TRUE (child.start ({ "unshare", "-r", "-m", "sh", "-c", "mount -t tmpfs vantrelo-test /dev/shm && exec \"$0\" \"$1\"",
                                juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                vn::test::childArgument ("jackStopsAnswering") }, {}, true));
    const auto output = child.readOutput (90000);
    ASSERT_TRUE (child.waitForExit (10000)) << output;
    VN_NEEDS_PART (! output.contains ("opened: none")) << "jackd -d dummy could not start in the namespace:\n" << output;

    EXPECT_TRUE (output.contains ("opened: JACK")) << output;
    EXPECT_TRUE (output.contains ("index while JACK answers: 0")) << output;
    EXPECT_TRUE (output.contains ("reopened: no")) << output;
    EXPECT_TRUE (output.contains ("index after a failed probe: -1")) << output;
    EXPECT_TRUE (output.contains ("verdict logged when the scan returned: no")) << output;
    EXPECT_TRUE (output.contains ("devices after the scan's verdict: 0")) << output;
    EXPECT_TRUE (output.contains ("log: Audio: JACK did not answer within 3 s (opening a device)")) << output;
    EXPECT_TRUE (output.contains ("log: Audio: JACK did not answer within 3 s (scanning for devices)")) << output;
    EXPECT_EQ (child.getExitCode(), 0) << output;
}
