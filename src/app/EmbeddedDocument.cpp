/*
 * Writes a compiled-in document's bytes to a file and hands that file to the system opener.
 * placeEmbeddedDocument compares any existing file by size, then by content, and writes only when
 * they differ. openEmbeddedDocument checks the name, gets the scratch folder, places the bytes
 * there and calls openWithSystemHandler. It reports each earlier failure asynchronously through
 * the same callback.
 */
#include "app/EmbeddedDocument.h"

#include "app/PrivateTempFolder.h"
#include "app/SafeFileWrite.h"
#include "app/SystemOpen.h"

#include <juce_events/juce_events.h>

#include <cstring>

namespace vn
{
juce::Result placeEmbeddedDocument (const void* data, size_t numBytes, const juce::File& target)
{
    if (data == nullptr && numBytes > 0)
        return juce::Result::fail ("no document data");

    // The size test comes first, so a file that cannot match is never loaded; zero bytes match an
    // empty file.
    if (target.existsAsFile() && target.getSize() == (juce::int64) numBytes)
    {
        juce::MemoryBlock present;
        if (target.loadFileAsData (present) && present.getSize() == numBytes
            && (numBytes == 0 || std::memcmp (present.getData(), data, numBytes) == 0))
            return juce::Result::ok();
    }

    return writeBytesSafely (target, data, numBytes);
}

void openEmbeddedDocument (const void* data, size_t numBytes, const juce::String& fileName,
                           SystemOpenCallback onResult)
{
    // Failures are posted with callAsync, so the callback runs after this call returns; a null
    // callback hears nothing.
    auto failed = [&onResult] (const juce::String& error)
    {
        if (onResult != nullptr)
            juce::MessageManager::callAsync ([onResult, error] { onResult (juce::Result::fail (error)); });
    };

    // The name is ours, but it must still stay inside the folder.
    if (fileName.isEmpty() || fileName.containsAnyOf ("/\\") || fileName == "." || fileName == "..")
        return failed ("not a plain file name: " + fileName);

    const auto folder = getScratchFolder();
    if (folder == juce::File())
        return failed ("no private temporary folder can be made");

    const auto target = folder.getChildFile (fileName);
    const auto placed = placeEmbeddedDocument (data, numBytes, target);
    if (placed.failed())
        return failed (placed.getErrorMessage());

    openWithSystemHandler (target.getFullPathName(), std::move (onResult));
}
}
