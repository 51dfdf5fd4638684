#include <gtest/gtest.h>

#include "app/QuitSignals.h"
#include "engine/JackProbe.h"
#include "TestDisplay.h"
#include "TestSupport.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

/*  The program's JACK probe child under the signals meant for the program:
    Ctrl+C in a terminal and a closed terminal go to the program's whole
    process group, a logout's SIGTERM to each of its processes. The probe's
    JACK open may be making JACK's metadata store at that moment, and a
    client ended there leaves the store broken for every JACK program of the
    user (each then waits 18 s, or for ever). The stand-in JACK library
    (StandInJack.c) holds the probe inside its open until the test lets it
    go on, so the signal always comes while the open runs; then the real
    open makes the store, in a /dev/shm of the test's own. */
namespace
{
const char* resultName (vn::JackProbeResult result)
{
    switch (result)
    {
        case vn::JackProbeResult::serverRuns: return "serverRuns";
        case vn::JackProbeResult::noServer:   return "noServer";
        case vn::JackProbeResult::noAnswer:   return "noAnswer";
        case vn::JackProbeResult::failed:     return "failed";
    }
    return "?";
}

/** A private /dev/shm: a mount namespace with a tmpfs there (and a user
    namespace, so that it needs no root). */
juce::StringArray inPrivateShm (const juce::StringArray& command)
{
    juce::StringArray wrapped { "unshare", "-r", "-m", "sh", "-c",
                                "mount -t tmpfs vn-probe-signals /dev/shm && exec \"$0\" \"$@\"" };
    wrapped.addArray (command);
    return wrapped;
}
}

/*  The program as a shell starts it (a process group of its own) with its
    own answer to the quit signals, asking JACK once. Prints the probe's
    answer and what became of JACK's metadata store: "<answer> <store>",
    the store "sound", "empty" (its region file: broken) or "none". */
VN_TEST_CHILD (ProgramAskingJack)
{
    ::setpgid (0, 0);
    vn::prepareQuitSignals();

    const auto result = vn::probeJack();
    const juce::File region ("/dev/shm/jack_db-" + juce::String ((int) ::getuid()) + "/__db.001");
    std::printf ("%s %s\n", resultName (result),
                 ! region.existsAsFile() ? "none" : region.getSize() > 0 ? "sound" : "empty");
    std::fflush (stdout);
    std::_Exit (0);
}

TEST (JackProbe, NoQuitSignalMeantForTheProgramEndsItsProbe)
{
    // Never signalled beside the machine's own JACK store: without user and
    // mount namespaces the test command fails here rather than skip.
    VN_NEEDS_PART (vn::test::runCommand (inPrivateShm ({ "echo", "ok" }), {}, 30000).trim() == "ok")
        << "no user and mount namespaces here";

    struct Case
    {
        const char* name;
        int signal;
        bool toGroup;   // else to each process: the program and its probe
    };
    const Case cases[] = {
        { "Ctrl+C in the terminal",  SIGINT,  true },
        { "the terminal closed",     SIGHUP,  true },
        { "a logout",                SIGTERM, false },
    };

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::TemporaryFile opens (".log"), release (".release");
        release.getFile().deleteFile();
        const vn::test::Environment env {
            { "LD_LIBRARY_PATH", VN_STANDIN_JACK_DIR },
            { "VN_STANDIN_JACK_DELAY_MS", "release" },
            { "VN_STANDIN_JACK_RELEASE", release.getFile().getFullPathName().toStdString() },
            { "VN_STANDIN_JACK_LOG", opens.getFile().getFullPathName().toStdString() },
            { "JACK_DEFAULT_SERVER", "vn-nobody-" + std::to_string (::getpid()) },
            { "JACK_NO_AUDIO_RESERVATION", "1" },
        };

        vn::test::TestProcess program;
        ASSERT_TRUE (program.start (inPrivateShm ({ self, vn::test::childArgument ("ProgramAskingJack") }), env, true));

        // The probe is inside its JACK open.
        pid_t probe = 0;
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        while (probe == 0 && program.isRunning() && juce::Time::getMillisecondCounter() < deadline)
        {
            probe = (pid_t) opens.getFile().loadFileAsString().upToFirstOccurrenceOf (" ", false, false).getIntValue();
            juce::Thread::sleep (10);
        }
        ASSERT_NE (probe, 0) << "the probe never opened JACK";
        EXPECT_EQ (vn::test::quitSignalState (probe), juce::String ("ignored"));

        if (c.toGroup)
        {
            ASSERT_EQ (::kill (-program.getPid(), c.signal), 0);
        }
        else
        {
            ::kill (program.getPid(), c.signal);
            ::kill (probe, c.signal);
        }

        // A signal that ends a process does so at once; a second is plenty
        // even on a busy machine.
        for (int i = 0; i < 100 && vn::test::processRuns (probe); ++i)
            juce::Thread::sleep (10);
        EXPECT_TRUE (vn::test::processRuns (probe)) << "the probe was ended inside its JACK open";

        release.getFile().create();
        const auto said = juce::StringArray::fromLines (program.readOutput (60000).trim());
        EXPECT_EQ (said[said.size() - 1], juce::String ("noServer sound")) << "the probe's answer and JACK's store";
        EXPECT_TRUE (program.waitForExit (60000));
    }
}
