#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "TestSupport.h"

#include <cstdlib>

namespace vn::test
{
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

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
