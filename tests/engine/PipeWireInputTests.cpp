#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/AudioEngine.h"
#include "TestSupport.h"

#include <cmath>
#include <unistd.h>
#include <functional>
#include <vector>

/*  The engine's input on a PipeWire desktop, run by InPipeWire.sh: a
    private PipeWire with a null sink ("Null output") and a virtual source
    ("Virtual source") fed 660 Hz on its left channel and 1000 Hz on its
    right, each at amplitude 0.5. The PipeWireAlsa cases reach it through
    PipeWire's ALSA plug-in, the PipeWireJack cases run under pw-jack. What
    the input holds is read where the tuner reads it, behind the device
    callback. */
using namespace vn;
using vn::test::pumpUntil;

namespace
{
bool runsOnThePipeWireDesktop()
{
    return juce::SystemStats::getEnvironmentVariable ("VN_PIPEWIRE_DIR", {}).isNotEmpty();
}

/** The amplitude of a sine of the given frequency in the samples (Hann
    window, so a neighbouring tone does not leak into it). */
double toneAmplitude (const std::vector<float>& samples, double frequency, double rate)
{
    double re = 0.0, im = 0.0, windowSum = 0.0;
    const auto n = samples.size();
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) i / (double) (n - 1));
        const double phase = 2.0 * juce::MathConstants<double>::pi * frequency * (double) i / rate;
        re += w * samples[i] * std::cos (phase);
        im -= w * samples[i] * std::sin (phase);
        windowSum += w;
    }
    return 2.0 * std::sqrt (re * re + im * im) / windowSum;
}

struct Tones
{
    double left = 0.0, right = 0.0;   // amplitudes of 660 Hz and 1000 Hz
};

/** The tones of a stretch of the engine's instrument input. */
Tones tonesOf (const std::vector<float>& samples, double rate)
{
    return { toneAmplitude (samples, 660.0, rate), toneAmplitude (samples, 1000.0, rate) };
}

/** Reads stretches of the engine's instrument input until one holds the
    fed channel's tone alone at the level fed (at most 15 s), and returns
    the tones of the last one read. The feed reaches a new link a little
    after it is made, and a busy machine may drop a block now and then,
    which smears a stretch; a device that mixes the channels or takes
    another input never gives such a stretch. */
Tones tonesOnTheInput (AudioEngine& engine, int channel)
{
    engine.tunerOn = true;
    engine.tunerFifo.discard();
    std::vector<float> samples;
    Tones tones;
    pumpUntil ([&]
    {
        if (engine.tunerFifo.getNumReady() < 8192)
            return false;
        samples.clear();
        engine.tunerFifo.readLatest (samples, 8192);
        tones = tonesOf (samples, engine.sampleRate);
        const double fed = channel == 0 ? tones.left : tones.right;
        const double other = channel == 0 ? tones.right : tones.left;
        return std::abs (fed - 0.5) < 0.03 && other < 0.0005;
    }, 15000);
    engine.tunerOn = false;
    return tones;
}

/** A take of the engine's input, recorded over a silent song of 4 s as the
    TAKE button does: the recorded stretches of its one channel. */
std::vector<std::vector<float>> takeOfTheInput (AudioEngine& engine)
{
    const double rate = engine.sampleRate;
    juce::AudioBuffer<float> silence (2, (int) (4.0 * rate));
    silence.clear();
    engine.transport.setSong (makeSong (silence, rate, "silence.wav", rate));
    engine.transport.countInOn = false;
    const auto length = (juce::int64) silence.getNumSamples();
    engine.recorder.setMode (1, length, 1);
    engine.transport.play();
    pumpUntil ([&] { return engine.transport.isPlaying.load(); }, 5000);
    pumpUntil ([&] { return engine.transport.getPositionSeconds() >= 3.5 || ! engine.transport.isPlaying.load(); }, 15000);
    engine.transport.stop();
    engine.recorder.setMode (0, length, 1);

    std::vector<std::vector<float>> stretches;
    for (double start = 1.0; start < 3.0; start += 0.5)
    {
        const auto take = engine.recorder.copyRange ((juce::int64) (start * rate), (juce::int64) (start * rate) + 8192);
        if (take.getNumSamples() == 8192)
            stretches.emplace_back (take.getReadPointer (0), take.getReadPointer (0) + 8192);
    }
    return stretches;
}

