#include "TestDisplay.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>

/*  The program on a desktop whose sound goes through PipeWire: a PipeWire
    of the test's own (with its session manager and a session bus, headless,
    in the sandbox's runtime folder) and a null sink for the card. On ALSA's
    device, the default device is PipeWire's plug-in, set by the sandbox
    home's own .asoundrc, and no JACK server answers; on JACK's, the program
    runs under pw-jack (PipeWire's JACK library). */
namespace vn::test
{
namespace
{
/** Runs PipeWire until the test ends; kills it (-9) and starts it again
    when the test asks, through files in its folder. */
constexpr const char* soundServerScript = R"SH(
cd "$VN_PW_DIR" || exit 1
up() {
    pipewire > pw.log 2>&1 & echo $! > pw.pid
    for i in $(seq 200); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && pw-cli info 0 > /dev/null 2>&1 && break; sleep 0.05; done
    wireplumber > wp.log 2>&1 & echo $! > wp.pid
    pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=vn-card media.class=Audio/Sink object.linger=true audio.position=[FL FR] }' > card.log 2>&1
    echo up >> states
}
up
while [ ! -e stop ]; do
    if [ -e kill ]; then
        rm -f kill
        kill -9 "$(cat pw.pid)"; kill "$(cat wp.pid)"; wait
        echo down >> states
    fi
    if [ -e start ]; then
        rm -f start
        up
    fi
    sleep 0.05
done
kill "$(cat wp.pid)" "$(cat pw.pid)" 2> /dev/null
wait
)SH";

class SoundServerEndToEnd : public ::testing::Test, protected ProgramSandbox
{
protected:
    void SetUp() override
    {
        VN_NEEDS_PART (isReady()) << "no Xvfb";
        VN_NEEDS_PART (juce::File ("/usr/bin/pipewire").existsAsFile() && juce::File ("/usr/bin/wireplumber").existsAsFile()
                       && juce::File ("/usr/bin/dbus-run-session").existsAsFile())
            << "no PipeWire, WirePlumber or session bus";
        ASSERT_TRUE (home().getChildFile (".asoundrc").replaceWithText (
            "pcm.!default {\n    type pipewire\n    hint { show on description \"PipeWire (test)\" }\n}\n"
            "ctl.!default { type pipewire }\n"));

        auto e = env();
        e["VN_PW_DIR"] = folder.getFullPathName().toStdString();
        ASSERT_TRUE (server.start ({ "dbus-run-session", "--", "sh", "-c", soundServerScript }, e));
        ASSERT_TRUE (waitUntil ([&] { return states() == "up"; }, 30000)) << "PipeWire did not start";
    }

    void TearDown() override
    {
        if (process != nullptr && process->isRunning())
        {
            process->kill (SIGTERM);
            process->waitForExit (20000);
        }
        folder.getChildFile ("stop").create();
        server.waitForExit (20000);
    }

    Environment env() const override
    {
        auto e = ProgramSandbox::env();
        e["JACK_DEFAULT_SERVER"] = "vn-nobody-" + std::to_string (::getpid());
        e["JACK_NO_START_SERVER"] = "1";
        return e;
    }

    juce::String states() const
    {
        return juce::StringArray::fromLines (folder.getChildFile ("states").loadFileAsString().trim()).joinIntoString (" ");
    }

    /** The program as pw-jack starts it: on PipeWire's JACK library. */
    std::unique_ptr<TestProcess> startOnPipeWiresJack() const
    {
        auto p = std::make_unique<TestProcess>();
        p->start ({ "pw-jack", VN_PROGRAM }, env());
        watchProgram (*p);
        return p;
    }

    /** What pw-link lists (-o: output ports, -l: links). */
    juce::String pwLink (const char* what) const { return runCommand ({ "pw-link", what }, env()); }

    /** The program's threads of that name. */
    int threadsNamed (const juce::String& name) const
    {
        int n = 0;
        for (const auto& task : juce::File ("/proc/" + juce::String (process->getPid()) + "/task")
                                    .findChildFiles (juce::File::findDirectories, false))
            n += task.getChildFile ("comm").loadFileAsString().trim() == name ? 1 : 0;
        return n;
    }

