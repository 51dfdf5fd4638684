#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <memory>
#include <unordered_map>

/*  The one reader for every XML text the program takes from disk or from a
    saved state: documents, presets, the plug-in catalog and scan results, the
    amp's state and the states of hosted plug-ins. Files are passed around
    between users, so the reader trusts nothing: it is built on libexpat (a
    streaming, non-recursive parser) and refuses, instead of guessing at,
    anything outside what our own formats use. What it accepts comes out as
    the juce::XmlElement tree the format code already reads.

    Refused: invalid UTF-8 (whatever encoding the text declares), more than
    maxXmlBytes, nesting deeper than maxXmlDepth, more than
    maxXmlAttributesPerElement on one element, any DTD, and entities other
    than the five predefined ones and numeric character references.
    Processing instructions and comments are skipped. Text made only of
    white space between elements is dropped, as JUCE's own parser does.

    Names may hold what XML 1.0 cannot: control characters, which JUCE's
    writer writes as references ("&#27;") that strict readers refuse. Files
    written by earlier versions may also hold references to the lone
    surrogates U+DC80..U+DCFF, each standing for a byte of a path that was
    not UTF-8 (as Python's "surrogateescape" writes them); no String holds
    such bytes any more, so nothing writes these now. The reader takes
    references to control characters (not NUL), to U+FFFE and U+FFFF, and
    to those surrogates back to what was meant. Control characters come
    back as they were; an escaped byte comes back only where, with its
    neighbours, it makes strict UTF-8, and is U+FFFD elsewhere (the one rule
    of app/SafeText.h), a repair the parse hands back with the tree
    (XmlRepairs). So no text the reader gives holds bytes that are not
    strict UTF-8.

    Thread-safe: every call uses its own parser and keeps nothing after it
    returns. A long parse can be stopped from another thread. Depends on juce_core,
    libexpat, app/RegularFileInput and app/SafeText only, so a plug-in build
    can compile it in on its own.
*/
namespace vn
{
constexpr size_t maxXmlBytes = (size_t) 64 << 20;
constexpr int maxXmlDepth = 256;
constexpr int maxXmlAttributesPerElement = 1024;

/** The attribute values one parse had to repair: each held a reference to
    an escaped byte that, with its neighbours, is not UTF-8 (earlier versions
    wrote a path's bytes so), which the value holds as U+FFFD. Such a value
    may be the name of another, real file. A value written as text, U+FFFD
    or not, is no repair.

    Keyed by element: ask it about the tree its parse gave, while that tree
    lives. A look-up costs constant time, so a document of hundreds of
    thousands of repaired names is read in one pass. */
class XmlRepairs
{
public:
    /** True when the parse repaired this attribute of this element and the
        attribute still holds the value the parse gave it. */
    bool contains (const juce::XmlElement& element, const juce::String& attribute) const;

    bool isEmpty() const noexcept { return values.empty(); }
    size_t size() const noexcept { return values.size(); }

    /** @internal The parse records a repair. */
    void add (const juce::XmlElement& element, const juce::String& attribute, const juce::String& value);

private:
    struct Key
    {
        const juce::XmlElement* element;
        juce::String attribute;
        bool operator== (const Key& other) const noexcept
        {
            return element == other.element && attribute == other.attribute;
        }
    };

    struct KeyHash
    {
        size_t operator() (const Key& k) const noexcept
        {
            return std::hash<const void*>() (k.element) ^ (k.attribute.hash() * 31u);
        }
    };

    std::unordered_map<Key, juce::String, KeyHash> values;
};

/** A parsed document: the tree, and what the reader repaired in it. */
struct ParsedXml
{
    std::unique_ptr<juce::XmlElement> root;   ///< nullptr when the reader refused the text
    XmlRepairs repairs;
};

/** Asked between pieces of a long read (about every megabyte); returning
    true stops it, and the text is refused as "cancelled". */
using XmlCancel = std::function<bool()>;

/** Parses UTF-8 XML text; no root when the reader refuses it. When error is
    given it receives a short reason for the log. */
ParsedXml readXmlSafely (const void* data, size_t numBytes, juce::String* error = nullptr,
                         const XmlCancel& cancel = {});

/** Reads and parses a file; no root when it is missing, unreadable, larger
    than maxXmlBytes or refused. */
ParsedXml readXmlFileSafely (const juce::File& file, juce::String* error = nullptr, const XmlCancel& cancel = {});

/** The tree alone, for texts whose repairs nothing asks about. */
std::unique_ptr<juce::XmlElement> parseXmlSafely (const void* data, size_t numBytes,
                                                  juce::String* error = nullptr);

std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::String& text, juce::String* error = nullptr);

std::unique_ptr<juce::XmlElement> parseXmlFileSafely (const juce::File& file, juce::String* error = nullptr);

/** True when the data begins with the header JUCE's copyXmlToBinary writes
    (a magic number and a length): JUCE's getXmlFromBinary would parse it. */
bool hasBinaryXmlHeader (const void* data, size_t numBytes) noexcept;

/** The XML inside a block written by copyXmlToBinary, through the safe
    reader; nullptr when there is no such header or the text is refused. */
std::unique_ptr<juce::XmlElement> xmlFromBinarySafely (const void* data, size_t numBytes,
                                                       juce::String* error = nullptr);

/** True when a text in JUCE's memory-block form ("count.chars", read by
    juce::MemoryBlock::fromBase64Encoding) declares a count that is not
    negative, fits an int and can be held by the characters after the
    point. JUCE allocates the declared count before it decodes anything. */
bool isMemoryBlockTextSafe (juce::StringRef text);

/** True when no attribute of the element or of any element below it is a
    "base64:" value (what juce::ValueTree::fromXml decodes into a memory
    block) whose memory-block text is unsafe as above. */
bool hasOnlySafeBase64Values (const juce::XmlElement& root);

/** What became of a plug-in state checked before a host hands it to the
    plug-in. */
enum class BinaryStateCheck
{
    notXml,     ///< no binary-XML header: the plug-in's own bytes, passed on as they are
    rewritten,  ///< binary XML the reader accepted, written again by JUCE's writer
    refused     ///< binary XML the reader refused: it must not be restored
};

/** Checks a plug-in state before any setStateInformation sees it. A state
    carrying JUCE's binary-XML header reaches JUCE's own XML parser inside
    the plug-in or its host wrapper, so it is parsed here first: when the
    reader accepts it (and the memory-block texts of its elements and its
    "base64:" values are safe), the state is replaced by the same tree
    written again in JUCE's binary form, so that JUCE's parser only ever
    reads text JUCE itself wrote. */
BinaryStateCheck checkBinaryXmlState (juce::MemoryBlock& state, juce::String* error = nullptr);
}
