#include "documents/SafeXml.h"

#include "app/RegularFileInput.h"

#include <expat.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace vn
{
namespace
{
// The magic number JUCE's copyXmlToBinary writes before the text.
constexpr juce::uint32 binaryXmlMagic = 0x21324356;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF,
// and no NUL (a C string would end there, so what is checked and what is
// read would differ).
bool isValidUtf8 (const unsigned char* s, size_t n) noexcept
{
    size_t i = 0;
    while (i < n)
    {
        const unsigned c = s[i];

        if (c >= 0x01 && c < 0x80)
        {
            ++i;
            continue;
        }

        int extra = 0;
        unsigned lo = 0x80, hi = 0xbf;   // range of the first continuation byte

        if (c >= 0xc2 && c <= 0xdf)       extra = 1;
        else if (c == 0xe0)               { extra = 2; lo = 0xa0; }
        else if (c >= 0xe1 && c <= 0xec)  extra = 2;
        else if (c == 0xed)               { extra = 2; hi = 0x9f; }
        else if (c >= 0xee && c <= 0xef)  extra = 2;
        else if (c == 0xf0)               { extra = 3; lo = 0x90; }
        else if (c >= 0xf1 && c <= 0xf3)  extra = 3;
        else if (c == 0xf4)               { extra = 3; hi = 0x8f; }
        else                              return false;

        if (n - i <= (size_t) extra)
            return false;

        if (s[i + 1] < lo || s[i + 1] > hi)
            return false;

        for (int k = 2; k <= extra; ++k)
            if ((s[i + (size_t) k] & 0xc0) != 0x80)
                return false;

        i += (size_t) extra + 1;
    }
    return true;
}

/*  Builds the juce::XmlElement tree from expat's events. Children are
    collected per open element and linked in when the element ends, so that
    a million siblings cost a million steps (appending to JUCE's child list
    one by one walks the whole list each time). */
class TreeBuilder
{
public:
    explicit TreeBuilder (XML_Parser p) : parser (p) {}

    std::unique_ptr<juce::XmlElement> root;
    juce::String failure;

    static void XMLCALL onStart (void* user, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<TreeBuilder*> (user)->start (name, attributes);
    }

    static void XMLCALL onEnd (void* user, const XML_Char*)
    {
        static_cast<TreeBuilder*> (user)->end();
    }

    static void XMLCALL onText (void* user, const XML_Char* s, int len)
    {
        auto* self = static_cast<TreeBuilder*> (user);
        if (! self->open.empty())
            self->text.append (s, (size_t) len);
    }

    static void XMLCALL onDoctype (void* user, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<TreeBuilder*> (user)->stop ("a document type declaration");
    }

    static void XMLCALL onEntityDecl (void* user, const XML_Char*, int, const XML_Char*, int,
                                      const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
    {
        static_cast<TreeBuilder*> (user)->stop ("an entity declaration");
    }

private:
    struct Open
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    void stop (const char* what)
    {
        if (failure.isEmpty())
            failure = juce::String ("refused: ") + what;
        XML_StopParser (parser, XML_FALSE);
    }

    void flushText()
    {
        if (text.empty() || open.empty())
        {
            text.clear();
            return;
        }

        // Only white space between elements is layout, not content.
        if (text.find_first_not_of (" \t\r\n") != std::string::npos)
            open.back().children.emplace_back (juce::XmlElement::createTextElement (
                juce::String::fromUTF8 (text.data(), (int) text.size())));
        text.clear();
    }

    void start (const XML_Char* name, const XML_Char** attributes)
    {
        if (failure.isNotEmpty())
            return;

        if ((int) open.size() >= maxXmlDepth)
            return stop ("nesting too deep");

        flushText();

        Open next;
        next.element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));

        int count = 0;
        for (auto** a = attributes; a[0] != nullptr; a += 2)
        {
            if (++count > maxXmlAttributesPerElement)
                return stop ("too many attributes");

            // expat has refused duplicate names already.
            next.element->setAttribute (juce::Identifier (juce::String::fromUTF8 (a[0])),
                                        juce::String::fromUTF8 (a[1]));
        }

        open.push_back (std::move (next));
    }

    void end()
    {
        // expat may still report events after a stop.
        if (failure.isNotEmpty() || open.empty())
            return;

        flushText();

        auto done = std::move (open.back());
        open.pop_back();

        // Linked front to back in O(1) per child.
        for (auto it = done.children.rbegin(); it != done.children.rend(); ++it)
            done.element->prependChildElement (it->release());

        if (open.empty())
            root = std::move (done.element);
        else
            open.back().children.push_back (std::move (done.element));
    }

    XML_Parser parser;
    std::vector<Open> open;
    std::string text;
};

struct ParserDeleter
{
    void operator() (XML_Parser p) const noexcept { XML_ParserFree (p); }
};

void setError (juce::String* error, const juce::String& text)
{
    if (error != nullptr)
        *error = text;
}

std::unique_ptr<juce::XmlElement> refuse (juce::String* error, const juce::String& why)
{
    setError (error, why);
    return nullptr;
}

juce::String tooLarge()
{
    return "larger than " + juce::String ((juce::int64) (maxXmlBytes >> 20)) + " MB";
}
} // namespace

