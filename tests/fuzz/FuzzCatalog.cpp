// The plug-in catalog's file ("plugins.xml") as the catalog reads it at every
// start, the same bytes as a scan child's result file, and as the crash
// marker "scanning.txt" beside the list; what they name goes through JUCE's
// string steps.
#include "FuzzSupport.h"

#include "plugins/PluginCatalog.h"
#include "plugins/ScanChild.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    vn::fuzz::initialiseJuceOnce();
    auto& formats = vn::fuzz::keptForTheRun<juce::AudioPluginFormatManager>();

    const auto file = vn::fuzz::writeScratchFile (data, size, ".xml");
    const auto folder = file.getParentDirectory();

    const auto stepThrough = [] (const juce::PluginDescription& d)
    {
        for (const auto* text : { &d.name, &d.manufacturerName, &d.fileOrIdentifier, &d.category, &d.version })
            vn::fuzz::stepThroughText (*text);
    };

    std::vector<juce::PluginDescription> types;
    (void) vn::readScanResult (file, types);
    for (const auto& d : types)
        stepThrough (d);

    // The catalog may rewrite the list (it does after reading a marker), so
    // it comes last.
    folder.getChildFile ("scanning.txt").replaceWithData (data, size);

    vn::PluginScanSetup setup;
    setup.folders = {};
    setup.tempFolder = folder;
    {
        vn::PluginCatalog catalog (&formats, file, setup);
        for (const auto& d : catalog.getScannedTypes())
            stepThrough (d);
        for (const auto& path : catalog.getBlocked())
            vn::fuzz::stepThroughText (path);
    }

    // What the catalog refuses it sets aside beside the list; without this
    // the run would fill the folder with such files.
    for (auto& left : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*.bad*"))
        left.deleteRecursively();
    folder.getChildFile ("scanning.txt").deleteFile();
    return 0;
}
