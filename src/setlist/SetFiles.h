#pragma once

#include "documents/SetList.h"

#include <juce_core/juce_core.h>

/*  What the set-list controller needs from the file system and from its
    menus that a main component is not needed for: how song states compare,
    unique set names in a folder, the listing of set and project files, the
    set menu's item ids, and the move of a file into the desktop's trash.
    Message thread (or any single thread).
*/
namespace vn
{
/** The state as single-line XML text in an element "P", without the grid's
    tempo sections (they follow from its beats); two states count as equal
    exactly when their texts are. */
juce::String songStateText (const SongState& state);

/** The highest number makeUniqueSetNameIn adds to a name. */
constexpr int maxSetNameNumber = 999;

/** The file in folder under which a set of that name is stored. */
juce::File setFileIn (const juce::File& folder, const juce::String& name);

/** name when its set file does not exist in folder as a file, else name + " 2",
    " 3" … " 999": the first whose set file does not exist. A name too long
    for the number to survive the cut of its file name is shortened at its end
    so that the number stays, which keeps every numbered name on a file of
    its own. When all of them exist, name itself: its file exists, and the
    caller refuses rather than write over it. */
juce::String makeUniqueSetNameIn (const juce::File& folder, const juce::String& name);

/** The files directly in folder whose name ends in extension (as given, e.g.
    ".vantreloset"), sorted by their names without extension in natural order
    ignoring case (Gig 2 before Gig 10). */
juce::Array<juce::File> listFilesInNaturalOrder (const juce::File& folder, const juce::String& extension);

/** The ids of the set menu. Set files have a range of their own, far from
    the pauses, so any number of set files can be listed. */
namespace setMenuIds
{
    constexpr int newSet = 1;
    constexpr int rename = 2;
    constexpr int deleteSet = 3;
    constexpr int addSongs = 4;
    constexpr int showFolder = 5;
    constexpr int pauseBase = 200;      ///< + seconds: 200, 202, 205, 210
    constexpr int maxPause = 60;
    constexpr int openSetBase = 1000;   ///< + index of the set file
}

/** The ids of the song-sound menu. */
namespace songSoundMenuIds
{
    constexpr int keepSound = 1;
    constexpr int saveSound = 2;
    constexpr int projectBase = 100;    ///< + index of the project file
}

/** The desktop trash that file managers share: $XDG_DATA_HOME/Trash, or
    ~/.local/share/Trash when XDG_DATA_HOME is unset or not absolute. */
juce::File getHomeTrashFolder();

/** Moves file into trash (files/ and info/ are created when missing) with
    its ".trashinfo" record (original path and deletion time), so the
    desktop's trash can show and restore it. A name already in the trash gets
    a number. On failure nothing is left behind and the file stays where it
    was; the result says what failed. */
juce::Result moveFileToTrash (const juce::File& file, const juce::File& trash = getHomeTrashFolder());
}
