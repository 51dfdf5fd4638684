#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

/*  Reading files that someone else may have put in place: a document, a
    session, a song. A name can stand for a FIFO, a device or a socket, and
    opening one of those for reading waits, without end, for a writer that
    never comes; the thread that asked is stuck, and with it the start, the
    window or the quit. So a file is opened without waiting and checked with
    fstat on the very descriptor that is then read: nothing can swap it
    between the check and the read. A name that came in repaired never
    reaches here: where it came in, it was refused (app/SafeText.h).

    Any thread but the audio thread.
*/
namespace vn
{
/** A stream over the file when it is a regular file (after following
    symbolic links) that can be opened for reading; nullptr otherwise, never
    waiting for a FIFO's writer or a device. When why is given it receives a
    short reason for the log. */
std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file, juce::String* why = nullptr);

/** The whole file when it is a regular file of at most maxBytes; nothing
    otherwise, with a short reason for the log in why ("not a regular file",
    "larger than 65536 bytes"). A file that grows past maxBytes while it is
    read counts as larger. */
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::String& why);
}
