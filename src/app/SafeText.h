#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/*  Bytes from outside (file names read from a folder, environment values,
    link targets, documents) as text. Every juce::String holds strict UTF-8:
    the program builds JUCE from a patched copy (cmake/juce-strict-utf8.patch)
    in which each way of making a String from bytes turns every byte that
    does not begin a strict UTF-8 sequence into U+FFFD, so
    juce::String::fromUTF8 is the one way from bytes to text.

    A name that holds such bytes can therefore not be kept: a path read back
    with U+FFFD in it names no file (or another one). Where that matters the
    callers ask first whether the bytes are strict UTF-8, by the same rule as
    JUCE's String: no NUL, no lone or cut-off byte, no overlong form, no
    encoded surrogate, nothing past U+10FFFF.

    Pure functions, any thread; depends on juce_core only.
*/
namespace vn
{
/** True when all n bytes are strict UTF-8, as JUCE's String keeps them. */
inline bool isStrictUtf8 (const char* s, size_t n) noexcept
{
    return n == 0 || juce::CharPointer_UTF8::isStrictUTF8 (s, s + n);
}

/** As juce::File::findChildFiles without recursion (whatToLookFor is
    juce::File::findFiles, findDirectories or both, optionally with
    ignoreHiddenFiles; the wildcard is matched against the raw name, case
    ignored, as JUCE does), except that a name which is not strict UTF-8 is
    never made into a String: it is left out, and counted in skipped when
    given. Names of only points are left out as JUCE does. In the order the
    folder gives them. */
juce::Array<juce::File> findChildFilesSafely (const juce::File& folder, int whatToLookFor,
                                              const juce::String& wildcard = "*", int* skipped = nullptr);
}
