#include "PanelsTestSupport.h"
#include "panels/NameDialog.h"
#include "panels/SaveDialog.h"

// Real window, real focus: these suites run alone (see vn_add_test).
using NameDialogInWindow = vn::test::WithLook;
using SaveDialogInWindow = vn::test::WithLook;

namespace
{
// A dialog shown as the main component shows it: in a dimmed overlay that
// covers the window and has the keyboard focus.
template <typename Dialog>
struct ShownDialog
{
    ShownDialog (vn::test::TestWindow& window, std::unique_ptr<Dialog> d, juce::Rectangle<int> bounds)
        : dialog (d.get())
    {
        overlay = std::make_unique<vn::Overlay> (std::move (d), true, false);
        overlay->onClose = [this] { ++closes; };
        window.addAndMakeVisible (*overlay);
        dialog->setBounds (bounds);
        overlay->grabKeyboardFocus();
        vn::test::runMessageLoop (100);
    }

    std::unique_ptr<vn::Overlay> overlay;
    Dialog* dialog;
    int closes = 0;
};
}

TEST_F (NameDialogInWindow, TheFieldTakesTheFocusWithItsTextSelectedAndKeepsEscape)
{
    VN_NEEDS_DISPLAY();
    vn::test::TestWindow window;
    ASSERT_TRUE (window.hasFocus());

    ShownDialog<vn::NameDialog> shown (window, std::make_unique<vn::NameDialog> ("NEW SET", "Set 3", "", "OK", nullptr),
                                       { 230, 140, 460, 196 });
    auto& editor = shown.dialog->getEditor();
    juce::StringArray names;
    shown.dialog->onOk = [&] (const juce::String& n) { names.add (n); };

    EXPECT_TRUE (editor.hasKeyboardFocus (false));
    EXPECT_EQ (editor.getHighlightedRegion(), juce::Range<int> (0, 5));

    window.type ("Gig");
    EXPECT_EQ (editor.getText(), "Gig");

    // The field takes Escape: the dialog stays.
    window.press (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (shown.closes, 0);

    window.press (juce::KeyPress (juce::KeyPress::returnKey));
    vn::test::runMessageLoop();
    EXPECT_EQ (names, juce::StringArray { "Gig" });

    // An all-space name is refused and the focus goes back to the field.
    editor.selectAll();
    window.type ("   ");
    shown.overlay->grabKeyboardFocus();
    EXPECT_FALSE (editor.hasKeyboardFocus (false));
    vn::test::pressButton (shown.dialog->getOkButton());
    EXPECT_TRUE (editor.hasKeyboardFocus (false));
    EXPECT_EQ (names.size(), 1);

    // With the focus on the overlay itself, Escape asks to close.
    shown.overlay->grabKeyboardFocus();
    window.press (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (shown.closes, 1);
}

TEST_F (SaveDialogInWindow, EscapeInTheNameFieldStaysThereElsewhereItClosesWithoutCancel)
{
    VN_NEEDS_DISPLAY();
    vn::test::TestWindow window;
    ASSERT_TRUE (window.hasFocus());

    vn::TakeExportInfo info;
    ShownDialog<vn::SaveDialog> shown (window, std::make_unique<vn::SaveDialog> ("Lead", true, "", info, false),
                                       { 190, 120, 540, 262 });
    int cancels = 0;
    shown.dialog->onCancel = [&] { ++cancels; };

    shown.dialog->getNameEditor().grabKeyboardFocus();
    ASSERT_TRUE (shown.dialog->getNameEditor().hasKeyboardFocus (false));
    window.press (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (shown.closes, 0);

    shown.overlay->grabKeyboardFocus();
    window.press (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (shown.closes, 1);
    EXPECT_EQ (cancels, 0);
}
