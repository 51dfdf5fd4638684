/*
 * Builds the application's icons as paths in the unit square and draws them, along with the panel
 * card and the key-shift label. Each make function returns a new path. drawIcon copies it, maps
 * 0..1 onto the given rectangle and strokes or fills it, so one icon serves every size.
 * drawPanelCard paints a card, then shrinks the caller's rectangle to the part under its header,
 * where the caller lays out its contents. formatKeyShift splits a semitone value into whole
 * semitones and cents.
 */
#include "ui/Icons.h"
#include "ui/Look.h"

#include <cmath>

namespace vn
{
//==============================================================================
juce::Path makeGearIcon()
{
    juce::Path p;
    // Angle 0 points straight up from the centre (0.5, 0.5) and grows clockwise, since y runs
    // down; r is the distance from the centre.
    const auto point = [] (float angle, float r) {
        return juce::Point<float> (0.5f + r * std::sin (angle), 0.5f - r * std::cos (angle));
    };

    // Sixteen steps of 22.5 degrees alternate between a tooth at radius 0.5 (even i) and a gap at
    // 0.38 (odd i). Each step adds two points 0.18 rad either side of its angle, so the outline
    // runs flat along every tooth and gap.
    for (int i = 0; i < 16; ++i)
    {
        const auto a = (float) i * juce::MathConstants<float>::twoPi / 16.0f;
        const auto r = (i % 2 == 0) ? 0.5f : 0.38f;

        for (auto b : { a - 0.18f, a + 0.18f })
        {
            // Only the very first point starts the subpath; every later point, across all steps,
            // continues it.
            if (i == 0 && b < a)
                p.startNewSubPath (point (b, r));
            else
                p.lineTo (point (b, r));
        }
    }
    p.closeSubPath();
    // The ellipse is centred at 0.5 with diameter 0.34; the even-odd rule on the next line makes
    // it a hole instead of a filled disc.
    p.addEllipse (0.33f, 0.33f, 0.34f, 0.34f);
    p.setUsingNonZeroWinding (false);
    return p;
}

juce::Path makeReturnArrowIcon()
{
    juce::Path p;
    p.startNewSubPath (0.95f, 0.05f);
    p.lineTo (0.95f, 0.62f);
    p.lineTo (0.08f, 0.62f);
    // A separate open subpath: the arrowhead's two strokes meet at (0.06, 0.62), just left of the
    // shaft's end.
    p.startNewSubPath (0.36f, 0.32f);
    p.lineTo (0.06f, 0.62f);
    p.lineTo (0.36f, 0.92f);
    return p;
}

juce::Path makeMetronomeIcon()
{
    juce::Path p;
    p.startNewSubPath (0.38f, 0.04f);
    p.lineTo (0.62f, 0.04f);
    p.lineTo (0.86f, 0.96f);
    p.lineTo (0.14f, 0.96f);
    p.closeSubPath();
    p.startNewSubPath (0.5f, 0.74f);
    p.lineTo (0.8f, 0.14f);
    p.startNewSubPath (0.24f, 0.78f);
    p.lineTo (0.76f, 0.78f);
    return p;
}

juce::Path makeCircleArrowIcon()
{
    juce::Path p;
    // Radius 0.42 round the centre, from 0.5 rad to 6.0831857 rad clockwise from 12 o'clock,
    // leaving a gap at the top where the head sits; true starts a new subpath.
    p.addCentredArc (0.5f, 0.5f, 0.42f, 0.42f, 0.0f, 0.5f, 6.0831857f, true);
    p.startNewSubPath (0.5f, -0.02f);
    p.lineTo (0.68f, 0.12f);
    p.lineTo (0.5f, 0.26f);
    return p;
}

juce::Path makeSpeechBubbleIcon()
{
    juce::Path p;
    // The body spans y 0.04 to 0.72. The tail starts on its bottom edge, and the three dots are
    // centred on its middle at y 0.38.
    p.addRoundedRectangle (0.0f, 0.04f, 1.0f, 0.68f, 0.16f);
    p.startNewSubPath (0.2f, 0.72f);
    p.lineTo (0.46f, 0.72f);
    p.lineTo (0.18f, 0.98f);
    p.closeSubPath();
    for (auto x : { 0.25f, 0.5f, 0.75f })
        p.addEllipse (x - 0.075f, 0.305f, 0.15f, 0.15f);
    p.setUsingNonZeroWinding (false);
    return p;
}

juce::Path makeTuningForkIcon()
{
    juce::Path p;
    p.startNewSubPath (0.2f, 0.0f);
    p.lineTo (0.2f, 0.4f);
    p.quadraticTo (0.2f, 0.7f, 0.5f, 0.7f);
    p.quadraticTo (0.8f, 0.7f, 0.8f, 0.4f);
    p.lineTo (0.8f, 0.0f);
    p.startNewSubPath (0.5f, 0.7f);
    p.lineTo (0.5f, 1.0f);
    return p;
}

juce::Path makeDownTriangleIcon()
{
    juce::Path p;
    p.addTriangle (0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.6f);
    return p;
}

juce::Path makeRightArrowIcon()
{
    juce::Path p;
    p.startNewSubPath (0.0f, 0.5f);
    p.lineTo (1.0f, 0.5f);
    p.startNewSubPath (0.62f, 0.15f);
    p.lineTo (1.0f, 0.5f);
    p.lineTo (0.62f, 0.85f);
    return p;
}

juce::Path makeCrossIcon()
{
    juce::Path p;
    p.startNewSubPath (0.0f, 0.0f);
    p.lineTo (1.0f, 1.0f);
    p.startNewSubPath (1.0f, 0.0f);
    p.lineTo (0.0f, 1.0f);
    return p;
}

juce::Path makeSkipToStartIcon()
{
    juce::Path p;
    p.addRectangle (0.0f, 0.0f, 0.18f, 1.0f);
    p.addTriangle (1.0f, 0.0f, 1.0f, 1.0f, 0.22f, 0.5f);
    return p;
}

juce::Path makeStopIcon()
{
    juce::Path p;
    p.addRectangle (0.0f, 0.0f, 1.0f, 1.0f);
    return p;
}

juce::Path makePauseIcon()
{
    juce::Path p;
    p.addRectangle (0.12f, 0.0f, 0.28f, 1.0f);
    p.addRectangle (0.6f, 0.0f, 0.28f, 1.0f);
    return p;
}

juce::Path makePlayIcon()
{
    juce::Path p;
    p.addTriangle (0.2f, 0.0f, 0.2f, 1.0f, 1.0f, 0.5f);
    return p;
}

juce::Path makePreviousIcon()
{
    juce::Path p;
    p.addRectangle (0.0f, 0.0f, 0.14f, 1.0f);
    p.addTriangle (0.58f, 0.0f, 0.58f, 1.0f, 0.16f, 0.5f);
    p.addTriangle (1.0f, 0.0f, 1.0f, 1.0f, 0.58f, 0.5f);
    return p;
}

juce::Path makeNextIcon()
{
    juce::Path p;
    p.addTriangle (0.0f, 0.0f, 0.0f, 1.0f, 0.42f, 0.5f);
    p.addTriangle (0.42f, 0.0f, 0.42f, 1.0f, 0.84f, 0.5f);
    p.addRectangle (0.86f, 0.0f, 0.14f, 1.0f);
    return p;
}

//==============================================================================
void drawIcon (juce::Graphics& g, const juce::Path& icon, juce::Rectangle<float> area,
               juce::Colour colour, float strokeWidth)
{
    // Scaling applies before the translation: a 24 by 16 area at (10, 5) maps (1, 1) to (34, 21).
    auto p = icon;
    p.applyTransform (juce::AffineTransform::scale (area.getWidth(), area.getHeight())
                          .translated (area.getX(), area.getY()));
    g.setColour (colour);

    // strokeWidth is in pixels after scaling, so the line weight stays the same whatever the
    // area's size.
    if (strokeWidth > 0.0f)
        g.strokePath (p, juce::PathStrokeType (strokeWidth, juce::PathStrokeType::curved,
                                               juce::PathStrokeType::rounded));
    else
        g.fillPath (p);
}

juce::Rectangle<float> drawPanelCard (juce::Graphics& g, juce::Rectangle<float>& card,
                                      juce::Colour headerColour, const juce::String& title)
{
    const auto x = card.getX(), y = card.getY(), w = card.getWidth(), h = card.getHeight();

    g.setColour (atAlpha (palette::black, 0x40));
    g.fillRoundedRectangle (x, y + 2.0f, w, h, 10.0f);
    g.setColour (juce::Colour (palette::card));
    g.fillRoundedRectangle (x, y, w, h, 10.0f);

    // A card lower than 32 pixels is all header.
    const auto hh = juce::jmin (h, 32.0f);
    juce::Path header;
    // The radii are clamped to half the header's sides so that a small card's corners still fit;
    // only the top two corners are rounded.
    header.addRoundedRectangle (x, y, w, hh,
                                juce::jmin (10.0f, w * 0.5f), juce::jmin (10.0f, hh * 0.5f),
                                true, true, false, false);
    g.setColour (headerColour);
    g.fillPath (header);

    g.setColour (juce::Colour (palette::cream));
    g.setFont (makeFont (13.0f, true).withExtraKerningFactor (0.14f));
    // Margins of 14 pixels on each side; the width is clamped so that a card narrower than 28
    // pixels gets an empty area, not a negative one.
    drawTextWithGlyphs (g, title, { x + 14.0f, y, juce::jmax (w - 28.0f, 0.0f), juce::jmax (hh, 0.0f) },
                        juce::Justification::centredLeft, true);

    // For example, a card at y 10 that is 200 high becomes the body at y 42, 168 high. A card
    // under 32 high leaves a body of height 0.
    card = { x, y + hh, w, h - hh };
    return card;
}

juce::String formatKeyShift (double semitones)
{
    // NaN or an infinity shows as "0".
    if (! std::isfinite (semitones))
        semitones = 0.0;

    // std::llround rounds halves away from zero; cents then lie in -50..50.
    const auto st = std::llround (semitones);
    // Cents are what remains after rounding: 1.5 gives st 2 and ct −50, so "+2 −50 ct"; 0.25 gives
    // "0 +25 ct".
    const auto ct = std::llround ((semitones - (double) st) * 100.0);
    const juce::String minus = juce::String::charToString ((juce::juce_wchar) 0x2212);

    juce::String text;
    if (st == 0)
        text = "0";
    else
        text = (st > 0 ? juce::String ("+") : minus) + juce::String (std::llabs (st));

    // Cents that round to 0 (2.004, say) add nothing, leaving just "+2".
    if (ct != 0)
        text << " " << (ct > 0 ? juce::String ("+") : minus) << juce::String (std::llabs (ct)) << " ct";

    return text;
}
}
