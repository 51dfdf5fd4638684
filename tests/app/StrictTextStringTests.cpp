#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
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

namespace
{
/** True when the bytes are strict UTF-8: a String made from them holds them as they are. */
bool isStrict (const std::string& bytes)
{
    return std::string (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()).toRawUTF8()) == bytes;
}

std::string bytesOf (const juce::String& s) { return s.toRawUTF8(); }
std::string yesNo (bool b) { return b ? "yes" : "no"; }

std::string joined (const juce::StringArray& a)
{
    std::string out;
    for (const auto& s : a)
        out += "[" + bytesOf (s) + "]";
    return out;
}

/** Operations that take text by juce::StringRef or const char*, each given t
    from outside; each answer as bytes. */
std::vector<std::pair<const char*, std::function<std::string (const char*)>>> operationsTakingText()
{
    using juce::String;
    using juce::StringArray;
    // utf8 (t) is the receiver holding the text (String (const char*) reads Latin-1).
    return {
        { "replace: what is replaced",      [] (const char* t) { return bytesOf ((String ("x") + utf8 (t) + "y").replace (t, "-")); } },
        { "replace: what is inserted",      [] (const char* t) { return bytesOf (String ("a-b-").replace ("-", t)); } },
        { "replaceSection inside",          [] (const char* t) { return bytesOf (String ("abcdef").replaceSection (2, 2, t)); } },
        { "replaceSection of everything",   [] (const char* t) { return bytesOf (String ("ab").replaceSection (0, 2, t)); } },
        { "replaceFirstOccurrenceOf",       [] (const char* t) { return bytesOf (String ("a-b-").replaceFirstOccurrenceOf ("-", t)); } },
        { "repeatedString",                 [] (const char* t) { return bytesOf (String::repeatedString (t, 3)); } },
        { "joinIntoString",                 [] (const char* t) { return bytesOf (StringArray { "a", "b", "c" }.joinIntoString (t)); } },
        { "addTokens of the text",          [] (const char* t) { StringArray a; a.addTokens (t, " ", "\""); return joined (a); } },
        { "addTokens at its characters",    [] (const char* t) { StringArray a; a.addTokens (String ("a") + utf8 (t) + "b c", t, "\""); return joined (a); } },
        { "fromLines",                      [] (const char* t) { return joined (StringArray::fromLines (t)); } },
        { "addLines",                       [] (const char* t) { StringArray a; a.addLines (t); return joined (a); } },
        { "endsWith itself",                [] (const char* t) { return yesNo (utf8 (t).endsWith (t)); } },
        { "endsWith after a prefix",        [] (const char* t) { return yesNo ((String ("x") + utf8 (t)).endsWith (t)); } },
        { "endsWithIgnoreCase",             [] (const char* t) { return yesNo ((String ("x") + utf8 (t)).endsWithIgnoreCase (t)); } },
        { "startsWith",                     [] (const char* t) { return yesNo ((utf8 (t) + "x").startsWith (t)); } },
        { "contains",                       [] (const char* t) { return yesNo ((String ("x") + utf8 (t) + "y").contains (t)); } },
        { "indexOf",                        [] (const char* t) { return std::to_string ((String ("xy") + utf8 (t)).indexOf (t)); } },
        { "lastIndexOf",                    [] (const char* t) { return std::to_string ((utf8 (t) + "y").lastIndexOf (t)); } },
        { "== const char*",                 [] (const char* t) { return yesNo (utf8 (t) == t); } },
        { "compare const char*",            [] (const char* t) { return std::to_string (utf8 (t).compare (t)); } },
        { "equalsIgnoreCase const char*",   [] (const char* t) { return yesNo (utf8 (t).equalsIgnoreCase (t)); } },
        { "a prefix == const char*",        [] (const char* t) { return yesNo (utf8 (t).substring (0, 2) == t); } },
        { "StringRef of CharPointer_UTF8",  [] (const char* t) { return bytesOf (String ("a-").replace ("-", juce::StringRef (juce::CharPointer_UTF8 (t)))); } },
        { "StringRef of std::string",       [] (const char* t) { return bytesOf (String ("a-").replace ("-", juce::StringRef (std::string (t)))); } },
    };
}
}

