#include "app/PrivateTempFolder.h"

#include "app/SetAside.h"
#include "app/UserFolders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace vn
{
namespace
{
bool isPrivateFolderOfOurs (const juce::File& folder)
{
    struct stat info {};
    if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return false;

    return S_ISDIR (info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

juce::File makePrivateFolder (const juce::File& folder)
{
    ::mkdir (folder.getFullPathName().toRawUTF8(), 0700);
    return isPrivateFolderOfOurs (folder) ? folder : juce::File();
}

juce::String modeText (mode_t mode)
{
    char text[8];
    std::snprintf (text, sizeof (text), "0%03o", (unsigned) (mode & 07777));
    return text;
}

/** Why a folder we found can't serve as a private one; empty when it can. */
juce::String whatStandsThere (const struct stat& info)
{
    if (S_ISLNK (info.st_mode))
        return "a symbolic link";
    if (! S_ISDIR (info.st_mode))
        return "not a folder";
    if (info.st_uid != ::getuid())
        return "another user's folder";
    if ((info.st_mode & 077) != 0)
        return "open to others (mode " + modeText (info.st_mode) + ")";
    return {};
}

juce::String describeErrno (int error) { return juce::String::fromUTF8 (std::strerror (error)); }

/** Sets the folder's mode to 0700, only when it is still a folder of ours
    (checked on the open descriptor, so nothing swapped in is changed). */
bool closeToOthers (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;

    struct stat info {};
    const bool ok = ::fstat (fd, &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == ::getuid()
                    && ::fchmod (fd, 0700) == 0;
    ::close (fd);
    return ok;
}

/** The fallback folder in our own state folder, put right when it is not
    private; empty, with a note why, when it can't be had. */
juce::File claimFixedFolder (const juce::File& folder, PrivateFolderClaim& claim)
{
    auto& notes = claim.findings;
    const auto path = folder.getFullPathName();
    const auto parent = folder.getParentDirectory();

    if (! parent.isDirectory())
    {
        const auto made = parent.createDirectory();
        if (! parent.isDirectory())
        {
            notes.add ("No private folder: can't create " + parent.getFullPathName()
                       + " (" + (made.failed() ? made.getErrorMessage() : juce::String ("not a folder")) + ")");
            return {};
        }
    }

    // A few rounds: each either makes the folder, closes it or clears its
    // place; another process may be doing the same at the same moment.
    for (int round = 0; round < 4; ++round)
    {
        struct stat info {};
        if (::lstat (path.toRawUTF8(), &info) != 0)
        {
            if (errno != ENOENT)
            {
                notes.add ("No private folder: can't look at " + path + " (" + describeErrno (errno) + ")");
                return {};
            }
            if (::mkdir (path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
            {
                notes.add ("No private folder: can't create " + path + " (" + describeErrno (errno) + ")");
                return {};
            }
            continue;
        }

        if (S_ISDIR (info.st_mode) && info.st_uid == ::getuid())
        {
            if ((info.st_mode & 07777) == 0700)
                return folder;

            // Ours, but others may enter it, or we can't use it ourselves.
            if (! closeToOthers (folder))
            {
                notes.add ("No private folder: " + path + " has mode " + modeText (info.st_mode)
                           + " and can't be set to 0700 (" + describeErrno (errno) + ")");
                return {};
            }
            claim.repairs.add ("Private folder " + path + " had mode " + modeText (info.st_mode) + ": set it to 0700");
            continue;
        }

        const auto problem = whatStandsThere (info);

        // Not ours to use or change: a link would lead the lock and the scan
        // results wherever it points. Moved out of the way, never followed.
        const auto aside = setFileAside (folder);
        if (aside == juce::File())
        {
            notes.add ("No private folder: " + path + " is " + problem + " and can't be set aside ("
                       + describeErrno (errno) + ")");
            return {};
        }
        claim.repairs.add ("Private folder " + path + " was " + problem + ": set aside as "
                           + aside.getFullPathName() + ", made a fresh one");
    }

    notes.add ("No private folder: " + path + " keeps changing");
    return {};
}

std::mutex claimLock;
juce::StringArray loggedFindings;   // guarded by claimLock
}

PrivateFolderClaim claimPrivateTempFolder()
{
    // One claim at a time in this process: two threads putting the same
    // folder right would set aside each other's fresh one.
    const std::lock_guard<std::mutex> guard (claimLock);

    if (const auto path = environmentText ("XDG_RUNTIME_DIR"); path.isNotEmpty())
    {
        if (juce::File::isAbsolutePath (path) && isPrivateFolderOfOurs (juce::File (path)))
        {
            if (auto folder = makePrivateFolder (juce::File (path).getChildFile ("vantrelo")); folder != juce::File())
                return { folder, {}, {} };
        }
    }

    const auto shared = getSystemTempFolder().getChildFile ("vantrelo-" + juce::String ((juce::int64) ::getuid()));
    if (auto folder = makePrivateFolder (shared); folder != juce::File())
        return { folder, {}, {} };

    // Someone else holds that name in the shared folder. A fixed folder in our
    // own state folder instead, so that every start of ours still meets the
    // same lock and socket there.
    PrivateFolderClaim claim;
    const auto fixed = getStateHomeFolder().getChildFile (privateStateFolderName);

    struct stat info {};
    const auto held = ::lstat (shared.getFullPathName().toRawUTF8(), &info) == 0
                          ? whatStandsThere (info)
                          : "can't be made (" + describeErrno (errno) + ")";
    claim.findings.add ("Temporary folder " + shared.getFullPathName() + " is " + held + ": using " + fixed.getFullPathName());

    claim.folder = claimFixedFolder (fixed, claim);
    return claim;
}

void logPrivateFolderClaim (const PrivateFolderClaim& claim)
{
    // JUCE's logger is the run's log while the application runs; without
    // one (a test, the amp as a plug-in) there is nobody to tell.
    if (juce::Logger::getCurrentLogger() == nullptr)
        return;

    juce::StringArray lines;
    {
        const std::lock_guard<std::mutex> guard (claimLock);
        for (auto& finding : claim.findings)
        {
            if (! loggedFindings.contains (finding))
            {
                loggedFindings.add (finding);
                lines.add (finding);
            }
        }
    }
    lines.addArray (claim.repairs);

    for (auto& line : lines)
        juce::Logger::writeToLog (line);
}

juce::File getPrivateTempFolder()
{
    auto claim = claimPrivateTempFolder();
    logPrivateFolderClaim (claim);
    return claim.folder;
}

juce::File getScratchFolder()
{
    if (auto folder = getPrivateTempFolder(); folder != juce::File())
        return folder;

    // Nowhere fixed is safe: a folder of this process's own, made fresh under
    // a name nobody can guess beforehand. Never used for the lock, which
    // must be the same for every start.
    static std::mutex lock;
    static juce::File unique;
    const std::lock_guard<std::mutex> guard (lock);

    if (unique == juce::File() || ! isPrivateFolderOfOurs (unique))
    {
        auto pattern = getSystemTempFolder().getChildFile ("vantrelo-XXXXXX").getFullPathName().toStdString();
        unique = ::mkdtemp (pattern.data()) != nullptr ? juce::File (juce::String::fromUTF8 (pattern.c_str()))
                                                       : juce::File();
        if (unique != juce::File() && ! isPrivateFolderOfOurs (unique))
            unique = juce::File();
    }
    return unique;
}
}
