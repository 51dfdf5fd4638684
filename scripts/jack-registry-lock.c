/*  Runs a command while holding JACK's registry lock, as JACK's own
    programs hold it while they read or change the server registry in shared
    memory: one System V semaphore (key 0x282929, created with the value 1
    when missing), taken by subtracting 1 with SEM_UNDO, so that it comes
    back even when this program is killed.

        jack-registry-lock <seconds> <command> [arguments...]

    Waits at most <seconds> for the lock; exits 75 when it was not had (the
    command is not run), else with the command's exit status. A quit signal
    (SIGTERM, SIGINT, SIGHUP) is passed on to the command; one that comes
    before the command has started keeps it from running. The command never
    outlives this program: killed outright, this program gives the lock
    back, and the command is killed with it. The key can
    be replaced through VN_JACK_REGISTRY_KEY (a number, for tests that must
    not hold the machine's lock).
*/
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static volatile pid_t child = -1;
static volatile sig_atomic_t signalled = 0;

static const int quitSignals[] = { SIGTERM, SIGINT, SIGHUP };
#define NUM_QUIT_SIGNALS ((int) (sizeof (quitSignals) / sizeof (quitSignals[0])))

/* The command must not go on without the lock: a signal that ends this
   program ends it too. */
static void passOn (int signalNumber)
{
    signalled = signalNumber;
    if (child > 0)
        kill (child, signalNumber);
}

static void setQuitSignalAction (void (*handler) (int))
{
    struct sigaction action = { 0 };
    action.sa_handler = handler;
    sigemptyset (&action.sa_mask);
    for (int i = 0; i < NUM_QUIT_SIGNALS; ++i)
        sigaction (quitSignals[i], &action, NULL);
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

    /* From here until the child's pid is known, quit signals wait: one that
       came in between would find no child to pass on to and be lost, and
       the command would still run. The child is held at a pipe until then,
       so a signal that came before it started keeps it from running. */
    sigset_t quitSet, previousMask;
    sigemptyset (&quitSet);
    for (int i = 0; i < NUM_QUIT_SIGNALS; ++i)
        sigaddset (&quitSet, quitSignals[i]);
    sigprocmask (SIG_BLOCK, &quitSet, &previousMask);
    setQuitSignalAction (passOn);

    int go[2] = { -1, -1 };
    if (pipe2 (go, O_CLOEXEC) != 0)
    {
        perror ("jack-registry-lock: pipe");
        struct sembuf release = { 0, 1, SEM_UNDO };
        semop (id, &release, 1);
        return 71;
    }

    const pid_t parent = getpid();
    const pid_t started = fork();
    if (started == 0)
    {
        /* The command's own signal state, and its end when this program is
           killed (SIGKILL can't be passed on, and the lock is then free). */
        setQuitSignalAction (SIG_DFL);
        if (prctl (PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
            _exit (126);
        sigprocmask (SIG_SETMASK, &previousMask, NULL);

        close (go[1]);
        char byte = 0;
        ssize_t n;
        while ((n = read (go[0], &byte, 1)) < 0 && errno == EINTR) {}
        if (n != 1)
            _exit (125);   /* not to run: the signal that said so ends us first */

        execvp (argv[2], argv + 2);
        perror ("jack-registry-lock: exec");
        _exit (127);
    }

    child = started;
    sigprocmask (SIG_SETMASK, &previousMask, NULL);   /* a waiting signal is passed on here */
    close (go[0]);
    if (child > 0 && signalled == 0)
    {
        ssize_t n;
        while ((n = write (go[1], "", 1)) < 0 && errno == EINTR) {}
    }
    close (go[1]);

    int status = 0;
    if (child > 0)
        while (waitpid (child, &status, 0) < 0 && errno == EINTR) {}

    struct sembuf release = { 0, 1, SEM_UNDO };
    semop (id, &release, 1);

    if (child < 0)
        return 71;
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}
