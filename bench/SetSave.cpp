#include "documents/SafeXml.h"
#include "documents/SetList.h"
#include "song/ChipTempo.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <iostream>

/*  Saving a big set: one song and N entries whose files are missing (a set
    of plain names, as a player builds from a folder that later moved), as
    the set page writes it after every change. Sets of 20,000 to 160,000
    entries: the building of the XML tree, its text, the freeing of the
    tree and the whole save (all three, then write, check and rename), each
    timed on its own, beside the time of copying a file of the same size.
    Goal: every step growing in step with the entries, the save within a
    few times the copy.

    With --grids: sets of 2,500 to 10,000 songs, each with the beats of a
    three-minute song whose tempo steps once (360 beats), written without
    their tempo sections (none cut yet) and with them, to show what keeping
    the sections beside the beats costs; the best of three rounds each.

    Usage: bench_SetSave [largest entry count of the doubling steps]
           bench_SetSave --grids
*/
namespace
{
double secondsSince (double t0) { return (juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0; }

vn::SetList setOf (int count)
{
    vn::SetList set;
    set.name = "Big";
    set.songs.resize ((size_t) count + 1);
    set.songs[0].state.file = "/music/the one real song.wav";
    set.songs[0].length = 200.0;
    for (int i = 1; i <= count; ++i)
        set.songs[(size_t) i].state.file = "/music/moved/Song " + juce::String (i) + ".wav";
    return set;
}

/** Three minutes of beats, 120 BPM stepping to 126 halfway. */
std::shared_ptr<vn::BeatGrid> steppingGrid()
{
    auto grid = std::make_shared<vn::BeatGrid>();
    double t = 0.01;
    for (int i = 0; i < 360; ++i, t += i < 180 ? 0.5 : 60.0 / 126.0)
        grid->beats.push_back (t);
    grid->detected = true;
    grid->updateDerived();
    return grid;
}

void saveGrids()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vn-setsave", {});
    folder.createDirectory();
    const auto file = folder.getChildFile ("Big.vantreloset");
    for (int n = 2500; n <= 10000; n *= 2)
        for (const bool sections : { false, true })
        {
            const auto grid = steppingGrid();
            if (sections)
                vn::ChipTempo::of (*grid);
            auto set = setOf (n);
            for (auto& entry : set.songs)
                entry.state.grid = grid;

            double build = 1.0e9, write = 1.0e9, save = 1.0e9;
            bool saved = true;
            for (int round = 0; round < 3; ++round)
            {
                auto t0 = juce::Time::getMillisecondCounterHiRes();
                auto xml = set.createXml();
                build = std::min (build, secondsSince (t0));
                t0 = juce::Time::getMillisecondCounterHiRes();
                const auto text = xml->toString();
                write = std::min (write, secondsSince (t0));
                xml.reset();
                t0 = juce::Time::getMillisecondCounterHiRes();
                saved = saved && set.saveToFile (file).wasOk();
                save = std::min (save, secondsSince (t0));
            }

            std::cout << "set save, " << n << " songs of 360 beats " << (sections ? "with " : "without ")
                      << vn::ChipTempo::of (*grid)->getStretches().size() << " sections ("
                      << juce::String ((double) file.getSize() / (1 << 20), 1) << " MB): tree " << build
                      << " s, text " << write << " s, save " << save << " s" << (saved ? "" : " (failed)") << "\n";
        }
    folder.deleteRecursively();
}
}

int main (int argc, char* argv[])
{
    if (argc > 1 && juce::String (argv[1]) == "--grids")
    {
        saveGrids();
        return 0;
    }
    const int largest = argc > 1 ? juce::jmax (20000, juce::String (argv[1]).getIntValue()) : 160000;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vn-setsave", {});
    folder.createDirectory();
    const auto file = folder.getChildFile ("Big.vantreloset");
    const auto copy = folder.getChildFile ("copy");

    for (int n = 20000; n <= largest; n *= 2)
    {
        const auto set = setOf (n);

        auto t0 = juce::Time::getMillisecondCounterHiRes();
        auto xml = set.createXml();
        const double build = secondsSince (t0);

        t0 = juce::Time::getMillisecondCounterHiRes();
        const auto text = xml->toString();
        const double write = secondsSince (t0);

        t0 = juce::Time::getMillisecondCounterHiRes();
        xml.reset();
        const double freeing = secondsSince (t0);

        t0 = juce::Time::getMillisecondCounterHiRes();
        const auto saved = set.saveToFile (file);
        const double save = secondsSince (t0);

        t0 = juce::Time::getMillisecondCounterHiRes();
        copy.deleteFile();
        file.copyFileTo (copy);
        const double copying = secondsSince (t0);

        std::cout << "set save, " << n << " missing songs (" << juce::String ((double) file.getSize() / (1 << 20), 1)
                  << " MB): tree " << build << " s, text " << write << " s, freeing the tree " << freeing
                  << " s, save " << save << " s"
                  << (saved.wasOk() ? "" : " (failed)") << ", file copy " << copying << " s\n";
    }
    folder.deleteRecursively();
    return 0;
}
