#include "plugins/SmallFileRead.h"
#include "app/RegularFileInput.h"

namespace vn
{
bool readSmallRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& out, juce::String& why)
{
    out.reset();

    auto in = openRegularFile (file, &why);
    if (in == nullptr)
        return false;

    const auto tooLarge = "larger than " + (maxBytes % 1024 == 0 ? juce::String ((juce::int64) (maxBytes / 1024)) + " KiB"
                                                                 : juce::String ((juce::int64) maxBytes) + " bytes");

    // The size the file claims first: a sparse file of gigabytes is refused
    // without a byte being read.
    if (in->getTotalLength() > (juce::int64) maxBytes)
    {
        why = tooLarge;
        return false;
    }

    // One byte more than allowed tells a file that grew meanwhile.
    in->readIntoMemoryBlock (out, (ssize_t) maxBytes + 1);
    if (out.getSize() > maxBytes)
    {
        out.reset();
        why = tooLarge;
        return false;
    }
    return true;
}
}
