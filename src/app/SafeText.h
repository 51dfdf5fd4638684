#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/*  Bytes from outside (file names read from a folder, environment values,
    link targets, documents) as text. Every juce::String holds strict UTF-8:
    the program builds JUCE from a patched copy (cmake/patches/)
    in which each way of making a String from bytes turns every byte that
    does not begin a strict UTF-8 sequence into U+FFFD, so
    juce::String::fromUTF8 is the one way from bytes to text.

    A name that holds such bytes can therefore not be kept: it comes in
    repaired, and the repaired text may be the name of another, real file
    ("a\x80.wav" beside "a\xef\xbf\xbd.wav"). Only where a name comes in
    can it be told whether it was repaired: JUCE's drop and chooser code say
    so (FileDragAndDropTarget::filesDroppedWithRepairs,
    FileChooser::getRepairedResults), the document reader notes it
    (documents/SafeXml.h), and the folder listings here and in JUCE leave
    such names out. Each place refuses a repaired name, reads and writes
    alike, with unreadableNameText; a name that came in as valid UTF-8 is
    used as it is, U+FFFD or not.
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

/** What the player reads about a file whose name came in repaired: that its
    name can't be read (not that the file is damaged), and what to do. For a
    name to read from, rename the file; for a name to write to, choose
    another. fileName is the name as it came in, with U+FFFD in it. */
juce::String unreadableNameText (const juce::String& fileName, bool forWriting = false);

/** As juce::File::findChildFiles without recursion (whatToLookFor is
    juce::File::findFiles, findDirectories or both, optionally with
    ignoreHiddenFiles; the wildcard is matched against the raw name, case
    ignored, as JUCE does), except that a name which is not strict UTF-8 is
    never made into a String: it is left out, and counted in skipped when
    given. A call that leaves such names out logs how many, and where. Names
    of only points are left out as JUCE does. In the order the folder gives
    them. */
juce::Array<juce::File> findChildFilesSafely (const juce::File& folder, int whatToLookFor,
                                              const juce::String& wildcard = "*", int* skipped = nullptr);
}
