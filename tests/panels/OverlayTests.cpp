/*
 * Tests vn::Overlay, which holds one panel over its parent, and the DialogPanel drawing helpers
 * under vn::Look. The Shown fixture builds a MessageDialog and hands ownership of it to an Overlay
 * with the dim and click-outside flags. It counts onClose and onButton calls, so each case can
 * check that only the expected callback fired. The overlay tests call keyPressed, mouseDown and
 * paint directly, while the DialogPanel tests measure paths or render into images. The last test
 * deletes overlays holding each dialog type, then runs the message loop so that any posted call
 * would land after the deletion.
 */
#include "PanelsTestSupport.h"
#include "panels/MessageDialog.h"
#include "panels/Overlay.h"

using vn::test::mouseAt;

namespace
{
// An overlay as the main component shows it: in a 920 by 552 parent, the
// panel at (230, 150, 460, 200), onClose counting its calls.
struct Shown
{
    // withOnClose false leaves onClose unset, for the cases where the overlay must act as if
    // nobody listens.
    explicit Shown (bool dim, bool clickOutsideCloses, bool withOnClose = true)
    {
        auto dialog = std::make_unique<vn::MessageDialog> ("TITLE", "Text", juce::StringArray { "OK" });
        // The raw pointer is taken before ownership moves into the overlay, so it stays usable
        // only while the overlay lives.
        panel = dialog.get();
        panel->onButton = [this] (int) { ++buttons; };
        overlay = std::make_unique<vn::Overlay> (std::move (dialog), dim, clickOutsideCloses);
        if (withOnClose)
            overlay->onClose = [this] { ++closes; };
        parent.setSize (920, 552);
        parent.addAndMakeVisible (*overlay);
        // Set last, after the overlay has been added and sized; the press cases below are traced
        // against this rectangle.
        panel->setBounds (230, 150, 460, 200);
    }

    // Declared before overlay, so it is destroyed after it, because members die in reverse order;
    // the overlay therefore leaves a parent that still exists.
    juce::Component parent;
    std::unique_ptr<vn::Overlay> overlay;
    vn::MessageDialog* panel = nullptr;
    int closes = 0, buttons = 0;
};
}

