/*
 * Checks the program's write-through-a-temporary-file routine and its helpers against a scratch
 * folder from TempFolder, then inspects what is left on disk. Each test writes through
 * vn::writeTextSafely or vn::writeFileSafely, whose fill callback gets the file to fill and
 * reports success by its return value. It then compares the target's content, mode or inode, or
 * the folder's listing, with what was there before. Failure cases read the result's message and
 * vn::getWriteFailureReason. The last tests cover placing embedded documents and AliveToken
 * watches, which share no state with the write tests.
 */
#include "app/AliveToken.h"
#include "app/EmbeddedDocument.h"
#include "app/SafeFileWrite.h"

#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace vn::test;

TEST (SafeFileWrite, AFailedFillLeavesTheTargetAndNoTemporaryFile)
{
    TempFolder temp;
    const auto target = temp / "file.txt";
    target.replaceWithText ("previous");

    // Half a file written, then a failure reported.
    const auto result = vn::writeFileSafely (target, [] (const juce::File& file)
    {
        file.replaceWithText ("half");
        // Returning false marks the fill as failed even though bytes reached the file it was
        // given, so the target must still read "previous".
        return false;
    });

    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().startsWith ("can't write "));
    EXPECT_EQ (target.loadFileAsString(), "previous");
    // One entry means only file.txt remains: the half-written temporary file was removed too.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// A folder is made only for the program's own files: a chooser's answer
// naming a folder that isn't there makes none.
TEST (SafeFileWrite, MissingFoldersAreMadeOnlyWhenAskedAndTheMessageNamesAFolderInTheWay)
{
    TempFolder temp;
    const auto deep = temp / "a/b/c.txt";
    // Without MissingFolder::create the missing a/b is not made, so the write fails and a is still
    // absent.
    EXPECT_TRUE (vn::writeTextSafely (deep, "text").failed());
    EXPECT_FALSE ((temp / "a").exists());
    // FileSync::toDisk is passed only to reach the fourth argument, which asks for the missing
    // folders.
    EXPECT_TRUE (vn::writeTextSafely (deep, "text", vn::FileSync::toDisk, vn::MissingFolder::create).wasOk());
    EXPECT_EQ (deep.loadFileAsString(), "text");

    // The previous write made temp/a a folder, so writing a file at that path fails with a message
    // naming it.
    const auto result = vn::writeTextSafely (temp / "a", "text");
    EXPECT_EQ (result.getErrorMessage(), (temp / "a").getFullPathName() + " is a folder");
}

TEST (SafeFileWrite, AFailedWriteSaysWhyAfterThePath)
{
    TempFolder temp;
    const auto blocker = temp / "file";
    blocker.replaceWithText ("x");
    const juce::String text = juce::String::repeatedString ("0123456789", 100);

    struct Case { const char* name; juce::File target; bool limited; juce::String reason; };
    // Each target is paired with the strerror text expected as its reason. The folder case expects
    // an empty reason, so describeFailedWrite adds no parenthesised part. Both blocker paths give
    // ENOTDIR because they run through a regular file.
    const Case cases[] = {
        { "a file where a folder belongs", blocker.getChildFile ("sub/x.xml"), false, std::strerror (ENOTDIR) },
        { "a file in the way right above", blocker.getChildFile ("x.xml"),     false, std::strerror (ENOTDIR) },
        { "no room for the content",       temp / "big.xml",                   true,  std::strerror (EFBIG) },
        { "a folder at the target",        temp.folder,                        false, {} },
        { "a folder that isn't there",     temp / "gone/x.xml",                false, std::strerror (ENOENT) },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto write = [&] { return vn::writeTextSafely (c.target, text); };
        // The text is 1000 bytes ("0123456789" repeated 100 times), over the limit of 100 given to
        // withFileSizeLimit, so this case expects EFBIG.
        const auto result = c.limited ? withFileSizeLimit (100, write) : write();
        ASSERT_TRUE (result.failed());
        EXPECT_EQ (vn::getWriteFailureReason (result), c.reason) << result.getErrorMessage();
        EXPECT_EQ (vn::describeFailedWrite (c.target, result),
                   "Vantrelo couldn't write " + c.target.getFullPathName() + (c.reason.isEmpty() ? juce::String() : " (" + c.reason + ")"));
    }
    // The failed big write leaves no partial big.xml, and the missing-folder case creates no gone
    // folder.
    EXPECT_FALSE ((temp / "big.xml").exists());
    EXPECT_FALSE ((temp / "gone").exists());
}

