#include "app/QuitSignals.h"

#include "app/Log.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace vn
{
namespace
{
constexpr int quitSignals[] = { SIGTERM, SIGINT, SIGHUP };
constexpr size_t numQuitSignals = sizeof (quitSignals) / sizeof (quitSignals[0]);

// Made once, never closed: a handler may be running on another thread at
// any moment, and a closed descriptor's number would soon name another file.
int quitPipe[2] = { -1, -1 };

// Which signals are ours; fixed before any of them is handled.
bool handled[numQuitSignals] {};

enum Stage : int
{
    running,      // the message loop reads the pipe
    quitting,     // the quit has begun; nothing is saved yet
    saved,        // session and settings are on disk
    endingAtOnce, // a further signal ends the process now
    finished      // the quit ended by itself; signals are absorbed
};

std::atomic<int> stage { running };
std::atomic<bool> signalledDuringQuit { false };

// Message thread only.
std::function<void()> terminationCallback;
bool loopReadsPipe = false;

void onQuitSignal (int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write (quitPipe[1], &byte, 1);   // a full pipe has one already
    errno = savedErrno;
}

void setActions()
{
    struct sigaction ours {};
    ours.sa_handler = onQuitSignal;
    sigemptyset (&ours.sa_mask);
    ours.sa_flags = SA_RESTART;

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset (&ignore.sa_mask);

    for (size_t i = 0; i < numQuitSignals; ++i)
        ::sigaction (quitSignals[i], handled[i] ? &ours : &ignore, nullptr);
}

// All of them, the ignored ones too: one that came while another action
// was set would be taken by it.
sigset_t quitSignalSet()
{
    sigset_t set;
    sigemptyset (&set);
    for (auto signalNumber : quitSignals)
        sigaddset (&set, signalNumber);
    return set;
}

bool drainPipe()
{
    bool any = false;
    char buffer[16];
    for (;;)
    {
        const auto n = ::read (quitPipe[0], buffer, sizeof (buffer));
        if (n > 0)
        {
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return any;
    }
}

void endAtOnceIfSaved()
{
    int expected = saved;
    if (! stage.compare_exchange_strong (expected, endingAtOnce))
        return;

    // What is left (windows, the device, the plug-ins) holds nothing that
    // the next start needs; a plug-in that never returns would hold it for
    // ever. The log still ends as after any quit, so the next start sees a
    // clean end.
    writeLogLine ("A second quit signal: the session and settings are saved, the rest of the quit is cut short");
    endLog();
    ::_exit (0);
}

void readPipeDuringQuit()
{
    for (;;)
    {
        pollfd watched { quitPipe[0], POLLIN, 0 };
        if (::poll (&watched, 1, -1) < 0 && errno != EINTR)
            return;

        if (! drainPipe())
            continue;

        signalledDuringQuit.store (true);
        endAtOnceIfSaved();
    }
}
}

//==============================================================================
void prepareQuitSignals()
{
    if (quitPipe[0] >= 0 || ::pipe2 (quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    for (size_t i = 0; i < numQuitSignals; ++i)
    {
        // SIGINT or SIGHUP ignored by whoever started us (nohup, a shell's
        // background job) stays ignored: they asked for the run to go on.
        struct sigaction previous {};
        ::sigaction (quitSignals[i], nullptr, &previous);
        handled[i] = quitSignals[i] == SIGTERM || previous.sa_handler != SIG_IGN;
    }

    setActions();
}

void holdQuitSignals()
{
    if (quitPipe[0] < 0)
        return;

    const auto set = quitSignalSet();
    ::pthread_sigmask (SIG_BLOCK, &set, nullptr);
}

void reclaimQuitSignals()
{
    if (quitPipe[0] < 0)
        return;

    setActions();
    const auto set = quitSignalSet();
    ::pthread_sigmask (SIG_UNBLOCK, &set, nullptr);
}

void installTerminationHandler (std::function<void()> onTerminate)
{
    JUCE_ASSERT_MESSAGE_THREAD
    prepareQuitSignals();

    if (quitPipe[0] < 0 || loopReadsPipe)
        return;

    terminationCallback = std::move (onTerminate);
    loopReadsPipe = true;

    juce::LinuxEventLoop::registerFdCallback (quitPipe[0], [] (int)
    {
        if (drainPipe() && stage.load() == running && terminationCallback)
            terminationCallback();
    });
}

void removeTerminationHandler()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! loopReadsPipe)
        return;

    juce::LinuxEventLoop::unregisterFdCallback (quitPipe[0]);
    loopReadsPipe = false;
    terminationCallback = nullptr;

    int expected = running;
    if (stage.compare_exchange_strong (expected, quitting))
        std::thread (readPipeDuringQuit).detach();
}

void noteQuitStateSaved()
{
    int expected = quitting;
    if (stage.compare_exchange_strong (expected, saved) && signalledDuringQuit.load())
        endAtOnceIfSaved();
}

void finishQuit()
{
    for (;;)
    {
        int current = stage.load();
        if (current == endingAtOnce)
            for (;;)
                ::pause();   // the other thread ends the process

        if (stage.compare_exchange_weak (current, finished))
            return;
    }
}
}
