#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/*  The one way the program replaces a file: documents, presets, take
    exports, the log's run markers, the plug-in list and the scan's result
    file all go through it.

    The new content goes into a temporary file beside the target, is checked,
    and is then renamed over the target in one step. Until that rename the
    previous file is untouched; on any failure the temporary file is removed
    and the previous file is left exactly as it was. A folder standing where
    the file belongs is never replaced.

    The temporary file's name is short and of fixed length (see
    getTemporaryNamePrefix), so a target whose name is as long as the file
    system allows can still be written. A target that is a symbolic link is
    written through: the file it points to gets the content (its temporary
    file sits beside that file) and the link stays. A file that exists keeps
    its permission bits; a new one gets the usual ones (0666 less the umask).

    Names made from user text (projects, sets, presets, take exports) are
    cleaned with removeUnsafeNameCharacters and cut with limitUtf8Bytes, so
    that they fit in maxFileNameBytes.

    Any thread but the audio thread; each call blocks on the file system.
*/
namespace vn
{
/** What a write does when the target's folder does not exist. */
enum class MissingFolder
{
    refuse,  ///< fail: the folder is part of a name someone chose, and nobody chose a new folder
    create   ///< make it, with missing parents: one of the program's own folders
};

/** Whether the content is forced to the disk before it replaces the target. */
enum class FileSync
{
    toDisk,        ///< fsync before the rename: survives a power cut
    leaveToSystem  ///< no fsync: for files read back at once and deleted
};

/** Lets fill write the temporary file and report success, then renames it
    over the target. A missing folder fails the write unless missing says to
    create it. The result names what failed. */
juce::Result writeFileSafely (const juce::File& target,
                              const std::function<bool (const juce::File& temporary)>& fill,
                              MissingFolder missing = MissingFolder::refuse);

/** Writes the bytes as the whole new content, reads them back to check
    them, then replaces the target. */
juce::Result writeBytesSafely (const juce::File& target, const void* data, size_t numBytes,
                               FileSync sync = FileSync::toDisk, MissingFolder missing = MissingFolder::refuse);

/** writeBytesSafely with the text's UTF-8 bytes, written as they are. */
juce::Result writeTextSafely (const juce::File& target, const juce::String& text,
                              FileSync sync = FileSync::toDisk, MissingFolder missing = MissingFolder::refuse);

/** An unbuffered stream into the temporary file that writeFileSafely hands
    to a fill, for fills that write through JUCE's writers: it writes every
    byte or stops at the system's refusal and keeps its reason ("No space
    left on device"), which a buffered juce::FileOutputStream loses when the
    disk fills in the middle of a buffer. */
class FillStream final : public juce::OutputStream
{
public:
    explicit FillStream (const juce::File& temporary);
    ~FillStream() override;

    bool openedOk() const noexcept             { return fd >= 0; }

    /** The system's reason for the first failure, or empty. */
    const juce::String& getFailure() const noexcept { return failure; }

    void flush() override {}
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override         { return position; }
    bool write (const void* data, size_t numBytes) override;

private:
    bool fail();

    int fd = -1;
    juce::int64 position = 0;
    juce::String failure;

    JUCE_DECLARE_NON_COPYABLE (FillStream)
};

/** What the user reads when a write failed: "Vantrelo couldn't write " +
    the file's path, then in brackets the system's reason that the failure
    names ("No space left on device", "Permission denied", "Read-only file
    system"), when it names one. */
juce::String describeFailedWrite (const juce::File& file, const juce::Result& failure);

/** The system's reason inside a failed result of the writers above: every
    failure that has one ends with it in brackets. Empty when there is none. */
juce::String getWriteFailureReason (const juce::Result& failure);

/** Where a write to target really lands: the file at the end of its chain
    of symbolic links (at most 40 deep), or target itself when it is none. */
juce::File resolveWriteTarget (const juce::File& target);

/** How every temporary file for a target of this name begins: a point, "vn",
    eight hex digits taken from the name, and "-"; eight random hex digits and
    ".tmp" follow. Lets a caller find what a killed writer left behind. */
juce::String getTemporaryNamePrefix (const juce::String& targetFileName);

//==============================================================================
/** The longest file name, in UTF-8 bytes, the file systems we write to take. */
constexpr int maxFileNameBytes = 255;

/** Removes from a name made of user text what must never reach a file name:
    control characters (line breaks, tabs, escapes) and the characters that
    change the direction of text (which can make "txt.exe" read "exe.txt"). */
juce::String removeUnsafeNameCharacters (const juce::String& text);

/** The longest start of text whose UTF-8 form has at most maxBytes bytes,
    cut between characters. */
juce::String limitUtf8Bytes (const juce::String& text, int maxBytes);

/** Whether the text is empty or made of nothing but points and white space
    (".", "..", " . "): never a name of its own. */
bool isOnlyDotsAndSpaces (const juce::String& text);
}
