#pragma once

#include <juce_core/juce_core.h>
#include <string>
#include <vector>

/*  XML texts made as a hostile user would make them, each the smallest that
    once hung, crashed or over-read in JUCE's own parser, wrapped in the root
    element of whichever document a test reads. Shared by the tests of every
    reader (documents, catalog, amp, plug-in slots).
*/
namespace vn::test
{
struct HostileXml
{
    const char* name;
    std::string bytes;
    bool readerAccepts;   ///< true: the safe reader reads it (harmlessly); false: refused
};

inline std::vector<HostileXml> hostileXmlCases (const std::string& root)
{
    const std::string open = "<" + root + ">", close = "</" + root + ">";

    std::string nested;
    nested.reserve (200000 * 7 + 64);
    nested += open;
    for (int i = 0; i < 200000; ++i)
        nested += "<a>";
    for (int i = 0; i < 200000; ++i)
        nested += "</a>";
    nested += close;

    return {
        // JUCE rolled back before the instruction and started again, forever.
        { "instruction then text", open + "<?pi?>x" + close, true },
        // JUCE counted the bytes one way and stepped over them another.
        { "invalid UTF-8 in an instruction", "<?" + std::string (200, '\xe8') + "?>" + open + close, false },
        { "invalid UTF-8 in text", open + "\xe8\xe8" + close, false },
        { "cut entity", "<A>&<f>&#x;", false },
        { "undeclared entity", open + "&ext;" + close, false },
        { "document type", "<!DOCTYPE x [<!ENTITY a \"b\">]>" + open + "&a;" + close, false },
        // JUCE recursed once per level.
        { "200,000 levels", nested, false },
        { "NUL byte", open + std::string (1, '\0') + close, false },
        { "cut off", open + "<SOUND", false },
        { "empty", "", false },
    };
}

/** Text of a case as JUCE's binary-XML form (copyXmlToBinary's header). */
inline juce::MemoryBlock asBinaryXml (const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return block;
}
}