TEST (Overlay, EscapeWithoutModifiersAsksToCloseWhenSomeoneListens)
{
    using K = juce::ModifierKeys;
    // consumed is both the expected keyPressed result and whether one close is counted; only plain
    // Escape with onClose set is taken.
    struct Case { const char* name; int key; int mods; bool withOnClose; bool consumed; };
    const Case cases[] = {
        { "Escape",               juce::KeyPress::escapeKey, 0,                   true,  true  },
        { "Shift+Escape",         juce::KeyPress::escapeKey, K::shiftModifier,    true,  false },
        { "Ctrl+Escape",          juce::KeyPress::escapeKey, K::ctrlModifier,     true,  false },
        { "Alt+Escape",           juce::KeyPress::escapeKey, K::altModifier,      true,  false },
        { "Escape, no onClose",   juce::KeyPress::escapeKey, 0,                   false, false },
        { "Return",               juce::KeyPress::returnKey, 0,                   true,  false },
        { "Space",                ' ',                       0,                   true,  false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh dimmed, modal overlay for each case, so the counts never carry over from one
        // case to the next.
        Shown shown (true, false, c.withOnClose);
        EXPECT_EQ (shown.overlay->keyPressed (juce::KeyPress (c.key, K (c.mods), 0)), c.consumed);
        EXPECT_EQ (shown.closes, c.consumed ? 1 : 0);
        // No key may reach the dialog's button, Return included.
        EXPECT_EQ (shown.buttons, 0);
    }
}

TEST (Overlay, APressBesideThePanelClosesOnlyAPopover)
{
    struct Case { const char* name; juce::Point<float> at; bool clickOutsideCloses; int closes; };
    // The panel spans x 230 to 689 and y 150 to 349; x = 230 + 460 = 690 and y = 150 + 200 = 350
    // already fall outside it.
    const Case cases[] = {
        { "beside, popover",           { 100, 100 }, true,  1 },
        { "beside, modal",             { 100, 100 }, false, 0 },
        { "left edge, popover",        { 230, 150 }, true,  0 },     // the panel's first pixel
        { "just right, popover",       { 690, 200 }, true,  1 },     // x = left + width is outside
        { "just below, popover",       { 300, 350 }, true,  1 },
        { "last pixel, popover",       { 689, 349 }, true,  0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Undimmed, so only clickOutsideCloses varies between cases.
        Shown shown (false, c.clickOutsideCloses);
        shown.overlay->mouseDown (mouseAt (*shown.overlay, c.at));
        EXPECT_EQ (shown.closes, c.closes);
    }

    // Without onClose a press beside a popover does nothing at all.
    Shown quiet (false, true, false);
    quiet.overlay->mouseDown (mouseAt (*quiet.overlay, { 10, 10 }));
    EXPECT_EQ (quiet.closes, 0);
}

TEST (Overlay, CoversItsParentWhenAddedAndAfterTheParentIsResized)
{
    Shown shown (true, false);
    // Added to the 920 by 552 parent, the overlay covers all of it from the origin.
    EXPECT_EQ (shown.overlay->getBounds(), juce::Rectangle<int> (0, 0, 920, 552));
    EXPECT_EQ (shown.overlay->getPanel(), shown.panel);
    EXPECT_TRUE (shown.panel->isVisible());
    EXPECT_TRUE (shown.overlay->getWantsKeyboardFocus());

    shown.parent.setSize (1200, 700);
    EXPECT_EQ (shown.overlay->getBounds(), juce::Rectangle<int> (0, 0, 1200, 700));
    // The panel keeps its bounds when the parent grows; only the overlay follows the parent.
    EXPECT_EQ (shown.panel->getBounds(), juce::Rectangle<int> (230, 150, 460, 200));

    // Moved to another parent, it covers that one.
    juce::Component other;
    other.setSize (300, 200);
    // Adding the overlay to another parent takes it from the first one and sizes it to the new
    // parent's 300 by 200.
    other.addAndMakeVisible (*shown.overlay);
    EXPECT_EQ (shown.overlay->getBounds(), juce::Rectangle<int> (0, 0, 300, 200));
    // Resizing the old parent afterwards must leave the overlay alone, because it no longer
    // follows that parent.
    shown.parent.setSize (500, 500);
    EXPECT_EQ (shown.overlay->getBounds(), juce::Rectangle<int> (0, 0, 300, 200));
}

TEST (Overlay, DeletingItDeletesThePanelAndCallsNothing)
{
    Shown shown (true, true);
    // A SafePointer clears itself when its component is deleted, so it shows whether the overlay
    // deleted its panel.
    juce::Component::SafePointer<juce::Component> panel (shown.panel);
    shown.overlay.reset();

    EXPECT_EQ (panel.getComponent(), nullptr);
    EXPECT_EQ (shown.closes, 0);
    EXPECT_EQ (shown.buttons, 0);
    // The overlay is gone from the parent's children once it is destroyed.
    EXPECT_EQ (shown.parent.getNumChildComponents(), 0);

    // The parent may be resized afterwards without the overlay listening.
    shown.parent.setSize (100, 100);
}

TEST (Overlay, DimsOnlyWhenAsked)
{
    for (bool dim : { true, false })
    {
        SCOPED_TRACE (dim ? "dim" : "no dim");
        // A plain Component serves as the panel; clickOutsideCloses is simply the opposite of dim
        // and plays no part in painting.
        vn::Overlay overlay (std::make_unique<juce::Component>(), dim, ! dim);
        overlay.setSize (20, 20);
        // The image is cleared, so an unpainted pixel reads alpha zero.
        juce::Image image (juce::Image::ARGB, 20, 20, true);
        {
            juce::Graphics g (image);
            overlay.paint (g);
        }
        const auto pixel = image.getPixelAt (5, 5);
        EXPECT_EQ (pixel.getAlpha(), dim ? 0x9e : 0);
        if (dim)
            EXPECT_NEAR (pixel.getRed(), 0x14, 1);
    }
}

//==============================================================================
using DialogPanelTest = vn::test::WithLook;

TEST_F (DialogPanelTest, TitleBandIsAsHighAsThePanelUpTo40WithCornersThatShrink)
{
    // band is min(h, 40). rx and ry are the corner radii: each is 10 but at most half the width or
    // height, so a width of 14 gives rx 7 and a height of 12 gives ry 6.
    struct Case { float w, h, band, rx, ry; };
    const Case cases[] = {
        { 460, 200, 40, 10, 10 },
        { 460,  40, 40, 10, 10 },
        { 460,  30, 30, 10, 10 },
        { 460,  12, 12, 10,  6 },
        {  14, 200, 40,  7, 10 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        const auto p = vn::DialogPanel::makeTitleBandPath (c.w, c.h);
        const auto b = p.getBounds();
        EXPECT_NEAR (b.getX(), 0.0f, 1e-4f);
        EXPECT_NEAR (b.getY(), 0.0f, 1e-4f);
        EXPECT_NEAR (b.getWidth(), c.w, 1e-4f);
        EXPECT_NEAR (b.getHeight(), c.band, 1e-4f);

        // Each top corner's curve passes 0.29 of the radius in from the
        // corner (one cubic, control points at 0.45): just outside is empty,
        // just inside filled. The bottom corners are square.
        for (bool right : { false, true })
        {
            // Maps a fraction of the radii to a point measured from the top-left corner, or
            // mirrored from the top-right one.
            auto at = [&] (float fx, float fy) { return juce::Point<float> (right ? c.w - fx * c.rx : fx * c.rx, fy * c.ry); };
            EXPECT_FALSE (p.contains (at (0.25f, 0.25f)));
            EXPECT_TRUE (p.contains (at (0.34f, 0.34f)));
            // A point 0.2 inside the band's bottom corner is filled, so the bottom corners are
            // square.
            EXPECT_TRUE (p.contains (right ? juce::Point<float> (c.w - 0.2f, c.band - 0.2f)
                                           : juce::Point<float> (0.2f, c.band - 0.2f)));
        }
    }
}

namespace
{
// Columns holding the title's light ink on the dark band.
juce::Range<int> titleInk (const juce::Image& image, int bandHeight)
{
    // Columns are scanned left to right. Each column stops at its first light pixel, and first and
    // last keep the outermost columns that held one.
    int first = -1, last = -1;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < bandHeight; ++y)
            if (image.getPixelAt (x, y).getRed() > 0x90)
            {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    // The range is half-open, from first to last + 1, and empty when no column held light ink.
    return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
}
}

TEST_F (DialogPanelTest, ALongTitleEndsInsideTheBandAndANarrowPanelDrawsNone)
{
    vn::DialogPanel wide ("A TITLE FAR TOO LONG FOR A DIALOG OF TWO HUNDRED PIXELS");
    wide.setSize (200, 120);
    const auto ink = titleInk (vn::test::renderComponent (wide), 40);
    // The ink starts at least 18 px in and ends by column 182 (end 183), which keeps an 18 px
    // margin at each side of the 200 px width.
    EXPECT_GE (ink.getStart(), 18);
    EXPECT_LE (ink.getEnd(), 200 - 18 + 1);
    EXPECT_GT (ink.getEnd(), 200 - 40);             // the text runs on to the ellipsis

    vn::DialogPanel narrow ("TITLE");
    narrow.setSize (34, 120);
    // At 34 px wide the title area has no width, so no title ink may be drawn.
    EXPECT_EQ (vn::DialogPanel::getTitleArea (34, 120).getWidth(), 0.0f);
    EXPECT_TRUE (titleInk (vn::test::renderComponent (narrow), 40).isEmpty());
}

TEST_F (DialogPanelTest, StyleLabelSetsFontColourJustificationAndBorder)
{
    juce::Label label;
    label.setBorderSize (juce::BorderSize<int> (5));
    // Bold on and kerning 0.12; the border of 5 set just above must be reset to zero.
    vn::styleLabel (label, 11.5f, juce::Colour (0xff6b6156), true, 0.12f);

    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 11.5f);
    EXPECT_EQ (label.getFont().getTypefaceStyle(), "Bold");
    EXPECT_FLOAT_EQ (label.getFont().getExtraKerningFactor(), 0.12f);
    EXPECT_EQ (label.findColour (juce::Label::textColourId).getARGB(), 0xff6b6156u);
    EXPECT_EQ (label.getJustificationType().getFlags(), juce::Justification::centredLeft);
    EXPECT_EQ (label.getBorderSize(), juce::BorderSize<int> (0));

    vn::styleLabel (label, 13.0f, juce::Colour (0xff2b2621), false, 0.0f);
    // Restyling the same label with bold off gives Regular again, so the flag is applied on every
    // call and not only when turning bold on.
    EXPECT_EQ (label.getFont().getTypefaceStyle(), "Regular");
}

//==============================================================================
#include "panels/NameDialog.h"
#include "panels/SaveDialog.h"
#include "panels/Segmented.h"

TEST_F (DialogPanelTest, NoDialogCallsAnythingWhenItsOverlayIsDeleted)
{
    // Each dialog with every callback counting, shown in an overlay that is
    // then deleted, as closeOverlay does; the posted focus calls run after.
    int calls = 0;
    auto count = [&calls] { ++calls; };

    std::vector<std::function<std::unique_ptr<juce::Component>()>> makers = {
        [&] {
            auto d = std::make_unique<vn::MessageDialog> ("T", "M", juce::StringArray { "A", "B" });
            d->onButton = [count] (int) { count(); };
            return std::unique_ptr<juce::Component> (std::move (d));
        },
        [&] {
            auto d = std::make_unique<vn::NameDialog> ("T", "Name", "", "OK", [count] (const juce::String&) { count(); return false; });
            // Resetting here drops that construction call, so only calls made after the overlay is
            // built are counted.
            calls = 0;                                  // the predicate runs once at construction
            d->onOk = [count] (const juce::String&) { count(); };
            d->onCancel = count;
            return std::unique_ptr<juce::Component> (std::move (d));
        },
        [&] {
            vn::TakeExportInfo info;
            info.takeSeconds = 10.0;
            auto d = std::make_unique<vn::SaveDialog> ("P", true, "song", info, true);
            d->onSave = [count] (const juce::String&, bool) { count(); };
            d->onCancel = count;
            d->onExport = [count] (vn::TakeExport, bool) { count(); };
            return std::unique_ptr<juce::Component> (std::move (d));
        },
        [&] {
            auto d = std::make_unique<vn::Segmented> (juce::StringArray { "A", "B" }, false, nullptr);
            d->onChange = [count] (int) { count(); };
            return std::unique_ptr<juce::Component> (std::move (d));
        },
    };

    for (auto& make : makers)
    {
        juce::Component parent;
        parent.setSize (920, 552);
        auto panel = make();
        // Taken after make, so calls made while building a dialog are not counted against it.
        const int before = calls;
        // Dimmed and closing on outside presses, so every closing path is live while the overlay
        // is shown.
        auto overlay = std::make_unique<vn::Overlay> (std::move (panel), true, true);
        overlay->onClose = count;
        parent.addAndMakeVisible (*overlay);
        // The overlay is deleted while shown, as closeOverlay does, and the loop then runs so that
        // any call posted before the deletion would arrive and be counted.
        overlay.reset();
        vn::test::runMessageLoop();
        EXPECT_EQ (calls, before);
    }
}
