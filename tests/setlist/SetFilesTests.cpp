#include "TestSupport.h"
#include "setlist/SetFiles.h"

#include <gtest/gtest.h>

using namespace vn;

namespace
{
juce::File setFileIn (const juce::File& folder, const juce::String& name)
{
    return folder.getChildFile (getSetFileForName (name).getFileName());
}
}

TEST (SetFiles, UniqueNamesTakeTheFirstFreeNumberAndGoOnPast999)
{
    struct Case { const char* what; juce::StringArray existing; int upTo; juce::String expected; };
    const std::vector<Case> cases {
        { "free", {}, 0, "Gig" },
        { "taken", { "Gig" }, 0, "Gig 2" },
        { "a gap", { "Gig", "Gig 3" }, 0, "Gig 2" },
        { "2 to 999 taken", { "Gig" }, 999, "Gig 1000" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::TempFolder temp;
        for (const auto& name : c.existing)
            setFileIn (temp.folder, name).create();
        for (int i = 2; i <= c.upTo; ++i)
            setFileIn (temp.folder, "Gig " + juce::String (i)).create();
        // A folder under the name is no set.
        setFileIn (temp.folder, "Gig 1000").getSiblingFile ("Gig 1001.vantreloset").createDirectory();

        EXPECT_EQ (makeUniqueSetNameIn (temp.folder, "Gig"), c.expected);
    }
}

TEST (SetFiles, ListsFilesOfOneExtensionInNaturalOrderIgnoringCase)
{
    test::TempFolder temp;
    for (auto* name : { "Gig 10.vantreloset", "gig 2.vantreloset", "Gig 1.vantreloset", "Solo.vantrelo" })
        (temp / name).create();
    (temp / "Folder.vantreloset").createDirectory();

    juce::StringArray names;
    for (const auto& f : listFilesInNaturalOrder (temp.folder, ".vantreloset"))
        names.add (f.getFileName());
    EXPECT_EQ (names.joinIntoString ("|"), "Gig 1.vantreloset|gig 2.vantreloset|Gig 10.vantreloset");

    ASSERT_EQ (listFilesInNaturalOrder (temp.folder, ".vantrelo").size(), 1);
}

//==============================================================================
TEST (SetFilesTrash, MovesTheFileWithItsTrashInfoAndNumbersANameThatIsTaken)
{
    test::TempFolder temp;
    const auto trash = temp / "data/Trash";
    const auto first = temp / "sets/My Set #1.vantreloset";
    const auto second = temp / "other/My Set #1.vantreloset";
    first.create();
    first.replaceWithText ("one");
    second.create();
    second.replaceWithText ("two");

    ASSERT_TRUE (moveFileToTrash (first, trash).wasOk());
    ASSERT_TRUE (moveFileToTrash (second, trash).wasOk());

    EXPECT_FALSE (first.exists());
    EXPECT_FALSE (second.exists());
    EXPECT_EQ (trash.getChildFile ("files/My Set #1.vantreloset").loadFileAsString(), "one");
    EXPECT_EQ (trash.getChildFile ("files/My Set #1 2.vantreloset").loadFileAsString(), "two");

    const auto info = juce::StringArray::fromLines (
        trash.getChildFile ("info/My Set #1.vantreloset.trashinfo").loadFileAsString());
    ASSERT_GE (info.size(), 3);
    EXPECT_EQ (info[0], "[Trash Info]");
    EXPECT_EQ (info[1], "Path=" + temp.folder.getFullPathName().replace (" ", "%20") + "/sets/My%20Set%20%231.vantreloset");
    EXPECT_TRUE (info[2].startsWith ("DeletionDate="));
    const auto date = info[2].fromFirstOccurrenceOf ("=", false, false);
    EXPECT_EQ (date.length(), 19) << info[2];
    EXPECT_LT (std::abs (juce::Time::fromISO8601 (date).toMilliseconds() - juce::Time::currentTimeMillis()), 60000);
    EXPECT_TRUE (trash.getChildFile ("info/My Set #1 2.vantreloset.trashinfo").existsAsFile());
}

TEST (SetFilesTrash, AFailureLeavesTheFileAndNoRecord)
{
    struct Case { const char* what; std::function<void (const juce::File& trash)> spoil; };
    const std::vector<Case> cases {
        { "a file where the trash belongs", [] (const juce::File& trash) { trash.create(); } },
        { "a file where its files folder belongs", [] (const juce::File& trash) { trash.getChildFile ("files").create(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::TempFolder temp;
        const auto trash = temp / "Trash";
        const auto file = temp / "Gig.vantreloset";
        file.replaceWithText ("set");
        c.spoil (trash);

        const auto result = moveFileToTrash (file, trash);

        EXPECT_TRUE (result.failed());
        EXPECT_EQ (file.loadFileAsString(), "set");
        EXPECT_FALSE (trash.getChildFile ("info/Gig.vantreloset.trashinfo").exists());
    }

    test::TempFolder temp;
    EXPECT_TRUE (moveFileToTrash (temp / "missing.vantreloset", temp / "Trash").failed());
}

TEST (SetFilesTrash, TheHomeTrashFollowsXdgDataHome)
{
    {
        test::ScopedEnvironment env ({ { "XDG_DATA_HOME", "/tmp/vn-data" } });
        EXPECT_EQ (getHomeTrashFolder(), juce::File ("/tmp/vn-data/Trash"));
    }
    {
        // A relative value is to be ignored.
        test::ScopedEnvironment env ({ { "XDG_DATA_HOME", "relative/data" } });
        EXPECT_EQ (getHomeTrashFolder(),
                   juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/Trash"));
    }
}
