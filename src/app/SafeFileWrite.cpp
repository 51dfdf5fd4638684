#include "app/SafeFileWrite.h"
#include "app/SafeText.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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

juce::String readLink (const juce::String& path)
{
    char buffer[PATH_MAX];
    const auto length = ::readlink (path.toRawUTF8(), buffer, sizeof (buffer));
    // A target JUCE can't hold as a String is not followed (app/SafeText.h).
    if (length <= 0 || (size_t) length >= sizeof (buffer) || ! isStrictUtf8 (buffer, (size_t) length))
        return {};
    return juce::String::fromUTF8 (buffer, (int) length);
}

bool isSymbolicLink (const juce::String& path)
{
    struct stat info {};
    return ::lstat (path.toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
}

juce::String realPathOf (const juce::String& path)
{
    char* resolved = ::realpath (path.toRawUTF8(), nullptr);
    if (resolved == nullptr)
        return {};
    const auto length = std::strlen (resolved);
    const auto result = isStrictUtf8 (resolved, length) ? juce::String::fromUTF8 (resolved, (int) length) : juce::String();
    std::free (resolved);
    return result;
}

/** Removes the temporary file unless it has been renamed over the target. */
struct TemporaryName
{
    juce::String path;
    bool renamed = false;

    ~TemporaryName()
    {
        if (path.isNotEmpty() && ! renamed)
            ::unlink (path.toRawUTF8());
    }
};
}

juce::File resolveWriteTarget (const juce::File& target)
{
    auto path = target.getFullPathName();
    if (! isSymbolicLink (path))
        return target;

    // When the chain ends in a file, the kernel's own resolution is exact.
    if (const auto real = realPathOf (path); real.isNotEmpty())
        return juce::File (real);

    // A link to a file not made yet: follow it by hand, so the file is made
    // where the link points.
    for (int depth = 0; depth < 40 && isSymbolicLink (path); ++depth)
    {
        const auto next = readLink (path);
        if (next.isEmpty())
            break;
        path = next.startsWithChar ('/') ? next
                                         : path.upToLastOccurrenceOf ("/", true, false) + next;
    }

    const juce::File end (path);
    if (const auto folder = realPathOf (end.getParentDirectory().getFullPathName()); folder.isNotEmpty())
        return juce::File (folder).getChildFile (end.getFileName());
    return end;
}

juce::String getTemporaryNamePrefix (const juce::String& targetFileName)
{
    const auto hash = (juce::uint32) (juce::uint64) targetFileName.hashCode64();
    return ".vn" + juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 8) + "-";
}

