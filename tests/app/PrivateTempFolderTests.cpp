/*
 * Tests where getPrivateTempFolder puts the private temporary folder, and what it does with
 * whatever already stands at that name. The first test switches XDG_RUNTIME_DIR between a closed
 * folder, an open one, one whose child name is a link, and a relative value. It expects either a
 * child of that folder or the per-uid folder in the system temp directory. The other tests use
 * HeldSharedName to make the per-uid name unusable and expect the fixed folder under its state
 * folder. Through the run's log they check how a wrong mode, a link, a file or a foreign folder at
 * that path is mended or set aside. Every folder returned must be a real directory with mode 0700,
 * owned by the caller.
 */
#include "app/PrivateTempFolder.h"

#include "AppTestSupport.h"
#include "app/Log.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <vector>
#include <unistd.h>

using namespace vn;
using namespace vn::test;

TEST (PrivateTempFolder, OnlyAFolderOfOursClosedToOthers)
{
    TempFolder temp;
    // The expected shared folder is named after the numeric uid, so the test builds that name from
    // getuid.
    const auto uid = (juce::int64) ::getuid();
    const auto shared = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("vantrelo-" + juce::String (uid));

    // The sentinel tells an unset variable apart from one set to an empty value, so the end of the
    // test can restore exactly what was there.
    const auto previous = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", "<unset>");
    const auto privateRuntime = temp / "runtime";
    const auto openRuntime = temp / "open";
    const auto linkedRuntime = temp / "linked";
    // Three runtime folders are made: one closed to others, one open to everyone, and one that is
    // closed but whose child name is already a symbolic link to /tmp.
    privateRuntime.createDirectory();
    openRuntime.createDirectory();
    linkedRuntime.createDirectory();
    ::chmod (privateRuntime.getFullPathName().toRawUTF8(), 0700);
    ::chmod (openRuntime.getFullPathName().toRawUTF8(), 0755);
    ::chmod (linkedRuntime.getFullPathName().toRawUTF8(), 0700);
    ::symlink ("/tmp", (linkedRuntime.getChildFile ("vantrelo")).getFullPathName().toRawUTF8());

    // The cases expect the child of the runtime folder only when that folder is absolute, mode
    // 0700 and free of a link at the child name. Every other case expects the shared per-uid
    // folder.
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
        // lstat rather than stat, so a symbolic link at the returned path shows up as a link and
        // fails the directory check instead of being followed.
        ASSERT_EQ (::lstat (folder.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISDIR (info.st_mode));
        // Only the permission bits are compared, and 0700 leaves no access at all for group or
        // others.
        EXPECT_EQ (info.st_mode & 0777, 0700u);
        EXPECT_EQ (info.st_uid, ::getuid());
    }

    // Restores the caller's environment so that later tests see the XDG_RUNTIME_DIR they started
    // with.
    if (previous == "<unset>")
        ::unsetenv ("XDG_RUNTIME_DIR");
    else
        ::setenv ("XDG_RUNTIME_DIR", previous.toRawUTF8(), 1);
}

namespace
{
// ASSERT_EQ inside a void helper returns only from the helper, so a caller whose folder is missing
// still runs the rest of its own checks.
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
    // The fallback is one fixed child of the state folder, not a fresh name made at each start.
    const auto fixed = shared.state.getChildFile (vn::privateStateFolderName);

    EXPECT_EQ (vn::getPrivateTempFolder(), fixed);
    EXPECT_EQ (vn::getPrivateTempFolder(), fixed) << "every start finds the same folder";
    expectPrivate (fixed);
    // When the shared name is unusable, the scratch folder is expected to be this same fixed
    // folder.
    EXPECT_EQ (vn::getScratchFolder(), fixed);
}

/*  The fallback folder lies in our own state folder, so whatever stands at
    its name is put right rather than given up on: a start that gives up runs
    without its lock (a second start then opens a second window and offers a
    report for a crash that never happened) and the scan has nowhere for its
    results. What can't be used is set aside, never followed or deleted. */
class PrivateFallbackFolder : public vn::test::LogFolderTest
{
protected:
    // As in the application: JUCE's logger writes to the run's log.
    void SetUp() override    { juce::Logger::setCurrentLogger (&bridge); }
    // Clears JUCE's current logger before the base TearDown and before bridge is destroyed along
    // with the fixture, so the logger never points at a destroyed object.
    void TearDown() override { juce::Logger::setCurrentLogger (nullptr); LogFolderTest::TearDown(); }

