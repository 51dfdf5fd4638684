#include "resources/Resources.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <vector>

TEST (EmbeddedResources, EachNameReturnsItsWholeFile)
{
    // Sizes are those of the files actually embedded by this build.
    const juce::File dir (VN_RESOURCE_FILES_DIR);
    struct Case { const char* name; const char* file; };
    const Case cases[] = {
        { "LatoRegular_ttf",           "Lato-Regular.ttf" },
        { "LatoBold_ttf",              "Lato-Bold.ttf" },
        { "AmprivaManual_pdf",         "Ampriva-Manual.pdf" },
        { "VantreloManualWindows_pdf", "Vantrelo-Manual-Windows.pdf" },
        { "ASIOCompatibleLogo_png",    "ASIO-Compatible-Logo.png" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryBlock expected;
        ASSERT_TRUE (dir.getChildFile (c.file).loadFileAsData (expected));

        int size = -1;
        const char* data = vn::getNamedResource (c.name, size);
        ASSERT_NE (data, nullptr);
        ASSERT_EQ ((size_t) size, expected.getSize());
        EXPECT_EQ (std::memcmp (data, expected.getData(), expected.getSize()), 0);
    }

    // The list of them, in this order, each with the file it was made from.
    ASSERT_EQ (vn::getNumResources(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_STREQ (vn::getResourceInfo (i).name, cases[i].name);
        EXPECT_STREQ (vn::getResourceInfo (i).originalFileName, cases[i].file);
    }
    EXPECT_EQ (vn::getResourceInfo (5).name, nullptr);
    EXPECT_EQ (vn::getResourceInfo (-1).originalFileName, nullptr);
}

TEST (EmbeddedResources, UnknownNamesReturnNothing)
{
    for (const char* name : { "latoregular_ttf", "LatoRegular_TTF", "", "Lato-Regular.ttf", "LatoRegular_ttf ", (const char*) nullptr })
    {
        SCOPED_TRACE (name == nullptr ? "null" : name);
        int size = 123;
        EXPECT_EQ (vn::getNamedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
    }
}

TEST (EmbeddedResources, ManualsAndLogoAreRealFiles)
{
    int size = 0;
    const char* pdf = vn::getNamedResource ("VantreloManualWindows_pdf", size);
    ASSERT_GT (size, 1000);
    EXPECT_EQ (juce::String (pdf, 5), "%PDF-");

    const char* png = vn::getNamedResource ("ASIOCompatibleLogo_png", size);
    ASSERT_GT (size, 8);
    EXPECT_EQ (std::memcmp (png, "\x89PNG\r\n\x1a\n", 8), 0);
}

/*  The manuals name folders and files that a player types: set as the
    typesetter reads them, "~" comes out as an accent, not a tilde, and the
    folder named is not there. Each must come out of the PDF as typed. */
TEST (EmbeddedResources, ManualsShowPathsAsThePlayerTypesThem)
{
    struct Case { const char* name; std::vector<const char*> typed; };
    const Case cases[] = {
        { "VantreloManualWindows_pdf", { "~/.vst3,", "/usr/lib/vst3", "/usr/local/lib/vst3." } },
        { "AmprivaManual_pdf",         { ".ampreset" } },
    };

    juce::TemporaryFile pdf (".pdf");
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int size = 0;
        const char* data = vn::getNamedResource (c.name, size);
        ASSERT_NE (data, nullptr);
        ASSERT_TRUE (pdf.getFile().replaceWithData (data, (size_t) size));

        juce::ChildProcess pdftotext;
        const bool started = pdftotext.start (juce::StringArray { "pdftotext", "-enc", "UTF-8",
                                                                  pdf.getFile().getFullPathName(), "-" });
        VN_NEEDS_PART (started) << "pdftotext (poppler-utils) is not installed";
        const auto text = pdftotext.readAllProcessOutput();
        ASSERT_TRUE (text.contains ("Vantrelo")) << text;

        // Word by word, so a path set with other characters shows as itself.
        const auto words = juce::StringArray::fromTokens (text, " \t\r\n", "");
        for (auto* typed : c.typed)
            EXPECT_TRUE (words.contains (juce::String::fromUTF8 (typed)))
                << typed << " not in: " << words.joinIntoString (" ");

        // Accents of their own (U+02DC, U+02C6) are what "~" and "^" become.
        EXPECT_FALSE (text.containsAnyOf (juce::CharPointer_UTF8 ("\xcb\x9c\xcb\x86"))) << text;
    }
}