/** A take holds the fed channel's tone alone at the level fed: in one of
    its stretches at least, as a busy machine may drop a block now and then. */
void expectTakeOfChannelAlone (AudioEngine& engine, int channel)
{
    const auto stretches = takeOfTheInput (engine);
    ASSERT_FALSE (stretches.empty()) << "nothing was recorded";
    juce::StringArray seen;
    bool clean = false;
    for (auto& s : stretches)
    {
        const auto tones = tonesOf (s, engine.sampleRate);
        const double fed = channel == 0 ? tones.left : tones.right;
        const double other = channel == 0 ? tones.right : tones.left;
        clean = clean || (std::abs (fed - 0.5) < 0.03 && other < 0.0005);
        seen.add (juce::String (fed, 4) + " / " + juce::String (other, 5));
    }
    EXPECT_TRUE (clean) << "take of Input " << channel + 1 << ", fed / other: " << seen.joinIntoString (", ");
}

/** The ports linked to each of this program's input ports, as PipeWire's
    own pw-link lists them. */
juce::StringPairArray linksToOurInputs()
{
    juce::ChildProcess pwLink;
    juce::StringPairArray links;
    if (! pwLink.start ("pw-link -l"))
        return links;
    const auto lines = juce::StringArray::fromLines (pwLink.readAllProcessOutput());
    juce::String port;
    for (auto& line : lines)
    {
        if (! line.startsWithChar (' '))
            port = line.startsWith ("Vantrelo:in_") ? line.trim() : juce::String();
        else if (port.isNotEmpty() && line.contains ("|<-"))
            links.set (port, (links[port] + " " + line.fromFirstOccurrenceOf ("|<-", false, false).trim()).trim());
    }
    return links;
}

void expectChannelAlone (AudioEngine& engine, int channel)
{
    const auto tones = tonesOnTheInput (engine, channel);
    const double fed = channel == 0 ? tones.left : tones.right;
    const double other = channel == 0 ? tones.right : tones.left;
    // At the level fed (0.5 within 0.5 dB), the other channel not there (-60 dB).
    EXPECT_NEAR (fed, 0.5, 0.03) << "Input " << channel + 1;
    EXPECT_LT (other, 0.0005) << "Input " << channel + 1;
}
}

class PipeWireAlsa : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VN_NEEDS_PART (runsOnThePipeWireDesktop()) << "run by InPipeWire.sh";
    }
};

class PipeWireJack : public PipeWireAlsa {};

/*  A fresh start without JACK opens PipeWire's plug-in: at the rate the
    server runs at, with the source's two channels to choose from, and each
    input is that channel of the source alone, not the source mixed. */
TEST_F (PipeWireAlsa, EachInputIsThatChannelOfTheSourceAloneAtTheServersRate)
{
    AudioEngine engine;
    engine.initialiseDevice (nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return engine.hasOpenDevice() && ! engine.isWaitingForJack(); }));
    ASSERT_EQ (engine.deviceManager.getCurrentAudioDeviceType(), juce::String ("ALSA"));

    EXPECT_EQ (engine.sampleRate, 48000.0);
    EXPECT_EQ (engine.getInputChannelNames().size(), 2) << engine.getInputChannelNames().joinIntoString (", ");

    // The input device box names an input.
    const auto inputName = engine.deviceManager.getAudioDeviceSetup().inputDeviceName;
    EXPECT_FALSE (inputName.containsWholeWord ("Output")) << inputName;
    EXPECT_TRUE (inputName.containsWholeWord ("Input")) << inputName;

    for (const int channel : { 0, 1 })
    {
        engine.setInputChannels ({ channel, false });
        ASSERT_EQ (engine.getInputChannels().first, channel);
        ASSERT_FALSE (engine.getInputChannels().stereo);
        expectChannelAlone (engine, channel);
    }
    engine.setInputChannels ({ 0, false });
    expectTakeOfChannelAlone (engine, 0);
    engine.closeDevice();
}

/*  JACK chosen on the audio page while no JACK server runs (here PipeWire
    runs, but the program was not started under pw-jack): the page says
    what to do, not just that there is no device. */
