#pragma once

#include <juce_core/juce_core.h>

/*  The per-user folders for our own files that nobody else may touch: the
    single-instance lock and socket, the scan's result files, copies of the
    manuals. Any thread; each call touches the file system.
*/
namespace vn
{
/** Where getPrivateTempFolder falls back to, below $XDG_STATE_HOME (or
    ~/.local/state). */
constexpr const char* privateStateFolderName = "Feldmoor/Vantrelo/Private";

/** A folder that only this user can enter (mode 0700, ours, not a link),
    the same at every start: $XDG_RUNTIME_DIR/vantrelo when that is a private
    folder of ours, else "vantrelo-" + the user id in the system temporary
    folder, else, when another user holds that name, privateStateFolderName
    in our state folder. Returns an empty File when none is safe. */
juce::File getPrivateTempFolder();

/** For scratch files only (a copy to open): getPrivateTempFolder(), else a
    private folder made fresh for this process. Never for anything another
    start must find. Empty when neither can be made. */
juce::File getScratchFolder();
}
