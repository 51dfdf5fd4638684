#include "app/SafeFileWrite.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vn
{
namespace
{
juce::String describeErrno (int error)
{
    return juce::String (std::strerror (error));
}

bool writeAll (int fd, const char* data, size_t remaining)
{
    while (remaining > 0)
    {
        const auto written = ::write (fd, data, remaining);
        if (written > 0)
        {
            data += written;
            remaining -= (size_t) written;
        }
        else if (! (written < 0 && errno == EINTR))
        {
            return false;
        }
    }
    return true;
}
}

juce::Result writeFileSafely (const juce::File& target,
                              const std::function<bool (const juce::File&)>& fill)
{
    if (target == juce::File())
        return juce::Result::fail ("no file to write");

    // A folder standing where the file belongs is never replaced: rename
    // would refuse anyway, but the message should say why.
    if (target.isDirectory())
        return juce::Result::fail (target.getFullPathName() + " is a folder");

    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
    {
        const auto made = folder.createDirectory();
        if (made.failed())
            return juce::Result::fail ("can't create " + folder.getFullPathName() + " (" + made.getErrorMessage() + ")");
    }

    // Removes the temporary file in every case; after the rename there is
    // none left to remove.
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    const auto& file = temp.getFile();

    if (! fill (file) || ! file.existsAsFile())
        return juce::Result::fail ("can't write " + file.getFullPathName());

    if (std::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return juce::Result::fail ("can't replace " + target.getFullPathName() + " (" + describeErrno (errno) + ")");

    return juce::Result::ok();
}

juce::Result writeBytesSafely (const juce::File& target, const void* data, size_t numBytes, FileSync sync)
{
    juce::String problem;

    auto result = writeFileSafely (target, [&] (const juce::File& temp)
    {
        // O_EXCL: the name was free a moment ago; never write through
        // something another process put there since.
        const auto fd = ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
        {
            problem = describeErrno (errno);
            return false;
        }

        bool ok = writeAll (fd, static_cast<const char*> (data), numBytes);
        if (ok && sync == FileSync::toDisk)
            ok = ::fsync (fd) == 0;
        if (! ok)
            problem = describeErrno (errno);
        if (::close (fd) != 0 && ok)
        {
            problem = describeErrno (errno);
            ok = false;
        }
        if (! ok)
            return false;

        // Check what reached the file before it replaces anything.
        juce::MemoryBlock written;
        if (! temp.loadFileAsData (written) || written.getSize() != numBytes
            || (numBytes > 0 && std::memcmp (written.getData(), data, numBytes) != 0))
        {
            problem = "what was written reads back differently";
            return false;
        }
        return true;
    });

    if (result.failed() && problem.isNotEmpty())
        return juce::Result::fail (result.getErrorMessage() + " (" + problem + ")");
    return result;
}

juce::Result writeTextSafely (const juce::File& target, const juce::String& text, FileSync sync)
{
    return writeBytesSafely (target, text.toRawUTF8(), text.getNumBytesAsUTF8(), sync);
}
}
