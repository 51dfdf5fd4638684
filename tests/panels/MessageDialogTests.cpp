/*
 * Checks how MessageDialog places and styles its buttons, that it reports the pressed index and
 * stays open, and that a long message is clipped above the button row.
 */
#include "PanelsTestSupport.h"
#include "panels/MessageDialog.h"
#include "ui/Style.h"

#include <cmath>

using MessageDialogTest = vn::test::WithLook;

// At 460x200 the last button ends at x 438, 22 px from the edge. Buttons are at least 90 wide, sit
// 8 apart (250 + 90 + 8 = 348) and lie at y 152, 30 high.
TEST_F (MessageDialogTest, ButtonsSitRightToLeftFromTheAccentedLastOne)
{
    const auto longLabel = juce::String ("SEND EMAIL TO THE DEVELOPERS NOW");
    // A button too wide for 90 px takes its bold 12-pt text width rounded up, plus 30. The button
    // before it then starts 98 = 90 + 8 further left.
    const int longWidth = (int) std::ceil (vn::makeFont (12.0f, true).getStringWidthFloat (longLabel)) + 30;
    ASSERT_GT (longWidth, 90);

    using R = juce::Rectangle<int>;
    struct Case { const char* name; juce::StringArray labels; std::vector<R> expected; };
    const Case cases[] = {
        { "none",  {}, {} },
        { "one",   { "OK" }, { R (348, 152, 90, 30) } },
        { "two",   { "CANCEL", "REPLACE" }, { R (250, 152, 90, 30), R (348, 152, 90, 30) } },
        { "three", { "NO", "LATER", "YES" },
                   { R (152, 152, 90, 30), R (250, 152, 90, 30), R (348, 152, 90, 30) } },
        { "long",  { "CANCEL", longLabel },
                   { R (438 - longWidth - 98, 152, 90, 30), R (438 - longWidth, 152, longWidth, 30) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vn::MessageDialog dialog ("TITLE", "Message", c.labels);
        dialog.setSize (460, 200);
        ASSERT_EQ (dialog.getNumButtons(), c.labels.size());
        for (int i = 0; i < dialog.getNumButtons(); ++i)
        {
            auto* b = dialog.getButton (i);
            EXPECT_EQ (b->getBounds(), c.expected[(size_t) i]) << i;
            EXPECT_EQ (b->getButtonText(), c.labels[i]);
            const bool last = i == c.labels.size() - 1;
            EXPECT_EQ (vn::readStyle (*b), last ? "accent" : "chip");
            // Only the last button carries the accent colour property; the others carry 0. Every
            // button is bold.
            EXPECT_EQ ((juce::int64) b->getProperties()["accent"], last ? (juce::int64) 0xff8a7a3a : 0);
            EXPECT_TRUE ((bool) b->getProperties()["bold"]);
        }
    }
}

TEST_F (MessageDialogTest, ReportsThePressedIndexAndStaysOpen)
{
    vn::MessageDialog dialog ("CAN'T OPEN THE PROJECT", "Text", { "NOT NOW", "SHOW FILE", "SEND EMAIL" });
    dialog.setSize (460, 200);

    // No callback set: pressing does nothing.
    vn::test::pressButton (*dialog.getButton (2));

    std::vector<int> pressed;
    // The reported index is the button's position in the label list, in press order. No press
    // closes the dialog.
    dialog.onButton = [&] (int i) { pressed.push_back (i); };
    for (int i : { 1, 2, 0 })
        vn::test::pressButton (*dialog.getButton (i));
    EXPECT_EQ (pressed, (std::vector<int> { 1, 2, 0 }));
    EXPECT_TRUE (dialog.getButton (0)->isVisible());
}

TEST_F (MessageDialogTest, AMessageOfManyLinesStaysAboveTheButtons)
{
    juce::StringArray lines;
    for (int i = 1; i <= 20; ++i)
        lines.add ("Line " + juce::String (i) + " of a long list of plug-ins that could not be loaded");
    vn::MessageDialog dialog ("PLUGINS MISSING", lines.joinIntoString ("\n"), { "OK" });
    dialog.setSize (460, 200);
    const auto image = vn::test::renderComponent (dialog);

    // The card between the message area (ends at 136) and the buttons (152)
    // carries no dark ink; the area itself does.
    auto inkIn = [&image] (int top, int bottom)
    {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 22; x < 438; ++x)
                n += image.getPixelAt (x, y).getRed() < 0x90 ? 1 : 0;
        return n;
    };
    EXPECT_GT (inkIn (56, 136), 100);
    // 20 long lines overflow the message area, but the band between it and the buttons stays
    // empty, so the text is clipped at 136.
    EXPECT_EQ (inkIn (137, 151), 0);
}
