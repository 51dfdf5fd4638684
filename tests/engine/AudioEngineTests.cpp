#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/AudioEngine.h"

#include <cmath>
#include <thread>

using namespace vn;
using vn::test::ProbeProcessor;
using vn::test::FakeDevice;

namespace
{
constexpr double rate = 48000.0;
constexpr int rampSamples = 1440;   // 30 ms at 48 kHz

/** Drives the engine's device callback with constant input channels. */
struct Rig
{
    AudioEngine engine;
    std::vector<std::vector<float>> in, out;
    int numIn = 1, numOut = 2;

    Rig (int inputs = 1, int outputs = 2) : numIn (inputs), numOut (outputs) {}

    void setSong (float left, float right, double seconds = 10.0)
    {
        juce::AudioBuffer<float> b (2, (int) (seconds * rate));
        juce::FloatVectorOperations::fill (b.getWritePointer (0), left, b.getNumSamples());
        juce::FloatVectorOperations::fill (b.getWritePointer (1), right, b.getNumSamples());
        engine.transport.setSong (makeSong (b, rate, "song.wav", rate));
        engine.transport.countInOn = false;
    }

    /** One device block of n samples, the inputs constant; returns the outputs. */
    const std::vector<std::vector<float>>& run (int n, std::initializer_list<float> inputValues = { 0.0f, 0.0f })
    {
        in.assign ((size_t) numIn, std::vector<float> ((size_t) n));
        out.assign ((size_t) numOut, std::vector<float> ((size_t) n, 99.0f));
        auto v = inputValues.begin();
        for (auto& ch : in)
            std::fill (ch.begin(), ch.end(), v != inputValues.end() ? *v++ : 0.0f);

        std::vector<const float*> ins;
        std::vector<float*> outs;
        for (auto& ch : in) ins.push_back (ch.data());
        for (auto& ch : out) outs.push_back (ch.data());
        engine.audioDeviceIOCallbackWithContext (ins.data(), numIn, outs.data(), numOut, n, {});
        return out;
    }

    void settle (std::initializer_list<float> inputValues = { 0.0f, 0.0f })
    {
        run (4096, inputValues);
    }
};

/** Just enough of a device for audioDeviceAboutToStart. */
}

TEST (AudioEngine, GainRules)
{
    struct Fader { float level; float gain; };
    const Fader faders[] = {
        { 0.75f, 1.0f }, { 1.0f, 1.9952623f }, { 2.0f, 1.9952623f }, { 0.5f, 0.30387f },
        { 0.001f, 0.0f }, { 0.0f, 0.0f }, { -1.0f, 0.0f }, { 0.0011f, 0.0010163f },
    };
    for (auto& f : faders)
    {
        SCOPED_TRACE (f.level);
        EXPECT_NEAR (getFaderGain (f.level), f.gain, 1e-4);
    }

    struct Blend { float blend; float instrument, song; };
    const Blend blends[] = {
        { 0.0f, 0.70710678f, 0.70710678f }, { -1.0f, 1.0f, 0.0f }, { 1.0f, 0.0f, 1.0f },
        { -3.0f, 1.0f, 0.0f }, { 0.5f, 0.38268343f, 0.92387953f },
    };
    for (auto& b : blends)
    {
        SCOPED_TRACE (b.blend);
        EXPECT_NEAR (getInstrumentGainForBlend (b.blend), b.instrument, 1e-6);
        EXPECT_NEAR (getSongGainForBlend (b.blend), b.song, 1e-6);
    }
}

TEST (AudioEngine, MixesInstrumentSongAndClickThroughRampedGains)
{
    Rig rig (2, 2);
    rig.setSong (0.5f, -0.25f);
    rig.engine.transport.play();
    rig.settle ({ 0.1f, 0.2f });

    auto out = rig.run (512, { 0.1f, 0.2f });
    const float g = 0.70710678f;
    EXPECT_NEAR (out[0][100], (0.1f + 0.5f) * g, 1e-5);
    EXPECT_NEAR (out[1][100], (0.2f - 0.25f) * g, 1e-5);

    // A blend change ramps over 30 ms.
    rig.engine.blend = -1.0f;
    std::vector<float> left;
    for (int i = 0; i < 4; ++i)
    {
        out = rig.run (512, { 0.1f, 0.2f });
        left.insert (left.end(), out[0].begin(), out[0].end());
    }
    EXPECT_GT (left[rampSamples / 2], 0.1f + 1e-3f);
    EXPECT_LT (left[rampSamples / 2], (0.1f + 0.5f) * g - 1e-3f);
    EXPECT_NEAR (left[rampSamples + 10], 0.1f, 1e-6);

    // The output level scales everything, the click included; a click is
    // not subject to the blend.
    rig.engine.blend = 1.0f;
    rig.engine.outputLevel = 1.0f;
    rig.engine.transport.setBeatGrid (std::make_shared<BeatGrid> (BeatGrid::fromTempo (120.0, 0.0, 10.0, 4)));
    rig.engine.transport.clickOn = true;
    rig.engine.transport.clickFromSongStart = true;
    for (int i = 0; i < 60; ++i)
        rig.run (512, { 0.1f, 0.2f });
    float lowest = 1.0f;
    for (int i = 0; i < 48; ++i)
    {
        out = rig.run (512, { 0.1f, 0.2f });
        for (float s : out[0])
            lowest = std::min (lowest, s);
    }
    // Song alone is 0.5 x 2 (+6 dB); a click of 0.33 to 0.54 pulls it well below.
    EXPECT_LT (lowest, 0.5f * 1.99526f - 0.2f);
}

