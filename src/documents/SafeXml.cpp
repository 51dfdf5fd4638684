#include "documents/SafeXml.h"

#include "app/RegularFileInput.h"
#include "app/SafeText.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace vn
{
namespace
{
// The magic number JUCE's copyXmlToBinary writes before the text.
constexpr juce::uint32 binaryXmlMagic = 0x21324356;

void appendUtf8 (std::string& out, juce::uint32 c)
{
    // Also for the lone surrogates of older files' escapes, which strict UTF-8 forbids.
    if (c < 0x80)
    {
        out += (char) c;
    }
    else if (c < 0x800)
    {
        out += (char) (0xc0 | (c >> 6));
        out += (char) (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += (char) (0xe0 | (c >> 12));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
    else
    {
        out += (char) (0xf0 | (c >> 18));
        out += (char) (0x80 | ((c >> 12) & 0x3f));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
}

//==============================================================================
/*  Character references that XML 1.0 forbids but our files hold: JUCE
    writes a control character as "&#27;", and earlier versions wrote a byte
    that is not UTF-8 as the reference of a lone surrogate. Before the
    text reaches expat, each such reference becomes a pair of code points
    from the private use area of plane 16: the marker U+10FC00, then
    U+10FC01 + a code for what was meant. A marker that is in the text
    already (as bytes or as a reference) is doubled. The tree builder undoes
    both, so text that holds these private code points comes through as it
    was. */
constexpr juce::uint32 escapeMarker = 0x10fc00;
const char markerBytes[] = "\xf4\x8f\xb0\x80";

/** The code for a referenced character, or -1 when it is not taken back. */
int takenBackCode (juce::uint32 c) noexcept
{
    if (c >= 1 && c < 0x20 && c != '\t' && c != '\n' && c != '\r')
        return (int) c;
    if (c == 0xfffe || c == 0xffff)
        return (int) (c - 0xfffe + 0x7e);
    if (c >= 0xdc80 && c <= 0xdcff)
        return (int) (c - 0xdc00);   // the byte the writer escaped
    return -1;
}

/** When text[i] starts a well-formed numeric reference, its length and the
    character it names (any value above U+10FFFF reads as 0x110000). */
size_t parseCharacterReference (const char* text, size_t n, size_t i, juce::uint32& value) noexcept
{
    if (i + 3 >= n || text[i] != '&' || text[i + 1] != '#')
        return 0;

    size_t j = i + 2;
    const bool hex = text[j] == 'x';
    if (hex)
        ++j;

    juce::uint32 v = 0;
    size_t digits = 0;
    for (; j < n; ++j, ++digits)
    {
        const auto d = (unsigned char) text[j];
        int digit = -1;
        if (d >= '0' && d <= '9')                    digit = d - '0';
        else if (hex && d >= 'a' && d <= 'f')        digit = d - 'a' + 10;
        else if (hex && d >= 'A' && d <= 'F')        digit = d - 'A' + 10;
        if (digit < 0)
            break;
        v = std::min<juce::uint32> (v * (hex ? 16u : 10u) + (juce::uint32) digit, 0x110000);
    }

    if (digits == 0 || j >= n || text[j] != ';')
        return 0;

    value = v;
    return j + 1 - i;
}

/** The text with the references above made readable for expat; false (and
    out untouched) when there are none. */
bool encodeTakenBackReferences (const char* text, size_t n, std::string& out)
{
    size_t copied = 0;
    bool changed = false;

    auto replace = [&] (size_t from, size_t length, std::initializer_list<juce::uint32> with)
    {
        if (! changed)
            out.reserve (n + n / 8 + 16);
        changed = true;
        out.append (text + copied, from - copied);
        for (auto c : with)
            appendUtf8 (out, c);
        copied = from + length;
    };

    for (size_t i = 0; i < n;)
    {
        if (text[i] == '&')
        {
            juce::uint32 value = 0;
            if (const auto length = parseCharacterReference (text, n, i, value))
            {
                if (value == escapeMarker)
                    replace (i, length, { escapeMarker, escapeMarker });
                else if (const int code = takenBackCode (value); code >= 0)
                    replace (i, length, { escapeMarker, escapeMarker + 1 + (juce::uint32) code });
                i += length;
                continue;
            }
        }
        else if ((unsigned char) text[i] == 0xf4 && i + 4 <= n && std::memcmp (text + i, markerBytes, 4) == 0)
        {
            replace (i, 4, { escapeMarker, escapeMarker });
            i += 4;
            continue;
        }
        ++i;
    }

    if (changed)
        out.append (text + copied, n - copied);
    return changed;
}

/** Undoes encodeTakenBackReferences on a value or text from expat; repaired
    tells whether an escaped byte had to become U+FFFD. */
juce::String decodeTakenBackReferences (const char* text, size_t n, bool& repaired)
{
    std::string out;
    out.reserve (n);

    auto codePointAt = [&] (size_t i) -> juce::uint32
    {
        if (i + 4 > n || (unsigned char) text[i] != 0xf4)
            return 0;
        return (((juce::uint32) text[i] & 0x07) << 18) | (((juce::uint32) text[i + 1] & 0x3f) << 12)
             | (((juce::uint32) text[i + 2] & 0x3f) << 6) | ((juce::uint32) text[i + 3] & 0x3f);
    };

    for (size_t i = 0; i < n;)
    {
        const auto next = codePointAt (i + 4);
        if (codePointAt (i) == escapeMarker && next >= escapeMarker && next <= escapeMarker + 0x100)
        {
            const auto k = next - escapeMarker;
            if (k == 0)
                out.append (markerBytes, 4);
            else if (k - 1 >= 0x7e && k - 1 <= 0x7f)
                appendUtf8 (out, 0xfffe + (k - 1 - 0x7e));
            else
                out += (char) (k - 1);   // a control character, or the byte the writer escaped
            i += 8;
            continue;
        }
        out += text[i++];
    }

    // The bytes the writer escaped come back where, with their neighbours,
    // they are strict UTF-8; any other takes U+FFFD, as in every String.
    repaired = ! isStrictUtf8 (out.data(), out.size());
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

/*  Builds the juce::XmlElement tree from expat's events. Children are
    collected per open element and linked in when the element ends, so that
    a million siblings cost a million steps (appending to JUCE's child list
    one by one walks the whole list each time). */
class TreeBuilder
{
public:
    TreeBuilder (XML_Parser p, bool decodeReferences, XmlRepairs& repairsMade)
        : parser (p), decode (decodeReferences), repairs (repairsMade) {}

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
                makeString (text.data(), text.size())));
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
            bool repaired = false;
            const auto attribute = juce::String::fromUTF8 (a[0]);
            const auto value = makeString (a[1], std::strlen (a[1]), repaired);
            next.element->setAttribute (juce::Identifier (attribute), value);
            if (repaired)
                repairs.add (*next.element, attribute, value);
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

    juce::String makeString (const char* s, size_t n) const
    {
        bool repaired = false;
        return makeString (s, n, repaired);
    }

    juce::String makeString (const char* s, size_t n, bool& repaired) const
    {
        return decode ? decodeTakenBackReferences (s, n, repaired) : juce::String::fromUTF8 (s, (int) n);
    }

    XML_Parser parser;
    const bool decode;
    XmlRepairs& repairs;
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

ParsedXml readXmlSafely (const void* data, size_t numBytes, juce::String* error, const XmlCancel& cancel)
{
    ParsedXml parsed;
    const auto refused = [&] (const juce::String& why)
    {
        setError (error, why);
        parsed.root.reset();
        parsed.repairs = {};
        return std::move (parsed);
    };
    const auto cancelled = [&] { return cancel != nullptr && cancel(); };

    if (data == nullptr || numBytes == 0)
        return refused ("empty");

    if (numBytes > maxXmlBytes)
        return refused (tooLarge());

    if (! isStrictUtf8 (static_cast<const char*> (data), numBytes))
        return refused ("not valid UTF-8");

    try
    {
        std::string encoded;
        const bool decode = encodeTakenBackReferences (static_cast<const char*> (data), numBytes, encoded);
        if (decode)
        {
            data = encoded.data();
            numBytes = encoded.size();
        }

        if (numBytes > (size_t) std::numeric_limits<int>::max())
            return refused ("too large");

        // The encoding given here overrides whatever the text declares: it
        // has been checked as UTF-8 and is read as nothing else.
        std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));
        if (parser == nullptr)
            return refused ("out of memory");

        TreeBuilder builder (parser.get(), decode, parsed.repairs);
        XML_SetUserData (parser.get(), &builder);
        XML_SetElementHandler (parser.get(), TreeBuilder::onStart, TreeBuilder::onEnd);
        XML_SetCharacterDataHandler (parser.get(), TreeBuilder::onText);
        XML_SetStartDoctypeDeclHandler (parser.get(), TreeBuilder::onDoctype);
        XML_SetEntityDeclHandler (parser.get(), TreeBuilder::onEntityDecl);
        XML_SetParamEntityParsing (parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

        // Fed a piece at a time, so that a read nobody waits for any more (a
        // quit during the start's read of a long list) stops within a piece.
        constexpr size_t piece = (size_t) 1 << 20;
        const auto* text = static_cast<const char*> (data);
        auto status = XML_STATUS_OK;
        for (size_t done = 0; status == XML_STATUS_OK;)
        {
            if (cancelled())
                return refused ("cancelled");

            const auto length = std::min (piece, numBytes - done);
            const bool last = done + length == numBytes;
            status = XML_Parse (parser.get(), text + done, (int) length, last ? XML_TRUE : XML_FALSE);
            done += length;
            if (last)
                break;
        }

        if (builder.failure.isNotEmpty())
            return refused (builder.failure);

        if (status != XML_STATUS_OK || builder.root == nullptr)
            return refused (juce::String ("not XML: ")
                            + XML_ErrorString (XML_GetErrorCode (parser.get()))
                            + " at line " + juce::String ((juce::int64) XML_GetCurrentLineNumber (parser.get())));

        parsed.root = std::move (builder.root);
        return parsed;
    }
    catch (const std::bad_alloc&)
    {
        return refused ("out of memory");
    }
}

std::unique_ptr<juce::XmlElement> parseXmlSafely (const void* data, size_t numBytes, juce::String* error)
{
    return readXmlSafely (data, numBytes, error).root;
}

std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::String& text, juce::String* error)
{
    // The bytes as they are: JUCE's count of them steps through the text
    // and, where it is not UTF-8, counts something else.
    const char* bytes = text.toRawUTF8();
    return parseXmlSafely (bytes, std::strlen (bytes), error);
}

ParsedXml readXmlFileSafely (const juce::File& file, juce::String* error, const XmlCancel& cancel)
{
    // A FIFO or a device in a document's place is refused without being
    // waited for, like a folder.
    juce::String why;
    auto in = openRegularFile (file, &why);
    if (in == nullptr)
        return { refuse (error, why), {} };

    // Never more than the limit is read, whatever size the file claims or
    // grows to while it is read.
    if (in->getTotalLength() > (juce::int64) maxXmlBytes)
        return { refuse (error, tooLarge()), {} };

    juce::MemoryBlock data;
    try
    {
        in->readIntoMemoryBlock (data, (ssize_t) maxXmlBytes + 1);
    }
    catch (const std::bad_alloc&)
    {
        return { refuse (error, "out of memory"), {} };
    }

    return readXmlSafely (data.getData(), data.getSize(), error, cancel);
}

std::unique_ptr<juce::XmlElement> parseXmlFileSafely (const juce::File& file, juce::String* error)
{
    return readXmlFileSafely (file, error).root;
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

bool XmlRepairs::contains (const juce::XmlElement& element, const juce::String& attribute) const
{
    if (values.empty())
        return false;
    const auto found = values.find ({ &element, attribute });
    return found != values.end() && element.getStringAttribute (attribute) == found->second;
}

void XmlRepairs::add (const juce::XmlElement& element, const juce::String& attribute, const juce::String& value)
{
    values[{ &element, attribute }] = value;
}
}
