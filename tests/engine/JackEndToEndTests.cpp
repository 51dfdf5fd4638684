#include <gtest/gtest.h>

#include "engine/AudioEngine.h"

#include <cstdlib>
#include <unistd.h>

using namespace vn;

namespace
{
/** A JACK server with the dummy driver under a name of its own, so that the
    test never meets another server; stopped with the object. */
struct DummyJackServer
{
    explicit DummyJackServer (const juce::String& serverName)
        : name (serverName)
    {
        const juce::StringArray command { "jackd", "--no-realtime", "-n", name,
                                          "-d", "dummy", "-r", "48000", "-p", "256" };
        started = process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
        if (started)
        {
            // It either stays up or exits at once (no jackd, no permission).
            juce::Thread::sleep (700);
            started = process.isRunning();
            if (! started)
                output = process.readAllProcessOutput();
        }
    }

    ~DummyJackServer()
    {
        if (process.isRunning())
            process.kill();
        process.waitForProcessToFinish (5000);
    }

    juce::String name, output;
    juce::ChildProcess process;
    bool started = false;
};
}

TEST (AudioEngineEndToEnd, PlaysASongThroughJackDummy)
{
    const juce::String serverName = "vn-engine-test-" + juce::String ((int) ::getpid());
    ::setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
    ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);

    DummyJackServer server (serverName);
    if (! server.started)
        GTEST_SKIP() << "jackd -d dummy could not start here: " << server.output;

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
