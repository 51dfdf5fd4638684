#include "AppTestSupport.h"
#include "HostileBytes.h"
#include "app/SafeText.h"

using namespace vn;
using namespace vn::test;

namespace
{
juce::String fromRawBytes (const std::string& bytes)
{
    // Sized, as JUCE makes a name it reads.
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

std::string fileBytes (const juce::File& f)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    return std::string (static_cast<const char*> (data.getData()), data.getSize());
}

}

TEST (SafeText, BytesJuceCannotHoldBecomeReplacementCharacters)
{
    for (const auto& run : hostileByteRuns())
    {
        SCOPED_TRACE (run.name);
        const auto bytes = pathAround (run.bytes);
        const auto text = fromRawBytes (bytes);
        EXPECT_EQ (utf8Bytes (text), pathAround (run.safe));
        expectHeldByJuce (text);

        // Strict exactly when JUCE holds the bytes as they are.
        EXPECT_EQ (isStrictUtf8 (bytes.data(), bytes.size()), run.safe == run.bytes);
    }

    const std::string good = "Caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8e\xb8\x1b[0m\xef\xbf\xbf";
    EXPECT_TRUE (isStrictUtf8 (good.data(), good.size()));
    EXPECT_FALSE (isStrictUtf8 ("a\0b", 3));   // NUL is no text
    EXPECT_TRUE (isStrictUtf8 (nullptr, 0));
}

TEST (SafeText, FolderListingsLeaveOutNamesJuceCannotHold)
{
    // JUCE's own listing makes a String of every matching name as it is,
    // and a name of overlong forms makes that String write past its buffer.
    TempFolder temp;
    juce::StringArray expected { "Gig.vantrelo", "LOUD.VANTRELO", ".old.vantrelo" };
    for (auto& name : expected)
        ASSERT_TRUE (makeFileNamed (temp.folder, name.toStdString()));
    ASSERT_TRUE (makeFileNamed (temp.folder, "notes.txt"));
    ASSERT_TRUE ((temp / "Sub").createDirectory());

    int unheld = 0;
    for (const auto& run : hostileByteRuns())
    {
        const auto name = "Take " + run.bytes + ".vantrelo";
        ASSERT_TRUE (makeFileNamed (temp.folder, name)) << run.name;
        if (run.safe == run.bytes)
            expected.add (fromRawBytes (name));
        else
            ++unheld;
    }
    // A name that holds U+FFFD as text is a name like any other: listed.
    ASSERT_TRUE (makeFileNamed (temp.folder, "Take " + replacementCharacters (1) + ".vantrelo"));
    expected.add (fromRawBytes ("Take " + replacementCharacters (1) + ".vantrelo"));

    struct Lines : juce::Logger
    {
        Lines()  { juce::Logger::setCurrentLogger (this); }
        ~Lines() override { juce::Logger::setCurrentLogger (nullptr); }
        void logMessage (const juce::String& m) override { all.add (m); }
        juce::StringArray all;
    } log;

    int skipped = 0;
    juce::StringArray listed;
    for (const auto& f : findChildFilesSafely (temp.folder, juce::File::findFiles, "*.vantrelo", &skipped))
    {
        EXPECT_EQ (f.getParentDirectory(), temp.folder);
        expectHeldByJuce (f.getFullPathName());
        listed.add (f.getFileName());
    }
    listed.sort (false);
    expected.sort (false);
    EXPECT_EQ (listed, expected);
    EXPECT_EQ (skipped, unheld);
    EXPECT_EQ (log.all.joinIntoString ("\n"), "Left out " + juce::String (unheld) + " names in "
                                                + temp.folder.getFullPathName() + ": not UTF-8");

    const auto visible = findChildFilesSafely (temp.folder, juce::File::findFiles | juce::File::ignoreHiddenFiles, "*.vantrelo");
    EXPECT_EQ (visible.size(), expected.size() - 1);
    EXPECT_EQ (findChildFilesSafely (temp.folder, juce::File::findDirectories), juce::Array<juce::File> { temp / "Sub" });
    EXPECT_TRUE (findChildFilesSafely (temp / "missing", juce::File::findFiles).isEmpty());
}

class SafeTextInTheLog : public LogFolderTest {};

TEST_F (SafeTextInTheLog, ALineCarryingSuchANameKeepsItsTail)
{
    // JUCE's count of a line's bytes stepped through them differently and
    // cut the line short; the rest of the log must stay readable UTF-8.
    startLog (temp.folder);
    for (const auto& run : hostileByteRuns())
    {
        SCOPED_TRACE (run.name);
        writeLogLine ("Loading song: " + fromRawBytes (pathAround (run.bytes) + ".wav") + " (tail)\nsecond line");
        appendToLog (fromRawBytes ("appended " + run.bytes + " end\n"));
    }
    endLog();

    const auto text = fileBytes (logFile());
    EXPECT_TRUE (isStrictUtf8 (text.data(), text.size()));
    for (const auto& run : hostileByteRuns())
    {
        SCOPED_TRACE (run.name);
        EXPECT_NE (text.find ("  Loading song: " + pathAround (run.safe) + ".wav (tail)\n          second line\n"), std::string::npos);
        EXPECT_NE (text.find ("appended " + run.safe + " end\n"), std::string::npos);
    }
}
