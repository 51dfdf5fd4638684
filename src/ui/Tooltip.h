#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  One-line tooltips: a main text with key names in brackets drawn as little
    key caps, and an optional dimmed hint after the first " · ", e.g.
    "Loop on / off [L] · drag in the waveform to set it". vn::Look lays these
    out and draws them (getTooltipBounds, drawTooltip); texts with a line feed
    keep JUCE's standard tooltip. Pure functions; drawing on the message thread.
*/
namespace vn
{
/** One piece of a one-line tooltip. */
struct TooltipSegment
{
    juce::String text;      ///< for a key cap, the key name without brackets
    bool isKeyCap = false;
    bool isHint = false;    ///< part of the hint, drawn dimmed

    bool operator== (const TooltipSegment& other) const
    {
        return text == other.text && isKeyCap == other.isKeyCap && isHint == other.isHint;
    }
};

/** The segments of a one-line tooltip: the text before the first " · " is
    the main part, the rest (after three spaces that replace the separator)
    the hint. */
std::vector<TooltipSegment> splitTooltip (const juce::String& tooltip);

/** Appends the plain and key-cap segments of one part of a tooltip. */
void parseKeyCaps (const juce::String& text, bool isHint, std::vector<TooltipSegment>& segments);

/** A segment's width in pixels, not rounded: key caps the name in Bold 11
    plus 16, plain text in Regular 12.5. */
float measureTooltipSegment (const TooltipSegment& segment);

/** True when a tooltip text has no line feed and so takes the one-line form. */
inline bool isOneLineTooltip (const juce::String& text) { return ! text.containsChar ('\n'); }
}
