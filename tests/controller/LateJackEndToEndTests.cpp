#include "TestDisplay.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>

/*  The program started with no JACK server and no sound card (this machine's
    ALSA lists none, and the fresh home has no .asoundrc); the player starts
    JACK afterwards and presses Space. */
namespace vn::test
{
namespace
{
class LateJackEndToEnd : public ::testing::Test, protected ProgramSandbox
{
protected:
    void SetUp() override { VN_NEEDS_PART (isReady()) << "no Xvfb"; }

    void TearDown() override
    {
        if (process != nullptr && process->isRunning())
        {
            process->kill (SIGTERM);
            process->waitForExit (20000);
        }
    }

    Environment env() const override
    {
        auto e = ProgramSandbox::env();
        e["JACK_DEFAULT_SERVER"] = serverName.toStdString();
        e["JACK_NO_AUDIO_RESERVATION"] = "1";
        return e;
    }

    const juce::String serverName = "vn-late-space-" + juce::String ((int) ::getpid());
    std::unique_ptr<TestProcess> process;
};
}

/*  The Space finds no device, says so, and asks JACK, whose device then
    opens: the message that no device is open goes once it has, rather than
    staying over a device that plays. */
TEST_F (LateJackEndToEnd, TheMessageOfNoDeviceGoesOnceTheSpaceOpensJacksDevice)
{
    process = startProgram();
    const auto window = findWindow ("Vantrelo", process->getPid(), 60000);
    ASSERT_TRUE (window.isNotEmpty());
    ASSERT_TRUE (waitForLog ("Audio device: none")) << lastLogLines (10);
    ASSERT_TRUE (waitUntil ([&] { return ! runsChildWith (process->getPid(), "--probe-jack"); }, 60000))
        << "the start's JACK probe never ended";

    // The Space comes as soon as the server is there, however recent the
    // start's answer that none runs: the player's step asks JACK again.
    DummyJack later (serverName);
    ASSERT_TRUE (later.ready) << later.why;

    ASSERT_TRUE (focusWindow (window));
    ASSERT_TRUE (waitForDialog (window, process->getPid(), false)) << "a message was up before Space";
    xdo ({ "key", "space" });
    ASSERT_TRUE (waitForLog ("Play: no audio device is open")) << lastLogLines (10);
    ASSERT_TRUE (waitForLog ("Audio device: JACK / system")) << lastLogLines (20);
    EXPECT_TRUE (waitForDialog (window, process->getPid(), false, 10000))
        << "the message that no device is open stayed over JACK's open device";

    process->kill (SIGTERM);
    EXPECT_TRUE (process->waitForExit (20000));
}
}