std::unique_ptr<juce::XmlElement> parseXmlSafely (const void* data, size_t numBytes, juce::String* error)
{
    if (data == nullptr || numBytes == 0)
        return refuse (error, "empty");

    if (numBytes > maxXmlBytes)
        return refuse (error, tooLarge());

    const auto* bytes = static_cast<const unsigned char*> (data);
    if (! isValidUtf8 (bytes, numBytes))
        return refuse (error, "not valid UTF-8");

    if (numBytes > (size_t) std::numeric_limits<int>::max())
        return refuse (error, "too large");

    try
    {
        // The encoding given here overrides whatever the text declares: it
        // has been checked as UTF-8 and is read as nothing else.
        std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));
        if (parser == nullptr)
            return refuse (error, "out of memory");

        TreeBuilder builder (parser.get());
        XML_SetUserData (parser.get(), &builder);
        XML_SetElementHandler (parser.get(), TreeBuilder::onStart, TreeBuilder::onEnd);
        XML_SetCharacterDataHandler (parser.get(), TreeBuilder::onText);
        XML_SetStartDoctypeDeclHandler (parser.get(), TreeBuilder::onDoctype);
        XML_SetEntityDeclHandler (parser.get(), TreeBuilder::onEntityDecl);
        XML_SetParamEntityParsing (parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

        const auto status = XML_Parse (parser.get(), static_cast<const char*> (data), (int) numBytes, XML_TRUE);

        if (builder.failure.isNotEmpty())
            return refuse (error, builder.failure);

        if (status != XML_STATUS_OK || builder.root == nullptr)
            return refuse (error, juce::String ("not XML: ")
                                        + XML_ErrorString (XML_GetErrorCode (parser.get()))
                                        + " at line " + juce::String ((juce::int64) XML_GetCurrentLineNumber (parser.get()))),
                   nullptr;

        return std::move (builder.root);
    }
    catch (const std::bad_alloc&)
    {
        return refuse (error, "out of memory");
    }
}

std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::String& text, juce::String* error)
{
    return parseXmlSafely (text.toRawUTF8(), text.getNumBytesAsUTF8(), error);
}

std::unique_ptr<juce::XmlElement> parseXmlFileSafely (const juce::File& file, juce::String* error)
{
    // A FIFO or a device in a document's place is refused without being
    // waited for, like a folder.
    juce::String why;
    auto in = openRegularFile (file, &why);
    if (in == nullptr)
        return refuse (error, why);

    // Never more than the limit is read, whatever size the file claims or
    // grows to while it is read.
    if (in->getTotalLength() > (juce::int64) maxXmlBytes)
        return refuse (error, tooLarge());

    juce::MemoryBlock data;
    try
    {
        in->readIntoMemoryBlock (data, (ssize_t) maxXmlBytes + 1);
    }
    catch (const std::bad_alloc&)
    {
        return refuse (error, "out of memory");
    }

    return parseXmlSafely (data.getData(), data.getSize(), error);
}

bool hasBinaryXmlHeader (const void* data, size_t numBytes) noexcept
{
    return data != nullptr && numBytes > 8
        && juce::ByteOrder::littleEndianInt (data) == binaryXmlMagic;
}

