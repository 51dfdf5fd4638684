#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <vector>

/*  Names a user can type (or a file can carry) that once broke saving: too
    many bytes for a file name though few characters, characters that must
    not reach a file name, and names of only points and spaces. Every maker
    of file names from user text runs this table. */
namespace vn::test
{
struct HostileName
{
    const char* label;
    juce::String text;
    bool givesFallback;   ///< names nothing of its own
    juce::String cleaned; ///< what may stand in the name (before any cut)
};

inline juce::String repeatedCharacter (juce::juce_wchar c, int count)
{
    juce::String s;
    for (int i = 0; i < count; ++i)
        s += juce::String::charToString (c);
    return s;
}

inline std::vector<HostileName> hostileNames()
{
    const auto cjk = repeatedCharacter (0x6f14, 100);     // 300 bytes
    const auto emoji = repeatedCharacter (0x1f3b8, 70);   // 280 bytes
    const auto ascii = juce::String::repeatedString ("b", 254);
    const auto rlo = juce::String::charToString (0x202e);
    return {
        { "100 CJK characters", cjk, false, cjk },
        { "70 emoji", emoji, false, emoji },
        { "254 bytes", ascii, false, ascii },
        { "newline and tab inside", "Verse\nChorus\tBridge\r", false, "VerseChorusBridge" },
        { "right-to-left override inside", "Solo" + rlo + "3pm.exe", false, "Solo3pm.exe" },
        // U+FFFD is a character like any other in a name typed or stored as
        // text: a file made under it can be listed and opened again.
        { "U+FFFD inside", "Gig" + juce::String::charToString (0xfffd) + " 2", false,
          "Gig" + juce::String::charToString (0xfffd) + " 2" },
        { "a point", ".", true, {} },
        { "three points", "...", true, {} },
        { "a point between spaces", " . ", true, {} },
    };
}

/** Checks the name part of a made file name: a start of what the name may
    hold, cut between characters, and as long as the 255-byte limit (with the
    rest of the file name, restBytes) and maxCharacters allow. */
inline void expectFittingStart (const juce::String& made, const HostileName& name,
                                int restBytes, int maxCharacters = 1 << 30)
{
    ASSERT_FALSE (name.givesFallback);
    EXPECT_TRUE (name.cleaned.startsWith (made)) << made;
    EXPECT_FALSE (made.isEmpty());
    EXPECT_LE ((int) made.getNumBytesAsUTF8() + restBytes, 255);

    if (made != name.cleaned && made.length() < maxCharacters)
    {
        const auto next = juce::String::charToString (name.cleaned[made.length()]);
        EXPECT_GT ((int) (made + next).getNumBytesAsUTF8() + restBytes, 255) << "cut shorter than needed";
    }
}

/** Whether a folder holds only the given file names: nothing left behind. */
inline juce::StringArray fileNamesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}
}
