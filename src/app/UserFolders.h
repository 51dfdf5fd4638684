#pragma once

#include <juce_core/juce_core.h>

/*  The environment and the user's folders, as the program reads them.

    An environment value that is not strict UTF-8 (app/SafeText.h) is taken
    as unset: made into a String it would name a folder nobody asked for,
    with U+FFFD in place of each bad byte, and the program would create it.
    HOME then falls back to the account's home in the password database.

    JUCE's own lookups read the same variables (the home, the temporary
    folder, "~" in a path) with nothing to check them, so main repairs the
    environment before anything else runs (repairEnvironment). The desktop's
    folders (~/.config/user-dirs.dirs) have one reader: JUCE's, which the
    patch of the build's JUCE copy makes read the file without waiting, only
    as a small regular file in strict UTF-8; JUCE's file chooser and the
    program's own Music and Documents folders both go through it.

    Any thread, except repairEnvironment.
*/
namespace vn
{
/** The variable's value when it is set and strict UTF-8; empty otherwise. */
juce::String environmentText (const char* name);

/** For the very start of main, before any other thread runs (setenv is not
    safe beside threads that read the environment): HOME when it is not
    strict UTF-8 becomes the password database's home (or is removed when
    that is no better); TMPDIR, VANTRELO_FONTS, LANG and every XDG_* and LC_*
    variable that is not strict UTF-8 are removed. What was changed is kept
    for logEnvironmentRepairs; the scan child and every program we start
    inherit the repaired environment. */
void repairEnvironment();

/** Writes what repairEnvironment changed to the run's log (JUCE's current
    logger), once; nothing while no logger is installed. */
void logEnvironmentRepairs();

//==============================================================================
/** The user's home: $HOME when it is set and strict UTF-8, else the home of
    the account in the password database when that is; empty when neither. */
juce::File getHomeFolder();

/** The system's temporary folder: $TMPDIR when it is set and strict UTF-8,
    else "/tmp". */
juce::File getSystemTempFolder();

/** $XDG_STATE_HOME when it is an absolute path in strict UTF-8 (a relative
    one is invalid), else ~/.local/state. */
juce::File getStateHomeFolder();

/** The folder for settings: ~/.config. $XDG_CONFIG_HOME is not honoured:
    JUCE never did, and honouring it now would move existing settings. Empty
    when there is no home. */
juce::File getConfigFolder();

/** The folder the desktop's user-dirs file names for place (the user's
    Music or Documents folder): JUCE's File::getSpecialLocation, which takes
    the first line for its key that names an existing folder, absolute or
    "$HOME/...", else the home's "Music" or "Documents". Empty when there is
    no home. When a file stands there that JUCE's reader ignores (not a
    regular file, larger than 64 KiB, not strict UTF-8), problem (when given)
    says why, as that reader found it. */
juce::File getUserDirsFolder (juce::File::SpecialLocationType place, juce::String* problem = nullptr);

/** The user's Music folder (getUserDirsFolder, else ~/Music); a user-dirs
    file that was ignored is logged, once per run. */
juce::File getMusicFolder();

/** The user's Documents folder, the same way (else ~/Documents). */
juce::File getDocumentsFolder();
}
