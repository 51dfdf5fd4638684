#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace vn::test
{
static std::map<std::string, ChildEntry>& childEntries()
{
    static std::map<std::string, ChildEntry> entries;
    return entries;
}

bool registerChildEntry (const char* name, ChildEntry entry)
{
    childEntries()[name] = entry;
    return true;
}

bool hasDisplay()
{
    // JUCE finds the screens only when it could open the display.
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

namespace
{
/** Skips every selected case: the run asked only for window tests and
    there is no window system (JUCE's embedded plug-in editors, for one,
    call X without checking that it is there). */
struct NoDisplayForWindowTests : ::testing::Environment
{
    void SetUp() override
    {
        // The test command always has one (xvfb-run): there, its lack fails.
        if (everyPartInstalled())
            GTEST_FAIL() << "needs a display (run under xvfb-run with openbox), and the test command has none";

        // GoogleTest counts cases skipped here as passed; this line is what
        // ctest looks for to report them as skipped.
        std::printf ("[  SKIPPED ] needs a display (run under xvfb-run with openbox)\n");
        GTEST_SKIP() << "needs a display (run under xvfb-run with openbox)";
    }
};
}

juce::String runSelf (const juce::StringArray& args, const juce::StringPairArray& environment, int* exitCode)
{
    // The child inherits our environment; set the variables around its start.
    juce::StringPairArray previous;
    for (auto& key : environment.getAllKeys())
    {
        if (const char* old = std::getenv (key.toRawUTF8()))
            previous.set (key, old);
        const auto value = environment[key];
        if (value == "<unset>")
            ::unsetenv (key.toRawUTF8());
        else
            ::setenv (key.toRawUTF8(), value.toRawUTF8(), 1);
    }

    juce::StringArray command { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName() };
    command.addArray (args);

    juce::ChildProcess child;
    juce::String output;
    if (child.start (command))
    {
        output = child.readAllProcessOutput();
        child.waitForProcessToFinish (60000);
        if (exitCode != nullptr)
            *exitCode = (int) child.getExitCode();
    }

    for (auto& key : environment.getAllKeys())
    {
        if (previous.containsKey (key))
            ::setenv (key.toRawUTF8(), previous[key].toRawUTF8(), 1);
        else
            ::unsetenv (key.toRawUTF8());
    }
    return output;
}
}

namespace vn::test
{
bool runSelfWithin (const juce::StringArray& args,
                    std::initializer_list<std::pair<const char*, juce::String>> environment,
                    int timeoutMs, int* exitCode)
{
    juce::StringArray command { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName() };
    command.addArray (args);

    juce::ChildProcess child;
    {
        const ScopedEnvironment scoped (environment);
        if (! child.start (command, 0))
            return false;
    }

    if (! child.waitForProcessToFinish (timeoutMs))
    {
        child.kill();
        return false;
    }
    if (exitCode != nullptr)
        *exitCode = (int) child.getExitCode();
    return true;
}
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Without DISPLAY, JUCE falls back to ":0", which on a shared machine may
    // be somebody else's Xvfb that can vanish mid-test ("XIO: fatal IO
    // error") and take this test down. A test that wants a display gets one
    // through DISPLAY (xvfb-run, or a display of its own); the others run
    // headless on a display name that never exists.
    const char* display = std::getenv ("DISPLAY");
    const bool displayNamed = display != nullptr && *display != 0;
    if (! displayNamed)
        ::setenv ("DISPLAY", "unix:65535", 1);

    juce::ScopedJuceInitialiser_GUI juce;

    // Started as a child entry (runSelf with childArgument): run it alone.
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp (argv[i], "--vn-child=", 11) == 0)
        {
            const auto found = vn::test::childEntries().find (argv[i] + 11);
            if (found == vn::test::childEntries().end())
                return 2;
            found->second();
            return 0;
        }
    }

    // A test that forgot to name a scan child would start this program as
    // one: refuse at once instead of running every test in the child.
    if (argc >= 4 && std::strcmp (argv[1], "--scan-vst3") == 0)
        return 3;

    // Without a display, window suites skip: a run of window cases alone
    // (ctest runs one case at a time) reports them skipped, and a mixed run
    // leaves them out. Only a window run asks JUCE, which connects to the
    // display for good: some tests first point DISPLAY at one of their own.
    {
        std::string filter = ::testing::GTEST_FLAG (filter);
        const auto dash = filter.find ('-');
        const bool windowRun = filter.substr (0, dash).find ("InWindow") != std::string::npos;
        if (windowRun && ! vn::test::hasDisplay())
            ::testing::AddGlobalTestEnvironment (new vn::test::NoDisplayForWindowTests());
        else if (! windowRun && ! displayNamed)
            ::testing::GTEST_FLAG (filter) = filter + (dash == std::string::npos ? "-" : ":") + "*InWindow.*";
    }

    return RUN_ALL_TESTS();
}
