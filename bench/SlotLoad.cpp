// Putting a plug-in into a slot: for each zam VST3 bundle in /usr/lib/vst3
// (or the folder given) and the built-in amp, the time from
// MainComponent::loadPluginIntoSlot to the instance installed in the slot,
// and the longest time the message thread was held meanwhile; beside it, in
// the same run on the same descriptions, JUCE's format manager creating the
// instance synchronously and nothing else (the floor). The log is open as in
// the program, so the "loading" marker is written as it is there.
//
// Each plug-in is measured in several rounds, ours and the floor alternating
// which goes first, and the medians are printed; a first untimed creation
// takes the bundle's cold load off the figures.
#include "app/Log.h"
#include "controller/MainComponent.h"
#include "plugins/PluginCatalog.h"
#include "song/BeatAnalysis.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

struct Figures
{
    double load = 0.0;       ///< loadPluginIntoSlot to installed, ms
    double stall = 0.0;      ///< longest single turn of the message loop, ms
    bool ok = false;
};

/** Ours: loads into slot 0 and turns the message loop in 1 ms steps until the
    slot holds an instance; a turn that takes longer is the thread held. */
Figures loadThroughSlot (vn::MainComponent& main, const juce::PluginDescription& d)
{
    main.removePlugin (0);
    auto* mm = juce::MessageManager::getInstance();
    mm->runDispatchLoopUntil (5);

    Figures f;
    const double start = nowMs();
    double turnStart = start;
    main.loadPluginIntoSlot (0, d, {}, false);
    f.stall = nowMs() - turnStart;

    auto& slot = main.engine.chain.slots[0];
    while (slot.loading && nowMs() - start < 30000.0)
    {
        turnStart = nowMs();
        mm->runDispatchLoopUntil (1);
        f.stall = std::max (f.stall, nowMs() - turnStart - 1.0);
    }
    f.load = nowMs() - start;
    f.ok = slot.instance != nullptr;
    return f;
}

/** The floor: the format manager creating the instance, nothing around it;
    with prepare, also the plug-in's own prepareToPlay, which a slot must
    call before the plug-in can run. */
Figures createAlone (juce::AudioPluginFormatManager& formats, const juce::PluginDescription& d,
                     double rate, int block, bool prepare)
{
    Figures f;
    juce::String error;
    const double start = nowMs();
    auto instance = vn::PluginCatalog::isBuiltInPlugin (d)
                        ? std::unique_ptr<juce::AudioProcessor> (vn::PluginCatalog::createBuiltInPlugin (d))
                        : std::unique_ptr<juce::AudioProcessor> (formats.createPluginInstance (d, rate, block, error));
    if (instance != nullptr && prepare)
        instance->prepareToPlay (rate, block);
    f.load = f.stall = nowMs() - start;
    f.ok = instance != nullptr;
    if (instance != nullptr && prepare)
        instance->releaseResources();
    instance.reset();
    return f;
}

