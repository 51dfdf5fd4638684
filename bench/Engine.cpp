// CPU time of the engine's device callback at 48 kHz, as a share of each
// block's real-time budget: the song playing over a beat grid, the click on,
// the recorder armed, and 0, 1 or 4 plug-in slots (our amp, Debian's ZamComp).
// Beside each figure, the same plug-in instances processing the same blocks
// alone; the difference is the engine's own overhead.
#include "amp/AmprivaProcessor.h"
#include "engine/AudioEngine.h"

#include <chrono>
#include <cstdio>

namespace
{
// The device rate every block is timed at; the engine is prepared and the ZamComp instances are
// created at it.
constexpr double rate = 48000.0;
// Audio time each configuration runs; the percentages divide the measured CPU seconds by it, so
// 0.2 s of CPU over these 20 s reads as 1 %.
constexpr double secondsOfAudio = 20.0;

// Creates the first VST3 type found in the ZamComp bundle and fills d with its description; it
// returns null when the bundle yields no type or the instance can't be created.
std::unique_ptr<juce::AudioProcessor> makeZamComp (juce::PluginDescription& d, int block)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, "/usr/lib/vst3/ZamComp.vst3");
    if (found.isEmpty())
        return {};
    d = *found[0];
    juce::String error;
    return format.createInstanceFromDescription (d, rate, block, error);
}

// The description the chain is given for the built-in amp, which is created directly rather than
// through a plug-in format.
juce::PluginDescription ampDescription()
{
    juce::PluginDescription d;
    d.name = "Ampriva";
    d.pluginFormatName = "Built-in";
    return d;
}

using Clock = std::chrono::steady_clock;

// Both figures are CPU time as a percent of the audio time processed.
struct Figures
{
    double callbackPercent = 0.0;
    double pluginsPercent = 0.0;
};

// Builds a fresh engine for each configuration, so no state carries over between runs. It fills
// slots in order and times the device callback, then times the same instances called directly. It
// returns zeros when a slot can't be made.
Figures measure (int block, const std::vector<juce::String>& slots)
{
    vn::AudioEngine engine;
    engine.prepare (rate, block);

    for (size_t i = 0; i < slots.size(); ++i)
    {
        juce::PluginDescription d;
        std::unique_ptr<juce::AudioProcessor> p;
        if (slots[i] == "amp")
        {
            p = std::make_unique<AmprivaProcessor>();
            d = ampDescription();
        }
        else
        {
            p = makeZamComp (d, block);
        }
        if (p == nullptr)
        {
            std::printf ("could not create %s\n", slots[i].toRawUTF8());
            return {};
        }
        engine.chain.setSlotPlugin ((int) i, std::move (p), d, {});
    }

    // 30 s of noise, longer than the 28 s loop end, so the loop wraps inside the song; seed 1
    // makes every run hear the same samples.
    juce::AudioBuffer<float> music (2, (int) (30 * rate));
    juce::Random random (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < music.getNumSamples(); ++i)
            music.setSample (ch, i, 0.2f * (random.nextFloat() * 2.0f - 1.0f));
    auto song = vn::makeSong (music, rate, "bench.wav", rate);

    auto& t = engine.transport;
    t.setSong (song);
    t.setBeatGrid (std::make_shared<vn::BeatGrid> (vn::BeatGrid::fromTempo (120.0, 0.1, 30.0, 4)));
    t.clickOn = true;
    t.loopStart = 1.0;
    t.loopEnd = 28.0;
    t.loop = true;
    t.countInOn = false;
    engine.recorder.latency = 2 * block;
    engine.recorder.setMode (vn::TakeRecorder::rec, song->samples.getNumSamples(), 1);
    t.play();

    // One mono input block of a sine, fed to every callback so the recorder and plug-ins always
    // have signal.
    std::vector<float> in ((size_t) block), outL ((size_t) block), outR ((size_t) block);
    for (int i = 0; i < block; ++i)
        in[(size_t) i] = 0.1f * std::sin ((float) i * 0.07f);
    const float* ins[] = { in.data() };
    float* outs[] = { outL.data(), outR.data() };

    // Whole blocks only: 20 s at 48 kHz is 15000 blocks of 64 samples or 3750 of 256.
    const int blocks = (int) (secondsOfAudio * rate) / block;
    // Untimed warm-up callbacks, so first-call work is kept out of the figure.
    for (int i = 0; i < 200; ++i)
        engine.audioDeviceIOCallbackWithContext (ins, 1, outs, 2, block, {});

    const auto t0 = Clock::now();
    for (int i = 0; i < blocks; ++i)
        engine.audioDeviceIOCallbackWithContext (ins, 1, outs, 2, block, {});
    const double callbackSeconds = std::chrono::duration<double> (Clock::now() - t0).count();

    // The same instances alone, with the channel counts the chain gave them.
    double pluginSeconds = 0.0;
    if (! slots.empty())
    {
        // Sized to the chain's channel maximum so that every slot's view below fits inside it.
        juce::AudioBuffer<float> buffer (vn::SlotChain::maxChannels, block);
        juce::MidiBuffer midi;
        engine.chain.resetActiveSlots();   // the chain no longer runs them
        const juce::ScopedNoDenormals noDenormals;

        const auto t1 = Clock::now();
        for (int i = 0; i < blocks; ++i)
        {
            // Refilled each block because the plug-ins process in place and would otherwise
            // process their own output again.
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, in.data(), block);
            for (auto& slot : engine.chain.slots)
            {
                if (slot.instance == nullptr)
                    continue;
                // At least stereo, wider when the instance declares more channels; the view shares
                // buffer's channel pointers, so each slot processes the previous slot's output.
                const int channels = juce::jmax (2, slot.instance->getTotalNumInputChannels(),
                                                 slot.instance->getTotalNumOutputChannels());
                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, block);
                slot.instance->processBlock (view, midi);
            }
        }
        pluginSeconds = std::chrono::duration<double> (Clock::now() - t1).count();
    }

    return { 100.0 * callbackSeconds / secondsOfAudio, 100.0 * pluginSeconds / secondsOfAudio };
}
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;

    struct Config
    {
        const char* name;
        std::vector<juce::String> slots;
    };
    const Config configs[] = {
        { "0 slots",                 {} },
        { "1 slot amp",              { "amp" } },
        { "1 slot ZamComp",          { "zam" } },
        { "4 slots amp + 3 ZamComp", { "amp", "zam", "zam", "zam" } },
    };

    // Each configuration at both block sizes; the overhead line is the callback figure minus the
    // plug-ins-alone figure.
    for (int block : { 64, 256 })
    {
        for (auto& c : configs)
        {
            const auto f = measure (block, c.slots);
            std::printf ("engine callback, %d samples, %s: %.3f %% of budget\n", block, c.name, f.callbackPercent);
            std::printf ("plug-ins alone, %d samples, %s: %.3f %% of budget\n", block, c.name, f.pluginsPercent);
            std::printf ("engine overhead, %d samples, %s: %.3f %% of budget\n", block, c.name,
                         f.callbackPercent - f.pluginsPercent);
        }
    }
    return 0;
}