// Whatever text an operation is given, it acts on the text a String would
// hold for those bytes, and every String it gives back is strict UTF-8.
TEST (StrictTextString, OperationsGivenRawBytesActAsOnTheRepairedText)
{
    const auto operations = operationsTakingText();

    for (const auto& row : hostileRows())
    {
        for (const auto& [what, operation] : operations)
        {
            SCOPED_TRACE (row.name + " via " + what);
            const auto expected = operation (row.strict.c_str());
            const auto given = operation (row.raw.c_str());
            ASSERT_EQ (given, expected);
            ASSERT_TRUE (isStrict (given));
        }
    }
}

// An Identifier is found and pooled by the text it holds: one made from
// stray bytes is neither an older one that shares their first characters
// nor a second copy of its repaired text.
TEST (StrictTextString, IdentifiersAndPoolsFindAndInsertTheRepairedText)
{
    const juce::Identifier k1 ("k1");
    const juce::Identifier stray ("k1\x80zz");
    EXPECT_EQ (bytesOf (stray.toString()), "k1" + fffd + "zz");
    EXPECT_NE (stray, k1);
    EXPECT_EQ (stray, juce::Identifier (juce::String ("k1" + fffd + "zz")));

    const std::string range = "k2\xe9zz";
    const juce::Identifier fromRange (juce::CharPointer_UTF8 (range.data()), juce::CharPointer_UTF8 (range.data() + range.size()));
    EXPECT_EQ (bytesOf (fromRange.toString()), "k2" + fffd + "zz");

    juce::StringPool pool;
    const auto first = pool.getPooledString ("k1");
    const auto repaired = pool.getPooledString ("k1\x80zz");
    EXPECT_EQ (bytesOf (repaired), "k1" + fffd + "zz");
    EXPECT_EQ (pool.getPooledString (juce::String ("k1" + fffd + "zz")).getCharPointer(), repaired.getCharPointer());
    EXPECT_EQ (pool.getPooledString (juce::CharPointer_UTF8 (range.data()), juce::CharPointer_UTF8 (range.data() + range.size())),
               juce::String ("k2" + fffd + "zz"));
    EXPECT_EQ (pool.getPooledString ("k1").getCharPointer(), first.getCharPointer());
}

namespace
{
using Utf16Units = std::vector<juce::CharPointer_UTF16::CharType>;

/** The units, ended by a 0 unit when asked to be. */
Utf16Units utf16 (const std::vector<juce::uint16>& units, bool terminated)
{
    Utf16Units out;
    for (auto u : units)
        out.push_back ((juce::CharPointer_UTF16::CharType) u);
    if (terminated)
        out.push_back (0);
    return out;
}

/** UTF-16 text as a file holds it: byte-order mark, then the units in that order. */
juce::MemoryBlock utf16File (const std::vector<juce::uint16>& units, bool bigEndian)
{
    juce::MemoryBlock block;
    auto put = [&] (juce::uint16 u)
    {
        const char bytes[2] = { (char) (bigEndian ? u >> 8 : u & 0xff), (char) (bigEndian ? u & 0xff : u >> 8) };
        block.append (bytes, 2);
    };
    put (0xfeff);
    for (auto u : units)
        put (u);
    return block;
}
}

