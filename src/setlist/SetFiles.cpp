#include "setlist/SetFiles.h"

#include "documents/DocumentFiles.h"
#include "app/SafeFileWrite.h"
#include "app/SafeText.h"
#include "app/UserFolders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vn
{
juce::String songStateText (const SongState& state)
{
    juce::XmlElement e ("P");
    state.writeToXml (e);
    // The tempo sections follow from the beats: cut by whichever copy of the
    // grid was asked first, or carried through a change of speed with the
    // last digits of their tempos moved. Equal beats are the same song.
    if (auto* beats = e.getChildByName ("BEATS"))
        beats->removeAttribute ("sections");
    return e.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

namespace
{
    /** Whether the file of name ends in " " + number, or is named number
        alone (a name of only characters that a file name can't hold): then
        every number has a file of its own. */
    bool fileKeepsNumber (const juce::String& name, int number)
    {
        const auto stem = getSetFileForName (name).getFileNameWithoutExtension();
        const juce::String digits (number);
        return stem == digits || stem.endsWith (" " + digits);
    }

    /** name + " " + number, with the name shortened at its end when its file
        name would be cut (at 128 characters, or to fit the bytes a file name
        may have): the number has to stay in the file name, or all numbers
        would share the file of the first set. keep is the number of the
        name's characters that may still be tried, handed on to the next
        number, which is never shorter. Empty when nothing fits. */
    juce::String numberedSetName (const juce::String& name, int number, int& keep)
    {
        const auto suffix = " " + juce::String (number);
        if (fileKeepsNumber (name + suffix, number))
            return name + suffix;

        for (keep = juce::jmin (keep, name.length()); keep > 0; --keep)
        {
            const auto shortened = name.substring (0, keep).trimEnd() + suffix;
            if (fileKeepsNumber (shortened, number))
                return shortened;
        }
        return {};
    }
}

juce::File setFileIn (const juce::File& folder, const juce::String& name)
{
    return folder.getChildFile (getSetFileForName (name).getFileName());
}

juce::String makeUniqueSetNameIn (const juce::File& folder, const juce::String& name)
{
    if (! setFileIn (folder, name).existsAsFile())
        return name;

    // No file name holds more characters than it may have bytes.
    int keep = maxFileNameBytes;
    for (int number = 2; number <= maxSetNameNumber; ++number)
    {
        const auto numbered = numberedSetName (name, number, keep);
        if (numbered.isNotEmpty() && ! setFileIn (folder, numbered).existsAsFile())
            return numbered;
    }
    return name;
}

juce::Array<juce::File> listFilesInNaturalOrder (const juce::File& folder, const juce::String& extension)
{
    auto files = findChildFilesSafely (folder, juce::File::findFiles, "*" + extension);
    std::stable_sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
    {
        return naturalLess (a.getFileNameWithoutExtension(), b.getFileNameWithoutExtension());
    });
    return files;
}

//==============================================================================
namespace
{
    /** A path as the trash info's "Path" key wants it: every byte outside
        the URI's unreserved characters and "/" written as %XX. */
    juce::String escapeTrashPath (const juce::String& path)
    {
        juce::String out;
        const char* hex = "0123456789ABCDEF";
        for (auto* p = path.toRawUTF8(); *p != 0; ++p)
        {
            const auto c = (unsigned char) *p;
            if (juce::CharacterFunctions::isLetterOrDigit ((char) c) && c < 128)
                out << (char) c;
            else if (std::strchr ("-_.~/", c) != nullptr)
                out << (char) c;
            else
                out << '%' << hex[c >> 4] << hex[c & 15];
        }
        return out;
    }

    /** Creates file only when it does not exist yet, with text; false when
        it existed or could not be written (then nothing is left). */
    bool createExclusively (const juce::File& file, const juce::String& text)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const auto* data = text.toRawUTF8();
        const auto size = std::strlen (data);
        const bool ok = ::write (fd, data, size) == (ssize_t) size;
        const bool closed = ::close (fd) == 0;
        if (! (ok && closed))
            file.deleteFile();
        return ok && closed;
    }
}

juce::File getHomeTrashFolder()
{
    if (const auto dataHome = environmentText ("XDG_DATA_HOME"); dataHome.startsWithChar ('/'))
        return juce::File (dataHome).getChildFile ("Trash");
    return getHomeFolder().getChildFile (".local/share/Trash");
}

juce::Result moveFileToTrash (const juce::File& file, const juce::File& trash)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("There is no file " + file.getFullPathName());

    const auto files = trash.getChildFile ("files");
    const auto info = trash.getChildFile ("info");
    for (const auto& folder : { trash, files, info })
        if (! folder.isDirectory() && ! folder.createDirectory())
            return juce::Result::fail ("Can't create the trash folder " + folder.getFullPathName());

    const auto infoText = "[Trash Info]\nPath=" + escapeTrashPath (file.getFullPathName()) + "\nDeletionDate="
                          + juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S") + "\n";

    // The info file is made first and exclusively: it reserves the name.
    const auto stem = file.getFileNameWithoutExtension();
    const auto extension = file.getFileExtension();
    for (int n = 1; n < 10000; ++n)
    {
        const auto name = n == 1 ? file.getFileName() : stem + " " + juce::String (n) + extension;
        const auto target = files.getChildFile (name);
        const auto record = info.getChildFile (name + ".trashinfo");
        if (target.exists() || record.exists())
            continue;
        if (! createExclusively (record, infoText))
        {
            if (record.exists())
                continue;   // taken by someone else meanwhile
            return juce::Result::fail ("Can't write " + record.getFullPathName());
        }

        if (std::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
            return juce::Result::ok();

        // Another file system: a copy, then the original goes.
        if (errno == EXDEV && file.copyFileTo (target))
        {
            if (file.deleteFile())
                return juce::Result::ok();
            target.deleteFile();
        }
        record.deleteFile();
        return juce::Result::fail ("Can't move " + file.getFullPathName() + " to " + target.getFullPathName());
    }
    return juce::Result::fail ("The trash holds too many files named " + file.getFileName());
}
}