juce::Result writeFileSafely (const juce::File& original,
                              const std::function<bool (const juce::File&)>& fill,
                              MissingFolder missing)
{
    if (original == juce::File())
        return juce::Result::fail ("no file to write");

    const auto target = resolveWriteTarget (original);

    // A folder standing where the file belongs is never replaced: rename
    // would refuse anyway, but the message should say why.
    if (target.isDirectory())
        return juce::Result::fail (target.getFullPathName() + " is a folder");

    const auto folder = target.getParentDirectory();

    // A file standing where a folder on the way belongs: say so, rather than
    // what mkdir says about the name being taken.
    for (auto above = folder; ! above.isDirectory() && above.getParentDirectory() != above; above = above.getParentDirectory())
        if (above.exists())
            return juce::Result::fail ("can't create " + folder.getFullPathName() + " (" + describeErrno (ENOTDIR) + ")");

    // A chooser's answer may name a folder nobody chose (zenity's "(null)"
    // lands in the working folder); only the program's own folders are made.
    if (! folder.isDirectory() && missing == MissingFolder::refuse)
        return juce::Result::fail ("can't write in " + folder.getFullPathName() + " (" + describeErrno (ENOENT) + ")");

    if (! folder.isDirectory())
    {
        const auto made = folder.createDirectory();
        if (made.failed())
            return juce::Result::fail ("can't create " + folder.getFullPathName() + " (" + made.getErrorMessage() + ")");
    }

    // The permission bits of the file being replaced; a new file gets what
    // the umask leaves of 0666, as any program's new file does.
    struct stat existing {};
    const bool keepMode = ::stat (target.getFullPathName().toRawUTF8(), &existing) == 0 && S_ISREG (existing.st_mode);

    // Claim a fresh name: O_EXCL and O_NOFOLLOW, so nothing another process
    // put there is written through.
    TemporaryName temp;
    const auto prefix = folder.getFullPathName() + "/" + getTemporaryNamePrefix (target.getFileName());
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt)
    {
        const auto candidate = prefix + juce::String::toHexString ((juce::int64) (juce::uint32) juce::Random::getSystemRandom().nextInt())
                                            .paddedLeft ('0', 8) + ".tmp";
        const auto fd = ::open (candidate.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            temp.path = candidate;
            if (keepMode)
                ::fchmod (fd, existing.st_mode & 07777);
            ::close (fd);
            error = 0;
        }
        else
        {
            error = errno;
        }
    }
    if (temp.path.isEmpty())
        return juce::Result::fail ("can't write in " + folder.getFullPathName() + " (" + describeErrno (error) + ")");

    const juce::File file (temp.path);
    if (! fill (file))
        return juce::Result::fail ("can't write " + file.getFullPathName());

    // Only a plain file replaces the target, with the bits the old one had
    // (fill may have made the file anew).
    {
        const auto fd = ::open (temp.path.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat written {};
        const bool plain = fd >= 0 && ::fstat (fd, &written) == 0 && S_ISREG (written.st_mode);
        if (plain && keepMode && (written.st_mode & 07777) != (existing.st_mode & 07777))
            ::fchmod (fd, existing.st_mode & 07777);
        if (fd >= 0)
            ::close (fd);
        if (! plain)
            return juce::Result::fail ("can't write " + file.getFullPathName());
    }

    if (std::rename (temp.path.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return juce::Result::fail ("can't replace " + target.getFullPathName() + " (" + describeErrno (errno) + ")");

    temp.renamed = true;
    return juce::Result::ok();
}

juce::String getWriteFailureReason (const juce::Result& failure)
{
    const auto text = failure.getErrorMessage();
    if (! failure.failed() || ! text.endsWithChar (')') || ! text.contains (" ("))
        return {};
    return text.fromLastOccurrenceOf (" (", false, false).dropLastCharacters (1);
}

FillStream::FillStream (const juce::File& temporary)
    : fd (::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW))
{
    if (fd < 0)
        fail();
}

FillStream::~FillStream()
{
    if (fd >= 0)
        ::close (fd);
}

bool FillStream::fail()
{
    if (failure.isEmpty())
        failure = describeErrno (errno);
    return false;
}

bool FillStream::setPosition (juce::int64 newPosition)
{
    if (fd < 0 || ::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
        return fd >= 0 ? fail() : false;
    position = newPosition;
    return true;
}

bool FillStream::write (const void* data, size_t numBytes)
{
    if (fd < 0)
        return false;
    errno = 0;
    if (! writeAll (fd, static_cast<const char*> (data), numBytes))
        return fail();
    position += (juce::int64) numBytes;
    return true;
}

juce::String describeFailedWrite (const juce::File& file, const juce::Result& failure)
{
    auto text = "Vantrelo couldn't write " + file.getFullPathName();
    if (const auto reason = getWriteFailureReason (failure); reason.isNotEmpty())
        text << " (" << reason << ")";
    return text;
}

juce::Result writeBytesSafely (const juce::File& target, const void* data, size_t numBytes, FileSync sync,
                               MissingFolder missing)
{
    juce::String problem;

    auto result = writeFileSafely (target, [&] (const juce::File& temp)
    {
        // The name was claimed for us a moment ago; O_NOFOLLOW, so nothing
        // put there since is written through.
        const auto fd = ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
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
    }, missing);

    if (result.failed() && problem.isNotEmpty())
        return juce::Result::fail (result.getErrorMessage() + " (" + problem + ")");
    return result;
}

juce::Result writeTextSafely (const juce::File& target, const juce::String& text, FileSync sync,
                              MissingFolder missing)
{
    return writeBytesSafely (target, text.toRawUTF8(), text.getNumBytesAsUTF8(), sync, missing);
}

//==============================================================================
juce::String removeUnsafeNameCharacters (const juce::String& text)
{
    auto unsafe = [] (juce::juce_wchar c)
    {
        return c < 0x20 || (c >= 0x7f && c <= 0x9f)       // control characters
            || c == 0x061c || c == 0x200e || c == 0x200f   // direction marks
            || (c >= 0x202a && c <= 0x202e)                // embeddings and overrides
            || (c >= 0x2066 && c <= 0x2069)                // isolates
            || c == 0x2028 || c == 0x2029;                 // line and paragraph separators
    };

    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (! unsafe (c))
            result += juce::String::charToString (c);
    }
    return result;
}

juce::String limitUtf8Bytes (const juce::String& text, int maxBytes)
{
    if ((int) text.getNumBytesAsUTF8() <= maxBytes)
        return text;

    const auto start = text.getCharPointer();
    auto p = start;
    int bytes = 0;
    while (! p.isEmpty())
    {
        auto next = p;
        const auto c = next.getAndAdvance();
        const int size = (int) juce::CharPointer_UTF8::getBytesRequiredFor (c);
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        p = next;
    }
    return juce::String (start, p);
}

bool isOnlyDotsAndSpaces (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c != '.' && ! juce::CharacterFunctions::isWhitespace (c))
            return false;
    }
    return true;
}
}
