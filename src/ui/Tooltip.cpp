/*
 * Splits a one-line tooltip into plain and key-cap segments, marks the part after the first
 * separator as hint, and measures each segment. Look::getTooltipBounds and Look::drawTooltip run
 * the same split and the same measurements, so the window size always matches the width that
 * drawing uses. Both pass the text through shownText first; a text with a line feed goes to
 * LookAndFeel_V4 instead.
 */
#include "ui/Tooltip.h"
#include "ui/Look.h"

#include <cmath>

namespace vn
{
namespace
{
    const juce::String separator = juce::String::fromUTF8 (" \xc2\xb7 ");   // space, middle dot, space

    juce::Font keyCapFont()   { return makeFont (11.0f, true); }
    juce::Font plainTipFont() { return makeFont (12.5f, false); }
}

void parseKeyCaps (const juce::String& text, bool isHint, std::vector<TooltipSegment>& segments)
{
    // One walk along the text; only the pieces are copied.
    auto rest = text.getCharPointer();

    // Each turn finds the next '[' and the ']' after it. An unmatched '[' or a missing ']' makes
    // the rest of the text one plain segment, brackets included, so "a [b" stays "a [b".
    while (! rest.isEmpty())
    {
        auto open = rest;
        while (! open.isEmpty() && *open != '[')
            ++open;

        auto close = open;
        // With no '[' left, close stays at the end and the rest is taken as plain text.
        if (! close.isEmpty())
            for (++close; ! close.isEmpty() && *close != ']';)
                ++close;

        if (close.isEmpty())
        {
            segments.push_back ({ juce::String (rest), false, isHint });
            return;
        }

        // Empty plain text between two caps is not pushed, but "[]" still gives a key cap with
        // empty text.
        if (open != rest)
            segments.push_back ({ juce::String (rest, open), false, isHint });

        segments.push_back ({ juce::String (open + 1, close), true, isHint });
        rest = close + 1;
    }
}

std::vector<TooltipSegment> splitTooltip (const juce::String& tooltip)
{
    std::vector<TooltipSegment> segments;
    const int at = tooltip.indexOf (separator);

    if (at < 0)
    {
        parseKeyCaps (tooltip, false, segments);
    }
    else
    {
        parseKeyCaps (tooltip.substring (0, at), false, segments);
        // Only the first separator splits the text; later ones stay as literal text in the hint.
        // For example, "Loop on / off [L] · drag" gives plain "Loop on / off ", cap "L", then the
        // hint "   drag".
        parseKeyCaps ("   " + tooltip.substring (at + separator.length()), true, segments);
    }

    return segments;
}

float measureTooltipSegment (const TooltipSegment& segment)
{
    if (segment.isKeyCap)
        return glyphTextWidth (keyCapFont(), segment.text) + 16.0f;

    return glyphTextWidth (plainTipFont(), segment.text);
}

//==============================================================================
juce::Rectangle<int> Look::getTooltipBounds (const juce::String& fullText, juce::Point<int> mousePos,
                                             juce::Rectangle<int> parentArea)
{
    const auto tipText = shownText (fullText);

    if (! isOneLineTooltip (tipText))
        return LookAndFeel_V4::getTooltipBounds (tipText, mousePos, parentArea);

    // Starts at 20, which is a 10-pixel margin on each side; drawTooltip starts its first segment
    // at x = 10.
    float width = 20.0f;
    for (auto& segment : splitTooltip (tipText))
        width += measureTooltipSegment (segment);

    // The tip sits 12 pixels right of and 18 below the mouse, is always 26 tall, and is moved, or
    // shrunk if larger, so that it fits inside parentArea.
    return juce::Rectangle<int> (mousePos.x + 12, mousePos.y + 18, (int) std::ceil (width), 26)
               .constrainedWithin (parentArea);
}

void Look::drawTooltip (juce::Graphics& g, const juce::String& fullText, int width, int height)
{
    const auto text = shownText (fullText);

    if (! isOneLineTooltip (text))
    {
        LookAndFeel_V4::drawTooltip (g, text, width, height);
        return;
    }

    using namespace palette;
    const auto h = (float) height;

    g.setColour (atAlpha (dark, 0xf7));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, h, 5.0f);

    float x = 10.0f;

    for (auto& segment : splitTooltip (text))
    {
        const float w = measureTooltipSegment (segment);

        if (segment.isKeyCap)
        {
            // Insets of 5 at the top and bottom give a cap 16 pixels tall at the 26-pixel height.
            // The darker copy drawn 1 pixel lower shows as a bottom edge.
            const juce::Rectangle<float> cap (x + 2.0f, 5.0f, w - 4.0f, h - 10.0f);

            g.setColour (juce::Colour (segment.isHint ? dust : card));
            g.fillRoundedRectangle (cap.translated (0.0f, 1.0f), 3.5f);
            g.setColour (segment.isHint ? juce::Colour (parchment).darker (0.25f) : juce::Colour (cream));
            g.fillRoundedRectangle (cap, 3.5f);

            g.setColour (juce::Colour (ink));
            g.setFont (keyCapFont());
            // The text box is widened back to the full measured segment width w, then centred.
            drawTextWithGlyphs (g, segment.text, cap.withWidth (cap.getWidth() + 4.0f).translated (-2.0f, 0.0f),
                                juce::Justification::centred, false);
        }
        else
        {
            g.setColour (juce::Colour (segment.isHint ? dust : cream));
            g.setFont (plainTipFont());
            drawTextWithGlyphs (g, segment.text, { x, 0.0f, w + 2.0f, h },
                                juce::Justification::centredLeft, false);
        }

        // Advances by the same measured width that getTooltipBounds added up.
        x += w;
    }
}
}
