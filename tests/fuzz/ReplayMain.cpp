// Feeds every file of the given folders (or the given files) to the fuzz
// target once: the seed corpus as a regression test in the normal build,
// and a way to replay a crash file found by libFuzzer. A file ending in
// ".gz" is fed decompressed.
#include "FuzzSupport.h"

#include <cstdio>
#include <vector>

int main (int argc, char** argv)
{
    int inputs = 0;
    for (int i = 1; i < argc; ++i)
    {
        const juce::File given (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]));
        juce::Array<juce::File> files;
        if (given.isDirectory())
            files = given.findChildFiles (juce::File::findFiles, true, "*");
        else if (given.existsAsFile())
            files.add (given);
        else
        {
            std::fprintf (stderr, "no such file or folder: %s\n", argv[i]);
            return 2;
        }
        files.sort();

        for (const auto& file : files)
        {
            juce::MemoryBlock bytes;
            if (! file.loadFileAsData (bytes))
            {
                std::fprintf (stderr, "can't read %s\n", file.getFullPathName().toRawUTF8());
                return 2;
            }
            // A big seed is kept compressed; the target gets what it holds.
            if (file.hasFileExtension (".gz"))
            {
                juce::MemoryInputStream packed (bytes, false);
                juce::GZIPDecompressorInputStream unpacked (&packed, false, juce::GZIPDecompressorInputStream::gzipFormat);
                juce::MemoryBlock plain;
                unpacked.readIntoMemoryBlock (plain);
                if (unpacked.isExhausted() && plain.getSize() > 0)
                    bytes = std::move (plain);
                else
                {
                    std::fprintf (stderr, "can't decompress %s\n", file.getFullPathName().toRawUTF8());
                    return 2;
                }
            }
            std::printf ("%s\n", file.getFileName().toRawUTF8());
            std::fflush (stdout);
            LLVMFuzzerTestOneInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
            ++inputs;
        }
    }

    std::printf ("%d inputs replayed\n", inputs);
    return inputs > 0 ? 0 : 1;
}
