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
    const auto stepThrough = [] (const juce::PluginDescription& d)
    {
        for (const auto* text : { &d.name, &d.manufacturerName, &d.fileOrIdentifier, &d.category, &d.version })
            vn::fuzz::stepThroughText (*text);
    };

    {
        vn::PluginCatalog catalog (&formats, file, setup);
        for (const auto& d : catalog.getScannedTypes())
            stepThrough (d);
        for (const auto& path : catalog.getBlocked())
            vn::fuzz::stepThroughText (path);
    }

    std::vector<juce::PluginDescription> types;
    (void) vn::readScanResult (file, types);
    for (const auto& d : types)
        stepThrough (d);
    return 0;
}