std::unique_ptr<juce::XmlElement> xmlFromBinarySafely (const void* data, size_t numBytes, juce::String* error)
{
    if (! hasBinaryXmlHeader (data, numBytes))
        return refuse (error, "not binary XML");

    // As JUCE reads it: the stated length, at most the bytes present.
    const auto stated = (juce::int32) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (stated <= 0)
        return refuse (error, "empty");

    const auto* text = static_cast<const char*> (data) + 8;
    auto length = std::min ((size_t) stated, numBytes - 8);

    // JUCE's String::fromUTF8 stops at a NUL; the writer puts one after the text.
    if (const void* nul = std::memchr (text, 0, length))
        length = (size_t) (static_cast<const char*> (nul) - text);

    return parseXmlSafely (text, length, error);
}

bool isMemoryBlockTextSafe (juce::StringRef text)
{
    auto p = text.text;

    // The count as juce::String::getIntValue reads it: leading white space,
    // a sign, digits; it stops at the first other character.
    while (p.isWhitespace())
        ++p;

    if (*p == '-')
        return false;
    if (*p == '+')
        ++p;

    juce::int64 count = 0;
    while (p.isDigit())
    {
        count = count * 10 + (p.getAndAdvance() - '0');
        if (count > std::numeric_limits<int>::max())
            return false;
    }

    // JUCE's decoder takes the text up to the first point as the count.
    auto dot = text.text;
    juce::int64 charsAfterDot = -1;
    for (; ! dot.isEmpty(); ++dot)
    {
        if (*dot == '.')
        {
            charsAfterDot = (juce::int64) (dot + 1).length();
            break;
        }
    }

    if (charsAfterDot < 0)
        return true;   // no point: JUCE decodes nothing and allocates nothing

    // Anything between the digits and the point makes JUCE's count differ
    // from ours; such a text is not one JUCE wrote.
    if (p != dot)
        return false;

    return count <= (charsAfterDot * 6 + 7) / 8;
}

bool hasOnlySafeBase64Values (const juce::XmlElement& root)
{
    // Depth is limited by the reader, but walk without recursion anyway.
    std::vector<const juce::XmlElement*> pending { &root };

    while (! pending.empty())
    {
        const auto* e = pending.back();
        pending.pop_back();

        for (int i = 0; i < e->getNumAttributes(); ++i)
            if (e->getAttributeName (i).startsWith ("base64:")
                && ! isMemoryBlockTextSafe (e->getAttributeValue (i)))
                return false;

        for (auto* child : e->getChildIterator())
            pending.push_back (child);
    }
    return true;
}

BinaryStateCheck checkBinaryXmlState (juce::MemoryBlock& state, juce::String* error)
{
    if (! hasBinaryXmlHeader (state.getData(), state.getSize()))
        return BinaryStateCheck::notXml;

    auto xml = xmlFromBinarySafely (state.getData(), state.getSize(), error);
    if (xml == nullptr)
        return BinaryStateCheck::refused;

    // JUCE's VST3 host decodes these two children as memory blocks, and a
    // JUCE plug-in may turn the tree into a ValueTree.
    for (auto* name : { "IComponent", "IEditController" })
        if (auto* child = xml->getChildByName (name))
            if (! isMemoryBlockTextSafe (child->getAllSubText()))
            {
                setError (error, juce::String ("refused: a bad size in ") + name);
                return BinaryStateCheck::refused;
            }

    if (! hasOnlySafeBase64Values (*xml))
    {
        setError (error, "refused: a bad base64 value");
        return BinaryStateCheck::refused;
    }

    // The same tree as JUCE's copyXmlToBinary writes it: magic number, text
    // length, the text on one line, a NUL.
    juce::MemoryBlock rewritten;
    {
        juce::MemoryOutputStream out (rewritten, false);
        out.writeInt ((int) binaryXmlMagic);
        out.writeInt (0);
        xml->writeTo (out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte (0);
    }
    const auto length = (juce::uint32) rewritten.getSize() - 9;
    auto* lengthField = static_cast<juce::uint8*> (rewritten.getData()) + 4;
    for (int i = 0; i < 4; ++i)
        lengthField[i] = (juce::uint8) (length >> (8 * i));

    state = std::move (rewritten);
    return BinaryStateCheck::rewritten;
}
}
