#include "app/SystemOpen.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace vn
{
juce::Result openWithSystemHandler (const juce::String& target, int timeoutMs)
{
    if (target.isEmpty())
        return juce::Result::fail ("nothing to open");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    const juce::String program ("xdg-open");
    char* argv[] = { const_cast<char*> (program.toRawUTF8()), const_cast<char*> (target.toRawUTF8()), nullptr };

    pid_t pid = 0;
    const int error = ::posix_spawnp (&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy (&actions);

    if (error == ENOENT)
        return juce::Result::fail ("xdg-open is not installed");
    if (error != 0)
        return juce::Result::fail ("can't start xdg-open (" + juce::String (std::strerror (error)) + ")");

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    for (;;)
    {
        int status = 0;
        const auto done = ::waitpid (pid, &status, WNOHANG);

        if (done == pid)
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

        if (done < 0 && errno != EINTR)
            return juce::Result::ok(); // reaped elsewhere; nothing left to learn

        if (juce::Time::getMillisecondCounter() >= deadline)
        {
            // Some handlers keep xdg-open waiting until the program closes:
            // it started, so reap it in the background.
            std::thread ([pid] { int s = 0; ::waitpid (pid, &s, 0); }).detach();
            return juce::Result::ok();
        }

        juce::Thread::sleep (10);
    }
}
}
