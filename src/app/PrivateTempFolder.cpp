#include "app/PrivateTempFolder.h"

#include <cstdlib>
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

juce::File stateHome()
{
    // XDG: a relative XDG_STATE_HOME is invalid and must be ignored.
    if (const char* state = std::getenv ("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
        return juce::File (juce::String::fromUTF8 (state));

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/state");
}
}

juce::File getPrivateTempFolder()
{
    if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"))
    {
        const auto path = juce::String::fromUTF8 (runtime);

        if (juce::File::isAbsolutePath (path) && isPrivateFolderOfOurs (juce::File (path)))
        {
            if (auto folder = makePrivateFolder (juce::File (path).getChildFile ("vantrelo")); folder != juce::File())
                return folder;
        }
    }

    const auto shared = juce::File::getSpecialLocation (juce::File::tempDirectory);
    if (auto folder = makePrivateFolder (shared.getChildFile ("vantrelo-" + juce::String ((juce::int64) ::getuid())));
        folder != juce::File())
        return folder;

    // Someone else holds that name in the shared folder. A fixed folder in our
    // own state folder instead, so that every start of ours still meets the
    // same lock and socket there.
    const auto fixed = stateHome().getChildFile (privateStateFolderName);
    fixed.getParentDirectory().createDirectory();
    return makePrivateFolder (fixed);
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
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("vantrelo-XXXXXX").getFullPathName().toStdString();
        unique = ::mkdtemp (pattern.data()) != nullptr ? juce::File (juce::String::fromUTF8 (pattern.c_str()))
                                                       : juce::File();
        if (unique != juce::File() && ! isPrivateFolderOfOurs (unique))
            unique = juce::File();
    }
    return unique;
}
}
