#pragma once

#include <functional>

/*  The quit signals: a logout or `kill` (SIGTERM), Ctrl+C in the terminal
    (SIGINT) and a closed terminal (SIGHUP) end the run the way the window's
    close button does, from the first moment of main() to the end.

    Each signal writes one byte into a pipe that is made once and stays open
    until the process ends, so that a handler running on any thread at any
    moment only ever writes into that pipe. While the application runs, its
    message loop reads the pipe and asks for the quit (bytes written before
    the loop ran are read at its first turn). Once the quit is under way the
    loop no longer runs: a thread of its own then reads the pipe, and a
    further signal ends the process at once as soon as the session and
    settings are on disk (a plug-in that never returns can't hold the quit
    for ever), with "Quit" logged and the run markers removed.

    SIGINT and SIGHUP that the process was started with ignored (nohup, a
    shell's background job) stay ignored.

    Process-wide. prepareQuitSignals and the hold/reclaim pair run on the
    main thread before or while JUCE starts; the rest on the message thread
    unless said otherwise.
*/
namespace vn
{
/** main(), first: sets up the pipe and the signals' actions. Only the first
    call does anything. */
void prepareQuitSignals();

/** main(), before JUCE's runtime starts: the quit signals wait (blocked in
    this thread, and in the threads it starts meanwhile) until
    reclaimQuitSignals. JUCE sets a SIGINT action of its own as it starts,
    which would take Ctrl+C past the application. */
void holdQuitSignals();

/** Once JUCE's runtime has started (the application factory): sets the
    signals' actions again over whatever was set meanwhile, then lets a
    signal that came in the meantime through, to the pipe. */
void reclaimQuitSignals();

/** Message thread: the message loop reads the pipe and calls onTerminate
    for what it finds, also for signals that came before this call. Prepares
    the signals first when main() did not. Call once. */
void installTerminationHandler (std::function<void()> onTerminate);

/** Message thread, once the quit has begun (the message loop has ended or
    will not turn again): the loop stops reading the pipe and a thread of
    its own takes over. From now on a further quit signal ends the process
    at once once noteQuitStateSaved has been called, and at that call when
    the signal came before it. */
void removeTerminationHandler();

/** Any thread: the session and the settings of the quit are on disk; what
    is left of the quit (closing windows, the device and the plug-ins) may
    be cut short. Does nothing unless the quit has begun. */
void noteQuitStateSaved();

/** Message thread, just before the log's last line: the quit has come to
    its end by itself, and a later signal is only absorbed. When a second
    signal's end of the process is already under way, this waits for it
    (the process ends inside this call). */
void finishQuit();
}
