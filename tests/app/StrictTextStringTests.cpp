#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/*  Every juce::String holds strict UTF-8, whatever made it: the program
    builds JUCE from a copy of its modules in which each way of making a
    String from outside bytes replaces a byte that does not begin a strict
    sequence with U+FFFD, and a code point that UTF-8 cannot hold (a
    surrogate, a value past U+10FFFF) from a wide source likewise.

    Each row is a text as it could come from a folder listing, another
    program's JACK ports, argv or a dropped URI, pushed through the String
    operations the program uses. Links JUCE alone; CI also runs it in the
    sanitizer build, where a heap fault stops it. */
namespace
{
const std::string fffd = "\xef\xbf\xbd";

struct Row
{
    std::string name, raw, strict;
};

std::string hex (unsigned char b)
{
    const char* digits = "0123456789ABCDEF";
    return { digits[b >> 4], digits[b & 15] };
}

std::vector<Row> hostileRows()
{
    std::vector<Row> rows;

    // Each byte 80-FF alone, between ASCII or at an end, is never strict.
    for (int b = 0x80; b <= 0xff; ++b)
    {
        const std::string byte (1, (char) b);
        rows.push_back ({ "lone " + hex ((unsigned char) b) + " at start",  byte + "abc",       fffd + "abc" });
        rows.push_back ({ "lone " + hex ((unsigned char) b) + " in middle", "ab" + byte + "c.wav", "ab" + fffd + "c.wav" });
        rows.push_back ({ "lone " + hex ((unsigned char) b) + " at end",    "abc" + byte,       "abc" + fffd });
    }

    auto each = [] (int count) { std::string s; for (int i = 0; i < count; ++i) s += fffd; return s; };

    rows.insert (rows.end(), {
        { "overlong 2-byte NUL",        "a\xc0\x80z",           "a" + each (2) + "z" },
        { "overlong 2-byte slash",      "a\xc1\xafz",           "a" + each (2) + "z" },
        { "overlong 3-byte",            "a\xe0\x80\xafz",       "a" + each (3) + "z" },
        { "overlong 3-byte top",        "a\xe0\x9f\xbfz",       "a" + each (3) + "z" },
        { "overlong 4-byte",            "a\xf0\x80\x80\xafz",   "a" + each (4) + "z" },
        { "overlong 4-byte top",        "a\xf0\x8f\xbf\xbfz",   "a" + each (4) + "z" },
        { "high surrogate",             "a\xed\xa0\x80z",       "a" + each (3) + "z" },
        { "low surrogate",              "a\xed\xbf\xbfz",       "a" + each (3) + "z" },
        { "surrogate pair as two",      "\xed\xa0\xbd\xed\xb8\x80", each (6) },
        { "just past U+10FFFF",         "a\xf4\x90\x80\x80z",   "a" + each (4) + "z" },
        { "F5 lead",                    "a\xf5\x80\x80\x80z",   "a" + each (4) + "z" },
        { "F8 five-byte form",          "a\xf8\x88\x80\x80\x80z", "a" + each (5) + "z" },
        { "cut 2-byte at end",          "ab\xc3",               "ab" + fffd },
        { "cut 3-byte at end",          "ab\xe2\x82",           "ab" + each (2) },
        { "cut 4-byte at end",          "ab\xf0\x9f\x98",       "ab" + each (3) },
        { "cut 3-byte before ASCII",    "\xe2\x82z.wav",        each (2) + "z.wav" },
        { "cut 4-byte before a good one", "\xf0\x9f\xc3\xa9",   each (2) + "\xc3\xa9" },
        { "Latin-1 name",               "caf\xe9 d\xe9j\xe0.wav", "caf" + fffd + " d" + fffd + "j" + fffd + ".wav" },
        { "CP1252 euro in a path",      "/music/\x80 live.wav", "/music/" + fffd + " live.wav" },
        // Strict text stays as it is, up to the largest code point.
        { "strict two-byte",            "caf\xc3\xa9",          "caf\xc3\xa9" },
        { "strict four-byte",           "\xf0\x9f\x8e\xb8 riff", "\xf0\x9f\x8e\xb8 riff" },
        { "strict U+10FFFF",            "a\xf4\x8f\xbf\xbfz",   "a\xf4\x8f\xbf\xbfz" },
        { "strict U+FFFD",              "a\xef\xbf\xbdz",       "a\xef\xbf\xbdz" },
    });
    return rows;
}

juce::String utf8 (const std::string& s)
{
    return juce::String (juce::CharPointer_UTF8 (s.c_str()));
}

/** The ways the program and JUCE make a String from outside bytes. */
std::vector<std::pair<const char*, juce::String>> madeFrom (const std::string& raw)
{
    juce::String appended ("x");
    appended += raw.c_str();
    juce::String appendedTwice;
    appendedTwice << "x" << raw.c_str();

    return {
        { "fromUTF8 with a size",      juce::String::fromUTF8 (raw.data(), (int) raw.size()) },
        { "fromUTF8 to the NUL",       juce::String::fromUTF8 (raw.c_str()) },
        { "std::string",               juce::String (raw) },
        { "CharPointer_UTF8",          juce::String (juce::CharPointer_UTF8 (raw.c_str())) },
        { "CharPointer_UTF8 range",    juce::String (juce::CharPointer_UTF8 (raw.data()), juce::CharPointer_UTF8 (raw.data() + raw.size())) },
        { "CharPointer_UTF8 counted",  juce::String (juce::CharPointer_UTF8 (raw.c_str()), (size_t) 1000) },
        { "+= const char*",            appended.substring (1) },
        { "<< const char*",            appendedTwice.substring (1) },
        { "MemoryBlock::toString",     juce::MemoryBlock (raw.data(), raw.size()).toString() },
    };
}
}

