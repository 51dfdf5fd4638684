/*
 * Drives a PresetDialog through its three modes (name entry, confirmation and message) with the
 * calls a user's actions would make: showing the dialog, typing, Return, Escape, clicks and the
 * buttons' onClick. The tests check the layout, how names are cleaned, the warning about an
 * existing name, and which callbacks run. The Dialog helper owns a dialog at the editor's 760×438
 * size and records each name passed to the save callback. Tests therefore check the saved list
 * instead of hooking the callback. Typing sets the editor's text with notification and then pumps
 * the message loop, so the dialog sees the new text before anything is checked.
 */
#include "AmpEditorTestSupport.h"
#include "amp/PresetDialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>

using vn::test::mouseAt;

namespace
{
struct Dialog
{
    // The card positions asserted below depend on this size, because the card is centred: a
    // 380-wide card starts at x = (760 − 380) / 2 = 190.
    Dialog() { dialog.setBounds (0, 0, 760, 438); }

    void askName (const juce::String& initial, const juce::StringArray& names = {})
    {
        // Each call appends to saved, so an empty array means the callback never ran.
        dialog.showNameEntry (initial, names, [this] (const juce::String& n) { saved.add (n); });
    }

    /** As typing does: the field reports the change on a later message. */
    void type (const juce::String& text)
    {
        dialog.nameEditor.setText (text, true);
        amptest::pump (20);
    }

    PresetDialog dialog;
    juce::StringArray saved;
    // Counts confirm callbacks. The tests expect 0 after Cancel, Escape, an outside click and OK
    // on a message card.
    int confirmed = 0;
};
}

TEST (PresetDialog, CardAndControlsInTheEditor)
{
    Dialog d;
    auto& dialog = d.dialog;
    EXPECT_FALSE (dialog.isVisible());

    d.askName ("Lead");
    EXPECT_TRUE (dialog.isVisible());
    // Centred: x = (760 − 380) / 2 = 190 and y = (438 − 178) / 2 = 130.
    EXPECT_EQ (dialog.getCardBounds(), juce::Rectangle<int> (190, 130, 380, 178));
    EXPECT_EQ (dialog.nameEditor.getBounds(), juce::Rectangle<int> (210, 204, 340, 32));
    EXPECT_EQ (dialog.cancelButton.getBounds(), juce::Rectangle<int> (340, 267, 100, 30));
    EXPECT_EQ (dialog.okButton.getBounds(), juce::Rectangle<int> (450, 267, 100, 30));
    EXPECT_EQ (dialog.okButton.getButtonText(), "Save");
    EXPECT_TRUE (dialog.nameEditor.isVisible() && dialog.cancelButton.isVisible());
    // The range (0, 4) covers all four characters of "Lead", so typing replaces the initial name
    // instead of appending to it.
    EXPECT_EQ (dialog.nameEditor.getHighlightedRegion(), juce::Range<int> (0, 4)) << "the name all selected";

    dialog.showConfirm ("DELETE PRESET", "Delete \"Lead\"?", "Delete", [&d] { ++d.confirmed; });
    // Without the name field the card is 160 high, so y = (438 − 160) / 2 = 139. The buttons move
    // up by the same 9 px, from 267 to 258.
    EXPECT_EQ (dialog.getCardBounds(), juce::Rectangle<int> (190, 139, 380, 160));
    EXPECT_EQ (dialog.okButton.getBounds(), juce::Rectangle<int> (450, 258, 100, 30));
    EXPECT_EQ (dialog.okButton.getButtonText(), "Delete");
    EXPECT_FALSE (dialog.nameEditor.isVisible());
    EXPECT_TRUE (dialog.cancelButton.isVisible());
    // An empty onSave means the earlier name callback can no longer fire from the confirm card.
    EXPECT_FALSE (dialog.onSave) << "a new request replaces the callbacks";

    dialog.showMessage ("PRESET", "This preset could not be loaded.");
    EXPECT_EQ (dialog.okButton.getButtonText(), "OK");
    EXPECT_FALSE (dialog.cancelButton.isVisible());
    EXPECT_FALSE (dialog.onConfirm);
    // On a message card, confirm() only closes the dialog. confirmed stays 0 because showMessage
    // cleared the delete callback.
    dialog.confirm();
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_EQ (d.confirmed, 0);
}

TEST (PresetDialog, NamesAreCleanedAndEmptyNamesNotSaved)
{
    // Two control characters, built from their codes so that each expected name below can be
    // written plainly.
    const auto control = juce::String::charToString (0x01) + juce::String::charToString (0x1b);
    struct Case { const char* name; juce::String typed, saved; };
    // An empty expected name means OK is disabled, nothing is saved and the dialog stays open. The
    // 70-character case shows names are cut to 60 characters.
    const Case cases[] = {
        { "slashes and stars", "  My/Lead*  ", "MyLead" },
        { "only forbidden characters", " /\\:*?\"<>| ", "" },
        { "70 characters typed", juce::String::repeatedString ("a", 70), juce::String::repeatedString ("a", 60) },
        { "only points", "..", "" },
        { "points and spaces", " . ", "" },
        { "only control characters", control, "" },
        { "control characters inside", "Le" + control + "ad", "Lead" },
    };

    // Return reaches the dialog itself, or the name field that has the focus.
    const std::function<void (PresetDialog&)> returnKeys[] = {
        [] (PresetDialog& dialog) { dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); },
        [] (PresetDialog& dialog)
        {
            dialog.nameEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            amptest::pump (20);
        },
    };

    for (auto& c : cases)
    {
        // Each case runs twice. Return on the field needs a pump because the field reports it on a
        // later message.
        for (size_t way = 0; way < std::size (returnKeys); ++way)
        {
            SCOPED_TRACE (juce::String (c.name) + (way == 0 ? ", Return on the dialog" : ", Return in the field"));
            Dialog d;
            d.askName ({});
            d.type (c.typed);
            // OK is enabled only when the cleaned name is non-empty, so "  My/Lead*  " enables it
            // while " . " does not.
            EXPECT_EQ (d.dialog.okButton.isEnabled(), c.saved.isNotEmpty());

            returnKeys[way] (d.dialog);
            EXPECT_EQ (d.saved, c.saved.isEmpty() ? juce::StringArray() : juce::StringArray (c.saved));
            EXPECT_EQ (d.dialog.isVisible(), c.saved.isEmpty()) << "an empty name keeps the dialog open";
        }
    }
}