// A surrogate pair is one character wherever JUCE reads UTF-16; only a lone
// surrogate becomes U+FFFD, and a range is read within its end.
TEST (StrictTextString, Utf16PairsAreOneCharacterLoneSurrogatesAreReplaced)
{
    const std::string guitar = "\xf0\x9f\x8e\xb8";
    const struct { const char* name; std::vector<juce::uint16> units; std::string strict; } rows[] = {
        { "pair",                         { 'a', 0xd83c, 0xdfb8, 'z' },  "a" + guitar + "z" },
        { "largest pair",                 { 0xdbff, 0xdfff },             "\xf4\x8f\xbf\xbf" },
        { "high before a BMP character",  { 0xd800, 0xe000 },             fffd + "\xee\x80\x80" },
        { "high before a high",           { 0xd800, 0xd83c, 0xdfb8 },     fffd + guitar },
        { "two lows",                     { 0xdc00, 0xdc00 },             fffd + fffd },
        { "low then high",                { 0xdfb8, 0xd83c, 'z' },        fffd + fffd + "z" },
        { "lone high at the end",         { 'a', 0xd83c },                "a" + fffd },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto text = utf16 (row.units, true);
        EXPECT_EQ (bytesOf (juce::String (juce::CharPointer_UTF16 (text.data()))), row.strict);

        // Exactly as long as the range, so that a read past its end is a heap fault.
        auto exact = utf16 (row.units, false);
        EXPECT_EQ (bytesOf (juce::String (juce::CharPointer_UTF16 (exact.data()),
                                          juce::CharPointer_UTF16 (exact.data() + exact.size()))), row.strict);

        for (bool bigEndian : { false, true })
        {
            const auto file = utf16File (row.units, bigEndian);
            EXPECT_EQ (bytesOf (juce::String::createStringFromData (file.getData(), (int) file.getSize())), row.strict)
                << (bigEndian ? "big-endian" : "little-endian");
        }
    }

    // A range that ends between the two halves of a pair holds the high half alone.
    auto pair = utf16 ({ 'a', 0xd83c, 0xdfb8 }, true);
    EXPECT_EQ (bytesOf (juce::String (juce::CharPointer_UTF16 (pair.data()), juce::CharPointer_UTF16 (pair.data() + 2))),
               "a" + fffd);
}

namespace
{
/** The units in a heap block of exactly their size, so that a read past
    either end of it is a heap fault under the sanitizer. */
std::unique_ptr<juce::CharPointer_UTF16::CharType[]> exactBlock (const std::vector<juce::uint16>& units)
{
    std::unique_ptr<juce::CharPointer_UTF16::CharType[]> block (new juce::CharPointer_UTF16::CharType[units.size()]);
    for (size_t i = 0; i < units.size(); ++i)
        block[i] = (juce::CharPointer_UTF16::CharType) units[i];
    return block;
}
}

// A UTF-16 pointer's own steps stay within the text: counting up to an end
// right after a high surrogate takes that surrogate alone and reads nothing
// past the end; a step back takes a low surrogate together with the unit
// before it only when that unit is a high surrogate, so it never steps over
// a letter, another low surrogate, or a unit before the text's start.
TEST (StrictTextString, Utf16StepsStayWithinTheText)
{
    const struct { const char* name; std::vector<juce::uint16> units; size_t length; } counted[] = {
        { "ends in a high surrogate",     { 'a', 0xd83c },                2 },
        { "only a high surrogate",        { 0xd83c },                     1 },
        { "a pair, then a high one",      { 0xd83c, 0xdfb8, 0xdbff },     2 },
        { "ends in a pair",               { 'a', 0xd83c, 0xdfb8 },        2 },
        { "a NUL before the end",         { 'a', 0, 0xd83c },             1 },
    };
    for (const auto& row : counted)
    {
        SCOPED_TRACE (row.name);
        const auto block = exactBlock (row.units);
        const juce::CharPointer_UTF16 start (block.get()), end (block.get() + row.units.size());
        EXPECT_EQ (start.lengthUpTo (end), row.length);
    }

    // From unit `from`, `back` characters back lands on unit `lands`, the
    // character there read as `c`. Where the text starts after the block's
    // first unit, that unit is other text lying before it.
    const struct
    {
        const char* name;
        std::vector<juce::uint16> units;
        size_t from;
        int back;
        size_t lands;
        juce::juce_wchar c;
    } steps[] = {
        { "over a pair",                        { 'a', 0xd83c, 0xdfb8 },               3, 1, 1, 0x1f3b8 },
        { "over a pair that starts the block",  { 0xd83c, 0xdfb8, 'z' },               3, 2, 0, 0x1f3b8 },
        { "over a lone high",                   { 'a', 0xd83c, 'z' },                  2, 1, 1, 0xd83c },
        { "over a lone low after a letter",     { 'a', 0xdc00, 'z' },                  2, 1, 1, 0xdc00 },
        { "over a lone low after a low",        { 0xdc00, 0xdc00, 'z' },               2, 1, 1, 0xdc00 },
        { "the whole text, led by a lone low",  { 'x', 0xdc00, 0xd83c, 0xdfb8, 'z' },  5, 3, 1, 0xdc00 },
    };
    for (const auto& row : steps)
    {
        SCOPED_TRACE (row.name);
        const auto block = exactBlock (row.units);
        const juce::CharPointer_UTF16 from (block.get() + row.from);
        const auto* expected = block.get() + row.lands;

        auto stepped = from;
        for (int i = 0; i < row.back; ++i)
            --stepped;
        EXPECT_EQ (stepped.getAddress(), expected) << "--";

        auto moved = from;
        moved -= row.back;
        EXPECT_EQ (moved.getAddress(), expected) << "-=";
        EXPECT_EQ ((from - row.back).getAddress(), expected) << "-";
        EXPECT_EQ (from[-row.back], row.c);
    }
}

