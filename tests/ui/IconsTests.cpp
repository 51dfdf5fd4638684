/*
 * Tests the icon helpers: how key shifts are written as semitones and cents, the body that
 * drawPanelCard returns, and how drawIcon renders the icon paths. Each icon check samples the
 * alpha of single pixels.
 */
#include "ui/Icons.h"
#include "ui/Look.h"

#include <gtest/gtest.h>

#include <limits>

TEST (Icons, FormatKeyShift)
{
    const auto minus = juce::String::charToString ((juce::juce_wchar) 0x2212);
    struct Case { double shift; juce::String expected; };
    // A shift is rounded to whole semitones, with halves going away from zero, and the rest is
    // shown in cents. So 1.5 becomes +2 −50 ct and -0.5 becomes −1 +50 ct. A remainder that rounds
    // to 0 ct is dropped, so 0.999 gives +1. Zero carries no sign, negatives use U+2212 instead of
    // a hyphen, and NaN reads as 0.
    const Case cases[] = {
        { 0.0, "0" },                          { 2.0, "+2" },
        { -3.0, minus + "3" },                 { 12.0, "+12" },
        { 0.25, "0 +25 ct" },                  { 1.5, "+2 " + minus + "50 ct" },
        { -0.5, minus + "1 +50 ct" },          { -0.004, "0" },
        { 0.999, "+1" },                       { -2.1, minus + "2 " + minus + "10 ct" },
        { std::numeric_limits<double>::quiet_NaN(), "0" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.shift);
        EXPECT_EQ (vn::formatKeyShift (c.shift), c.expected);
    }
}

TEST (Icons, PanelCardReturnsItsBody)
{
    vn::Look look;
    juce::Image image (juce::Image::ARGB, 300, 200, true);
    juce::Graphics g (image);

    struct Case { const char* name; juce::Rectangle<float> card, body; };
    // The header takes the top 32 pixels, so a card at y 20 of height 100 leaves a body at y 52 of
    // height 68. A card shorter than the header gives a body of height 0 at its bottom, and the
    // width plays no part.
    const Case cases[] = {
        { "normal",       { 10, 20, 200, 100 }, { 10, 52, 200, 68 } },
        { "all header",   { 10, 20, 200, 20 },  { 10, 40, 200, 0 } },
        { "narrow",       { 0, 0, 16, 60 },     { 0, 32, 16, 28 } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto card = c.card;
        EXPECT_EQ (vn::drawPanelCard (g, card, juce::Colours::teal, "PLAYBACK"), c.body);
        // The card passed in is also cut down to the body in place.
        EXPECT_EQ (card, c.body);
    }
}

TEST (Icons, DrawnIconsFillTheirAreaAndKeepTheirHoles)
{
    // Renders one icon into a fresh transparent 60 by 60 image and reads one pixel's alpha. The
    // inner scope ends the Graphics before the pixel is read.
    auto alphaAt = [] (const juce::Path& icon, juce::Rectangle<float> area, float strokeWidth, int x, int y) {
        juce::Image image (juce::Image::ARGB, 60, 60, true);
        {
            juce::Graphics g (image);
            vn::drawIcon (g, icon, area, juce::Colours::white, strokeWidth);
        }
        return image.getPixelAt (x, y).getAlpha();
    };

    // Squashed into 20 x 10, not letter-boxed.
    EXPECT_EQ (alphaAt (vn::makeStopIcon(), { 0, 0, 20, 10 }, 0.0f, 18, 5), 255);
    // The pixel at (18,5) lies near the area's right edge, which a centred square would leave
    // empty, and (5,15) lies below the area.
    EXPECT_EQ (alphaAt (vn::makeStopIcon(), { 0, 0, 20, 10 }, 0.0f, 5, 15), 0);

    // Even-odd: the gear has a body and a round hole, the bubble dotted holes.
    const juce::Rectangle<float> big (0, 0, 60, 60);
    EXPECT_EQ (alphaAt (vn::makeGearIcon(), big, 0.0f, 30, 30), 0);
    EXPECT_EQ (alphaAt (vn::makeGearIcon(), big, 0.0f, 30, 12), 255);
    EXPECT_EQ (alphaAt (vn::makeSpeechBubbleIcon(), big, 0.0f, 30, 23), 0);
    EXPECT_EQ (alphaAt (vn::makeSpeechBubbleIcon(), big, 0.0f, 30, 10), 255);

    // A stroke width draws the open icons' lines.
    EXPECT_GT (alphaAt (vn::makeCrossIcon(), big, 3.0f, 15, 15), 200);
    // The cross's stroke passes through (15,15) but leaves (30,15) bare.
    EXPECT_EQ (alphaAt (vn::makeCrossIcon(), big, 3.0f, 30, 15), 0);

    // The caller's path is left as it was.
    const auto play = vn::makePlayIcon();
    const auto before = play.getBounds();
    alphaAt (play, big, 0.0f, 0, 0);
    // Equal bounds show that drawing worked on a copy and not on the path passed in.
    EXPECT_EQ (play.getBounds(), before);
}

TEST (Icons, PreviousAndNextAreMirrorImages)
{
    // Both icons fill the same 100 by 100 square, so pixel x in one matches pixel 99 - x in the
    // other.
    auto alphaAt = [] (const juce::Path& icon, int x, int y) {
        juce::Image image (juce::Image::ARGB, 100, 100, true);
        {
            juce::Graphics g (image);
            vn::drawIcon (g, icon, { 0, 0, 100, 100 }, juce::Colours::white, 0.0f);
        }
        return image.getPixelAt (x, y).getAlpha();
    };

    // The bar sits at the far edge of each, the triangles point away from it.
    struct Case { const char* name; int x, y; juce::uint8 previous; };
    const Case cases[] = {
        { "bar",                  7, 50,  255 },
        { "gap beside the bar",  15, 10,  0 },
        { "first tip",           20, 50,  255 },
        { "first base corner",   56,  3,  255 },
        { "second triangle",     80, 50,  255 },
        { "beside the second",   62, 20,  0 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (alphaAt (vn::makePreviousIcon(), c.x, c.y), c.previous);
        // Each row samples the previous icon at x and the next icon at 99 - x and expects the same
        // alpha from both.
        EXPECT_EQ (alphaAt (vn::makeNextIcon(), 99 - c.x, c.y), c.previous);
    }
}
