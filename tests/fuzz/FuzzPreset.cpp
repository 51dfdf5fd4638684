// A user preset file, as players pass them to each other.
#include "FuzzSupport.h"

#include "amp/AmprivaProcessor.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    vn::fuzz::initialiseJuceOnce();
    auto& amp = vn::fuzz::keptForTheRun<AmprivaProcessor>();

    const auto file = vn::fuzz::writeScratchFile (data, size, ".ampreset");
    (void) amp.loadPreset (file);
    for (const auto& name : amp.presetNames)
        vn::fuzz::stepThroughText (name);
    return 0;
}
