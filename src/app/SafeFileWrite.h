#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/*  The one way the program replaces a file: documents, the log's run
    markers, the plug-in list and the scan's result file all go through it.

    The new content goes into a temporary file beside the target (hidden,
    "." + name + "_temp" + random hex + extension), is checked, and is then
    renamed over the target in one step. Until that rename the previous file
    is untouched; on any failure the temporary file is removed and the
    previous file is left exactly as it was. A folder standing where the file
    belongs is never replaced.

    Any thread but the audio thread; each call blocks on the file system.
*/
namespace vn
{
/** Whether the content is forced to the disk before it replaces the target. */
enum class FileSync
{
    toDisk,        ///< fsync before the rename: survives a power cut
    leaveToSystem  ///< no fsync: for files read back at once and deleted
};

/** Creates the target's folder when missing, lets fill write the temporary
    file and report success, then renames it over the target. The result
    names what failed. */
juce::Result writeFileSafely (const juce::File& target,
                              const std::function<bool (const juce::File& temporary)>& fill);

/** Writes the bytes as the whole new content, reads them back to check
    them, then replaces the target. */
juce::Result writeBytesSafely (const juce::File& target, const void* data, size_t numBytes,
                               FileSync sync = FileSync::toDisk);

/** writeBytesSafely with the text's UTF-8 bytes, written as they are. */
juce::Result writeTextSafely (const juce::File& target, const juce::String& text,
                              FileSync sync = FileSync::toDisk);
}