    LogBridge bridge;
};

TEST_F (PrivateFallbackFolder, IsClosedOrSetAsideAndMadeAfreshAndTheLogSaysSo)
{
    // Only root can hand a folder to another uid, so the row that plants one is skipped otherwise.
    // The log line about the held shared name is likewise required only under root.
    const bool root = ::getuid() == 0;
    struct Case
    {
        const char* name;
        // Puts something at the fixed path before the call. elsewhere is the target for the link
        // rows, and only the link-to-a-folder row actually creates it.
        std::function<void (const juce::File& fixed, const juce::File& elsewhere)> plant;
        const char* logged;        // what the log says about the folder
        const char* keptInside;    // a file that stays in the folder, or nullptr
        bool setAside;             // what stood there is now at Private.bad
        // Marks the row that plants a folder owned by another uid.
        bool needsRoot;
    };
    const Case cases[] = {
        { "missing", [] (const juce::File&, const juce::File&) {}, "Temporary folder ", nullptr, false, false },
        { "ours, open to all", [] (const juce::File& fixed, const juce::File&)
          {
              fixed.createDirectory();
              fixed.getChildFile ("keep.txt").replaceWithText ("kept");
              ::chmod (fixed.getFullPathName().toRawUTF8(), 0777);
          }, " had mode 0777: set it to 0700", "keep.txt", false, false },
        { "ours, open to the group", [] (const juce::File& fixed, const juce::File&)
          {
              fixed.createDirectory();
              fixed.getChildFile ("keep.txt").replaceWithText ("kept");
              ::chmod (fixed.getFullPathName().toRawUTF8(), 0750);
          }, " had mode 0750: set it to 0700", "keep.txt", false, false },
        { "ours, closed to ourselves", [] (const juce::File& fixed, const juce::File&)
          {
              fixed.createDirectory();
              fixed.getChildFile ("keep.txt").replaceWithText ("kept");
              ::chmod (fixed.getFullPathName().toRawUTF8(), 0500);
          }, " had mode 0500: set it to 0700", "keep.txt", false, false },
        { "a link to a folder of ours", [] (const juce::File& fixed, const juce::File& elsewhere)
          {
              elsewhere.createDirectory();
              ::chmod (elsewhere.getFullPathName().toRawUTF8(), 0700);
              fixed.getParentDirectory().createDirectory();
              ::symlink (elsewhere.getFullPathName().toRawUTF8(), fixed.getFullPathName().toRawUTF8());
          }, " was a symbolic link: set aside as ", nullptr, true, false },
        { "a link to nowhere", [] (const juce::File& fixed, const juce::File& elsewhere)
          {
              fixed.getParentDirectory().createDirectory();
              ::symlink (elsewhere.getFullPathName().toRawUTF8(), fixed.getFullPathName().toRawUTF8());
          }, " was a symbolic link: set aside as ", nullptr, true, false },
        { "another user's folder", [] (const juce::File& fixed, const juce::File&)
          {
              fixed.createDirectory();
              ::chmod (fixed.getFullPathName().toRawUTF8(), 0700);
              fixed.getChildFile ("theirs.txt").replaceWithText ("theirs");
              // This lambda only runs under root, because the loop skips the row before planting
              // otherwise.
              juce::ignoreUnused (::chown (fixed.getFullPathName().toRawUTF8(), 65534, 65534));
          }, " was another user's folder: set aside as ", nullptr, true, true },
        { "a plain file", [] (const juce::File& fixed, const juce::File&)
          {
              fixed.getParentDirectory().createDirectory();
              fixed.replaceWithText ("a file");
          }, " was not a folder: set aside as ", nullptr, true, false },
    };

    // Each row's folders live to the end, so no row reuses another's names.
    std::vector<std::unique_ptr<HeldSharedName>> rows;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.needsRoot && ! root)
            continue;   // only root can give a folder away

        // emplace_back returns a reference to the new unique_ptr. Keeping the object in rows keeps
        // its folders alive after this iteration ends.
        auto& shared = *rows.emplace_back (std::make_unique<HeldSharedName>());
        startLog (temp.folder);
        const auto fixed = shared.state.getChildFile (vn::privateStateFolderName);
        const auto elsewhere = shared.temp / "elsewhere";
        c.plant (fixed, elsewhere);

        struct stat before {};
        // stood is false only for the missing row. For the others, before holds the planted
        // entry's own inode and owner (a link's, not its target's), for comparison with what ends
        // up at Private.bad.
        const bool stood = ::lstat (fixed.getFullPathName().toRawUTF8(), &before) == 0;

        // The second call must return the same folder and, as checked below, must not log the
        // repair again.
        EXPECT_EQ (vn::getPrivateTempFolder(), fixed);
        EXPECT_EQ (vn::getPrivateTempFolder(), fixed) << "the next start finds the same folder";
        expectPrivate (fixed);

        if (c.keptInside != nullptr)
        {
            EXPECT_EQ (fixed.getChildFile (c.keptInside).loadFileAsString(), "kept");
        }

        const auto aside = fixed.getSiblingFile ("Private.bad");
        struct stat moved {};
        // The set-aside name must exist exactly for the rows that expect it. The same inode and
        // owner mean the entry was renamed, not copied or re-created.
        EXPECT_EQ (::lstat (aside.getFullPathName().toRawUTF8(), &moved) == 0, c.setAside);
        if (c.setAside && stood)
        {
            EXPECT_EQ (moved.st_ino, before.st_ino) << "what stood there is kept as it was";
            EXPECT_EQ (moved.st_uid, before.st_uid);
        }
        // Only the link-to-a-folder row makes elsewhere, and it must stay empty: the repair acted
        // on the link, not through it.
        if (elsewhere.isDirectory())
        {
            EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
                << "nothing was made where the link pointed";
        }

        const auto text = logText();
        // Under root, the log must say which held name was passed over and which folder was used
        // instead. Without root this check always passes.
        EXPECT_TRUE (text.contains ("Temporary folder " + shared.held.getFullPathName() + " is another user's folder: using "
                                    + fixed.getFullPathName())
                     || ! root) << text;
        EXPECT_TRUE (text.contains (c.logged)) << text;
        if (c.setAside)
        {
            EXPECT_TRUE (text.contains ("set aside as " + aside.getFullPathName() + ", made a fresh one")) << text;
        }
        // Equal first and last positions mean the message appears once, even though the folder was
        // asked for twice.
        EXPECT_EQ (text.indexOf (c.logged), text.lastIndexOf (c.logged)) << "said once, not at every call";
        endLog();
    }
}

