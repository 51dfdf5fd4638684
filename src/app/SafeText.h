#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/*  The one rule for turning bytes from outside (documents, settings, file
    names read from a folder, log lines) into juce::String: strict UTF-8 is
    kept as it is, and every other byte becomes U+FFFD.

    JUCE's String holds its text as UTF-8 and trusts it. Bytes that are not
    strict UTF-8 are read differently by its different steps: an overlong
    form (F0 86 86 92, C0 80) decodes to a character that needs fewer bytes
    than it took, or to 0, so a copy counts one size and writes another and
    runs past its buffer; a lead byte without its continuation bytes (a
    Latin-1 byte such as E9 in "caf\xe9") is one byte to getAndAdvance but
    three to operator++, so substring steps past the terminator; a lone
    byte reads as another character (E9 as TAB, 8A as a line break, AF as
    "/", 80 as the end of the text), and StringArray::addTokens, splitting at
    such a byte, copies a negative length. No byte outside strict UTF-8 is
    read back as itself, so none can be held: UTF-16 surrogates (ED A0 80)
    and code points past U+10FFFF are refused with the rest, as every other
    reader of UTF-8 refuses them.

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
/** The length (1 to 4) of the strict UTF-8 sequence at s, which has n bytes
    left; 0 when the bytes there are none: NUL, a lone or cut-off byte, an
    overlong form, a surrogate or a code point past U+10FFFF. */
size_t strictUtf8SequenceLength (const unsigned char* s, size_t n) noexcept;

/** True when all n bytes are strict UTF-8. */
bool isStrictUtf8 (const char* s, size_t n) noexcept;

/** The bytes as text: strict UTF-8 as it is, U+FFFD for every other byte. */
juce::String textFromBytes (const char* s, size_t n);

/** The same for a String that may hold such bytes (JUCE makes some from raw
    bytes as they come: a chosen or dropped file, a plug-in's name); the
    String itself when it is strict UTF-8 already. Reads the bytes up to the
    first NUL without any of JUCE's UTF-8 steps. */
juce::String safeText (const juce::String& text);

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
