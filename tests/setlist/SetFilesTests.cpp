/*
 * Tests the helpers that name, list and discard set files. Each case works in its own temporary
 * folder: it creates files or folders, calls `makeUniqueSetNameIn`, `setFileIn`,
 * `listFilesInNaturalOrder`, `moveFileToTrash` or `getHomeTrashFolder`, and checks the names,
 * contents and trash records on disk. Unique naming is driven by what already exists on disk, so
 * each test creates the taken names as real files first.
 */
#include "TestSupport.h"
#include "setlist/SetFiles.h"
#include "app/SafeFileWrite.h"

#include <gtest/gtest.h>

using namespace vn;

TEST (SetFiles, UniqueNamesTakeTheFirstFreeNumberUpTo999)
{
    // `existing` names become set files, and `upTo` fills "Gig 2" through "Gig upTo" as well, so
    // the numbered cases need no long name lists.
    struct Case { const char* what; juce::StringArray existing; int upTo; juce::String expected; };
    const std::vector<Case> cases {
        { "free", {}, 0, "Gig" },
        { "taken", { "Gig" }, 0, "Gig 2" },
        { "a gap", { "Gig", "Gig 3" }, 0, "Gig 2" },
        { "2 to 998 taken", { "Gig" }, 998, "Gig 999" },
        // The caller sees that this name's file exists and refuses.
        { "2 to 999 taken", { "Gig" }, 999, "Gig" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new folder per case keeps one case's files out of the next case's search.
        test::TempFolder temp;
        for (const auto& name : c.existing)
            setFileIn (temp.folder, name).create();
        // With upTo 998 this creates "Gig 2" to "Gig 998", leaving 999 as the first free number;
        // with 999 every number is taken and the base name comes back.
        for (int i = 2; i <= c.upTo; ++i)
            setFileIn (temp.folder, "Gig " + juce::String (i)).create();
        // A folder under the name is no set.
        setFileIn (temp.folder, "Gig 1000").getSiblingFile ("Gig 1001.vantreloset").createDirectory();

        // The folder at "Gig 1001" sits beyond the numbers searched here, so no expected name
        // changes because of it.
        EXPECT_EQ (makeUniqueSetNameIn (temp.folder, "Gig"), c.expected);
    }
}

namespace
{
/** unit repeated and cut on a character to bytes bytes of UTF-8, trimmed as the name dialog trims. */
juce::String nameOfBytes (const juce::String& unit, int bytes)
{
    // Whole units are appended until the byte count reaches the target, then cut back to exactly
    // that many bytes on a character boundary; trimming may shorten the name further.
    juce::String name;
    while ((int) name.getNumBytesAsUTF8() < bytes)
        name << unit;
    return limitUtf8Bytes (name, bytes).trim();
}

// Reads the literal as UTF-8, so each escaped multi-byte sequence becomes one character.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }
}

TEST (SetFiles, NumberedLongNamesKeepTheirNumberInTheFileName)
{
    // File names are cut (at 128 characters, and to fit 255 bytes with the
    // extension): a number added to a long name fell off, every numbered
    // name mapped to the first set's file and the search never ended.
    test::Watchdog watchdog (60, "numbering long set names");

    struct Kind { const char* what; juce::String unit; };
    const std::vector<Kind> kinds {
        { "ASCII", "a" },
        { "2-byte", utf8 ("\xc3\xa9") },
        { "3-byte", utf8 ("\xe2\x82\xac") },
        { "4-byte", utf8 ("\xf0\x9f\x8e\xb8") },
        // Characters the file name leaves out, and a dot near the end, which
        // the legal name keeps like an extension.
        { "mixed", utf8 ("Gig: K\xc3\xb6ln #2 \xe2\x82\xac \xf0\x9f\x8e\xb8 Take 1. ") },
    };
    // The lengths cluster around 128 characters and around 240 to 250 bytes, the two cut points
    // the test comment names, plus a few values well beyond them.
    const int byteLengths[] { 120, 124, 125, 126, 127, 128, 129, 130, 131, 140, 200,
                              238, 239, 240, 241, 242, 243, 244, 245, 246, 250, 260 };
    constexpr int depth = 12;   // past the step from one digit to two

    for (const auto& kind : kinds)
    {
        for (const int bytes : byteLengths)
        {
            const auto name = nameOfBytes (kind.unit, bytes);
            SCOPED_TRACE (juce::String (kind.what) + ", " + juce::String (bytes) + " bytes, "
                          + juce::String (name.length()) + " characters");
            test::TempFolder temp;

            // Each round creates the file for the name it got, so the next call must find a
            // different free name; the first call must return the name unchanged.
            for (int n = 1; n <= depth; ++n)
            {
                const auto unique = makeUniqueSetNameIn (temp.folder, name);
                const auto file = setFileIn (temp.folder, unique);
                // A unique name whose file already exists fails here at once, instead of being
                // created twice.
                ASSERT_FALSE (file.exists()) << "set " << n << ": " << unique;
                ASSERT_TRUE (file.create());
                EXPECT_LE ((int) file.getFileName().getNumBytesAsUTF8(), maxFileNameBytes);

                if (n == 1)
                {
                    EXPECT_EQ (unique, name);
                    continue;
                }
                // The number in order, after as much of the name as fits.
                const auto number = " " + juce::String (n);
                EXPECT_TRUE (unique.endsWith (number)) << unique;
                EXPECT_TRUE (file.getFileNameWithoutExtension().endsWith (number)) << file.getFileName();
                const auto kept = unique.dropLastCharacters (number.length());
                EXPECT_TRUE (name.startsWith (kept)) << unique;
                // Before the number, at least 50 characters of the name are kept, or the whole
                // name if it is shorter.
                EXPECT_GE (kept.length(), juce::jmin (name.length(), 50)) << unique;
            }
        }
    }
}

TEST (SetFiles, WhenEveryNumberOfALongNameIsTakenTheNameItselfComesBack)
{
    test::Watchdog watchdog (60, "taking every number of a long set name");

    // Two long names: 200 ASCII bytes, and 240 bytes of the 4-byte unit, which is 60 characters.
    for (const auto& name : { nameOfBytes ("a", 200), nameOfBytes (utf8 ("\xf0\x9f\x8e\xb8"), 240) })
    {
        SCOPED_TRACE (name.length());
        test::TempFolder temp;
        setFileIn (temp.folder, name).create();

        // One name per count of digits; the others of that count follow its pattern.
        for (const auto [first, end] : { std::pair { 2, 10 }, { 10, 100 }, { 100, 1000 } })
        {
            // For each count of digits the code asks only once and takes the prefix it kept; it
            // then fills every number of that count with the same prefix, which relies on the cut
            // depending only on the number's width.
            const auto unique = makeUniqueSetNameIn (temp.folder, name);
            const auto number = " " + juce::String (first);
            ASSERT_TRUE (unique.endsWith (number)) << unique;
            const auto kept = unique.dropLastCharacters (number.length());
            for (int n = first; n < end; ++n)
            {
                const auto file = setFileIn (temp.folder, kept + " " + juce::String (n));
                // Every pattern name must be new; a clash would mean two numbers landed on one
                // file.
                ASSERT_FALSE (file.exists()) << n;
                file.create();
            }
        }

        // Once 2 to 999 are all taken, the long name comes back unchanged, as with the short "Gig"
        // in the first test.
        EXPECT_EQ (makeUniqueSetNameIn (temp.folder, name), name);
    }
}

TEST (SetFiles, ListsFilesOfOneExtensionInNaturalOrderIgnoringCase)
{
    test::TempFolder temp;
    // Names are listed in natural number order (1, 2, 10) regardless of case. The `.vantrelo` file
    // has a different extension and `Folder` is a directory, so neither is listed.
    for (auto* name : { "Gig 10.vantreloset", "gig 2.vantreloset", "Gig 1.vantreloset", "Solo.vantrelo" })
        (temp / name).create();
    (temp / "Folder.vantreloset").createDirectory();

    juce::StringArray names;
    for (const auto& f : listFilesInNaturalOrder (temp.folder, ".vantreloset"))
        names.add (f.getFileName());
    EXPECT_EQ (names.joinIntoString ("|"), "Gig 1.vantreloset|gig 2.vantreloset|Gig 10.vantreloset");

    // ".vantrelo" lists only Solo, so the extension must match in full and is not treated as a
    // prefix of ".vantreloset".
    ASSERT_EQ (listFilesInNaturalOrder (temp.folder, ".vantrelo").size(), 1);
}

//==============================================================================
TEST (SetFilesTrash, MovesTheFileWithItsTrashInfoAndNumbersANameThatIsTaken)
{
    test::TempFolder temp;
    const auto trash = temp / "data/Trash";
    // Two files from different folders share one name, so the second moved into the trash gets "
    // 2" before its extension.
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

    // Each moved file gets its own record in "info", named after its new name with ".trashinfo"
    // added.
    const auto info = juce::StringArray::fromLines (
        trash.getChildFile ("info/My Set #1.vantreloset.trashinfo").loadFileAsString());
    ASSERT_GE (info.size(), 3);
    EXPECT_EQ (info[0], "[Trash Info]");
    // The record holds the original absolute path with spaces and "#" percent-encoded.
    EXPECT_EQ (info[1], "Path=" + temp.folder.getFullPathName().replace (" ", "%20") + "/sets/My%20Set%20%231.vantreloset");
    EXPECT_TRUE (info[2].startsWith ("DeletionDate="));
    const auto date = info[2].fromFirstOccurrenceOf ("=", false, false);
    // The date must be 19 characters with no time zone, and within a minute of now.
    EXPECT_EQ (date.length(), 19) << info[2];
    EXPECT_LT (std::abs (juce::Time::fromISO8601 (date).toMilliseconds() - juce::Time::currentTimeMillis()), 60000);
    EXPECT_TRUE (trash.getChildFile ("info/My Set #1 2.vantreloset.trashinfo").existsAsFile());
}

TEST (SetFilesTrash, AFailureLeavesTheFileAndNoRecord)
{
    // Each spoil puts a plain file where the trash needs a folder.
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
        // On failure the source keeps its content and no info record is left behind.
        EXPECT_EQ (file.loadFileAsString(), "set");
        EXPECT_FALSE (trash.getChildFile ("info/Gig.vantreloset.trashinfo").exists());
    }

    test::TempFolder temp;
    // A source that does not exist fails as well.
    EXPECT_TRUE (moveFileToTrash (temp / "missing.vantreloset", temp / "Trash").failed());
}

TEST (SetFilesTrash, TheHomeTrashFollowsXdgDataHome)
{
    {
        // The variable is set only inside this block's scope.
        test::ScopedEnvironment env ({ { "XDG_DATA_HOME", "/tmp/vn-data" } });
        EXPECT_EQ (getHomeTrashFolder(), juce::File ("/tmp/vn-data/Trash"));
    }
    {
        // A relative value is to be ignored.
        test::ScopedEnvironment env ({ { "XDG_DATA_HOME", "relative/data" } });
        // A relative `XDG_DATA_HOME` is ignored, so the trash falls back to `.local/share/Trash`
        // under the home folder.
        EXPECT_EQ (getHomeTrashFolder(),
                   juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/Trash"));
    }
}
