#pragma once

#include <juce_core/juce_core.h>

/*  The per-user folder for our own temporary files (scan results, copies of
    the manuals). Any thread; it touches the file system on each call.
*/
namespace vn
{
/** A folder for our own temporary files that only this user can enter (mode
    0700): $XDG_RUNTIME_DIR/vantrelo when that is a private folder of ours,
    else "vantrelo-" + the user id in the system temporary folder. A folder of
    that name that is not ours, is a symbolic link or is open to others is not
    used. Returns an empty File when no safe folder can be made. */
juce::File getPrivateTempFolder();
}