namespace
{
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (f.getFileName());
    // Sorted case-sensitively, so comparisons don't depend on the order the folder lists its
    // entries.
    names.sort (false);
    return names;
}

unsigned modeOf (const juce::File& f)
{
    // Zero-initialised, so a failed stat gives mode 0. The mask keeps the permission, setuid,
    // setgid and sticky bits and drops the file-type bits.
    struct stat info {};
    ::stat (f.getFullPathName().toRawUTF8(), &info);
    return info.st_mode & 07777;
}
}

TEST (SafeFileWrite, ALinkStaysAndTheFileItPointsToGetsTheContent)
{
    TempFolder temp;
    const auto real = temp / "real/song.vantrelo";
    ASSERT_TRUE (real.create().wasOk());
    ASSERT_TRUE (real.replaceWithText ("old"));
    ASSERT_TRUE ((temp / "links").createDirectory());

    // Absolute, relative and a chain of two.
    const auto absolute = temp / "links/absolute.vantrelo";
    const auto relative = temp / "links/relative.vantrelo";
    const auto chained = temp / "links/chained.vantrelo";
    ASSERT_EQ (::symlink (real.getFullPathName().toRawUTF8(), absolute.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("../real/song.vantrelo", relative.getFullPathName().toRawUTF8()), 0);
    // chained points at relative.vantrelo, itself a link, so a write through it must follow two
    // links to reach song.vantrelo.
    ASSERT_EQ (::symlink ("relative.vantrelo", chained.getFullPathName().toRawUTF8()), 0);

    // Each write must land in the final real file while the path written through stays a symbolic
    // link.
    for (const auto& link : { absolute, relative, chained })
    {
        SCOPED_TRACE (link.getFileName());
        const auto text = "through " + link.getFileName();
        ASSERT_TRUE (vn::writeTextSafely (link, text).wasOk());
        EXPECT_TRUE (link.isSymbolicLink());
        EXPECT_EQ (real.loadFileAsString(), text);
    }
    // song.vantrelo alone in real means no temporary file was left beside the resolved target.
    EXPECT_EQ (namesIn (temp / "real"), juce::StringArray { "song.vantrelo" }) << "no temporary file left";
    EXPECT_EQ (namesIn (temp / "links").size(), 3);

    // A link to a file not made yet makes it where the link points.
    const auto dangling = temp / "links/new.vantrelo";
    // The link's target doesn't exist yet; the write must create real/new.vantrelo and keep the
    // link.
    ASSERT_EQ (::symlink ("../real/new.vantrelo", dangling.getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (vn::writeTextSafely (dangling, "new").wasOk());
    EXPECT_TRUE (dangling.isSymbolicLink());
    EXPECT_EQ ((temp / "real/new.vantrelo").loadFileAsString(), "new");
}

TEST (SafeFileWrite, PermissionBitsOfAnExistingFileAreKept)
{
    TempFolder temp;
    // With umask 022 a new file is expected as 0644: the usual 0666 with group and other write
    // bits cleared.
    const auto previous = ::umask (022);

    const auto fresh = temp / "fresh.txt";
    ASSERT_TRUE (vn::writeTextSafely (fresh, "a").wasOk());
    EXPECT_EQ (modeOf (fresh), 0644u);

    // Each mode differs from 0644, so a replacement that fell back to the umask default would
    // show.
    for (unsigned mode : { 0600u, 0640u, 0755u })
    {
        SCOPED_TRACE (mode);
        const auto target = temp / "kept.txt";
        ASSERT_TRUE (target.replaceWithText ("old"));
        ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), mode), 0);

        // Through bytes, and through a fill that writes with a stream.
        ASSERT_TRUE (vn::writeTextSafely (target, "new").wasOk());
        EXPECT_EQ (modeOf (target), mode);
        ASSERT_TRUE (vn::writeFileSafely (target, [] (const juce::File& file)
        {
            juce::FileOutputStream out (file);
            // Succeeds only if the stream opened and the text was written; a false return would
            // make the safe write fail.
            return out.openedOk() && out.writeText ("streamed", false, false, nullptr);
        }).wasOk());
        EXPECT_EQ (modeOf (target), mode);
        EXPECT_EQ (target.loadFileAsString(), "streamed");
        target.deleteFile();
    }
    ::umask (previous);
}

