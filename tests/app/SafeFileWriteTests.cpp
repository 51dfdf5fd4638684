#include "app/AliveToken.h"
#include "app/EmbeddedDocument.h"
#include "app/SafeFileWrite.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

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
        return false;
    });

    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().startsWith ("can't write "));
    EXPECT_EQ (target.loadFileAsString(), "previous");
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (SafeFileWrite, MissingFoldersAreMadeAndTheMessageNamesAFolderInTheWay)
{
    TempFolder temp;
    const auto deep = temp / "a/b/c.txt";
    EXPECT_TRUE (vn::writeTextSafely (deep, "text").wasOk());
    EXPECT_EQ (deep.loadFileAsString(), "text");

    const auto result = vn::writeTextSafely (temp / "a", "text");
    EXPECT_EQ (result.getErrorMessage(), (temp / "a").getFullPathName() + " is a folder");
}

TEST (EmbeddedDocument, AnIdenticalCopyIsKeptAndADifferentOneReplaced)
{
    TempFolder temp;
    const auto target = temp / "Manual.pdf";
    const juce::String bytes = "%PDF-1.4 the manual";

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
    for (auto* name : { "", ".", "..", "../Manual.pdf", "a/b.pdf", "a\\b.pdf" })
    {
        SCOPED_TRACE (name);
        const auto result = vn::openEmbeddedDocument ("x", 1, name);
        EXPECT_TRUE (result.getErrorMessage().startsWith ("not a plain file name"));
    }
}

TEST (AliveToken, WatchesAnswerFalseOnceTheOwnerIsGone)
{
    vn::AliveToken::Watch early, late;
    EXPECT_FALSE (vn::AliveToken::Watch().isAlive());
    {
        vn::AliveToken token;
        early = token.watch();
        EXPECT_TRUE (early.isAlive());
        token.invalidate();
        EXPECT_FALSE (early.isAlive());
        EXPECT_FALSE (token.isAlive());
    }
    {
        auto token = std::make_unique<vn::AliveToken>();
        late = token->watch();
        token.reset();
    }
    EXPECT_FALSE (early.isAlive());
    EXPECT_FALSE (late.isAlive());
}
