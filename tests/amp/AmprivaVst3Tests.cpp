// The amp's VST3 test bundle, hosted the way the program hosts VST3 plug-ins.
#include "amp/AmprivaProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (AmprivaVst3, BundleLoadsProcessesAndKeepsItsState)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    // Exactly one plug-in type must be found in the bundle path given by the VN_AMP_VST3_BUNDLE
    // macro.
    format.findAllTypesForFile (types, VN_AMP_VST3_BUNDLE);
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, "Ampriva");
    EXPECT_EQ (types[0]->manufacturerName, "Feldmoor");
    EXPECT_FALSE (types[0]->isInstrument);

    juce::String error;
    // A real instance loaded through the VST3 format, so parameters and state cross the plug-in
    // boundary rather than calling the processor directly.
    auto plugin = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    EXPECT_EQ (plugin->getNumPrograms(), 10);
    EXPECT_EQ (plugin->getProgramName (2), "Clean Sparkle");
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (plugin->hasEditor());

    plugin->setCurrentProgram (6);
    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int block = 0; block < 20; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            // A 196 Hz tone whose phase continues across all 20 blocks, because the sample index
            // counts from the start of block 0.
            const float v = 0.2f * (float) std::sin (2.0 * 3.14159265358979 * 196.0 * (block * 512 + i) / 48000.0);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        plugin->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
        peak = std::max (peak, buffer.getMagnitude (0, 512));
    }
    EXPECT_GT (peak, 0.01f);

    // The state the host keeps brings the sound back in a new instance.
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    plugin->releaseResources();

    auto restored = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    ASSERT_NE (restored, nullptr) << error;
    restored->setStateInformation (state.getData(), (int) state.getSize());
    // Finds the gain by display name and reads it as text, so the check covers what a host would
    // show.
    auto gainText = [] (juce::AudioPluginInstance& p)
    {
        for (auto* param : p.getParameters())
            if (param->getName (64) == "Guitar Gain")
                return param->getCurrentValueAsText();
        return juce::String();
    };
    // 8.5 is the gain expected to come back with the state saved after program 6 was set.
    EXPECT_EQ (gainText (*restored), "8.5");
}