TEST (SafeFileWrite, LongestNamesFitWithTheirShortTemporaryFile)
{
    TempFolder temp;
    // 251 "n"s plus ".txt" make a 255-byte name, the common file-name limit, so no longer
    // temporary name would fit beside it.
    const auto longest = temp / (juce::String::repeatedString ("n", 251) + ".txt");
    ASSERT_TRUE (vn::writeTextSafely (longest, "first").wasOk());
    ASSERT_TRUE (vn::writeTextSafely (longest, "second").wasOk());
    EXPECT_EQ (longest.loadFileAsString(), "second");

    // The temporary name does not grow with the target's.
    const auto prefix = vn::getTemporaryNamePrefix (longest.getFileName());
    // The prefix is 12 characters whatever the name's length, is the same for the same name, and
    // differs for another name.
    EXPECT_EQ (prefix.length(), 12);
    EXPECT_EQ (prefix, vn::getTemporaryNamePrefix (longest.getFileName()));
    EXPECT_NE (prefix, vn::getTemporaryNamePrefix ("other.txt"));

    // Shared, so the fill's captured copy writes into the string the test reads afterwards.
    const auto seen = std::make_shared<juce::String>();
    ASSERT_TRUE (vn::writeFileSafely (temp / "x.txt", [seen] (const juce::File& file)
    {
        *seen = file.getFileName();
        return file.replaceWithText ("x");
    }).wasOk());
    EXPECT_TRUE (seen->startsWith (vn::getTemporaryNamePrefix ("x.txt")));
    EXPECT_TRUE (seen->endsWith (".tmp"));
    // 24 characters leave 8 between the 12-character prefix and ".tmp".
    EXPECT_EQ (seen->length(), 24);
}

TEST (SafeFileWrite, AFolderAtTheTargetFailsAndLosesNothing)
{
    TempFolder temp;
    const auto folder = temp / "take.wav";
    // create() also makes the parent folder take.wav, which is the target the writes below must
    // fail on.
    ASSERT_TRUE (folder.getChildFile ("keep.txt").create().wasOk());
    ASSERT_TRUE (folder.getChildFile ("keep.txt").replaceWithText ("kept"));

    // Directly and through a link to it.
    const auto link = temp / "link.wav";
    // A relative link in the same folder, so the folder is reached through the link as well as
    // directly.
    ASSERT_EQ (::symlink ("take.wav", link.getFullPathName().toRawUTF8()), 0);

    for (const auto& target : { folder, link })
    {
        SCOPED_TRACE (target.getFileName());
        const auto result = vn::writeTextSafely (target, "audio");
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().endsWith (" is a folder")) << result.getErrorMessage();
        EXPECT_EQ (folder.getChildFile ("keep.txt").loadFileAsString(), "kept");
        // The listings are unchanged, so neither the failed write nor its temporary left a file.
        EXPECT_EQ (namesIn (temp.folder), (juce::StringArray { "link.wav", "take.wav" }));
        EXPECT_EQ (namesIn (folder), juce::StringArray { "keep.txt" });
    }
}