TEST_F (PipeWireAlsa, JackChosenWithoutAServerSaysWhatToDo)
{
    const vn::test::ScopedEnvironment noServer { { "JACK_DEFAULT_SERVER", "vn-nobody-" + juce::String ((int) ::getpid()) } };
    AudioEngine engine;
    engine.initialiseDevice (nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return engine.hasOpenDevice() && ! engine.isWaitingForJack(); }));

    openDefaultDevice (engine.deviceManager, "JACK", true);
    auto* jack = engine.deviceManager.getJackType();
    ASSERT_NE (jack, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return jack->hasAnswered() && ! jack->isAsking() && ! engine.hasOpenDevice(); }));
    const auto text = engine.getJackStatusText();
    EXPECT_TRUE (text.contains ("start JACK") && text.contains ("pw-jack")) << text;
}

/*  A fresh start under PipeWire's JACK opens the source's first channel,
    linked to the source's port; no monitor of an output is linked. */
TEST_F (PipeWireJack, AFreshStartTakesTheSourcesFirstChannel)
{
    AudioEngine engine;
    engine.initialiseDevice (nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return engine.hasOpenDevice() && ! engine.isWaitingForJack(); }));
    ASSERT_EQ (engine.deviceManager.getCurrentAudioDeviceType(), juce::String ("JACK"));

    // The only input device is the source: not the sink, whose outputs are
    // its monitors, nor the program that feeds the source.
    auto* jack = engine.deviceManager.getCurrentDeviceTypeObject();
    EXPECT_EQ (jack->getDeviceNames (true), juce::StringArray ({ "Virtual source" })) << jack->getDeviceNames (true).joinIntoString (", ");
    EXPECT_EQ (engine.deviceManager.getAudioDeviceSetup().inputDeviceName, juce::String ("Virtual source"));
    EXPECT_EQ (engine.getInputChannelNames(), juce::StringArray ({ "capture_FL", "capture_FR" }));
    ASSERT_TRUE (pumpUntil ([&] { return engine.deviceManager.getCurrentAudioDevice()->getActiveInputChannels() == 1; }, 5000))
        << "active inputs: " << engine.deviceManager.getCurrentAudioDevice()->getActiveInputChannels().toString (2);
    expectChannelAlone (engine, 0);
    expectTakeOfChannelAlone (engine, 0);

    const auto links = linksToOurInputs();
    EXPECT_EQ (links.size(), 1) << links.getDescription();
    EXPECT_EQ (links["Vantrelo:in_1"], juce::String ("vn-test-source:capture_FL")) << links.getDescription();
    engine.closeDevice();
}

/*  ALSA chosen, then JACK again, as the player does on the audio page: the
    input is linked to the source, never to the monitor of the program's own
    output. */
TEST_F (PipeWireJack, ALsaThenJackLinksNoMonitorToTheInput)
{
    AudioEngine engine;
    engine.initialiseDevice (nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return engine.hasOpenDevice() && ! engine.isWaitingForJack(); }));
    openDefaultDevice (engine.deviceManager, "ALSA", true);
    ASSERT_TRUE (engine.hasOpenDevice());
    ASSERT_EQ (engine.deviceManager.getCurrentAudioDeviceType(), juce::String ("ALSA"));

    openDefaultDevice (engine.deviceManager, "JACK", true);
    ASSERT_TRUE (pumpUntil ([&] { return engine.hasOpenDevice() && engine.deviceManager.getCurrentAudioDeviceType() == "JACK"; }));
    ASSERT_TRUE (pumpUntil ([&] { return engine.deviceManager.getCurrentAudioDevice()->getActiveInputChannels() == 1; }, 5000))
        << "active inputs: " << engine.deviceManager.getCurrentAudioDevice()->getActiveInputChannels().toString (2);
    expectChannelAlone (engine, 0);

    const auto links = linksToOurInputs();
    EXPECT_FALSE (links.getDescription().contains ("monitor_")) << links.getDescription();
    EXPECT_EQ (links["Vantrelo:in_1"], juce::String ("vn-test-source:capture_FL")) << links.getDescription();
    engine.closeDevice();
}