    /** Kills the sound server, and waits for the program to say that its
        device stopped and that none is open. */
    void killServer (juce::String& expectedStates, const juce::String& stopped)
    {
        const auto logged = log().length();
        ASSERT_TRUE (folder.getChildFile ("kill").create().wasOk());
        expectedStates << " down";
        ASSERT_TRUE (waitUntil ([&] { return states() == expectedStates; }, 20000));
        EXPECT_TRUE (waitWhileRunning ([&] { return log().substring (logged).contains (stopped); }, 0, 20000))
            << log().substring (logged);
        EXPECT_TRUE (waitWhileRunning ([&] { return log().substring (logged).contains ("Audio device: none"); }, 0, 20000))
            << log().substring (logged);
    }

    /** The player's next step that needs a device: the audio settings,
        from the gear's menu, or Space. */
    void stepThatNeedsADevice (const juce::String& window, bool bySettings)
    {
        if (! bySettings)
        {
            xdo ({ "key", "space" });
            return;
        }
        ASSERT_TRUE (openMenuAt (window, process->getPid(), { 881, 26 }, { 760, 110, 120, 40 }))
            << "the gear's menu did not open";
        xdo ({ "key", "Down", "Return" });   // "Audio settings…", its first item
    }

    juce::File folder { [this] { auto f = home().getSiblingFile ("sound-server"); f.createDirectory(); return f; }() };
    TestProcess server;
    std::unique_ptr<TestProcess> process;
};
}

/*  PipeWire killed while the program plays on ALSA's default device (its
    plug-in), then started again, twice: the program says at once that the
    device stopped, no thread of its device is left to spin on the dead
    stream, and the player's next step that needs a device after PipeWire
    came back opens the device again: opening the audio settings, then
    Space. */
TEST_F (SoundServerEndToEnd, ASoundServerThatRestartsUnderTheAlsaDeviceIsToldAndTheDeviceOpensAgainAtThePlayersNextStep)
{
    process = startProgram();
    const auto window = findWindow ("Vantrelo", process->getPid(), 60000);
    ASSERT_TRUE (window.isNotEmpty());
    ASSERT_TRUE (waitForLog ("Audio device: ALSA / PipeWire (test)")) << lastLogLines (20);
    ASSERT_TRUE (focusWindow (window));
    xdo ({ "key", "space" });
    EXPECT_EQ (threadsNamed ("JUCE ALSA"), 1);
    // The start's open is over only once JACK answered: that answer opens
    // the default device again when none is open, before any step of the
    // player's.
    ASSERT_TRUE (waitUntil ([&] { return ! runsChildWith (process->getPid(), "--probe-jack"); }, 60000))
        << "the start's JACK probe never ended";

    juce::String expectedStates = "up";
    for (const bool bySettings : { true, false })
    {
        SCOPED_TRACE (bySettings ? "the audio settings" : "Space");
        ASSERT_NO_FATAL_FAILURE (killServer (expectedStates, "Audio: the device stopped: ALSA / PipeWire"));
        EXPECT_EQ (threadsNamed ("JUCE ALSA"), 0) << "the device's thread is left on the dead stream";

        ASSERT_TRUE (folder.getChildFile ("start").create().wasOk());
        expectedStates << " up";
        ASSERT_TRUE (waitUntil ([&] { return states() == expectedStates; }, 30000));
        ASSERT_TRUE (focusWindow (window));
        ASSERT_TRUE (waitForDialog (window, process->getPid(), true)) << "no message said the device stopped";
        xdo ({ "key", "Escape" });   // the message that said the device stopped
        ASSERT_TRUE (waitForDialog (window, process->getPid(), false));
        const auto logged = log().length();
        ASSERT_NO_FATAL_FAILURE (stepThatNeedsADevice (window, bySettings));
        // (JUCE may name the device by another of the plug-in's names now.)
        EXPECT_TRUE (waitWhileRunning ([&] { return log().substring (logged).contains ("Audio device: ALSA / PipeWire"); }, 0, 60000))
            << log().substring (logged);
        EXPECT_EQ (threadsNamed ("JUCE ALSA"), 1);
        if (bySettings)
        {
            xdo ({ "key", "Escape" });   // the settings
            ASSERT_TRUE (waitForDialog (window, process->getPid(), false)) << "the settings stayed";
        }
    }

    process->kill (SIGTERM);
    EXPECT_TRUE (process->waitForExit (20000));
}

