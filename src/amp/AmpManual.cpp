/*
 * Scans the resources in order and copies the first matching PDF. If that match has no data, the
 * result is empty and later entries are not tried.
 */
#include "amp/AmpManual.h"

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
