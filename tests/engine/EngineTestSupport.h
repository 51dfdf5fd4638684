#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <atomic>
#include <memory>
#include <thread>

/*  Helpers for the engine tests: running the message loop until an event,
    loading Debian's zam-plugins VST3 bundles and a small processor whose layout, latency and output the test chooses
    (for invalid output and odd bus layouts, which real plug-ins don't give
    on demand). */
namespace vn::test
{
/** Runs the message loop until done() or timeoutMs have passed; false then. */
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 60000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    return true;
}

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
/** A device that opens whatever it is asked, at one rate and block size,
    with no thread of its own: the test calls the engine's callbacks. */
struct FakeDevice : juce::AudioIODevice
{
    FakeDevice (double r, int block) : juce::AudioIODevice ("fake", "fake"), rate (r), blockSize (block) {}
    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return { "In" }; }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return false; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 1; }
    int getOutputLatencyInSamples() override { return 100; }
    int getInputLatencyInSamples() override { return 50; }

    double rate;
    int blockSize;
};

/** A device type with the one device "fake": a device a player could choose
    beside JACK's. */
struct FakeDeviceType : juce::AudioIODeviceType
{
    FakeDeviceType() : juce::AudioIODeviceType ("fake") {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "fake" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool) const override { return d != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return new FakeDevice (48000.0, 256); }
};
}
