/*
 * Moves a file out of the way to a free ".bad" name without ever overwriting anything, and offers
 * two stat checks of what stands at a path. setFileAside tries names in order and moves to the
 * next only when renameWithoutReplacing reports the name as taken.
 */
#include "app/SetAside.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vn
{
namespace
{
/** Renames without ever replacing what is at to; false with errno set. */
bool renameWithoutReplacing (const char* from, const char* to)
{
    if (::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL or ENOSYS mean the flag or call is not supported; any other error is a real failure.
    if (errno != EINVAL && errno != ENOSYS)
        return false;

    // A file system without the flag: a hard link fails on a taken name.
    struct stat info {};
    if (::lstat (from, &info) == 0 && ! S_ISDIR (info.st_mode))
    {
        // link fails with EEXIST on a taken name; after it, the file briefly has both names until
        // unlink.
        if (::link (from, to) != 0)
            return false;
        ::unlink (from);
        return true;
    }

    // Any answer other than ENOENT counts as taken, so the rename runs only when the name is known
    // to be free.
    if (::access (to, F_OK) == 0 || errno != ENOENT)
    {
        errno = EEXIST;
        return false;
    }
    return ::rename (from, to) == 0;
}
}

juce::File setFileAside (const juce::File& file)
{
    const auto from = file.getFullPathName();
    for (int n = 1; n <= 1000; ++n)
    {
        const auto aside = file.getSiblingFile (file.getFileName() + ".bad" + (n == 1 ? juce::String() : "-" + juce::String (n)));
        if (renameWithoutReplacing (from.toRawUTF8(), aside.getFullPathName().toRawUTF8()))
            return aside;
        // ENOTEMPTY is what renaming a folder onto a non-empty folder gives; any other error ends
        // the search.
        if (errno != EEXIST && errno != ENOTEMPTY)
            return {};
    }
    return {};
}

bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

bool pathIsTaken (const juce::File& file)
{
    struct stat info {};
    // lstat, so a broken link or a pipe still counts as taken.
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
}
}
