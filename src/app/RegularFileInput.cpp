#include "app/RegularFileInput.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vn
{
namespace
{
/*  A stream over a descriptor that openRegularFile has checked. Seeks are
    lseek, lengths come from fstat, so a file that grows while it is read
    reports its new length, as juce::FileInputStream does. */
class RegularFileStream final : public juce::InputStream
{
public:
    explicit RegularFileStream (int fdToOwn) noexcept : fd (fdToOwn) {}
    ~RegularFileStream() override { ::close (fd); }

    juce::int64 getTotalLength() override
    {
        struct stat info {};
        return ::fstat (fd, &info) == 0 ? (juce::int64) info.st_size : -1;
    }

    bool isExhausted() override { return position >= getTotalLength(); }

    int read (void* dest, int numBytes) override
    {
        if (numBytes <= 0)
            return 0;

        auto* out = static_cast<char*> (dest);
        int done = 0;
        while (done < numBytes)
        {
            const auto got = ::read (fd, out + done, (size_t) (numBytes - done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += (int) got;
        }
        position += done;
        return done;
    }

    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        if (newPosition < 0)
            return false;
        if (newPosition == position)
            return true;
        if (::lseek (fd, (off_t) newPosition, SEEK_SET) != (off_t) newPosition)
            return false;
        position = newPosition;
        return true;
    }

private:
    const int fd;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RegularFileStream)
};

std::unique_ptr<juce::InputStream> refuse (juce::String* why, const juce::String& reason)
{
    if (why != nullptr)
        *why = reason;
    return nullptr;
}
}

std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file, juce::String* why)
{
    if (file == juce::File())
        return refuse (why, "no file");

    // O_NONBLOCK: opening a FIFO for reading returns at once instead of
    // waiting for a writer; for a regular file it changes nothing.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return refuse (why, errno == ENOENT ? "no such file" : "can't be opened");

    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return refuse (why, "not a regular file");
    }

    // Reads of the file itself may wait for the disk as usual.
    const int flags = ::fcntl (fd, F_GETFL);
    if (flags != -1)
        ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK);

    return std::make_unique<RegularFileStream> (fd);
}

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::String& why)
{
    auto in = openRegularFile (file, &why);
    if (in == nullptr)
        return std::nullopt;

    const auto tooLarge = "larger than " + (maxBytes % 1024 == 0 ? juce::String (maxBytes / 1024) + " KiB"
                                                                 : juce::String (maxBytes) + " bytes");
    if (in->getTotalLength() > maxBytes)
    {
        why = tooLarge;
        return std::nullopt;
    }

    // One byte more than allowed tells a file that grew meanwhile.
    juce::MemoryBlock data;
    in->readIntoMemoryBlock (data, (ssize_t) maxBytes + 1);
    if ((juce::int64) data.getSize() > maxBytes)
    {
        why = tooLarge;
        return std::nullopt;
    }
    return data;
}
}
