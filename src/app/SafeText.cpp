#include "app/SafeText.h"

#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <string>
#include <sys/stat.h>

namespace vn
{
size_t strictUtf8SequenceLength (const unsigned char* s, size_t n) noexcept
{
    if (n == 0)
        return 0;

    const unsigned c = s[0];

    if (c >= 0x01 && c < 0x80)
        return 1;

    size_t extra = 0;
    unsigned lo = 0x80, hi = 0xbf;   // range of the first continuation byte

    if (c >= 0xc2 && c <= 0xdf)       extra = 1;
    else if (c == 0xe0)               { extra = 2; lo = 0xa0; }   // no overlong form
    else if (c >= 0xe1 && c <= 0xec)  extra = 2;
    else if (c == 0xed)               { extra = 2; hi = 0x9f; }   // no surrogate
    else if (c >= 0xee && c <= 0xef)  extra = 2;
    else if (c == 0xf0)               { extra = 3; lo = 0x90; }   // no overlong form
    else if (c >= 0xf1 && c <= 0xf3)  extra = 3;
    else if (c == 0xf4)               { extra = 3; hi = 0x8f; }   // nothing past U+10FFFF
    else                              return 0;

    if (n <= extra || s[1] < lo || s[1] > hi)
        return 0;

    for (size_t k = 2; k <= extra; ++k)
        if ((s[k] & 0xc0) != 0x80)
            return 0;

    return extra + 1;
}

bool isStrictUtf8 (const char* s, size_t n) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (s);
    for (size_t i = 0; i < n;)
    {
        const auto length = strictUtf8SequenceLength (bytes + i, n - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

juce::String textFromBytes (const char* s, size_t n)
{
    if (s == nullptr || n == 0)
        return {};

    // Sized, so that JUCE copies the bytes without stepping through them.
    if (isStrictUtf8 (s, n))
        return juce::String::fromUTF8 (s, (int) n);

    const auto* bytes = reinterpret_cast<const unsigned char*> (s);
    std::string out;
    out.reserve (n + n / 2);
    for (size_t i = 0; i < n;)
    {
        if (const auto length = strictUtf8SequenceLength (bytes + i, n - i))
        {
            out.append (s + i, length);
            i += length;
        }
        else
        {
            out += "\xef\xbf\xbd";   // U+FFFD
            ++i;
        }
    }
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

juce::String safeText (const juce::String& text)
{
    const char* s = text.toRawUTF8();
    const auto n = std::strlen (s);
    return isStrictUtf8 (s, n) ? text : textFromBytes (s, n);
}

juce::Array<juce::File> findChildFilesSafely (const juce::File& folder, int whatToLookFor,
                                              const juce::String& wildcard, int* skipped)
{
    juce::Array<juce::File> found;

    // JUCE's own iterator makes a String of every matching name as it comes.
    std::string base = folder.getFullPathName().toStdString();
    DIR* dir = ::opendir (base.c_str());
    if (dir == nullptr)
        return found;

    if (base.empty() || base.back() != '/')
        base += '/';
    const auto pattern = wildcard.toStdString();
    int leftOut = 0;

    while (const auto* entry = ::readdir (dir))
    {
        const char* name = entry->d_name;
        const auto length = std::strlen (name);

        if (std::strspn (name, ".") == length)
            continue;
        if (::fnmatch (pattern.c_str(), name, FNM_CASEFOLD) != 0)
            continue;
        if ((whatToLookFor & juce::File::ignoreHiddenFiles) != 0 && name[0] == '.')
            continue;

        if (! isStrictUtf8 (name, length) || std::strstr (name, "\xef\xbf\xbd") != nullptr)
        {
            ++leftOut;
            continue;
        }

        // Through links, as JUCE decides; a broken link counts as a file.
        const auto path = base + name;
        struct stat info {};
        const bool isFolder = ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
        const int wanted = isFolder ? juce::File::findDirectories : juce::File::findFiles;

        if ((whatToLookFor & wanted) != 0)
            found.add (juce::File::createFileWithoutCheckingPath (juce::String::fromUTF8 (path.data(), (int) path.size())));
    }

    ::closedir (dir);

    if (leftOut > 0)
        juce::Logger::writeToLog ("Left out " + juce::String (leftOut) + (leftOut == 1 ? " name" : " names")
                                  + " in " + folder.getFullPathName() + ": not UTF-8, or holding U+FFFD");
    if (skipped != nullptr)
        *skipped += leftOut;
    return found;
}

bool isRepairedPath (const juce::String& path) noexcept
{
    return path.containsChar ((juce::juce_wchar) 0xfffd);
}
}
