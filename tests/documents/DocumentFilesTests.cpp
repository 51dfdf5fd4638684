#include "SpecialFiles.h"
#include "TestSupport.h"
#include "documents/DocumentFiles.h"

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
    ::setenv ("HOME", (home.temp.folder.getFullPathName() + "/h\x80").toRawUTF8(), 1);
    const auto folder = getApplicationFolder();
    ::setenv ("HOME", saved.c_str(), 1);

    const auto* pw = ::getpwuid (::getuid());
    ASSERT_NE (pw, nullptr);
    EXPECT_EQ (folder.getFullPathName(), juce::File (pw->pw_dir).getChildFile (".config/Feldmoor/Vantrelo").getFullPathName());
}
}
