/*
 * Renders each dialog and the plug-in picker into PNG images under vn::Look, and checks their text
 * against the application's typefaces. onWindow paints a dialog over the window colour and the dim
 * layer, at the bounds the overlay gives it. expectAllGlyphs walks a component tree and hands
 * every title, message, button, label and field text to expectGlyphs. expectGlyphs needs both the
 * regular and the bold typeface to hold a real glyph for each character that is not drawn as a
 * path. expectWritten requires each written PNG to exist and to exceed 1000 bytes.
 */
#include "PickerTestSupport.h"
#include "panels/MessageDialog.h"
#include "panels/NameDialog.h"
#include "panels/SaveDialog.h"

// By-eye images of every dialog and the picker, written to
// <build>/tests/panels/gallery/. Each test also checks what the eye would:
// the images are drawn and no text needs a glyph the typefaces lack.

using PanelsGallery = vn::test::WithLook;

namespace
{
void expectWritten (const juce::File& file)
{
    EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
    // The file must hold more than 1000 bytes, so an existing but near-empty file fails too.
    EXPECT_GT (file.getSize(), 1000) << file.getFullPathName();
}

// The dialog drawn on a dimmed window, as the overlay shows it.
juce::Image onWindow (juce::Component& dialog, juce::Rectangle<int> bounds)
{
    juce::Image image (juce::Image::ARGB, 920, 552, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (vn::palette::window));
    // The dim layer is filled over the window colour, which gives the colour that a dialog sits on
    // under a dimmed overlay.
    g.fillAll (juce::Colour (vn::dialogColours::dimLayer));
    dialog.setBounds (bounds);
    // The origin moves to the dialog's position, so paintEntireComponent, which draws in local
    // coordinates, lands at the given bounds.
    g.setOrigin (bounds.getPosition());
    dialog.paintEntireComponent (g, false);
    return image;
}

void expectGlyphs (const juce::String& text)
{
    auto regular = vn::Look::getRegularTypeface();
    auto bold = vn::Look::getBoldTypeface();
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (bold, nullptr);
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        // Characters that vn::isPathGlyph accepts are skipped. Every other character must exist in
        // both typefaces, since a text may be set in either weight.
        if (vn::isPathGlyph (*p))
            continue;
        EXPECT_TRUE (vn::test::hasRealGlyph (*regular, *p) && vn::test::hasRealGlyph (*bold, *p))
            << text << ": U+" << juce::String::toHexString ((int) *p);
    }
}

// Every text a dialog or its children show: title, buttons, labels, fields.
void expectAllGlyphs (juce::Component& c)
{
    // The casts are independent, so a component that is several of these kinds at once has each of
    // its texts checked.
    if (auto* dialog = dynamic_cast<vn::DialogPanel*> (&c))
        expectGlyphs (dialog->getTitle());
    if (auto* message = dynamic_cast<vn::MessageDialog*> (&c))
        expectGlyphs (message->getMessage());
    if (auto* button = dynamic_cast<juce::Button*> (&c))
        expectGlyphs (button->getButtonText());
    if (auto* label = dynamic_cast<juce::Label*> (&c))
        expectGlyphs (label->getText());
    if (auto* editor = dynamic_cast<juce::TextEditor*> (&c))
        expectGlyphs (editor->getText() + editor->getTextToShowWhenEmpty());
    for (auto* child : c.getChildren())
        expectAllGlyphs (*child);
}
}

TEST_F (PanelsGallery, MessageAndNameDialogs)
{
    const char* message = "The file \"Blues in A.flac\" could not be read: it is not an audio file "
                          "Vantrelo knows.\n\nTry another file, or convert it to WAV or FLAC first.";
    // One, two and three buttons, written to files named message-1-buttons to message-3-buttons.
    const juce::StringArray buttonSets[] = { { "OK" }, { "CANCEL", "REPLACE" }, { "NOT NOW", "SHOW FILE", "SEND EMAIL" } };
    for (int i = 0; i < 3; ++i)
    {
        vn::MessageDialog dialog ("CAN'T LOAD THE FILE", message, buttonSets[i]);
        expectAllGlyphs (dialog);
        expectWritten (vn::test::writeTestPng (onWindow (dialog, { 230, 150, 460, 200 }), "gallery",
                                               "message-" + juce::String (i + 1) + "-buttons"));
    }

    vn::NameDialog name ("SAVE SOUND AS PROJECT", "Clean lead", "The sound and the song's practice settings "
                         "are saved in the projects folder.", "SAVE",
                         [] (const juce::String& n) { return n == "Clean lead"; });
    expectAllGlyphs (name);
    EXPECT_EQ (name.getOkButton().getButtonText(), "REPLACE");
    expectWritten (vn::test::writeTestPng (onWindow (name, { 230, 140, 460, 196 }), "gallery", "name-dialog"));
}

