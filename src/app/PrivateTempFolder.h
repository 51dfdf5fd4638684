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

/** What claimPrivateTempFolder found: the folder (empty when none is safe)
    and, for the log, what stood in the way and what was done about it. */
struct PrivateFolderClaim
{
    juce::File folder;
    juce::StringArray findings;   ///< why a place can't be used; the same at every call
    juce::StringArray repairs;    ///< what this call changed: each one happened once
};

/** A folder that only this user can enter (mode 0700, ours, not a link),
    the same at every start: $XDG_RUNTIME_DIR/vantrelo when that is a private
    folder of ours, else "vantrelo-" + the user id in the system temporary
    folder, else, when that name is taken, privateStateFolderName in our state
    folder. That last one lies in our own home, so it is put right: a folder
    of ours open to others is closed to mode 0700; a link, a file or another
    user's folder standing there is set aside and a fresh folder made.
    Nothing is logged. */
PrivateFolderClaim claimPrivateTempFolder();

/** claimPrivateTempFolder's folder; what it found and did goes to the log. */
juce::File getPrivateTempFolder();

/** Writes a claim's repairs to JUCE's logger (the run's log), and its
    findings when the log has not had them yet in this process (the scan asks
    for the folder for every bundle). For a claim made before the log was
    open, too. Nothing happens while no logger is installed. */
void logPrivateFolderClaim (const PrivateFolderClaim& claim);

/** For scratch files only (a copy to open): getPrivateTempFolder(), else a
    private folder made fresh for this process. Never for anything another
    start must find. Empty when neither can be made. */
juce::File getScratchFolder();
}
