#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <sys/types.h>
#include <vector>

/*  One child process started from an argument list, without a shell.

    The child gets /dev/null as its standard input, output and error and
    inherits no other descriptor of ours, so nothing it prints can block it and
    it cannot hold our files or sockets open. The child is always reaped: after
    it ended by itself (isRunning or waitForExit), after kill, or by the
    destructor, which kills a child that still runs. So no zombie is left.

    Used by the plug-in scan thread for its scan children and by the audio
    engine for its JACK probe, both started apart from the program's
    signals; one thread at a time uses one object.
*/
namespace vn
{
class SpawnedProcess
{
public:
    SpawnedProcess() = default;

    /** How a child meets the signals meant for the program. */
    enum class Signals
    {
        /** In the program's process group, every signal at its default. */
        likeAnyProgram,

        /** For a child of this program's own that must end only by itself
            or by our kill, never midway (a JACK client's open that may be
            making JACK's store, a plug-in being examined): in a process
            group of its own, which a terminal's Ctrl+C or hang-up for the
            program's group does not reach, and with SIGINT, SIGHUP and
            SIGTERM held from its first instruction until it ignores them
            (ignoreQuitSignals), so that a logout's SIGTERM to every process
            does not end it either. */
        apartFromTheProgram
    };

    /** Kills and reaps the child when it still runs. */
    ~SpawnedProcess();

    /** Starts arguments[0] (a full path; no PATH search, no shell) with the
        arguments as its argv, every one kept as it is, empty ones included.
        Returns false when the process could not be started. */
    bool start (const juce::StringArray& arguments, Signals signals = Signals::likeAnyProgram);

    /** As above, with the arguments as bytes, passed on as they are: for a
        program whose path is not UTF-8, which no juce::String holds. */
    bool startRaw (const std::vector<std::string>& arguments, Signals signals = Signals::likeAnyProgram);

    /** In a child started apartFromTheProgram, first thing: SIGINT, SIGHUP
        and SIGTERM, held since its start, are ignored from now on (also in
        the programs it starts) and no longer held. Does nothing where they
        are not all held (the same program started otherwise). */
    static void ignoreQuitSignals();

    /** The errno of the last start that failed, or 0. */
    int getStartError() const noexcept     { return startError; }

    /** True while the child runs; reaps it as soon as it has ended. */
    bool isRunning();

    /** Waits up to timeoutMs (-1: for ever) for the child to end, polling
        every pollMs; returns true when it has ended (and is reaped). */
    bool waitForExit (int timeoutMs, int pollMs = 2);

    /** Kills the child with SIGKILL and reaps it. Nothing when it has ended. */
    void kill();

    /** True when the child ended by exit (not a signal) with code 0. */
    bool exitedNormally() const noexcept   { return ended && exitedByCode && exitCode == 0; }

    /** Exit code, or -1 when it has not ended by exit. */
    int getExitCode() const noexcept       { return ended && exitedByCode ? exitCode : -1; }

    /** The signal that ended it, or 0. */
    int getTerminatingSignal() const noexcept { return ended ? signal : 0; }

    /** Process id of the running child, or 0. */
    pid_t getProcessId() const noexcept    { return ended ? 0 : pid; }

private:
    void recordStatus (int status);

    pid_t pid = 0;
    bool ended = true;
    bool exitedByCode = false;
    int exitCode = -1;
    int signal = 0;
    int startError = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpawnedProcess)
};
}
