#include "app/SystemOpen.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace vn
{
namespace
{
juce::Result describeExit (int status, const juce::String& target)
{
    if (WIFSIGNALED (status))
        return juce::Result::fail ("xdg-open was ended by signal " + juce::String (WTERMSIG (status)));

    switch (WIFEXITED (status) ? WEXITSTATUS (status) : -1)
    {
        case 0:  return juce::Result::ok();
        case 2:  return juce::Result::fail ("xdg-open can't find " + target);
        case 3:  return juce::Result::fail ("xdg-open found no program for it");
        case 4:  return juce::Result::fail ("the program for it failed");
        default: return juce::Result::fail ("xdg-open failed (exit status "
                                            + juce::String (WIFEXITED (status) ? WEXITSTATUS (status) : -1) + ")");
    }
}

void post (SystemOpenCallback onResult, juce::Result result)
{
    if (onResult != nullptr)
        juce::MessageManager::callAsync ([onResult = std::move (onResult), result] { onResult (result); });
}

/** Starts xdg-open; its pid, or 0 with the reason in error. */
pid_t spawnOpener (const juce::String& target, juce::Result& error)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // The program ignores SIGXFSZ so that a write past a file-size limit
    // fails with its reason; an ignored signal stays ignored across exec, and
    // the handler and whatever it starts are not ours: they get the default.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t fileSizeSignal;
    sigemptyset (&fileSizeSignal);
    sigaddset (&fileSizeSignal, SIGXFSZ);
    posix_spawnattr_setsigdefault (&attributes, &fileSizeSignal);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF);

    const juce::String program ("xdg-open");
    char* argv[] = { const_cast<char*> (program.toRawUTF8()), const_cast<char*> (target.toRawUTF8()), nullptr };

    pid_t pid = 0;
    const int failure = ::posix_spawnp (&pid, argv[0], &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);

    if (failure == ENOENT)
        error = juce::Result::fail ("xdg-open is not installed");
    else if (failure != 0)
        error = juce::Result::fail ("can't start xdg-open (" + juce::String (std::strerror (failure)) + ")");

    return failure == 0 ? pid : 0;
}
}

void openWithSystemHandler (const juce::String& target, SystemOpenCallback onResult, int verdictMs)
{
    if (target.isEmpty())
        return post (std::move (onResult), juce::Result::fail ("nothing to open"));

    auto error = juce::Result::ok();
    const auto pid = spawnOpener (target, error);
    if (pid == 0)
        return post (std::move (onResult), error);

    // The watcher owns the child from here on: it reports the verdict once
    // and reaps the child however long its handler keeps it.
    std::thread ([pid, target, verdictMs, onResult = std::move (onResult)]() mutable
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, verdictMs);

        for (;;)
        {
            int status = 0;
            const auto done = ::waitpid (pid, &status, WNOHANG);

            if (done == pid)
                return post (std::move (onResult), describeExit (status, target));

            if (done < 0 && errno != EINTR)
                return post (std::move (onResult), juce::Result::ok()); // reaped elsewhere; nothing left to learn

            if (juce::Time::getMillisecondCounter() >= deadline)
                break;

            juce::Thread::sleep (10);
        }

        // Still running: the handler has started and keeps xdg-open waiting.
        post (std::move (onResult), juce::Result::ok());

        int status = 0;
        while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
}
}