TEST (AudioEngine, NaNAnywhereSilencesTheChunk)
{
    struct Case
    {
        const char* name;
        bool inSong;
        int channel;
        int sample;
    };
    const Case cases[] = {
        { "input left, first",   false, 0, 0 },   { "input right, middle", false, 1, 256 },
        { "input right, last",   false, 1, 511 }, { "input left, last",    false, 0, 511 },
        { "song left, first",    true,  0, 0 },   { "song right, middle",  true,  1, 256 },
        { "song right, last",    true,  1, 511 }, { "song left, middle",   true,  0, 256 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (2, 2);
        rig.setSong (0.5f, -0.5f);
        rig.engine.transport.play();
        rig.settle ({ 0.1f, 0.1f });

        const float nan = std::numeric_limits<float>::quiet_NaN();
        std::vector<float> inL (512, 0.1f), inR (512, 0.1f);
        if (c.inSong)
        {
            const auto p = rig.engine.transport.displayPosition.load() + c.sample;
            rig.engine.transport.getSong()->samples.setSample (c.channel, (int) p, nan);
        }
        else
        {
            (c.channel == 0 ? inL : inR)[(size_t) c.sample] = nan;
        }

        rig.engine.outputPeakLeft = 0.0f;
        rig.engine.outputPeakRight = 0.0f;
        std::vector<float> outL (512, 9.0f), outR (512, 9.0f);
        const float* ins[] = { inL.data(), inR.data() };
        float* outs[] = { outL.data(), outR.data() };
        rig.engine.audioDeviceIOCallbackWithContext (ins, 2, outs, 2, 512, {});

        for (int i = 0; i < 512; ++i)
        {
            ASSERT_EQ (outL[(size_t) i], 0.0f) << i;
            ASSERT_EQ (outR[(size_t) i], 0.0f) << i;
        }
        EXPECT_EQ (rig.engine.outputPeakLeft.load(), 0.0f);
        EXPECT_EQ (rig.engine.outputPeakRight.load(), 0.0f);

        // The next clean chunk sounds again.
        const auto& out = rig.run (512, { 0.1f, 0.1f });
        EXPECT_GT (std::abs (out[0][100]), 0.1f);
    }
}

TEST (AudioEngine, DeviceChannelLayouts)
{
    // A single output channel gets the average of the two sides.
    Rig mono (2, 1);
    mono.settle ({ 0.2f, 0.4f });
    auto out = mono.run (256, { 0.2f, 0.4f });
    EXPECT_NEAR (out[0][10], 0.3f * 0.70710678f, 1e-6);

    // Outputs beyond the first two are cleared; no input gives silence.
    Rig wide (0, 4);
    out = wide.run (256);
    for (auto& ch : out)
        EXPECT_EQ (ch[100], 0.0f);

    // A mono chain result feeds both sides: a real mono plug-in on a stereo input.
    Rig stereo (2, 2);
    juce::PluginDescription d;
    auto zam = vn::test::loadVst3 (vn::test::zamBundle ("ZamTube"), d);
    ASSERT_NE (zam, nullptr);
    stereo.engine.chain.setInputStereo (true);
    stereo.engine.chain.setSlotPlugin (0, std::move (zam), d, {});
    stereo.settle ({ 0.3f, 0.1f });
    out = stereo.run (256, { 0.3f, 0.1f });
    for (int i = 0; i < 256; i += 31)
        EXPECT_EQ (out[0][(size_t) i], out[1][(size_t) i]);

    // A device block larger than the engine's block is cut into chunks.
    Rig chunked;
    chunked.setSong (0.1f, 0.1f);
    chunked.engine.transport.play();
    chunked.run (1000);
    EXPECT_EQ (chunked.engine.transport.chunkStartPosition.load(), 512);
    EXPECT_EQ (chunked.engine.transport.displayPosition.load(), 1000);
}

TEST (AudioEngine, TunerMonitorsTheDryInputAndMuteSilencesOnlyTheInstrument)
{
    Rig rig (1, 2);
    auto silencer = std::make_unique<ProbeProcessor>();
    silencer->gain = 0.0f;
    rig.engine.chain.setSlotPlugin (0, std::move (silencer), vn::test::describe ("silencer"), {});
    rig.setSong (0.25f, 0.25f);
    rig.engine.blend = -1.0f;
    rig.engine.prepare (rate, 512);   // takes the blend at once
    rig.engine.transport.play();
    rig.settle ({ 0.5f });
    EXPECT_NEAR (rig.run (256, { 0.5f })[0][100], 0.0f, 1e-7);   // wet is silent

    // Opening the tuner switches to the dry input over 30 ms.
    rig.engine.tunerOn = true;
    std::vector<float> left;
    for (int i = 0; i < 4; ++i)
    {
        auto& out = rig.run (512, { 0.5f });
        left.insert (left.end(), out[0].begin(), out[0].end());
    }
    EXPECT_NEAR (left[rampSamples / 2], 0.25f, 1e-3);
    EXPECT_NEAR (left[rampSamples + 5], 0.5f, 1e-6);

    std::vector<float> queued;
    rig.engine.tunerFifo.readLatest (queued, 4800);
    ASSERT_EQ (queued.size(), 2048u);
    EXPECT_EQ (queued.back(), 0.5f);

    // Mute silences the instrument, not the song.
    rig.engine.blend = 0.0f;
    rig.engine.tunerMute = true;
    rig.settle ({ 0.5f });
    EXPECT_NEAR (rig.run (256, { 0.5f })[0][100], 0.25f * 0.70710678f, 1e-6);
}

TEST (AudioEngine, PreparesTheChainOnTheMessageThreadOnlyWhileItLives)
{
    auto engine = std::make_unique<AudioEngine>();
    FakeDevice device (44100.0, 128);

    // Started from another thread, the chain's preparation is posted.
    std::thread ([&] { engine->audioDeviceAboutToStart (&device); }).join();
    EXPECT_EQ (engine->sampleRate, 44100.0);
    EXPECT_EQ (engine->recorder.latency.load(), 2 * 128 + 150);
    EXPECT_EQ (engine->chain.getSampleRate(), 48000.0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (engine->chain.getSampleRate(), 44100.0);
    EXPECT_EQ (engine->chain.getBlockSize(), 128);

    // A posted preparation that arrives after the engine is gone does nothing.
    FakeDevice other (96000.0, 64);
    std::thread ([&] { engine->audioDeviceAboutToStart (&other); }).join();
    engine.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

TEST (AudioEngine, OpeningWithoutADeviceSaysSoAndTheRestWorks)
{
    AudioEngine engine;
    const auto error = engine.initialiseDevice (nullptr);

    if (engine.deviceManager.getCurrentAudioDevice() == nullptr)
    {
        EXPECT_TRUE (error.isNotEmpty());
        EXPECT_EQ (engine.getDeviceLatencyMs (nullptr, nullptr), 0.0);
        EXPECT_TRUE (engine.getInputChannelNames().isEmpty());
        EXPECT_EQ (engine.getInputChannels().stereo, false);
        EXPECT_EQ (engine.getOutputChannels().stereo, true);
    }
    else
    {
        // This machine has a device: a fresh installation records from input 0 only.
        EXPECT_TRUE (error.isEmpty()) << error;
        EXPECT_FALSE (engine.getInputChannels().stereo);
    }

    // Without callbacks from a device the engine is still driven directly.
    engine.closeDevice();
    engine.prepare (rate, 256);
    float in[256] {}, l[256], r[256];
    const float* ins[] = { in };
    float* outs[] = { l, r };
    engine.audioDeviceIOCallbackWithContext (ins, 1, outs, 2, 256, {});
    EXPECT_EQ (l[0], 0.0f);
}

TEST (AudioEngine, PrepareWaitsForARunningDeviceCallback)
{
    // The device manager runs the engine's callback under its callback lock.
    // A thread stands in for a long device block holding it; prepare, which
    // reallocates the callback's buffers, must not start until it ends.
    AudioEngine engine;
    juce::WaitableEvent inCallback;
    std::atomic<bool> callbackEnded { false };

    std::thread device ([&]
    {
        const juce::ScopedLock sl (engine.deviceManager.getAudioCallbackLock());
        inCallback.signal();
        juce::Thread::sleep (300);
        callbackEnded = true;
    });

    ASSERT_TRUE (inCallback.wait (5000));
    engine.prepare (44100.0, 256);
    EXPECT_TRUE (callbackEnded.load());
    device.join();
    EXPECT_EQ (engine.sampleRate, 44100.0);
}
