/*  Runs a command while holding JACK's registry lock, as JACK's own
    programs hold it while they read or change the server registry in shared
    memory: one System V semaphore (key 0x282929, created with the value 1
    when missing), taken by subtracting 1 with SEM_UNDO, so that it comes
    back even when this program is killed.

        jack-registry-lock <seconds> <command> [arguments...]

    Waits at most <seconds> for the lock; exits 75 when it was not had (the
    command is not run), else with the command's exit status. The key can
    be replaced through VN_JACK_REGISTRY_KEY (a number, for tests that must
    not hold the machine's lock).
*/
#define _GNU_SOURCE
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static volatile pid_t child = -1;

/* The command must not go on without the lock: a signal that ends this
   program ends it too. */
static void passOn (int signalNumber)
{
    if (child > 0)
        kill (child, signalNumber);
}

static int openSemaphore (key_t key)
{
    int id = semget (key, 0, 0);
    if (id >= 0)
        return id;

    /* As JACK does: whoever creates it makes it free (value 1). */
    id = semget (key, 1, IPC_CREAT | IPC_EXCL | 0666);
    if (id >= 0)
    {
        struct sembuf release = { 0, 1, 0 };
        if (semop (id, &release, 1) == 0)
            return id;
        return -1;
    }
    return errno == EEXIST ? semget (key, 0, 0) : -1;
}

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        fprintf (stderr, "usage: %s <seconds> <command> [arguments...]\n", argv[0]);
        return 64;
    }

    const char* keyText = getenv ("VN_JACK_REGISTRY_KEY");
    const key_t key = keyText != NULL && *keyText != 0 ? (key_t) strtol (keyText, NULL, 0) : (key_t) 0x282929;
    const int id = openSemaphore (key);
    if (id < 0)
    {
        perror ("jack-registry-lock: semget");
        return 75;
    }

    struct timespec wait = { atoi (argv[1]), 0 };
    struct sembuf take = { 0, -1, SEM_UNDO };
    if (semtimedop (id, &take, 1, &wait) != 0)
    {
        fprintf (stderr, "jack-registry-lock: JACK's registry lock was not free within %s s\n", argv[1]);
        return 75;
    }

    struct sigaction action = { 0 };
    action.sa_handler = passOn;
    sigemptyset (&action.sa_mask);
    sigaction (SIGTERM, &action, NULL);
    sigaction (SIGINT, &action, NULL);
    sigaction (SIGHUP, &action, NULL);

    child = fork();
    if (child == 0)
    {
        execvp (argv[2], argv + 2);
        perror ("jack-registry-lock: exec");
        _exit (127);
    }

    int status = 0;
    if (child > 0)
        while (waitpid (child, &status, 0) < 0 && errno == EINTR) {}

    struct sembuf release = { 0, 1, SEM_UNDO };
    semop (id, &release, 1);

    if (child < 0)
        return 71;
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}
