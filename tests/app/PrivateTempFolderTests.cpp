#include "app/PrivateTempFolder.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vn::test;

TEST (PrivateTempFolder, OnlyAFolderOfOursClosedToOthers)
{
    TempFolder temp;
    const auto uid = (juce::int64) ::getuid();
    const auto shared = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("vantrelo-" + juce::String (uid));

    const auto previous = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", "<unset>");
    const auto privateRuntime = temp / "runtime";
    const auto openRuntime = temp / "open";
    const auto linkedRuntime = temp / "linked";
    privateRuntime.createDirectory();
    openRuntime.createDirectory();
    linkedRuntime.createDirectory();
    ::chmod (privateRuntime.getFullPathName().toRawUTF8(), 0700);
    ::chmod (openRuntime.getFullPathName().toRawUTF8(), 0755);
    ::chmod (linkedRuntime.getFullPathName().toRawUTF8(), 0700);
    ::symlink ("/tmp", (linkedRuntime.getChildFile ("vantrelo")).getFullPathName().toRawUTF8());

    struct Case { const char* name; juce::String runtime; juce::File expected; };
    const Case cases[] = {
        { "private runtime folder",     privateRuntime.getFullPathName(), privateRuntime.getChildFile ("vantrelo") },
        { "runtime folder open to all", openRuntime.getFullPathName(),    shared },
        { "our name is a link",         linkedRuntime.getFullPathName(),  shared },
        { "relative runtime folder",    "runtime",                        shared },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ::setenv ("XDG_RUNTIME_DIR", c.runtime.toRawUTF8(), 1);
        const auto folder = vn::getPrivateTempFolder();
        EXPECT_EQ (folder, c.expected);

        struct stat info {};
        ASSERT_EQ (::lstat (folder.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISDIR (info.st_mode));
        EXPECT_EQ (info.st_mode & 0777, 0700u);
        EXPECT_EQ (info.st_uid, ::getuid());
    }

    if (previous == "<unset>")
        ::unsetenv ("XDG_RUNTIME_DIR");
    else
        ::setenv ("XDG_RUNTIME_DIR", previous.toRawUTF8(), 1);
}

namespace
{
void expectPrivate (const juce::File& folder)
{
    struct stat info {};
    ASSERT_EQ (::lstat (folder.getFullPathName().toRawUTF8(), &info), 0) << folder.getFullPathName();
    EXPECT_TRUE (S_ISDIR (info.st_mode));
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    EXPECT_EQ (info.st_uid, ::getuid());
}
}

TEST (PrivateTempFolder, ANameHeldByAnotherUserLeadsToOneFixedFolderOfOurs)
{
    HeldSharedName shared;   // TestSupport.h
    const auto fixed = shared.state.getChildFile (vn::privateStateFolderName);

    EXPECT_EQ (vn::getPrivateTempFolder(), fixed);
    EXPECT_EQ (vn::getPrivateTempFolder(), fixed) << "every start finds the same folder";
    expectPrivate (fixed);
    EXPECT_EQ (vn::getScratchFolder(), fixed);

    // That one is a link: nothing fixed is safe. Scratch files still get a
    // folder of their own, made fresh; the lock gets none.
    fixed.deleteRecursively();
    ASSERT_TRUE (shared.tmp.createSymbolicLink (fixed, true));
    EXPECT_EQ (vn::getPrivateTempFolder(), juce::File());
    const auto scratch = vn::getScratchFolder();
    ASSERT_NE (scratch, juce::File());
    EXPECT_TRUE (scratch.isAChildOf (shared.tmp)) << scratch.getFullPathName();
    EXPECT_NE (scratch, shared.held);
    expectPrivate (scratch);
}
