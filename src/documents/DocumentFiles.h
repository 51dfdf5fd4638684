#pragma once

#include <juce_core/juce_core.h>
#include <functional>

/*  What the document formats share: the application folder, safe writing,
    file names made from user-given names, and reading numbers from XML that
    may come from anywhere. Message thread (or any single thread).
*/
namespace vn
{
/** The application's folder under the user's application data folder
    (~/.config/Feldmoor/Vantrelo). Not created here. */
juce::File getApplicationFolder();

/** Writes the element as UTF-8 XML in JUCE's default text format (line width
    60, CR LF) through writeBytesSafely (app/SafeFileWrite.h), making the
    target's folder when missing (every document lives in a folder of the
    program's own, or in one that exists): on any failure the previous file
    is untouched and the result is false. A text larger than the reader
    takes (maxXmlBytes, documents/SafeXml.h) is not written: the result
    then fails with the reason "it would be larger than the 64 MB Vantrelo
    reads". */
juce::Result writeXmlSafely (const juce::XmlElement& element, const juce::File& target);

/** The child of folder for a user-given name: trimmed, made legal (control
    and direction characters removed too), no leading dots, cut on a character
    so that name and extension fit in maxFileNameBytes bytes, fallback when
    nothing is left (a name of only dots and spaces), plus the extension;
    always inside folder. */
juce::File fileForUserName (const juce::File& folder, const juce::String& name,
                            const juce::String& fallback, const juce::String& extension);

/** A file's name without folder and extension, as listings and titles show
    it; accepts both separators in paths written on other systems. */
juce::String displayNameOfPath (const juce::String& path);

/** A stored path split at its last separator ("/" or "\\", so paths written
    on Windows split too): the file name with its extension, and the folder
    (the separator itself when it comes first, the whole path without one). */
struct StoredPathParts
{
    juce::String fileName, folder;
};
StoredPathParts splitStoredPath (const juce::String& path);

/** Natural, case-ignoring order of two names (digit runs by value). */
bool naturalLess (const juce::String& a, const juce::String& b);

//==============================================================================
/** Readers for attributes from files that may be damaged or hostile: a
    missing, unparsable or non-finite value gives the default. Every number a
    document reads goes through one of these. */
double readDouble (const juce::XmlElement& e, const char* name, double fallback);
/** For single-precision fields: a value beyond float's range (which would
    become infinity on the way in) also gives the default. */
float readFloat (const juce::XmlElement& e, const char* name, float fallback);
double readDouble (const juce::XmlElement& e, const char* name, double fallback, double lo, double hi);
int readInt (const juce::XmlElement& e, const char* name, int fallback, int lo, int hi);
bool readFlag (const juce::XmlElement& e, const char* name, bool fallback);

/** Decodes JUCE's memory-block text ("count.chars") without trusting the
    count: a negative count or one the text cannot hold gives false and an
    empty block, so nothing huge is ever allocated. */
bool decodeMemoryBlockText (const juce::String& text, juce::MemoryBlock& out);
}
