/*
 * Tests splitTooltip, which breaks a tip into plain text, key caps in brackets and a hint, and
 * measureTooltipSegment, which gives a segment's width. Also tests Look::getTooltipBounds, which
 * places the box beside the mouse and inside a parent rectangle.
 */
#include "ui/Look.h"
#include "ui/Tooltip.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::String u8 (const char* text) { return juce::String::fromUTF8 (text); }

// Prints a hint segment with "~", a key cap as [x] and plain text as 'x', joined by spaces, so no
// segments gives "".
juce::String describe (const std::vector<vn::TooltipSegment>& segments)
{
    juce::StringArray parts;
    for (auto& s : segments)
        parts.add ((s.isHint ? "~" : "") + (s.isKeyCap ? "[" + s.text + "]" : "'" + s.text + "'"));
    return parts.joinIntoString (" ");
}
}

TEST (Tooltip, SplitsIntoTextKeyCapsAndHint)
{
    struct Case { const char* text; const char* expected; };
    // Only a complete bracket pair forms a key cap; lone brackets stay text, and "[]" is an empty
    // key cap. The separator starts the hint only after a space, and only its first occurrence
    // counts. The hint then begins with three spaces, and the space before the separator is
    // dropped from the text.
    const Case cases[] = {
        { "Tuner [T] \xc2\xb7 playback pauses, you hear your instrument clean",
          "'Tuner ' [T] ~'   playback pauses, you hear your instrument clean'" },
        { "Just words",                 "'Just words'" },
        { "Half [open",                 "'Half [open'" },
        { "x] [y",                      "'x] [y'" },
        { "[]",                         "[]" },
        { "[A]b[",                      "[A] 'b['" },
        { "jump [Left] [Right]",        "'jump ' [Left] ' ' [Right]" },
        { " \xc2\xb7 hint [H]",         "~'   hint ' ~[H]" },
        { "a \xc2\xb7 b \xc2\xb7 c",    "'a' ~'   b \xc2\xb7 c'" },
        { "a\xc2\xb7 b",                "'a\xc2\xb7 b'" },
        { "",                           "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (describe (vn::splitTooltip (u8 (c.text))), u8 (c.expected));
    }
}

TEST (Tooltip, SegmentWidths)
{
    vn::Look look;
    const auto bold11 = vn::makeFont (11.0f, true);
    const auto regular = vn::makeFont (12.5f, false);

    // A key cap is its bold 11 px text width plus 16 px, so an empty one is 16. Plain text is
    // measured in the regular 12.5 px font with no padding, and the third flag leaves a key cap's
    // width unchanged.
    EXPECT_FLOAT_EQ (vn::measureTooltipSegment ({ "", true, false }), 16.0f);
    EXPECT_FLOAT_EQ (vn::measureTooltipSegment ({ "Space", true, true }), bold11.getStringWidthFloat ("Space") + 16.0f);
    EXPECT_FLOAT_EQ (vn::measureTooltipSegment ({ "Play", false, false }), regular.getStringWidthFloat ("Play"));
}

TEST (Tooltip, OneLineBoundsBesideTheMouseAndInsideTheParent)
{
    vn::Look look;
    const juce::String tip ("Play / pause");
    // One line is the text width plus 20 px, rounded up, and 26 px high.
    const int width = (int) std::ceil (20.0f + vn::makeFont (12.5f, false).getStringWidthFloat (tip));
    const juce::Rectangle<int> parent (0, 0, 920, 552);

    // The box goes 12 px right of and 18 px below the mouse, e.g. (100, 50) gives (112, 68). Near
    // the far corner it is pushed back inside the parent. A 40 px parent clamps the box to x 0 and
    // width 40.
    EXPECT_EQ (look.getTooltipBounds (tip, { 100, 50 }, parent), juce::Rectangle<int> (112, 68, width, 26));
    EXPECT_EQ (look.getTooltipBounds (tip, { 915, 545 }, parent), juce::Rectangle<int> (920 - width, 552 - 26, width, 26));
    EXPECT_EQ (look.getTooltipBounds (tip, { 10, 10 }, { 0, 0, 40, 200 }), juce::Rectangle<int> (0, 28, 40, 26));

    const auto keyed = look.getTooltipBounds ("Play [Space]", { 0, 0 }, parent);
    // The width is the sum of the segment widths, so key-cap padding widens the box.
    EXPECT_EQ (keyed.getWidth(), (int) std::ceil (20.0f + vn::measureTooltipSegment ({ "Play ", false, false })
                                                        + vn::measureTooltipSegment ({ "Space", true, false })));
}

TEST (Tooltip, TextWithALineFeedKeepsTheStandardPlacement)
{
    vn::Look look;
    const juce::String tip ("Two\nlines");
    const juce::Rectangle<int> parent (0, 0, 920, 552);

    const auto left = look.getTooltipBounds (tip, { 100, 100 }, parent);
    // With a line feed the box goes 24 px right of and 6 px below the mouse, with a height other
    // than one line's 26.
    EXPECT_EQ (left.getX(), 124);
    EXPECT_EQ (left.getY(), 106);
    EXPECT_NE (left.getHeight(), 26);

    const auto right = look.getTooltipBounds (tip, { 800, 500 }, parent);
    // Near the corner the box moves to the other side: its right edge ends 12 px left of the mouse
    // and its bottom 6 px above.
    EXPECT_EQ (right.getRight(), 800 - 12);
    EXPECT_EQ (right.getBottom(), 500 - 6);
}
