/*  A player's instrument for the end-to-end take tests: a JACK client
    ("vn-take-feeder") whose output port plays, at frame k since it started,
    the value takeFeederValue (k) below, and which connects that port to every
    input port of the client named by argv[1] as soon as they appear. It
    prints "connected" once it has, then waits to be killed. The server is
    the one JACK_DEFAULT_SERVER names. SIGTERM or SIGINT closes the client
    before it ends: a client that just vanishes keeps a synchronous server
    waiting for it, and a server that has to be killed leaves its entry in
    JACK's registry. */
#include <jack/jack.h>

#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <pthread.h>
#include <unistd.h>

#include "TakeFeeder.h"

static jack_port_t* out;
static uint64_t frame;

static int process (jack_nframes_t n, void* arg)
{
    (void) arg;
    float* buffer = (float*) jack_port_get_buffer (out, n);
    for (jack_nframes_t i = 0; i < n; ++i)
        buffer[i] = takeFeederValue (frame + i);
    frame += n;
    return 0;
}

int main (int argc, char** argv)
{
    if (argc < 2)
        return 2;

    // Blocked here, so that JACK's threads block them too: main takes them.
    sigset_t ending;
    sigemptyset (&ending);
    sigaddset (&ending, SIGTERM);
    sigaddset (&ending, SIGINT);
    pthread_sigmask (SIG_BLOCK, &ending, NULL);

    jack_status_t status;
    jack_client_t* client = jack_client_open ("vn-take-feeder", JackNoStartServer, &status);
    if (client == NULL)
        return 1;
    out = jack_port_register (client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (out == NULL || jack_set_process_callback (client, process, NULL) != 0 || jack_activate (client) != 0)
        return 1;

    char pattern[256];
    snprintf (pattern, sizeof (pattern), "^%s:", argv[1]);
    for (int attempt = 0; attempt < 600; ++attempt)
    {
        const char** ports = jack_get_ports (client, pattern, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
        if (ports != NULL && ports[0] != NULL)
        {
            int connected = 1;
            for (int i = 0; ports[i] != NULL; ++i)
            {
                const int r = jack_connect (client, jack_port_name (out), ports[i]);
                connected = connected && (r == 0 || r == EEXIST);
            }
            jack_free (ports);
            if (connected)
            {
                printf ("connected\n");
                fflush (stdout);
                int sig = 0;
                sigwait (&ending, &sig);
                jack_client_close (client);
                return 0;
            }
        }
        else if (ports != NULL)
        {
            jack_free (ports);
        }
        usleep (100000);
    }
    return 1;
}
