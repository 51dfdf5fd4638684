#pragma once

#include "TestSupport.h"

#include <juce_core/juce_core.h>
#include <cstdlib>

namespace vn::test
{
/** Points the user's home (and so the application folder) at a temporary
    folder for the life of this object. */
struct TemporaryHome
{
    TemporaryHome() : previous (std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "")
    {
        ::setenv ("HOME", temp.folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome() { ::setenv ("HOME", previous.toRawUTF8(), 1); }

    TempFolder temp;
    juce::String previous;
};

inline std::unique_ptr<juce::XmlElement> xml (const char* text)
{
    return juce::parseXML (juce::String::fromUTF8 (text));
}

inline juce::String fileText (const juce::File& f) { return f.loadFileAsString(); }
}