/*  The same under PipeWire's JACK (the program started by pw-jack, as a
    player on a PipeWire desktop starts a JACK program): PipeWire killed
    while the program plays on its JACK device and started again, twice. The
    program says at once that the device stopped, Play does not pretend
    while PipeWire is gone, and the player's next step after it came back
    (opening the audio settings, then Space) opens JACK's device again: its
    ports are back and linked to the card. */
TEST_F (SoundServerEndToEnd, PipeWiresJackRestartedUnderTheDeviceIsToldAndTheDeviceOpensAgainAtThePlayersNextStep)
{
    VN_NEEDS_PART (juce::File ("/usr/bin/pw-jack").existsAsFile()) << "no pw-jack";
    process = startOnPipeWiresJack();
    const auto window = findWindow ("Vantrelo", process->getPid(), 60000);
    ASSERT_TRUE (window.isNotEmpty());
    ASSERT_TRUE (waitForLog ("Audio device: JACK / ")) << lastLogLines (20);
    const auto ourPortsLinked = [&] { return pwLink ("-l").contains ("Vantrelo:out_1"); };
    ASSERT_TRUE (waitUntil (ourPortsLinked, 20000)) << pwLink ("-l");
    ASSERT_TRUE (focusWindow (window));
    xdo ({ "key", "space" });

    juce::String expectedStates = "up";
    for (const bool bySettings : { true, false })
    {
        SCOPED_TRACE (bySettings ? "the audio settings" : "Space");
        ASSERT_NO_FATAL_FAILURE (killServer (expectedStates, "Audio: the device stopped: JACK / "));

        // Space with PipeWire gone: no device, and the player is told.
        ASSERT_TRUE (focusWindow (window));
        ASSERT_TRUE (waitForDialog (window, process->getPid(), true)) << "no message said the device stopped";
        xdo ({ "key", "Escape" });   // the message that said the device stopped
        ASSERT_TRUE (waitForDialog (window, process->getPid(), false));
        auto logged = log().length();
        xdo ({ "key", "space" });
        EXPECT_TRUE (waitWhileRunning ([&] { return log().substring (logged).contains ("Play: no audio device is open"); }, 0, 20000))
            << log().substring (logged);

        // JACK, asked again by that Space, may answer once PipeWire is
        // back and open the device before the next step: it opened then,
        // which is what the step asks for.
        logged = log().length();
        ASSERT_TRUE (folder.getChildFile ("start").create().wasOk());
        expectedStates << " up";
        ASSERT_TRUE (waitUntil ([&] { return states() == expectedStates; }, 30000));
        ASSERT_TRUE (focusWindow (window));
        // The message of the refused Space, unless JACK's answer opened the
        // device and closed it already.
        if (dialogShown (window) == std::optional<bool> (true))
            xdo ({ "key", "Escape" });
        ASSERT_TRUE (waitForDialog (window, process->getPid(), false));
        ASSERT_NO_FATAL_FAILURE (stepThatNeedsADevice (window, bySettings));
        EXPECT_TRUE (waitWhileRunning ([&] { return log().substring (logged).contains ("Audio device: JACK / "); }, 0, 60000))
            << log().substring (logged);
        EXPECT_TRUE (waitUntil (ourPortsLinked, 20000)) << pwLink ("-o") << log().substring (logged);
        if (bySettings)
        {
            xdo ({ "key", "Escape" });   // the settings
            ASSERT_TRUE (waitForDialog (window, process->getPid(), false));
        }
    }

    process->kill (SIGTERM);
    EXPECT_TRUE (process->waitForExit (20000));
}
}
