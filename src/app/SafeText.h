#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/*  Bytes from outside (file names read from a folder, environment values,
    link targets, documents) as text. Every juce::String holds strict UTF-8:
    the program builds JUCE from a patched copy (cmake/patches/)
    in which each way of making a String from bytes turns every byte that
    does not begin a strict UTF-8 sequence into U+FFFD, so
    juce::String::fromUTF8 is the one way from bytes to text.

    A name that holds such bytes can therefore not be kept, and a path read
    back with U+FFFD in it may name another, real file that carries the
    repaired text ("a\xef\xbf\xbd.wav" beside "a\x80.wav"). So a path that
    holds U+FFFD is never opened, read, deleted or trashed: the file
    boundaries (openRegularFile, moveFileToTrash, the folder lists here)
    refuse it, whichever of the two it came from (isRepairedPath).
    NUL is not strict UTF-8 here either (a C string would end there).

    Any thread; depends on juce_core only. Only the folder listing has an
    effect: it logs what it leaves out.
*/
namespace vn
{
/** True when all n bytes are strict UTF-8, as JUCE's String keeps them. */
inline bool isStrictUtf8 (const char* s, size_t n) noexcept
{
    return n == 0 || juce::CharPointer_UTF8::isStrictUTF8 (s, s + n);
}

/** True when the path holds U+FFFD: it may stand for a name whose bytes
    were not UTF-8, so it is never used to reach a file. */
bool isRepairedPath (const juce::String& path) noexcept;

/** As juce::File::findChildFiles without recursion (whatToLookFor is
    juce::File::findFiles, findDirectories or both, optionally with
    ignoreHiddenFiles; the wildcard is matched against the raw name, case
    ignored, as JUCE does), except that a name which is not strict UTF-8 is
    never made into a String: it is left out, and counted in skipped when
    given. So is a name that holds U+FFFD, which no file boundary would
    open. A call that leaves such names out logs how many, and where. Names
    of only points are left out as JUCE does. In the order the folder gives
    them. */
juce::Array<juce::File> findChildFilesSafely (const juce::File& folder, int whatToLookFor,
                                              const juce::String& wildcard = "*", int* skipped = nullptr);
}
