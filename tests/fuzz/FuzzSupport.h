#pragma once

#include <juce_events/juce_events.h>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

/*  What the fuzz targets share. Each target defines LLVMFuzzerTestOneInput;
    with -DVN_FUZZ=ON (clang) it is linked with libFuzzer, and in every build
    it is linked with ReplayMain.cpp, which feeds it the seed corpus once.

    Readers that take a file get the input through a scratch file in a folder
    of this process's own. */
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace vn::fuzz
{
/** JUCE set up once for the process: a message manager, which timers and
    processors expect, but no window and no message loop. Never shut down:
    the objects a target keeps between inputs would outlive it. */
inline void initialiseJuceOnce()
{
    [[maybe_unused]] static auto* juce = new juce::ScopedJuceInitialiser_GUI();
}

/** One object kept for the whole run and never destroyed (see above). */
template <typename Type>
Type& keptForTheRun()
{
    static auto* object = new Type();
    return *object;
}

/** Steps through a text read from the input as the program's code does:
    JUCE's copies that count the characters, its substrings, its byte count
    and a file name. A text holding bytes JUCE's String can't hold (an
    overlong form, a lone byte) makes one of these run past a buffer, which
    the sanitizer build reports. */
inline void stepThroughText (const juce::String& text)
{
    const juce::String copied (juce::CharPointer_UTF8 (text.toRawUTF8()));
    const int n = copied.length();
    (void) (text.substring (n / 2) + text.substring (0, n / 2) + text.substring (n));
    (void) text.getNumBytesAsUTF8();
    (void) text.dropLastCharacters (1);
    (void) juce::File::createFileWithoutCheckingPath (text).getFileNameWithoutExtension();
    juce::StringArray lines;
    lines.addTokens (text, "\n", {});
}

/** A file holding the input, named "input" + extension in a folder removed
    when the process ends. The same file is reused for every input. */
inline juce::File writeScratchFile (const uint8_t* data, size_t size, const char* extension)
{
    struct Folder
    {
        Folder()
            : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("vn-fuzz-" + juce::String (::getpid()) + "-", {}, false))
        {
            folder.createDirectory();
        }
        ~Folder() { folder.deleteRecursively(); }
        juce::File folder;
    };
    static Folder scratch;

    const auto file = scratch.folder.getChildFile (juce::String ("input") + extension);
    file.replaceWithData (data, size);
    return file;
}
}
