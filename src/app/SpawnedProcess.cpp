#include "app/SpawnedProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vn
{
SpawnedProcess::~SpawnedProcess()
{
    kill();
}

namespace
{
constexpr int quitSignals[] = { SIGINT, SIGHUP, SIGTERM };
}

bool SpawnedProcess::start (const juce::StringArray& arguments, Signals signals)
{
    std::vector<std::string> storage;
    storage.reserve ((size_t) arguments.size());
    for (auto& a : arguments)
        storage.emplace_back (a.toStdString());

    return startRaw (storage, signals);
}

bool SpawnedProcess::startRaw (const std::vector<std::string>& arguments, Signals signals)
{
    kill();
    startError = 0;

    if (arguments.empty() || arguments[0].empty() || arguments[0][0] != '/')
    {
        startError = ENOENT;
        return false;
    }

    auto storage = arguments;

    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init (&actions);
    posix_spawnattr_init (&attributes);

    // Standard handles on /dev/null; every other descriptor closed, also
    // those that another thread opened without O_CLOEXEC.
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);

    // A clean signal state: nothing blocked, nothing ignored that we ignore,
    // except SIGXFSZ: ignored by the program, so that a write past a
    // file-size limit fails with its reason instead of killing the writer.
    sigset_t held, allSignals;
    sigemptyset (&held);
    sigfillset (&allSignals);
    sigdelset (&allSignals, SIGXFSZ);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;

    // Apart: the group is made and the quit signals are held before the
    // child's program runs, so no moment is left in which they reach it.
    if (signals == Signals::apartFromTheProgram)
    {
        for (auto s : quitSignals)
            sigaddset (&held, s);
        posix_spawnattr_setpgroup (&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }

    posix_spawnattr_setsigmask (&attributes, &held);
    posix_spawnattr_setsigdefault (&attributes, &allSignals);
    posix_spawnattr_setflags (&attributes, flags);

    pid_t child = 0;
    const int error = posix_spawn (&child, argv[0], &actions, &attributes, argv.data(), environ);

    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);

    if (error != 0)
    {
        startError = error;
        return false;
    }

    pid = child;
    ended = false;
    exitedByCode = false;
    exitCode = -1;
    signal = 0;
    return true;
}

void SpawnedProcess::ignoreQuitSignals()
{
    sigset_t set, current;
    sigemptyset (&set);
    for (auto s : quitSignals)
        sigaddset (&set, s);

    // Only where the start held them: the program itself run by hand with
    // the same arguments keeps its Ctrl+C.
    ::pthread_sigmask (SIG_BLOCK, nullptr, &current);
    for (auto s : quitSignals)
        if (sigismember (&current, s) != 1)
            return;

    // Ignored before they are let through: one that came meanwhile is
    // dropped, not taken.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset (&ignore.sa_mask);
    for (auto s : quitSignals)
        ::sigaction (s, &ignore, nullptr);

    ::pthread_sigmask (SIG_UNBLOCK, &set, nullptr);
}

void SpawnedProcess::recordStatus (int status)
{
    ended = true;
    exitedByCode = WIFEXITED (status);
    exitCode = exitedByCode ? WEXITSTATUS (status) : -1;
    signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
}

bool SpawnedProcess::isRunning()
{
    if (ended)
        return false;

    for (;;)
    {
        int status = 0;
        const auto result = ::waitpid (pid, &status, WNOHANG);

        if (result == 0)
            return true;

        if (result == pid)
        {
            recordStatus (status);
            return false;
        }

        if (result < 0 && errno == EINTR)
            continue;

        // ECHILD: reaped elsewhere (SIGCHLD ignored); it is gone either way.
        ended = true;
        return false;
    }
}

bool SpawnedProcess::waitForExit (int timeoutMs, int pollMs)
{
    const auto startMs = juce::Time::getMillisecondCounter();

    while (isRunning())
    {
        if (timeoutMs >= 0 && (int) (juce::Time::getMillisecondCounter() - startMs) >= timeoutMs)
            return false;

        juce::Thread::sleep (pollMs);
    }

    return true;
}

void SpawnedProcess::kill()
{
    if (! isRunning())
        return;

    ::kill (pid, SIGKILL);

    for (;;)
    {
        int status = 0;
        const auto result = ::waitpid (pid, &status, 0);

        if (result == pid)
        {
            recordStatus (status);
            return;
        }

        if (result < 0 && errno == EINTR)
            continue;

        ended = true;
        return;
    }
}
}