TEST (StrictTextString, EveryWayOfMakingAStringFromBytesKeepsOnlyStrictUtf8)
{
    for (const auto& row : hostileRows())
    {
        const auto expected = utf8 (row.strict);
        for (const auto& [how, made] : madeFrom (row.raw))
        {
            SCOPED_TRACE (row.name + " via " + how);
            ASSERT_EQ (std::string (made.toRawUTF8()), row.strict);
            EXPECT_EQ (made.getNumBytesAsUTF8(), row.strict.size());
            EXPECT_EQ (made.length(), expected.length());
        }
    }
}

// The operations the program runs on names and texts, each on a String
// made from the raw bytes, give what they give on the repaired text.
TEST (StrictTextString, StringOperationsOnMadeTextsAgreeWithTheRepairedText)
{
    for (const auto& row : hostileRows())
    {
        SCOPED_TRACE (row.name);
        const auto made = juce::String::fromUTF8 (row.raw.data(), (int) row.raw.size());
        const auto expected = utf8 (row.strict);

        EXPECT_EQ (made.length(), expected.length());
        for (int start = 0; start <= expected.length(); ++start)
            ASSERT_EQ (made.substring (start), expected.substring (start)) << start;
        EXPECT_EQ (made.substring (1, 3), expected.substring (1, 3));
        EXPECT_EQ (made.indexOf ("c"), expected.indexOf ("c"));
        EXPECT_EQ (made.indexOfChar ((juce::juce_wchar) 0xfffd), expected.indexOfChar ((juce::juce_wchar) 0xfffd));
        EXPECT_EQ (made.lastIndexOf ("."), expected.lastIndexOf ("."));
        EXPECT_EQ (made.replace ("a", "\xc3\xa5"), expected.replace ("a", "\xc3\xa5"));
        EXPECT_EQ (made.toUpperCase(), expected.toUpperCase());
        EXPECT_EQ (made.trim(), expected.trim());
        EXPECT_EQ (std::string (made.toUTF8()), row.strict);
        EXPECT_EQ (std::wstring (made.toWideCharPointer()), std::wstring (expected.toWideCharPointer()));

        juce::StringArray tokens, expectedTokens;
        tokens.addTokens (made + " b;c", " ;", "\"");
        expectedTokens.addTokens (expected + " b;c", " ;", "\"");
        EXPECT_EQ (tokens, expectedTokens);

        auto joined = made;
        joined += made;
        joined += " / ";
        EXPECT_EQ (joined, expected + expected + " / ");

        // As a file name: the name, its extension and its folder.
        const juce::File folder ("/tmp/vantrelo-probe");
        const auto file = folder.getChildFile (made);
        const auto expectedFile = folder.getChildFile (expected);
        EXPECT_EQ (file.getFullPathName(), expectedFile.getFullPathName());
        EXPECT_EQ (file.getFileName(), expectedFile.getFileName());
        EXPECT_EQ (file.getFileExtension(), expectedFile.getFileExtension());
        EXPECT_EQ (file.getParentDirectory(), expectedFile.getParentDirectory());
        EXPECT_FALSE (file.exists());
    }
}

