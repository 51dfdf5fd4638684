#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <atomic>
#include <memory>
#include <thread>

/*  Helpers for the engine tests: loading Debian's zam-plugins VST3 bundles
    and a small processor whose layout, latency and output the test chooses
    (for invalid output and odd bus layouts, which real plug-ins don't give
    on demand). */
namespace vn::test
{
inline juce::File zamBundle (const juce::String& name)
{
    return juce::File ("/usr/lib/vst3").getChildFile (name + ".vst3");
}

/** Creates a hosted VST3 instance from a bundle; null (with a test failure by
    the caller) when the bundle is not there or does not load. */
inline std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle,
                                                           juce::PluginDescription& description,
                                                           double rate = 48000.0, int block = 512)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
        return {};

    description = *found[0];
    juce::String error;
    return format.createInstanceFromDescription (description, rate, block, error);
}

/** A processor whose accepted layouts and output the test sets. */
class ProbeProcessor : public juce::AudioProcessor
{
public:
    explicit ProbeProcessor (BusesProperties buses = BusesProperties()
                                 .withInput ("In", juce::AudioChannelSet::stereo())
                                 .withOutput ("Out", juce::AudioChannelSet::stereo()))
        : juce::AudioProcessor (buses)
    {
    }

    /** Stereo main buses plus an input side bus of the given width. */
    static std::unique_ptr<ProbeProcessor> withSideInput (int sideChannels)
    {
        return std::make_unique<ProbeProcessor> (BusesProperties()
                                                     .withInput ("In", juce::AudioChannelSet::stereo())
                                                     .withInput ("Side", juce::AudioChannelSet::discreteChannels (sideChannels))
                                                     .withOutput ("Out", juce::AudioChannelSet::stereo()));
    }

    /** Which (ins, outs) main layouts it accepts; all when unset. */
    std::function<bool (int ins, int outs, const BusesLayout&)> accepts;
    /** Called for every block after the gain is applied. */
    std::function<void (juce::AudioBuffer<float>&)> onBlock;
    float gain = 1.0f;
    int latency = 0;
    int resets = 0;
    int blocks = 0;

    const juce::String getName() const override { return "Probe"; }
    void prepareToPlay (double, int) override { setLatencySamples (latency); }
    void releaseResources() override {}
    void reset() override { ++resets; }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        ++blocks;
        buffer.applyGain (gain);
        if (onBlock)
            onBlock (buffer);
    }

    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        const int ins = layout.getMainInputChannels(), outs = layout.getMainOutputChannels();
        return accepts ? accepts (ins, outs, layout) : (ins >= 1 && ins <= 2 && outs >= 1 && outs <= 2);
    }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& dest) override { dest.append ("probe", 5); }
    void setStateInformation (const void*, int) override {}
};

/** Holds a lock from another thread for its lifetime (critical sections are
    recursive, so the test's own thread holding it would not make it busy).
    A call made meanwhile that returns did not wait for the lock; one that
    waits for it would hang, so after 60 s, the outer limit of a test that
    hangs, the lock is let go and hadToLetGo() says so. */
class LockHolder
{
public:
    explicit LockHolder (juce::CriticalSection& lock)
        : thread ([this, &lock]
                  {
                      const juce::ScopedLock sl (lock);
                      locked.signal();
                      letGo = ! release.wait (60000);
                  })
    {
        locked.wait();
    }

    ~LockHolder()
    {
        release.signal();
        thread.join();
    }

    bool hadToLetGo() const { return letGo; }

private:
    juce::WaitableEvent locked, release;
    std::atomic<bool> letGo { false };
    std::thread thread;
};

inline juce::PluginDescription describe (const juce::String& name, const juce::String& format = "VST3")
{
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = format;
    return d;
}
}
