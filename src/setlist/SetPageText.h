#pragma once

#include "documents/SetList.h"

#include <juce_graphics/juce_graphics.h>

/*  Small helpers the set page's views share: fonts with kerning, the song
    name shown on cards and in titles, and limits that keep values from a
    damaged set file or a broken reading away from integer conversions.
    Message thread only.
*/
namespace vn::setpage
{
/** Longest time, in seconds, that the set page converts to whole seconds,
    clock times or pixels (about 115 days, far above any real set). */
constexpr double longestShownSeconds = 1.0e7;

/** Seconds fit to show: NaN and negatives give 0, anything longer than
    longestShownSeconds (infinity included) gives that. */
double shownSeconds (double seconds) noexcept;

/** A fraction limited to 0..1; NaN gives 0. */
double unitFraction (double fraction) noexcept;

/** The seconds of a song that play, at its speed: its length after its
    start, divided by the speed (a speed that is not positive counts as 1). */
double playedSeconds (const SetEntry& entry) noexcept;

/** The application's font of that height and weight with extra kerning. */
juce::Font kernedFont (float height, bool bold, float kerning);

/** The song's name as titles show it: the audio file's name without folder
    (either separator) and extension. */
juce::String songName (const SetEntry& entry);

/** A palette colour with its alpha multiplied by factor (rounded, at most 255). */
juce::Colour faded (juce::Colour colour, double factor) noexcept;
}
