/*  Another program's JACK client for the end-to-end tests: it registers the
    client named by argv[1] and, for each further argument, an output port
    and an input port of that name, all as raw bytes (they need not be
    UTF-8), activates, prints "ready" and then waits to be killed. The
    server is the one JACK_DEFAULT_SERVER names. Its ports are marked
    physical, as a sound card's are: only a device's capture ports are
    offered as an input, never another program's output. */
#include <jack/jack.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc < 3)
        return 2;

    jack_status_t status;
    jack_client_t* client = jack_client_open (argv[1], JackNoStartServer | JackUseExactName, &status);
    if (client == NULL)
        return 1;

    for (int i = 2; i < argc; ++i)
    {
        char name[256];
        snprintf (name, sizeof (name), "%s out", argv[i]);
        if (jack_port_register (client, name, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput | JackPortIsPhysical | JackPortIsTerminal, 0) == NULL)
            return 1;
        snprintf (name, sizeof (name), "%s in", argv[i]);
        if (jack_port_register (client, name, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput | JackPortIsPhysical | JackPortIsTerminal, 0) == NULL)
            return 1;
    }

    if (jack_activate (client) != 0)
        return 1;

    printf ("ready\n");
    fflush (stdout);

    for (;;)
        pause();
}