/** Log lines go to the log file, as in the program, not to the terminal. */
struct FileLogger : juce::Logger
{
    void logMessage (const juce::String& message) override { vn::writeLogLine (message); }
};
}

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    const juce::File folder (argc > 1 ? juce::String (argv[1]) : juce::String ("/usr/lib/vst3"));
    const int rounds = argc > 2 ? juce::jmax (1, juce::String (argv[2]).getIntValue()) : 7;

    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("vn-bench-slotload", {}, false);
    temp.createDirectory();
    vn::startLog (temp.getChildFile ("logs"));
    FileLogger logger;
    juce::Logger::setCurrentLogger (&logger);

    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    // The descriptions as the catalog stores them: every type of every bundle.
    std::vector<juce::PluginDescription> plugins;
    for (auto& bundle : folder.findChildFiles (juce::File::findDirectories, false, "*.vst3"))
    {
        juce::OwnedArray<juce::PluginDescription> found;
        formats.getFormat (0)->findAllTypesForFile (found, bundle.getFullPathName());
        for (auto* d : found)
            plugins.push_back (*d);
    }
    std::sort (plugins.begin(), plugins.end(), [] (auto& a, auto& b) { return a.name < b.name; });
    plugins.push_back (vn::PluginCatalog::getBuiltInDescription().front());

    vn::MainComponentOptions options;
    options.runsWithAudio = false;
    options.scanSetup.folders = {};

    double sumOurs = 0.0, sumFloor = 0.0, sumPrepared = 0.0, worstAdded = -1.0e9, worstStall = 0.0;
    juce::String worstAddedName, worstStallName;
    int failures = 0;
    {
        vn::MainComponent main (temp.getChildFile ("settings"), options);
        main.engine.prepare (48000.0, 512);
        const double rate = main.engine.sampleRate;
        const int block = main.engine.blockSize;

        std::printf ("plugins: %d, rounds: %d, %.0f Hz, block %d\n", (int) plugins.size(), rounds, rate, block);
        std::printf ("%-16s %9s %9s %9s %7s %12s %9s\n", "plugin", "ours ms", "floor ms", "added ms", "ratio",
                     "+prepare ms", "stall ms");

        for (auto& d : plugins)
        {
            createAlone (formats, d, rate, block, false);   // the cold load, untimed

            std::vector<double> ours, floor, prepared, stalls;
            bool ok = true;
            for (int r = 0; r < rounds; ++r)
            {
                Figures a, b, c;
                if (r % 2 == 0) { a = loadThroughSlot (main, d); b = createAlone (formats, d, rate, block, false); }
                else            { b = createAlone (formats, d, rate, block, false); a = loadThroughSlot (main, d); }
                c = createAlone (formats, d, rate, block, true);
                ok = ok && a.ok && b.ok && c.ok;
                ours.push_back (a.load);
                floor.push_back (b.load);
                prepared.push_back (c.load);
                stalls.push_back (a.stall);
            }
            main.removePlugin (0);

            const double o = vn::median (ours), fl = vn::median (floor), pr = vn::median (prepared);
            const double s = *std::max_element (stalls.begin(), stalls.end());
            std::printf ("%-16s %9.2f %9.2f %9.2f %7.2f %12.2f %9.2f%s\n", d.name.toRawUTF8(), o, fl, o - fl,
                         fl > 0.0 ? o / fl : 0.0, pr, s, ok ? "" : "  (FAILED)");
            sumPrepared += pr;
            failures += ok ? 0 : 1;
            sumOurs += o;
            sumFloor += fl;
            if (o - fl > worstAdded) { worstAdded = o - fl; worstAddedName = d.name; }
            if (s > worstStall) { worstStall = s; worstStallName = d.name; }
        }
    }

    const auto n = (double) plugins.size();
    std::printf ("failed: %d\n", failures);
    std::printf ("mean slot load: %.2f ms\n", sumOurs / n);
    std::printf ("mean floor (createPluginInstance alone): %.2f ms\n", sumFloor / n);
    std::printf ("mean added: %.2f ms (goal under 5 ms)\n", (sumOurs - sumFloor) / n);
    std::printf ("mean floor with the plug-in's prepareToPlay: %.2f ms\n", sumPrepared / n);
    std::printf ("mean added beyond creation and prepareToPlay: %.2f ms\n", (sumOurs - sumPrepared) / n);
    std::printf ("ratio slot load / floor: %.3f x\n", sumFloor > 0.0 ? sumOurs / sumFloor : 0.0);
    std::printf ("most added: %.2f ms (%s)\n", worstAdded, worstAddedName.toRawUTF8());
    std::printf ("longest message-thread stall: %.2f ms (%s)\n", worstStall, worstStallName.toRawUTF8());

    juce::Logger::setCurrentLogger (nullptr);
    vn::endLog();
    temp.deleteRecursively();
    return failures == 0 ? 0 : 1;
}
