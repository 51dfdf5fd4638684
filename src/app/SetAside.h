#pragma once

#include <juce_core/juce_core.h>

/*  Files the program cannot read are never overwritten or deleted: they may
    be the user's only copy of their work. They are moved aside, beside
    themselves, and the caller logs where they went. The same goes for what
    stands where the program keeps files of its own (a pipe as a run marker,
    a link as its private folder): it is moved out of the way, not followed.
    Any thread but the audio thread.
*/
namespace vn
{
/** Moves file (of any kind: a pipe, a folder) to the first free name of
    name + ".bad", name + ".bad-2", ".bad-3" and so on, in the same folder:
    a copy set aside earlier is never replaced, not even by a rename racing
    with another. Returns the new place, or an empty File when the file
    could not be moved (it then stays where it was). */
juce::File setFileAside (const juce::File& file);

/** True when the path names a regular file (after following links): only
    such a file is opened for reading. A pipe or a device would block the
    reader, a folder has nothing to read. */
bool isRegularFile (const juce::File& file);

/** True when something stands at the path (even a broken link or a pipe). */
bool pathIsTaken (const juce::File& file);
}
