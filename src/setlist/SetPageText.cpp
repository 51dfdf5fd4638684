/*
 * Keeps seconds and fractions from a set within ranges safe to turn into whole numbers or pixels,
 * and derives the played time, fonts, song names and faded colours the set page's views share.
 */
#include "setlist/SetPageText.h"
#include "documents/DocumentFiles.h"
#include "ui/Look.h"

#include <cmath>

namespace vn::setpage
{
double shownSeconds (double seconds) noexcept
{
    if (std::isnan (seconds) || seconds <= 0.0)
        return 0.0;
    return juce::jmin (seconds, longestShownSeconds);
}

double unitFraction (double fraction) noexcept
{
    return std::isnan (fraction) ? 0.0 : juce::jlimit (0.0, 1.0, fraction);
}

double playedSeconds (const SetEntry& entry) noexcept
{
    const auto& s = entry.state;
    const double speed = s.speed > 0.0 ? s.speed : 1.0;
    // Example: length 200, songStart 20 and speed 2 give (200 - 20) / 2 = 90 s; a negative start
    // counts as 0, and a start past the end gives 0.
    return shownSeconds (juce::jmax (entry.length - juce::jmax (s.songStart, 0.0), 0.0) / speed);
}

juce::Font kernedFont (float height, bool bold, float kerning)
{
    return makeFont (height, bold).withExtraKerningFactor (kerning);
}

juce::String songName (const SetEntry& entry)
{
    return displayNameOfPath (entry.state.file);
}

juce::Colour faded (juce::Colour colour, double factor) noexcept
{
    return colour.withAlpha ((juce::uint8) juce::jlimit (0, 255, juce::roundToInt (colour.getAlpha() * factor)));
}
}