TEST_F (PrivateFallbackFolder, WhenNoneCanBeHadTheLogSaysWhy)
{
    HeldSharedName shared;
    startLog (temp.folder);

    // The state folder is a file: nothing below it can be made.
    shared.state.replaceWithText ("not a folder");
    // An empty File is the result when nothing below the state folder can be created.
    EXPECT_EQ (vn::getPrivateTempFolder(), juce::File());
    EXPECT_TRUE (logText().contains ("No private folder: can't create " + shared.state.getFullPathName() + "/Feldmoor/Vantrelo"))
        << logText();

    // Every name to set a link aside under is taken.
    shared.state.deleteFile();
    const auto fixed = shared.state.getChildFile (vn::privateStateFolderName);
    fixed.getParentDirectory().createDirectory();
    // Puts a link at the fixed path pointing at elsewhere, which does not exist, so the link can
    // only be set aside, never used.
    ASSERT_TRUE ((shared.temp / "elsewhere").createSymbolicLink (fixed, true));
    // Takes every set-aside name from 1 to 1000: n = 1 gives Private.bad, n = 2 gives
    // Private.bad-2, and so on up to Private.bad-1000, leaving no name for the link.
    for (int n = 1; n <= 1000; ++n)
        fixed.getSiblingFile ("Private.bad" + (n == 1 ? juce::String() : "-" + juce::String (n))).create();

    // With no free name, the call returns an empty File and the log names the link as what could
    // not be set aside.
    EXPECT_EQ (vn::getPrivateTempFolder(), juce::File());
    EXPECT_TRUE (logText().contains ("No private folder: " + fixed.getFullPathName()
                                     + " is a symbolic link and can't be set aside")) << logText();
}
