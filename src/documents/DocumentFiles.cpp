#include "documents/DocumentFiles.h"
#include "documents/NumberText.h"
#include "documents/SafeXml.h"

#include "app/SafeFileWrite.h"
#include "app/UserFolders.h"

#include <cmath>
#include <cstring>

namespace vn
{
juce::File getApplicationFolder()
{
    // ~/.config of the home as the program reads it (a HOME that is not
    // UTF-8 is not used); the settings have always lived there, whatever
    // $XDG_CONFIG_HOME says.
    const auto config = getConfigFolder();
    return config == juce::File() ? juce::File() : config.getChildFile ("Feldmoor").getChildFile ("Vantrelo");
}

namespace
{
    /** A document's text, kept in memory up to a cap: what comes past it is
        dropped and marks the text too large. The buffer doubles as it
        grows, so a text of tens of megabytes costs one pass. */
    class CappedText final : public juce::OutputStream
    {
    public:
        explicit CappedText (size_t capBytes) : cap (capBytes) {}

        bool write (const void* data, size_t numBytes) override
        {
            if (tooLarge || numBytes > cap - size)
            {
                tooLarge = true;
                return false;
            }
            if (size + numBytes > block.getSize())
                block.setSize (juce::jmin (cap, juce::jmax (size + numBytes, block.getSize() * 2, (size_t) 1 << 16)));
            std::memcpy (static_cast<char*> (block.getData()) + size, data, numBytes);
            size += numBytes;
            return true;
        }

        void flush() override {}
        bool setPosition (juce::int64) override { return false; }
        juce::int64 getPosition() override { return (juce::int64) size; }

        bool isTooLarge() const noexcept { return tooLarge; }
        const void* getData() const noexcept { return block.getData(); }
        size_t getDataSize() const noexcept { return size; }

    private:
        juce::MemoryBlock block;
        size_t size = 0;
        const size_t cap;
        bool tooLarge = false;
    };
}

juce::Result writeXmlSafely (const juce::XmlElement& element, const juce::File& target)
{
    // Never larger than the reader takes: a document written past that
    // would be refused at its next reading, and the one on disk is better
    // kept. The default text format: XML declaration, line width 60, CR LF.
    CappedText text (maxXmlBytes);
    element.writeTo (text, {});
    if (text.isTooLarge())
        return juce::Result::fail ("can't write " + target.getFullPathName() + " (it would be larger than the "
                                   + juce::String ((juce::int64) (maxXmlBytes >> 20)) + " MB Vantrelo reads)");

    // The documents, the settings and the plug-in list live in folders of
    // the program's own, made when missing.
    return writeBytesSafely (target, text.getData(), text.getDataSize(), FileSync::toDisk, MissingFolder::create);
}

juce::File fileForUserName (const juce::File& folder, const juce::String& name,
                            const juce::String& fallback, const juce::String& extension)
{
    // Line breaks, tabs and direction overrides go like the characters
    // createLegalFileName removes.
    auto legal = juce::File::createLegalFileName (removeUnsafeNameCharacters (name).trim()).trim();

    // No hidden files and no "." or "..": a name never leaves its folder.
    while (legal.startsWithChar ('.'))
        legal = legal.substring (1).trimStart();

    // createLegalFileName counts characters; the file system counts bytes.
    legal = limitUtf8Bytes (legal, maxFileNameBytes - (int) extension.getNumBytesAsUTF8()).trimEnd();

    if (legal.isEmpty())
        legal = fallback;

    auto file = folder.getChildFile (legal + extension);
    if (! file.isAChildOf (folder))
        file = folder.getChildFile (fallback + extension);
    return file;
}

juce::String displayNameOfPath (const juce::String& path)
{
    const auto name = path.replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false);
    const int dot = name.lastIndexOfChar ('.');
    return dot > 0 ? name.substring (0, dot) : name;
}

StoredPathParts splitStoredPath (const juce::String& path)
{
    const int cut = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    if (cut < 0)
        return { path, path };
    return { path.substring (cut + 1), cut == 0 ? path.substring (0, 1) : path.substring (0, cut) };
}

bool naturalLess (const juce::String& a, const juce::String& b)
{
    return a.compareNatural (b, false) < 0;
}

double readDouble (const juce::XmlElement& e, const char* name, double fallback)
{
    if (! e.hasAttribute (name))
        return fallback;
    // As JUCE reads it, except that "nan", "inf" and overflowing values fall
    // back to the default instead of poisoning every computation after them.
    return parseDoubleText (e.getStringAttribute (name)).value_or (fallback);
}

float readFloat (const juce::XmlElement& e, const char* name, float fallback)
{
    // Infinity here would mean an endless pause or an infinite click.
    const auto v = (float) readDouble (e, name, fallback);
    return std::isfinite (v) ? v : fallback;
}

double readDouble (const juce::XmlElement& e, const char* name, double fallback, double lo, double hi)
{
    return juce::jlimit (lo, hi, readDouble (e, name, fallback));
}

int readInt (const juce::XmlElement& e, const char* name, int fallback, int lo, int hi)
{
    if (! e.hasAttribute (name))
        return juce::jlimit (lo, hi, fallback);
    return juce::jlimit (lo, hi, parseIntText (e.getStringAttribute (name)).value_or (fallback));
}

bool readFlag (const juce::XmlElement& e, const char* name, bool fallback)
{
    return e.getBoolAttribute (name, fallback);
}

bool decodeMemoryBlockText (const juce::String& text, juce::MemoryBlock& out)
{
    out.reset();
    const int dot = text.indexOfChar ('.');
    if (dot <= 0)
        return false;

    const auto countText = text.substring (0, dot);
    if (! countText.containsOnly ("0123456789") || countText.length() > 12)
        return false;

    const auto count = (juce::uint64) countText.getLargeIntValue();
    const auto chars = (juce::uint64) (text.length() - dot - 1);
    if (count > chars * 6 / 8 + 1)
        return false;

    return out.fromBase64Encoding (text);
}
}