TEST_F (PanelsGallery, SaveDialogPages)
{
    struct Case { const char* file; double take; const char* summary; bool takeTab; };
    // A take of -1 means no take, and songSeconds is 187 only when a take exists; takeTab opens
    // the take page.
    const Case cases[] = {
        { "save-project-no-song", -1.0, "", false },
        { "save-project-with-song", -1.0, "Blues in A.flac, loop 0:42 \xe2\x80\x93 1:10, 96 BPM, count-in 1 bar", false },
        { "save-with-take-project-page", 42.4, "Blues in A.flac, 96 BPM, count-in off", false },
        { "save-with-take-take-page", 42.4, "Blues in A.flac, 96 BPM, count-in off", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        vn::TakeExportInfo info;
        info.takeSeconds = c.take;
        info.songSeconds = c.take >= 0 ? 187.0 : 0.0;
        info.what = 1;
        info.wholeSong = true;
        // The summary is read as UTF-8 because it holds characters beyond ASCII.
        vn::SaveDialog dialog ("Blues practice", true, juce::String::fromUTF8 (c.summary), info, c.takeTab);
        expectAllGlyphs (dialog);
        expectWritten (vn::test::writeTestPng (onWindow (dialog, { 190, 120, 540, 262 }), "gallery", c.file));
    }
}

TEST_F (PanelsGallery, PickerGroupedAndSearching)
{
    auto all = vn::test::catalog ({ vn::test::madeUp ("Grit Box", "Acme"), vn::test::madeUp ("Spring Tank", "Acme") });
    PickerLists lists;
    lists.favorites = { vn::test::idOf (all, "ZamComp") };
    lists.recent = { vn::test::idOf (all, "ZamDelay"), vn::test::idOf (all, "Ampriva") };
    lists.hidden = { vn::test::idOf (all, "Spring Tank") };
    lists.open = { "Acme", "#hidden" };

    juce::Component window;
    window.setSize (920, 552);
    const auto current = all[1];
    vn::PluginPicker picker (all, 1, { 226, 276, 132, 186 }, &lists, nullptr);
    window.addAndMakeVisible (picker);

    auto shot = [&window] (const juce::String& name)
    {
        juce::Image image (juce::Image::ARGB, 920, 552, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (vn::palette::window));
        window.paintEntireComponent (g, false);
        expectWritten (vn::test::writeTestPng (image, "gallery", name));
        return image;
    };

    // Grouped: the hovered row shows its star, Spring Tank is hidden and dimmed.
    auto& list = picker.getList();
    const auto rows = picker.getRows();
    int hover = -1;
    for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r].title == "Grit Box")
            hover = (int) r;
    ASSERT_GE (hover, 0);
    list.selectRow (1);
    // Rows are 24 px high, so the hovered row's centre in the list is at hover * 24 + 12.
    picker.mouseMove (vn::test::mouseAt (list, { 100.0f, hover * 24.0f + 12.0f }));
    EXPECT_EQ (picker.getHoverRow(), hover);
    shot ("picker-grouped");
    for (auto& r : rows)
        expectGlyphs (r.title);
    // The picker's fixed labels, checked together as one string.
    expectGlyphs (juce::String::fromUTF8 ("CLEAR (12) Search\xe2\x80\xa6 Rescan plugins 0 effects ADD TO SLOT 2 REPLACE SLOT \xc2\xb7 AMP VST3"));

    // Searching: matches by vendor, a hidden match listed last.
    vn::test::typeInto (picker.getSearchBox(), "acme");
    picker.setStatusText (juce::String::fromUTF8 ("Scanning ZamVerb.vst3\xe2\x80\xa6"));
    shot ("picker-search");
    EXPECT_EQ (vn::test::describeRows (picker), "[ACME] Grit Box [HIDDEN] Spring Tank~^");

    // Replacing: the header names the current plug-in.
    vn::PluginPicker replace (all, 2, { 378, 276, 132, 186 }, &lists, &current);
    window.removeChildComponent (&picker);
    window.addAndMakeVisible (replace);
    shot ("picker-replace");
}
