/*
 * Lists a folder through opendir and readdir so that a name which is not strict UTF-8 is never
 * made into a juce::String, and words the message for a name that came in repaired. Each raw name
 * passes, in turn, the points-only test, the wildcard, the hidden test and the UTF-8 test; only
 * names that pass are stat'ed and sorted into files or folders. Names left out for their bytes are
 * counted, logged once per call and added to skipped.
 */
#include "app/SafeText.h"

#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <string>
#include <sys/stat.h>

namespace vn
{
juce::Array<juce::File> findChildFilesSafely (const juce::File& folder, int whatToLookFor,
                                              const juce::String& wildcard, int* skipped)
{
    juce::Array<juce::File> found;

    // JUCE's own iterator makes a String of every matching name as it comes.
    std::string base = folder.getFullPathName().toStdString();
    DIR* dir = ::opendir (base.c_str());
    if (dir == nullptr)
        return found;

    // The slash is added only after opendir, so the folder is opened by the path as given and "/"
    // stays "/".
    if (base.empty() || base.back() != '/')
        base += '/';
    const auto pattern = wildcard.toStdString();
    int leftOut = 0;

    while (const auto* entry = ::readdir (dir))
    {
        const char* name = entry->d_name;
        const auto length = std::strlen (name);

        // When every byte is a point, strspn equals the length: ".", ".." and "..." are all
        // skipped.
        if (std::strspn (name, ".") == length)
            continue;
        if (::fnmatch (pattern.c_str(), name, FNM_CASEFOLD) != 0)
            continue;
        if ((whatToLookFor & juce::File::ignoreHiddenFiles) != 0 && name[0] == '.')
            continue;

        // Tested after the wildcard and hidden checks, so only names the call would otherwise
        // return are counted as left out.
        if (! isStrictUtf8 (name, length))
        {
            ++leftOut;
            continue;
        }

        // Through links, as JUCE decides; a broken link counts as a file.
        const auto path = base + name;
        struct stat info {};
        // A failed stat, such as for a broken link, leaves isFolder false, so the entry counts as
        // a file.
        const bool isFolder = ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
        const int wanted = isFolder ? juce::File::findDirectories : juce::File::findFiles;

        if ((whatToLookFor & wanted) != 0)
            found.add (juce::File::createFileWithoutCheckingPath (juce::String::fromUTF8 (path.data(), (int) path.size())));
    }

    ::closedir (dir);

    if (leftOut > 0)
        juce::Logger::writeToLog ("Left out " + juce::String (leftOut) + (leftOut == 1 ? " name" : " names")
                                  + " in " + folder.getFullPathName() + ": not UTF-8");
    // Added to, not set, so one counter can sum several listings.
    if (skipped != nullptr)
        *skipped += leftOut;
    return found;
}

juce::String unreadableNameText (const juce::String& fileName, bool forWriting)
{
    return "The name of " + fileName + " can't be read: it isn't UTF-8 text. "
         + (forWriting ? "Choose another name." : "Rename the file to open it.");
}
}
