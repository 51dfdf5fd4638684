#include "documents/SafeXml.h"
#include "documents/SetList.h"

#include <juce_core/juce_core.h>

#include <iostream>

/*  Opening a set file whose song names were written by an earlier version
    with escaped bytes that are not UTF-8: every entry's name comes in
    repaired, and the reader must tell each one so. Sets of 40,000 to
    320,000 such entries, then one just under the reader's 64 MB cap. Each
    is written, then read with SetList::loadFromFile (parse and records) on
    this thread, as the start reads the last set. Goal: the largest within
    a few seconds, the time growing in step with the entries.

    Usage: bench_SetOpen [largest entry count of the doubling steps]
*/
namespace
{
/** A set of count songs, each name holding an escaped byte; the file's size. */
juce::int64 writeSet (const juce::File& file, int count)
{
    file.deleteFile();
    {
        juce::FileOutputStream out (file, 1 << 20);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VANTRELOSET version=\"1\" name=\"Big\" pause=\"2\">\r\n";
        for (int i = 0; i < count; ++i)
            out << "  <SONG file=\"/music/S" << i << "&#xDC80;.wav\" length=\"1.0\"/>\r\n";
        out << "</VANTRELOSET>\r\n";
    }
    return file.getSize();
}

/** A set of songs filling the reader's cap, less a little. */
int countForCap()
{
    const auto perSong = (juce::int64) juce::String ("  <SONG file=\"/music/S1000000&#xDC80;.wav\" length=\"1.0\"/>\r\n").length();
    return (int) (((juce::int64) vn::maxXmlBytes - 4096) / perSong);
}
}

int main (int argc, char* argv[])
{
    const int largest = argc > 1 ? juce::jmax (40000, juce::String (argv[1]).getIntValue()) : 320000;
    const auto file = juce::File::createTempFile (".vantreloset");

    std::vector<int> counts;
    for (int n = 40000; n <= largest; n *= 2)
        counts.push_back (n);
    counts.push_back (countForCap());

    for (const int n : counts)
    {
        const auto bytes = writeSet (file, n);
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        const auto set = vn::SetList::loadFromFile (file);
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0;

        int repaired = 0;
        if (set.has_value())
            for (auto& entry : set->songs)
                repaired += entry.state.fileNameRepaired ? 1 : 0;

        std::cout << "set open, " << n << " repaired names (" << juce::String ((double) bytes / (1 << 20), 1)
                  << " MB): " << seconds << " s, " << (set.has_value() ? (int) set->songs.size() : -1) << " songs, "
                  << repaired << " seen as repaired\n";
    }
    file.deleteFile();
    return 0;
}
