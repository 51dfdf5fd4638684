#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

/*  Byte runs that JUCE's String cannot hold, as a file name, a document's
    character references or a planted settings file carries them, each with
    the text every reader must make of it: U+FFFD for each byte. Shared by
    the tests of every reader (settings, projects, sets, the session, the
    log, folder listings). */
namespace vn::test
{
struct HostileBytes
{
    const char* name;
    std::string bytes;
    std::string safe;   ///< what a reader gives for them
};

inline std::string replacementCharacters (int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += "\xef\xbf\xbd";
    return s;
}

inline std::vector<HostileBytes> hostileByteRuns()
{
    const auto r = replacementCharacters;
    return {
        // Counted as one character of three bytes, copied as four: JUCE's
        // String wrote past its buffer (20,000 of them in the settings'
        // "keys" aborted every start).
        { "overlong four-byte form",    "\xf0\x86\x86\x92",     r (4) },
        { "overlong NUL",               "\xc0\x80",             r (2) },
        { "overlong slash",             "\xc0\xaf",             r (2) },
        { "overlong three-byte form",   "\xe0\x80\xaf",         r (3) },
        { "UTF-16 surrogate",           "\xed\xa0\x80",         r (3) },
        { "past U+10FFFF",              "\xf4\x90\x80\x80",     r (4) },
        { "five-byte form",             "\xf8\x88\x80\x80\x80", r (5) },
        { "cut-off sequence",           "\xe2\x82",             r (2) },
        { "cut-off four-byte sequence", "\xf0\x9f\x8e",         r (3) },
        { "lone byte read as a line break", "\x8a",             r (1) },
        // A real Latin-1 file name: JUCE reads E9 as TAB, and steps three
        // bytes over it where the name ends.
        { "a Latin-1 byte",             "\xe9",                 r (1) },
        // Rebuilt from older files' escapes where they make UTF-8.
        { "UTF-8 in escaped bytes",     "\xc3\xa9\xf0\x9f\x8e\xb8", "\xc3\xa9\xf0\x9f\x8e\xb8" },
    };
}

/** A path around the run, ending with it (where JUCE's steps go wrong first). */
inline std::string pathAround (const std::string& run)
{
    return "/music/" + run + "/Take " + run;
}

/** Every byte above 0x7f as earlier versions' writer escaped a byte that is
    not UTF-8: a reference to the lone surrogate U+DC00 + byte. */
inline std::string asEscapedBytes (const std::string& bytes)
{
    std::string out;
    for (const auto c : bytes)
    {
        const auto b = (unsigned char) c;
        if (b < 0x80)
            out += c;
        else
            out += "&#xDC" + juce::String::toHexString ((int) b).toUpperCase().toStdString() + ";";
    }
    return out;
}

inline std::string utf8Bytes (const juce::String& s)
{
    return s.toRawUTF8();
}

/** Compares texts that may be long without printing them whole. */
inline ::testing::AssertionResult sameBytes (const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i])
        ++i;
    return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                         << " were expected; they differ from byte " << i;
}

/** JUCE's String reads the text back byte for byte: its copies that step
    through the text, its count of the bytes and its substrings agree with
    the bytes themselves. */
inline void expectHeldByJuce (const juce::String& s)
{
    const auto bytes = utf8Bytes (s);
    EXPECT_EQ (s.getNumBytesAsUTF8(), bytes.size());
    EXPECT_TRUE (sameBytes (utf8Bytes (juce::String (juce::CharPointer_UTF8 (bytes.c_str()))), bytes));
    EXPECT_TRUE (sameBytes (utf8Bytes (s.dropLastCharacters (0)), bytes));
    const int n = s.length();
    for (const int cut : { 0, 1, n / 2, n - 1, n })
        EXPECT_TRUE (sameBytes (utf8Bytes (s.substring (0, cut) + s.substring (cut)), bytes)) << cut;
}

/** An empty file named with raw bytes in folder, as another program may
    have made it (JUCE would step through the name). */
inline bool makeFileNamed (const juce::File& folder, const std::string& name)
{
    const auto path = folder.getFullPathName().toStdString() + "/" + name;
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close (fd);
    return true;
}
}
