#include "amp/AmpManual.h"

#include "app/SystemOpen.h"
#include "app/PrivateTempFolder.h"

juce::MemoryBlock findEmbeddedManual (const std::vector<vn::ResourceInfo>& resources)
{
    for (auto& r : resources)
    {
        const juce::String file (juce::CharPointer_UTF8 (r.originalFileName != nullptr ? r.originalFileName : ""));
        if (! file.endsWithIgnoreCase (".pdf") || ! file.containsIgnoreCase ("Ampriva"))
            continue;

        int size = 0;
        const char* data = vn::getNamedResource (r.name, size);
        if (data == nullptr || size <= 0)
            return {};
        return juce::MemoryBlock (data, (size_t) size);
    }
    return {};
}

bool replaceFileWith (const juce::File& target, const juce::MemoryBlock& bytes)
{
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    return temp.getFile().replaceWithData (bytes.getData(), bytes.getSize())
        && temp.overwriteTargetFileWithTemporary();
}

juce::Result showEmbeddedDocument (const juce::MemoryBlock& bytes, const juce::String& fileName)
{
    const auto folder = vn::getPrivateTempFolder();
    if (folder == juce::File())
        return juce::Result::fail ("no private temporary folder");

    // Same size is not enough: only a copy with exactly our bytes is reused.
    const auto target = folder.getChildFile (fileName);
    juce::MemoryBlock existing;
    if (! (target.existsAsFile() && target.loadFileAsData (existing) && existing == bytes)
        && ! replaceFileWith (target, bytes))
        return juce::Result::fail ("could not write " + target.getFullPathName());

    return vn::openWithSystemHandler (target.getFullPathName());
}