TEST (SafeFileWrite, NameHelpersCountBytesAndRemoveUnsafeCharacters)
{
    // Three characters of three UTF-8 bytes each, 9 bytes in all.
    const auto cjk = juce::String::fromUTF8 ("\xe6\xbc\x94\xe6\xbc\x94\xe6\xbc\x94");
    EXPECT_EQ (vn::limitUtf8Bytes (cjk, 9), cjk);
    // 8 bytes hold two whole characters (6 bytes); the third is dropped, not cut mid-sequence.
    EXPECT_EQ (vn::limitUtf8Bytes (cjk, 8), cjk.substring (0, 2));
    // 2 bytes hold no whole character, so nothing is kept.
    EXPECT_EQ (vn::limitUtf8Bytes (cjk, 2), "");
    EXPECT_EQ (vn::limitUtf8Bytes ("abc", 0), "");

    // Newline, carriage return, tab, escape, the bidi controls U+202E, U+2066 and U+200F, and
    // next-line U+0085 must all be removed.
    const auto unsafe = juce::String ("a\nb\rc\td") + juce::String::charToString (0x1b)
                      + juce::String::charToString (0x202e) + juce::String::charToString (0x2066)
                      + juce::String::charToString (0x200f) + juce::String::charToString (0x85) + "e";
    EXPECT_EQ (vn::removeUnsafeNameCharacters (unsafe), "abcde");
    EXPECT_EQ (vn::removeUnsafeNameCharacters (cjk + "!"), cjk + "!");

    // The empty string counts, and a tab counts as a space.
    for (auto* text : { "", ".", "..", " . ", "\t.." })
        EXPECT_TRUE (vn::isOnlyDotsAndSpaces (text)) << text;
    for (auto* text : { "a", ".a", "1.0" })
        EXPECT_FALSE (vn::isOnlyDotsAndSpaces (text)) << text;
}

TEST (EmbeddedDocument, AnIdenticalCopyIsKeptAndADifferentOneReplaced)
{
    TempFolder temp;
    const auto target = temp / "Manual.pdf";
    const juce::String bytes = "%PDF-1.4 the manual";

    // The inode shows whether the file was replaced or left untouched.
    auto inodeOf = [] (const juce::File& f)
    {
        struct stat info {};
        ::stat (f.getFullPathName().toRawUTF8(), &info);
        return info.st_ino;
    };

    ASSERT_TRUE (vn::placeEmbeddedDocument (bytes.toRawUTF8(), bytes.getNumBytesAsUTF8(), target).wasOk());
    const auto first = inodeOf (target);

    // Same bytes: the file is not written again (a safe write would give a
    // new inode).
    ASSERT_TRUE (vn::placeEmbeddedDocument (bytes.toRawUTF8(), bytes.getNumBytesAsUTF8(), target).wasOk());
    EXPECT_EQ (inodeOf (target), first);

    // Same size, other bytes: replaced.
    const juce::String other = "%PDF-1.4 THE MANUAL";
    ASSERT_TRUE (vn::placeEmbeddedDocument (other.toRawUTF8(), other.getNumBytesAsUTF8(), target).wasOk());
    EXPECT_EQ (target.loadFileAsString(), other);
}

TEST (EmbeddedDocument, OnlyPlainFileNamesAreOpened)
{
    // Empty, dot-only, and any name with a forward or back slash must be refused before anything
    // is opened.
    for (auto* name : { "", ".", "..", "../Manual.pdf", "a/b.pdf", "a\\b.pdf" })
    {
        SCOPED_TRACE (name);
        const vn::test::OpenVerdict verdict;
        vn::openEmbeddedDocument ("x", 1, name, verdict.callback());
        // The refusal is reported through the callback and read back from the verdict.
        EXPECT_TRUE (verdict.wait().getErrorMessage().startsWith ("not a plain file name"));
    }
}

TEST (AliveToken, WatchesAnswerFalseOnceTheOwnerIsGone)
{
    vn::AliveToken::Watch early, late;
    // A default-constructed watch has no owner and reports false.
    EXPECT_FALSE (vn::AliveToken::Watch().isAlive());
    {
        vn::AliveToken token;
        early = token.watch();
        EXPECT_TRUE (early.isAlive());
        // invalidate ends watches while the token still exists; the token itself also reports
        // false.
        token.invalidate();
        EXPECT_FALSE (early.isAlive());
        EXPECT_FALSE (token.isAlive());
    }
    {
        auto token = std::make_unique<vn::AliveToken>();
        late = token->watch();
        // Destroying the owner, without invalidate, also makes its watch report false.
        token.reset();
    }
    // Both watches stay false after their tokens are gone.
    EXPECT_FALSE (early.isAlive());
    EXPECT_FALSE (late.isAlive());
}
