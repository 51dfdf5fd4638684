#include "app/PrivateTempFolder.h"

#include <cstdlib>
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
    return makePrivateFolder (shared.getChildFile ("vantrelo-" + juce::String ((juce::int64) ::getuid())));
}
}
