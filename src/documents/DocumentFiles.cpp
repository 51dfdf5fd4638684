#include "documents/DocumentFiles.h"
#include "documents/NumberText.h"
#include "documents/SafeXml.h"

#include "app/SafeFileWrite.h"
#include "app/UserFolders.h"

#include <cmath>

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

juce::Result writeXmlSafely (const juce::XmlElement& element, const juce::File& target)
{
    // The default text format: XML declaration, line width 60, CR LF. The
    // documents, the settings and the plug-in list live in folders of the
    // program's own, made when missing.
    return writeTextSafely (target, element.toString(), FileSync::toDisk, MissingFolder::create);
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
