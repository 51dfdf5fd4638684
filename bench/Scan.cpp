// The plug-in scan: the 17 zam bundles in /usr/lib/vst3 examined from an
// empty catalog (one scan child per bundle), a second scan with nothing
// changed, and the mean start-to-result time of one child, beside JUCE's own
// in-process PluginDirectoryScanner on the same folder in the same run.
// This program is its own scan child, as the application is.
#include "plugins/PluginCatalog.h"
#include "plugins/ScanChild.h"

#include <chrono>
#include <cstdio>

int main (int argc, char* argv[])
{
    vn::runScanChildIfRequested (argc, argv);

    juce::ScopedJuceInitialiser_GUI juce;
    using clock = std::chrono::steady_clock;
    auto ms = [] (auto d) { return std::chrono::duration<double, std::milli> (d).count(); };

    const juce::String folder = argc > 1 ? juce::String (argv[1]) : juce::String ("/usr/lib/vst3");
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vn-bench-scan", {}, false);
    temp.createDirectory();

    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    vn::PluginScanSetup setup;
    setup.folders = { folder };
    setup.childExecutable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    vn::PluginCatalog catalog (&formats, temp.getChildFile ("plugins.xml"), setup);

    // Ours: one child per bundle, then a rescan with nothing changed.
    auto t0 = clock::now();
    const auto first = catalog.scanBundles ({}, false);
    auto t1 = clock::now();
    const auto second = catalog.scanBundles (first, false);
    auto t2 = clock::now();

    int types = 0, failed = 0;
    for (auto& b : first)
    {
        types += (int) b.types.size();
        failed += b.failed ? 1 : 0;
    }

    // One child, started again and again on the first bundle.
    const int runs = 20;
    double childTotal = 0.0;
    if (! first.empty())
    {
        for (int i = 0; i < runs; ++i)
        {
            std::vector<juce::PluginDescription> found;
            const auto c0 = clock::now();
            catalog.scanBundleInChild (first[0].path, found);
            childTotal += ms (clock::now() - c0);
        }
    }

    // The peer: JUCE's in-process scanner over the same folder, from an empty
    // list and again with everything known.
    juce::KnownPluginList known;
    auto* vst3 = formats.getFormat (0);
    const auto pedal = temp.getChildFile ("deadmanspedal.txt");
    juce::String name;

    auto j0 = clock::now();
    {
        juce::PluginDirectoryScanner scanner (known, *vst3, juce::FileSearchPath (folder), true, pedal, false);
        while (scanner.scanNextFile (true, name)) {}
    }
    auto j1 = clock::now();
    {
        juce::PluginDirectoryScanner scanner (known, *vst3, juce::FileSearchPath (folder), true, pedal, false);
        while (scanner.scanNextFile (true, name)) {}
    }
    auto j2 = clock::now();

    const double oursCold = ms (t1 - t0), oursWarm = ms (t2 - t1);
    const double juceCold = ms (j1 - j0), juceWarm = ms (j2 - j1);

    std::printf ("bundles: %d\n", (int) first.size());
    std::printf ("types found: %d (juce: %d)\n", types, known.getNumTypes());
    std::printf ("failed bundles: %d\n", failed);
    std::printf ("scan from empty catalog: %.1f ms\n", oursCold);
    std::printf ("juce in-process scan from empty list: %.1f ms\n", juceCold);
    std::printf ("ratio scan from empty / juce: %.2f x\n", juceCold > 0 ? oursCold / juceCold : 0.0);
    std::printf ("rescan with nothing changed: %.2f ms\n", oursWarm);
    std::printf ("juce in-process rescan with everything known: %.2f ms\n", juceWarm);
    std::printf ("ratio rescan / juce: %.2f x\n", juceWarm > 0 ? oursWarm / juceWarm : 0.0);
    std::printf ("one child, start to result (mean of %d): %.1f ms\n", runs, childTotal / runs);

    (void) second;
    temp.deleteRecursively();
    return 0;
}
