// A set of many different songs that exist, in the main component: N hard
// links to one half-second WAV, none with a beat grid, so opening the set
// queues N analyses. The set's jobs are cancelled, so only the message
// thread's work is timed. Figures per N (20,000 to 160,000 by doubling):
//  - the open (read the file, queue the analyses, show the page);
//  - a tick of the set page while nothing moved (the state built and
//    compared, not pushed), mean of 50;
//  - a pushed state (forced) with the set bar and song strip painted into an
//    image and the header's total built, mean of 10: what a playing set does
//    a few times a second;
//  - one analysis result taken in (the entry's length, the set saved, the
//    page pushed), mean of 5: once per analysed song; and the set's save
//    alone, mean of 5;
//  - with every song naming a sound of its own (no project for any): a tick
//    while nothing moved and a pushed state (no paint), mean of 5 each.
// Goals: the open within a second at 160,000; the tick and the push growing
// no faster than the song count (both are one or a few passes over the set).
//
// Usage: bench_SetTick [largest song count]
#include "controller/MainComponent.h"

#include "BenchWav.h"

#include <cstdio>
#include <unistd.h>

namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

template <typename Fn>
double meanMs (int times, Fn&& fn)
{
    const double t0 = nowMs();
    for (int i = 0; i < times; ++i)
        fn();
    return (nowMs() - t0) / times;
}

void run (const juce::File& folder, const juce::File& song, int n)
{
    // A file takes at most 65,000 names on ext4: a copy of the song for
    // each 50,000 links.
    juce::Array<juce::File> sources;
    for (int i = 0; i < n; i += 50000)
    {
        sources.add (folder.getChildFile ("one " + juce::String (i / 50000) + ".wav"));
        if (! sources.getLast().existsAsFile())
            song.copyFileTo (sources.getLast());
    }

    const auto links = folder.getChildFile ("links " + juce::String (n));
    links.createDirectory();
    vn::SetList set;
    set.name = "Many";
    set.songs.reserve ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const auto path = links.getChildFile ("song " + juce::String (i) + ".wav").getFullPathName();
        if (::link (sources[i / 50000].getFullPathName().toRawUTF8(), path.toRawUTF8()) != 0)
        {
            std::printf ("could not link %s\n", path.toRawUTF8());
            return;
        }
        vn::SetEntry e;
        e.state.file = path;
        set.songs.push_back (e);
    }

    vn::MainComponentOptions options;
    options.runsWithAudio = false;
    options.scanSetup.folders = {};
    vn::MainComponent main (folder.getChildFile ("settings " + juce::String (n)), options);
    main.setSize (960, 600);
    const auto setFile = main.setsFolder().getChildFile ("Many.vantreloset");
    setFile.getParentDirectory().createDirectory();
    set.saveToFile (setFile);

    main.setCancel->store (true);
    main.setTab = true;
    const double open = meanMs (1, [&] { main.openSet (setFile); });
    main.setCurrent = 0;
    main.updateSetState (true);

    const double tick = meanMs (50, [&] { main.updateSetState (false); });

    juce::Image image (juce::Image::ARGB, 960, 200, true);
    const double push = meanMs (10, [&]
    {
        main.updateSetState (true);
        juce::Graphics g (image);
        main.setView.bar.paintEntireComponent (g, false);
        main.setView.strip.paintEntireComponent (g, false);
        (void) main.getSetSummaryText();
    });

    int next = 0;
    const double result = meanMs (5, [&]
    {
        const auto path = main.setList.songs[(size_t) next++].state.file;
        main.applySetSongAnalysis (path, nullptr, 0.5, 0.0);
    });

    const double save = meanMs (5, [&] { main.saveSet(); });

    // The page lists the sounds whose project is missing: one look-up per
    // sound named, at every tick.
    for (int i = 0; i < n; ++i)
        main.setList.songs[(size_t) i].sound = "Sound " + juce::String (i);
    const double soundsTick = meanMs (5, [&] { main.updateSetState (false); });
    const double soundsPush = meanMs (5, [&] { main.updateSetState (true); });

    std::printf ("set of %d songs: open %.1f ms; tick %.3f ms; pushed state %.2f ms; analysis result %.1f ms "
                 "(of which the save %.1f ms); with a sound of its own per song: tick %.3f ms, pushed state %.1f ms; %d queued\n",
                 n, open, tick, push, result, save, soundsTick, soundsPush, main.setAnalysing.size());
    main.setPool.stopJobs (60000);
    links.deleteRecursively();
}
}

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI gui;
    const int largest = argc > 1 ? juce::jmax (20000, juce::String (argv[1]).getIntValue()) : 160000;
    const auto folder = juce::File::createTempFile ("vn-bench-settick");
    folder.createDirectory();

    juce::AudioBuffer<float> quiet (2, 24000);
    quiet.clear();
    const auto song = folder.getChildFile ("one.wav");
    if (! vn::bench::writeWav (song, quiet, 48000.0))
    {
        std::printf ("could not write the song\n");
        return 1;
    }

    for (int n = 20000; n <= largest; n *= 2)
        run (folder, song, n);

    folder.deleteRecursively();
    return 0;
}
