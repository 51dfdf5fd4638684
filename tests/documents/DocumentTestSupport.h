/*
 * Small helpers the document tests share: parse XML given as UTF-8 text, and read a file's whole
 * text.
 */
#pragma once

#include "TestSupport.h"

#include <juce_core/juce_core.h>
#include <cstdlib>

namespace vn::test
{

inline std::unique_ptr<juce::XmlElement> xml (const char* text)
{
    return juce::parseXML (juce::String::fromUTF8 (text));
}

inline juce::String fileText (const juce::File& f) { return f.loadFileAsString(); }
}
