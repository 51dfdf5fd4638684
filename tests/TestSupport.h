#pragma once

#include <juce_core/juce_core.h>

#include <unistd.h>

/*  Small helpers shared by the test programs. */
namespace vn::test
{
/** A fresh folder under the system temp folder, deleted with this object.
    Its name holds the process id: ctest runs test programs side by side. */
struct TempFolder
{
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("vn-test-" + juce::String (::getpid()) + "-", {}, false))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(); }

    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File folder;
};

/** Runs this test program again as a child with extra arguments and the
    given environment variables, and returns what it printed. Used for
    behaviour that is fixed once per process. */
juce::String runSelf (const juce::StringArray& args,
                      const juce::StringPairArray& environment,
                      int* exitCode = nullptr);
}