TEST (PresetDialog, WarnsOnlyWhenSavingReplacesAFile)
{
    Dialog d;
    // The initial name is already in the list, so the warning shows at once, before any typing.
    d.askName ("Clean", { "Lead", "Clean" });
    EXPECT_EQ (d.dialog.nameWarning, "A preset with this name exists and will be replaced.");

    d.type ("Lead 2");
    EXPECT_TRUE (d.dialog.nameWarning.isEmpty());

    // "clean" is another file where names are case-sensitive.
    d.type ("clean");
    // Where file names are not case-sensitive, "clean" names the same file as "Clean", so the
    // warning stays.
    EXPECT_EQ (d.dialog.nameWarning.isEmpty(), juce::File::areFileNamesCaseSensitive());

    d.type (" Lead* ");
    // " Lead* " cleans to "Lead", which is in the list, so the warning is computed from the
    // cleaned name.
    EXPECT_FALSE (d.dialog.nameWarning.isEmpty()) << "compared as it will be saved";
}

TEST (PresetDialog, EscapeCancelAndAClickOutsideCallNothing)
{
    Dialog d;
    auto& dialog = d.dialog;
    const auto confirm = [&] { dialog.showConfirm ("DELETE PRESET", "Delete?", "Delete", [&d] { ++d.confirmed; }); };

    confirm();
    // (300, 200) lies inside the confirm card, which spans 190–570 across and 139–299 down, so
    // this click does not close it.
    dialog.mouseDown (mouseAt (dialog, { 300.0f, 200.0f }));   // on the card
    EXPECT_TRUE (dialog.isVisible());

    dialog.mouseDown (mouseAt (dialog, { 20.0f, 20.0f }));
    EXPECT_FALSE (dialog.isVisible());

    confirm();
    // Escape with Shift held is not handled: keyPressed returns false and the dialog stays open.
    EXPECT_FALSE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_TRUE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (dialog.isVisible());

    confirm();
    // onClick is called directly, so the click reaches the dialog without any mouse event.
    dialog.cancelButton.onClick();
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_FALSE (dialog.onConfirm);

    d.askName ("Lead");
    dialog.nameEditor.onEscapeKey();
    EXPECT_FALSE (dialog.isVisible());

    EXPECT_EQ (d.confirmed, 0);
    EXPECT_TRUE (d.saved.isEmpty());

    confirm();
    // Only OK on a confirm card runs its callback, so the count goes from 0 to 1.
    dialog.okButton.onClick();
    EXPECT_EQ (d.confirmed, 1);
}

TEST (PresetDialog, ACallbackThatShowsAMessageLeavesItShown)
{
    PresetDialog dialog;
    dialog.setBounds (0, 0, 760, 438);
    // The save callback replaces the card with a message. The test checks that confirm() does not
    // hide the dialog after the callback has run.
    dialog.showNameEntry ("Lead", {}, [&dialog] (const juce::String&)
    {
        dialog.showMessage ("SAVE PRESET", "The preset could not be saved to\n/nowhere");
    });

    dialog.confirm();
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_EQ (dialog.cardTitle, "SAVE PRESET");
    EXPECT_FALSE (dialog.nameMode);
    EXPECT_FALSE (dialog.nameEditor.isVisible());
}

TEST (PresetDialog, ThreeModesByEye)
{
    amptest::UseLato lato;
    // Three 438-high rows stacked, one per mode, written out as one PNG to look at.
    juce::Image sheet (juce::Image::ARGB, 760, 3 * 438, true);
    juce::Graphics g (sheet);

    AmprivaLookAndFeel look;   // as in the editor, whose look it takes
    PresetDialog dialog;
    dialog.setLookAndFeel (&look);
    dialog.setBounds (0, 0, 760, 438);
    dialog.showNameEntry ("Clean", { "Clean" }, [] (const juce::String&) {});
    g.drawImageAt (dialog.createComponentSnapshot (dialog.getLocalBounds()), 0, 0);
    dialog.showConfirm ("DELETE PRESET", "Delete \"Clean\"?\nThe current sound stays as it is.", "Delete", [] {});
    g.drawImageAt (dialog.createComponentSnapshot (dialog.getLocalBounds()), 0, 438);
    dialog.showMessage ("MANUAL", "The manual is not included in this build.");
    const auto message = dialog.createComponentSnapshot (dialog.getLocalBounds());
    g.drawImageAt (message, 0, 876);
    amptest::writeTestPng (sheet, "preset-dialog-name-confirm-message");

    // Dimmed outside the card, the teal band on top of it.
    EXPECT_LT (message.getPixelAt (20, 20).getAlpha(), 0xff);
    // (200, 150) is just inside the card's top-left corner at (190, 139), where the band is drawn.
    // Alpha is forced to 0xff so only the colour is compared.
    EXPECT_EQ (message.getPixelAt (200, 150).withAlpha ((juce::uint8) 0xff), AmpColours::teal);
    dialog.setLookAndFeel (nullptr);
}
