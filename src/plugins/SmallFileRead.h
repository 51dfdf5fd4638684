#pragma once

#include <juce_core/juce_core.h>

/*  Reading a small file that someone else may have put in place, such as the
    crash marker "scanning.txt": a FIFO there would block the start for good,
    and a file of gigabytes would be read whole. The file is opened as a
    regular file only (app/RegularFileInput) and read no further than a cap.
    Any thread but the audio thread.
*/
namespace vn
{
/** Reads the whole file into out when it is a regular file of at most
    maxBytes; otherwise false, with a short reason for the log in why ("not
    a regular file", "larger than 64 KiB"). Never reads more than maxBytes,
    whatever size the file claims or grows to. */
bool readSmallRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& out, juce::String& why);
}
