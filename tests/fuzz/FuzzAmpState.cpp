// The built-in amp's state block, as a project's slot hands it over.
#include "FuzzSupport.h"

#include "amp/AmprivaProcessor.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    vn::fuzz::initialiseJuceOnce();
    auto& amp = vn::fuzz::keptForTheRun<AmprivaProcessor>();

    amp.setStateInformation (data, (int) size);
    for (const auto& name : amp.presetNames)
        vn::fuzz::stepThroughText (name);

    // Whatever was restored must write out again.
    juce::MemoryBlock state;
    amp.getStateInformation (state);
    return 0;
}
