#include "SpecialFiles.h"
#include "TestSupport.h"
#include "documents/DocumentFiles.h"
#include "documents/SafeXml.h"
#include "app/SafeFileWrite.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace vn::test
{
/*  The settings folder is ~/.config/Feldmoor/Vantrelo as it has always been:
    the desktop's user-dirs file is not read for it (JUCE's lookup of the
    same folder opened that file with a plain open, so a FIFO there held the
    start before any window), and a HOME that is not UTF-8 gives way to the
    account's home, never to a folder under a repaired name. */
TEST (ApplicationFolder, IsInDotConfigOfTheHomeWhateverTheUserDirsFileHolds)
{
    TemporaryHome home;
    const auto dirs = home.temp / ".config/user-dirs.dirs";
    dirs.getParentDirectory().createDirectory();

    for (const bool fifo : { false, true })
    {
        SCOPED_TRACE (fifo ? "a FIFO" : "a file naming another config folder");
        dirs.deleteFile();
        if (fifo)
            ASSERT_TRUE (makeFifo (dirs));
        else
            ASSERT_TRUE (dirs.replaceWithText ("XDG_CONFIG_HOME=\"" + home.temp.folder.getFullPathName() + "\"\n"));

        juce::File folder;
        EXPECT_TRUE (returnsWithoutWaitingFor (dirs, [&] { folder = getApplicationFolder(); })) << "waited on the file";
        EXPECT_EQ (folder.getFullPathName(), (home.temp / ".config/Feldmoor/Vantrelo").getFullPathName());
    }

    const char* old = std::getenv ("HOME");
    const std::string saved (old != nullptr ? old : "");
    // As bytes: no String holds 0x80.
    ::setenv ("HOME", (home.temp.folder.getFullPathName().toStdString() + "/h\x80").c_str(), 1);
    const auto folder = getApplicationFolder();
    ::setenv ("HOME", saved.c_str(), 1);

    const auto* pw = ::getpwuid (::getuid());
    ASSERT_NE (pw, nullptr);
    EXPECT_EQ (folder.getFullPathName(), juce::File (pw->pw_dir).getChildFile (".config/Feldmoor/Vantrelo").getFullPathName());
}
}

namespace vn::test
{
// Every document is read back through the safe reader, which takes at most
// maxXmlBytes: a document of exactly that size is written and reads back,
// one a byte larger is not written, and the file before it stays.
TEST (WriteXmlSafely, WritesNothingTheReaderWouldRefuse)
{
    TempFolder temp;
    const auto file = temp / "doc.xml";
    juce::XmlElement root ("DOC");
    root.setAttribute ("text", juce::String());
    const auto empty = (size_t) root.toString().getNumBytesAsUTF8();

    for (const size_t size : { maxXmlBytes, maxXmlBytes + 1 })
    {
        SCOPED_TRACE (juce::String ((juce::int64) size) + " bytes");
        ASSERT_TRUE (file.replaceWithText ("<OLD/>"));
        root.setAttribute ("text", juce::String::repeatedString ("x", (int) (size - empty)));
        const auto result = writeXmlSafely (root, file);
        if (size <= maxXmlBytes)
        {
            ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_EQ (file.getSize(), (juce::int64) size);
            const auto read = readXmlFileSafely (file);
            ASSERT_NE (read.root, nullptr);
            EXPECT_EQ (read.root->getStringAttribute ("text").length(), (int) (size - empty));
        }
        else
        {
            EXPECT_TRUE (result.failed());
            EXPECT_EQ (getWriteFailureReason (result), "it would be larger than the 64 MB Vantrelo reads");
            EXPECT_EQ (file.loadFileAsString(), "<OLD/>");
            EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
        }
    }
}
}
