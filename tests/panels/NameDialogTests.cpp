/*
 * Checks NameDialog. The OK button reads REPLACE while the existence predicate holds for the
 * trimmed, non-empty name. OK passes the trimmed name on and ignores a blank one. The test also
 * covers the layout, the styles, and the behaviour when callbacks are unset or the dialog is gone.
 */
#include "PanelsTestSupport.h"
#include "panels/NameDialog.h"
#include "ui/Style.h"

using NameDialogTest = vn::test::WithLook;
using vn::test::typeInto;

namespace
{
std::function<bool (const juce::String&)> existing (juce::StringArray names)
{
    // StringArray::contains is case-sensitive by default, so "rehearsal" does not count as
    // existing.
    return [names] (const juce::String& n) { return names.contains (n); };
}
}

TEST_F (NameDialogTest, OkReadsReplaceWhileThePredicateHoldsForTheTrimmedName)
{
    struct Case { const char* name; const char* initial; const char* typed; bool predicate; const char* okText; };
    // "all spaces" trims to an empty name. The list holds "" too, yet the label stays SAVE, so a
    // blank name never shows REPLACE. The initial text is checked at construction with nothing
    // typed.
    const Case cases[] = {
        { "new name",              "Set 1", "Gig",        true,  "SAVE" },
        { "existing name",         "Set 1", "Rehearsal",  true,  "REPLACE" },
        { "existing with spaces",  "Set 1", "  Rehearsal ", true, "REPLACE" },
        { "case differs",          "Set 1", "rehearsal",  true,  "SAVE" },
        { "all spaces",            "Set 1", "   ",        true,  "SAVE" },
        { "existing, no predicate", "Set 1", "Rehearsal", false, "SAVE" },
        { "initial exists",        "Rehearsal", nullptr,  true,  "REPLACE" },
        { "initial, no predicate", "Rehearsal", nullptr,  false, "SAVE" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vn::NameDialog dialog ("SAVE SOUND", c.initial, "hint", "SAVE",
                               c.predicate ? existing ({ "Rehearsal", "" }) : nullptr);
        if (c.typed != nullptr)
            typeInto (dialog.getEditor(), c.typed);
        EXPECT_EQ (dialog.getOkButton().getButtonText(), c.okText);
    }

    // Editing an existing name away turns REPLACE back.
    vn::NameDialog dialog ("RENAME SET", "Rehearsal", "", "OK", existing ({ "Rehearsal" }));
    EXPECT_EQ (dialog.getOkButton().getButtonText(), "REPLACE");
    typeInto (dialog.getEditor(), "Rehearsal 2");
    EXPECT_EQ (dialog.getOkButton().getButtonText(), "OK");
}

TEST_F (NameDialogTest, OkHandsOnTheTrimmedNameAndRefusesAnEmptyOne)
{
    vn::NameDialog dialog ("NEW SET", "", "Sets live in the Sets folder.", "OK", nullptr);
    dialog.setSize (460, 196);
    juce::StringArray got;
    int cancels = 0;
    dialog.onOk = [&] (const juce::String& n) { got.add (n); };
    dialog.onCancel = [&] { ++cancels; };

    // Empty, space-only and tab-and-space names are each refused, and onOk is not called.
    for (auto* typed : { "", "    ", "\t " })
    {
        typeInto (dialog.getEditor(), typed);
        vn::test::pressButton (dialog.getOkButton());
    }
    EXPECT_TRUE (got.isEmpty());

    typeInto (dialog.getEditor(), "  Friday gig  ");
    vn::test::pressButton (dialog.getOkButton());
    EXPECT_EQ (got, juce::StringArray { "Friday gig" });

    // Return in the field is a click on OK, delivered later like one.
    typeInto (dialog.getEditor(), " Saturday ");
    dialog.getEditor().onReturnKey();
    EXPECT_EQ (got.size(), 1);
    vn::test::runMessageLoop();
    EXPECT_EQ (got, (juce::StringArray { "Friday gig", "Saturday" }));

    // Cancel calls only onCancel and passes on no name.
    vn::test::pressButton (dialog.getCancelButton());
    EXPECT_EQ (cancels, 1);
    EXPECT_EQ (got.size(), 2);
}

TEST_F (NameDialogTest, LayoutStylesAndAnEmptyCallbackSet)
{
    vn::NameDialog dialog ("SAVE SOUND", "Lead", "The hint", "SAVE", nullptr);
    dialog.setSize (460, 196);
    using R = juce::Rectangle<int>;
    // At 460x196 the field and the hint start at x 100 and end at 438, 22 px from the edge. OK
    // ends at 438, and Cancel ends 8 px left of it at 330. The buttons sit at y 148, 30 high.
    EXPECT_EQ (dialog.getEditor().getBounds(), R (100, 58, 338, 30));
    EXPECT_EQ (dialog.getHint().getBounds(), R (100, 94, 338, 40));
    EXPECT_EQ (dialog.getOkButton().getBounds(), R (338, 148, 100, 30));
    EXPECT_EQ (dialog.getCancelButton().getBounds(), R (230, 148, 100, 30));
    EXPECT_EQ (dialog.getHint().getText(), "The hint");
    EXPECT_EQ (dialog.getHint().getJustificationType().getFlags(), juce::Justification::topLeft);
    EXPECT_EQ (vn::readStyle (dialog.getOkButton()), "accent");
    EXPECT_EQ (vn::readStyle (dialog.getCancelButton()), "chip");

    // No callbacks set: the buttons do nothing, and deleting calls nothing.
    vn::test::pressButton (dialog.getOkButton());
    vn::test::pressButton (dialog.getCancelButton());
}

// The dialog is destroyed before the message loop runs, so whatever it had queued must not reach
// either callback.
TEST_F (NameDialogTest, DeletedBeforeItsFocusCallRunsNothingHappens)
{
    int oks = 0;
    {
        auto dialog = std::make_unique<vn::NameDialog> ("NEW SET", "Set", "", "OK", existing ({ "Set" }));
        dialog->onOk = [&] (const juce::String&) { ++oks; };
        dialog->onCancel = [&] { ++oks; };
    }
    vn::test::runMessageLoop();
    EXPECT_EQ (oks, 0);
}
