// The plug-in catalog's file ("plugins.xml") as the catalog reads it at every
// start, and the same bytes as a scan child's result file.
#include "FuzzSupport.h"

#include "plugins/PluginCatalog.h"
#include "plugins/ScanChild.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    vn::fuzz::initialiseJuceOnce();
    auto& formats = vn::fuzz::keptForTheRun<juce::AudioPluginFormatManager>();

    const auto file = vn::fuzz::writeScratchFile (data, size, ".xml");

    vn::PluginScanSetup setup;
    setup.folders = {};
    setup.tempFolder = file.getParentDirectory();
    {
        vn::PluginCatalog catalog (&formats, file, setup);
    }

    std::vector<juce::PluginDescription> types;
    (void) vn::readScanResult (file, types);
    return 0;
}