// A NUL inside a sized buffer would cut a name short without a word; the
// NULs that pad a fixed-width field to its end only end the text.
TEST (StrictTextString, NulInsideASizedBufferIsReplacedTrailingPaddingEndsTheText)
{
    const struct { const char* name; std::string raw, strict; } rows[] = {
        { "NUL in the middle",     std::string ("a\0b.wav", 7),   "a" + fffd + "b.wav" },
        { "NUL at the start",      std::string ("\0ab", 3),       fffd + "ab" },
        { "two NULs inside",       std::string ("a\0\0b", 4),     "a" + fffd + fffd + "b" },
        { "padding after text",    std::string ("desc\0\0\0\0", 8), "desc" },
        { "only padding",          std::string ("\0\0\0", 3),     "" },
        { "NUL then bad byte",     std::string ("a\0\xe9", 3),    "a" + fffd + fffd },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (std::string (juce::String::fromUTF8 (row.raw.data(), (int) row.raw.size()).toRawUTF8()), row.strict);
        EXPECT_EQ (std::string (juce::String (row.raw).toRawUTF8()), row.strict);
        EXPECT_EQ (std::string (juce::MemoryBlock (row.raw.data(), row.raw.size()).toString().toRawUTF8()), row.strict);
    }
}

// Wide sources: a surrogate or a value past U+10FFFF has no UTF-8 form.
TEST (StrictTextString, CodePointsWithoutAUtf8FormBecomeReplacementCharacters)
{
    const struct { const char* name; juce::juce_wchar c; std::string strict; } rows[] = {
        { "high surrogate",   0xd800,     fffd },
        { "low surrogate",    0xdfff,     fffd },
        { "past U+10FFFF",    0x110000,   fffd },
        { "far past",         0x7fffffff, fffd },
        { "negative wchar_t", (juce::juce_wchar) -1, fffd },
        { "largest",          0x10ffff,   "\xf4\x8f\xbf\xbf" },
        { "last before",      0xd7ff,     "\xed\x9f\xbf" },
        { "first after",      0xe000,     "\xee\x80\x80" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto around = "a" + row.strict + "z";

        const wchar_t wide[] = { L'a', (wchar_t) row.c, L'z', 0 };
        EXPECT_EQ (std::string (juce::String (wide).toRawUTF8()), around);
        EXPECT_EQ (std::string (juce::String (wide, 3).toRawUTF8()), around);

        const juce::juce_wchar utf32[] = { 'a', row.c, 'z', 0 };
        EXPECT_EQ (std::string (juce::String (juce::CharPointer_UTF32 (utf32)).toRawUTF8()), around);

        EXPECT_EQ (std::string (juce::String::charToString (row.c).toRawUTF8()), row.strict);
        juce::String appended ("a");
        appended += (wchar_t) row.c;
        appended += "z";
        EXPECT_EQ (std::string (appended.toRawUTF8()), around);
        EXPECT_EQ (appended.getNumBytesAsUTF8(), around.size());
    }

    // UTF-16 with lone surrogates, as a plug-in may hand a name over.
    const struct { const char* name; std::vector<juce::juce_wchar> units; std::string strict; } utf16Rows[] = {
        { "lone high at end",     { 'a', 0xd800 },            "a" + fffd },
        { "lone low",             { 'a', 0xdc00, 'z' },       "a" + fffd + "z" },
        { "low then high",        { 0xdc00, 0xd800, 'z' },    fffd + fffd + "z" },
        { "pair",                 { 0xd83c, 0xdfb8 },         "\xf0\x9f\x8e\xb8" },
    };
    for (const auto& row : utf16Rows)
    {
        SCOPED_TRACE (row.name);
        std::vector<juce::CharPointer_UTF16::CharType> units;
        for (auto u : row.units)
            units.push_back ((juce::CharPointer_UTF16::CharType) u);
        units.push_back (0);
        const auto made = juce::String (juce::CharPointer_UTF16 (units.data()));
        EXPECT_EQ (std::string (made.toRawUTF8()), row.strict);
        EXPECT_EQ (made.getNumBytesAsUTF8(), row.strict.size());
    }
}