// JUCE writes a character past U+FFFF into JSON as two escaped halves; it
// reads them back as that character. A lone escaped half is U+FFFD.
TEST (StrictTextString, JsonEscapedPairsAreOneCharacter)
{
    const std::string guitar = "\xf0\x9f\x8e\xb8";
    const struct { const char* json; std::string strict; } rows[] = {
        { R"("\uD83C\uDFB8")",          guitar },
        { R"("a\ud83c\udfb8z")",        "a" + guitar + "z" },
        { R"("\uDBFF\uDFFF")",          "\xf4\x8f\xbf\xbf" },
        { R"("a\uD83C")",               "a" + fffd },
        { R"("\uD83Cz")",               fffd + "z" },
        { R"("\uD83C\u0041")",          fffd + "A" },
        { R"("\uD83C\uD83C\uDFB8")",    fffd + guitar },
        { R"("\uDFB8\uD83C")",          fffd + fffd },
        { R"("\uD83C\n")",              fffd + "\n" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.json);
        juce::var parsed;
        ASSERT_TRUE (juce::JSON::parse (juce::String ("[") + row.json + "]", parsed).wasOk());
        EXPECT_EQ (bytesOf (parsed[0].toString()), row.strict);
    }

    const juce::String name ("riff " + guitar + " \xf4\x8f\xbf\xbf");
    const auto written = juce::JSON::toString (juce::var (name));
    EXPECT_TRUE (written.containsIgnoreCase ("\\ud83c\\udfb8"));
    EXPECT_EQ (juce::JSON::fromString (written).toString(), name);

    // Still an error: an escape cut short after the first half.
    juce::var parsed;
    EXPECT_TRUE (juce::JSON::parse (R"(["\uD83C\uDF"])", parsed).failed());
}

// XmlDocument reads a file as the text a String would hold for its bytes,
// within the file: a stray lead byte at its end is not a way past it.
TEST (StrictTextString, XmlFilesAreReadAsTheirRepairedText)
{
    const struct { const char* name; std::string raw, strict; } rows[] = {
        { "lead byte ends an attribute",  "<a b=\"\xf0",                 "<a b=\"" + fffd },
        { "lead byte ends the file",      "<a/>\xf4",                    "<a/>" + fffd },
        { "lead byte before the close",   "<a>\xf0</a>",                 "<a>" + fffd + "</a>" },
        { "Latin-1 attribute",            "<a b=\"caf\xe9\"/>",          "<a b=\"caf" + fffd + "\"/>" },
        { "overlong in a tag name",       "<a\xc0\xaf/>",                "<a" + fffd + fffd + "/>" },
        { "byte-order mark then bytes",   "\xef\xbb\xbf<a>\xe9</a>",     "<a>" + fffd + "</a>" },
    };

    const auto folder = juce::File::createTempFile ("xml");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto file = folder.getChildFile ("doc.xml");
        ASSERT_TRUE (file.replaceWithData (row.raw.data(), row.raw.size()));

        const auto fromFile = juce::XmlDocument::parse (file);
        const auto fromText = juce::XmlDocument::parse (juce::String (row.strict));
        ASSERT_EQ (fromFile == nullptr, fromText == nullptr);
        if (fromFile != nullptr)
        {
            EXPECT_EQ (fromFile->toString(), fromText->toString());
            EXPECT_TRUE (isStrict (bytesOf (fromFile->toString())));
        }
    }

    folder.deleteRecursively();
}
