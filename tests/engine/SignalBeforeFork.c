/*  Preloaded into a program under test: its next fork() is preceded by the
    signal named in VN_SIGNAL_BEFORE_FORK (a number), sent to the program
    itself, as a signal that arrives just before the fork would. The
    variable is removed first, so no child that inherits the environment
    does it again. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__ ((visibility ("default"))) pid_t fork (void)
{
    pid_t (*realFork) (void) = (pid_t (*) (void)) dlsym (RTLD_NEXT, "fork");
    const char* text = getenv ("VN_SIGNAL_BEFORE_FORK");
    const int signalNumber = text != NULL ? atoi (text) : 0;
    unsetenv ("VN_SIGNAL_BEFORE_FORK");

    if (signalNumber > 0)
        kill (getpid(), signalNumber);

    return realFork();
}
