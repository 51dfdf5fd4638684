/*  A stand-in for JACK's library (libjack.so.0), found before the real one
    through LD_LIBRARY_PATH. Every call goes on to the real library; only in
    the program's JACK probe child (started with the one argument
    "--probe-jack") does jack_client_open first wait:

      VN_STANDIN_JACK_DELAY_MS   milliseconds to wait; "hang" waits for ever
      VN_STANDIN_JACK_LOG        a file that gets one line per probe whose
                                 open began: "<pid> <CLOCK_MONOTONIC ms>"
      VN_STANDIN_JACK_STOP       a file: a probe child writes its pid there
                                 as the library loads, before its open, and
                                 stops itself (SIGSTOP) there
      VN_STANDIN_JACK_HOLD       a file: every client open and close of the
                                 program itself (not of a probe) waits until
                                 it exists, as on a JACK whose metadata store
                                 is damaged; each held call that begins adds
                                 "open" or "close" to VN_STANDIN_JACK_HELD_LOG
      VN_STANDIN_JACK_HOLD_CLIENT  with VN_STANDIN_JACK_HOLD: only the calls
                                 of the client of this name are held (the
                                 device's, not the scan's)
      VN_STANDIN_JACK_HOLD_ACTIVATE  a file: every activation of a client of
                                 the program itself waits until it exists,
                                 as on a server that hangs; each held one
                                 adds "activate" to VN_STANDIN_JACK_HELD_LOG

    So a test sees a JACK that answers the probe late, or never, while the
    program's own JACK client (the device) opens as usual.

    It also keeps the last port-connect callback a client gave (with its
    argument), which vn_standin_jack_port_connect_callback returns: a test
    calls it on a thread of its own, as JACK's thread calls it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <jack/jack.h>

/* Every other function JUCE and the probe use: a jump to the real one, so
   the arguments pass as they came. */
#define VN_FORWARDED(X) \
    X (jack_deactivate) X (jack_get_buffer_size) \
    X (jack_get_sample_rate) X (jack_on_shutdown) X (jack_on_info_shutdown) X (jack_port_get_buffer) \
    X (jack_port_get_total_latency) X (jack_port_register) X (jack_set_error_function) \
    X (jack_set_process_callback) X (jack_get_ports) X (jack_connect) X (jack_port_name) \
    X (jack_port_by_id) X (jack_port_connected) \
    X (jack_port_connected_to) X (jack_set_xrun_callback) X (jack_port_flags) X (jack_port_by_name) \
    X (jack_free) X (jack_get_client_name) X (jack_set_info_function) X (jack_port_unregister) \
    X (jack_disconnect) X (jack_port_type) X (jack_port_short_name) X (jack_client_name_size) \
    X (jack_port_name_size) X (jack_cpu_load) X (jack_frame_time) X (jack_last_frame_time)

