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

/** A child entry point: a function this test program runs instead of its
    tests when started with childArgument (name), for behaviour that needs a
    process of its own (a crash, a kill, typefaces fixed once per process).
    CTest never sees it, so no test is listed that only skips. Define one
    with VN_TEST_CHILD (Name) { ... } at namespace scope. */
using ChildEntry = void (*)();
bool registerChildEntry (const char* name, ChildEntry entry);

/** The argument that makes runSelf's child run the entry name. */
inline juce::String childArgument (const char* name) { return juce::String ("--vn-child=") + name; }

#define VN_TEST_CHILD(name) \
    static void vnTestChild_##name(); \
    [[maybe_unused]] static const bool vnTestChildRegistered_##name = ::vn::test::registerChildEntry (#name, vnTestChild_##name); \
    static void vnTestChild_##name()

/** Runs this test program again as a child with extra arguments and the
    given environment variables, and returns what it printed. Used for
    behaviour that is fixed once per process. */
juce::String runSelf (const juce::StringArray& args,
                      const juce::StringPairArray& environment,
                      int* exitCode = nullptr);
}