#define VN_TRAMPOLINE(name)                                                       \
    __attribute__ ((visibility ("hidden"))) void* vn_real_##name;                 \
    __asm__ (".globl " #name "\n.type " #name ", @function\n" #name ":\n"         \
             "\tjmp *vn_real_" #name "(%rip)\n");
VN_FORWARDED (VN_TRAMPOLINE)

typedef jack_client_t* (*OpenFunction) (const char*, jack_options_t, jack_status_t*, ...);
typedef int (*CloseFunction) (jack_client_t*);
static OpenFunction realOpen;
static CloseFunction realClose;
typedef int (*SetPortConnectFunction) (jack_client_t*, JackPortConnectCallback, void*);
static SetPortConnectFunction realSetPortConnect;
typedef int (*ActivateFunction) (jack_client_t*);
static ActivateFunction realActivate;
static int isProbeChild (void);

__attribute__ ((constructor)) static void loadRealLibrary (void)
{
    void* real = dlopen (VN_REAL_LIBJACK, RTLD_NOW | RTLD_LOCAL);
    if (real == NULL)
    {
        fprintf (stderr, "stand-in JACK: %s\n", dlerror());
        _exit (70);
    }
    realOpen = (OpenFunction) dlsym (real, "jack_client_open");
    realClose = (CloseFunction) dlsym (real, "jack_client_close");
    realSetPortConnect = (SetPortConnectFunction) dlsym (real, "jack_set_port_connect_callback");
    realActivate = (ActivateFunction) dlsym (real, "jack_activate");
#define VN_LOAD(name) vn_real_##name = dlsym (real, #name);
    VN_FORWARDED (VN_LOAD)

    /* A probe child that stops before its open, as one stopped from a
       terminal at that moment. */
    const char* stop = getenv ("VN_STANDIN_JACK_STOP");
    if (stop != NULL && *stop != 0 && isProbeChild())
    {
        FILE* f = fopen (stop, "a");
        if (f != NULL)
        {
            fprintf (f, "%d\n", (int) getpid());
            fclose (f);
        }
        raise (SIGSTOP);
    }
}

/* The program's own client calls wait, while the file VN_STANDIN_JACK_HOLD
   names is missing. */
static void holdIfAsked (const char* what, const char* client)
{
    const char* hold = getenv ("VN_STANDIN_JACK_HOLD");
    if (hold == NULL || *hold == 0 || isProbeChild() || access (hold, F_OK) == 0)
        return;
    const char* only = getenv ("VN_STANDIN_JACK_HOLD_CLIENT");
    if (only != NULL && *only != 0 && (client == NULL || strcmp (client, only) != 0))
        return;
    const char* heldLog = getenv ("VN_STANDIN_JACK_HELD_LOG");
    if (heldLog != NULL)
    {
        FILE* f = fopen (heldLog, "a");
        if (f != NULL)
        {
            fprintf (f, "%s\n", what);
            fclose (f);
        }
    }
    struct timespec step = { 0, 10 * 1000000 };
    while (access (hold, F_OK) != 0)
        nanosleep (&step, NULL);
}

static int isProbeChild (void)
{
    char cmdline[4096];
    const int fd = open ("/proc/self/cmdline", O_RDONLY);
    if (fd < 0)
        return 0;
    const ssize_t n = read (fd, cmdline, sizeof (cmdline) - 1);
    close (fd);
    if (n <= 0)
        return 0;
    cmdline[n] = 0;
    const size_t first = strlen (cmdline) + 1;
    return first < (size_t) n && strcmp (cmdline + first, "--probe-jack") == 0;
}

typedef char* (*ClientNameFunction) (jack_client_t*);
static JackPortConnectCallback lastPortConnect;
static void* lastPortConnectArgument;

int jack_set_port_connect_callback (jack_client_t* client, JackPortConnectCallback callback, void* argument)
{
    lastPortConnect = callback;
    lastPortConnectArgument = argument;
    return realSetPortConnect (client, callback, argument);
}

JackPortConnectCallback vn_standin_jack_port_connect_callback (void** argument)
{
    *argument = lastPortConnectArgument;
    return lastPortConnect;
}

int jack_activate (jack_client_t* client)
{
    const char* hold = getenv ("VN_STANDIN_JACK_HOLD_ACTIVATE");
    if (hold != NULL && *hold != 0 && ! isProbeChild() && access (hold, F_OK) != 0)
    {
        const char* heldLog = getenv ("VN_STANDIN_JACK_HELD_LOG");
        FILE* f = heldLog != NULL ? fopen (heldLog, "a") : NULL;
        if (f != NULL)
        {
            fprintf (f, "activate\n");
            fclose (f);
        }
        struct timespec step = { 0, 10 * 1000000 };
        while (access (hold, F_OK) != 0)
            nanosleep (&step, NULL);
    }
    return realActivate (client);
}

int jack_client_close (jack_client_t* client)
{
    holdIfAsked ("close", client != NULL ? ((ClientNameFunction) vn_real_jack_get_client_name) (client) : NULL);
    return realClose (client);
}

jack_client_t* jack_client_open (const char* name, jack_options_t options, jack_status_t* status, ...)
{
    holdIfAsked ("open", name);
    if (isProbeChild())
    {
        const char* log = getenv ("VN_STANDIN_JACK_LOG");
        if (log != NULL)
        {
            struct timespec now;
            clock_gettime (CLOCK_MONOTONIC, &now);
            FILE* f = fopen (log, "a");
            if (f != NULL)
            {
                fprintf (f, "%d %lld\n", (int) getpid(), (long long) now.tv_sec * 1000 + now.tv_nsec / 1000000);
                fclose (f);
            }
        }

        const char* delay = getenv ("VN_STANDIN_JACK_DELAY_MS");
        if (delay != NULL && strcmp (delay, "hang") == 0)
            for (;;)
                pause();
        /* "release": the open waits until the test makes the file named by
           VN_STANDIN_JACK_RELEASE, so a test holds the answer back for as
           long as it checks what happens meanwhile. */
        const char* release = getenv ("VN_STANDIN_JACK_RELEASE");
        if (delay != NULL && strcmp (delay, "release") == 0 && release != NULL)
        {
            struct timespec step = { 0, 10 * 1000000 };
            while (access (release, F_OK) != 0)
                nanosleep (&step, NULL);
            delay = NULL;
        }
        if (delay != NULL)
        {
            const long ms = atol (delay);
            struct timespec wait = { ms / 1000, (ms % 1000) * 1000000 };
            while (nanosleep (&wait, &wait) != 0) {}
        }
    }

    if (options & JackServerName)
    {
        va_list args;
        va_start (args, status);
        const char* server = va_arg (args, const char*);
        va_end (args);
        return realOpen (name, options, status, server);
    }
    return realOpen (name, options, status);
}
