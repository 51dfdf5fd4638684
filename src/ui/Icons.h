#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  The application's symbols, the panel card and the key-shift text.

    Every icon is a path in the unit square (x and y from 0 to 1, y down; a
    few points lie slightly outside), built fresh by its function and scaled
    by drawIcon into whatever rectangle a widget gives it, in one colour,
    stroked or filled. Open icons (arrows, cross, metronome, tuning fork) are
    meant to be stroked. Free functions; drawing on the message thread.
*/
namespace vn
{
juce::Path makeGearIcon();           ///< filled; even-odd, with a round hole
juce::Path makeReturnArrowIcon();    ///< stroked
juce::Path makeMetronomeIcon();      ///< stroked
juce::Path makeCircleArrowIcon();    ///< stroked
juce::Path makeSpeechBubbleIcon();   ///< filled; even-odd, three dots as holes
juce::Path makeTuningForkIcon();     ///< stroked
juce::Path makeDownTriangleIcon();   ///< filled
juce::Path makeRightArrowIcon();     ///< stroked
juce::Path makeCrossIcon();          ///< stroked
juce::Path makeSkipToStartIcon();    ///< filled
juce::Path makeStopIcon();           ///< filled
juce::Path makePauseIcon();          ///< filled
juce::Path makePlayIcon();           ///< filled
juce::Path makePreviousIcon();       ///< filled; a bar, then two triangles pointing left
juce::Path makeNextIcon();           ///< filled; two triangles pointing right, then a bar

/** Draws a copy of a unit-square icon scaled into area (x by its width, y by
    its height, so a non-square area squashes it) in one colour: stroked with
    curved joints and round caps when strokeWidth > 0, else filled. */
void drawIcon (juce::Graphics& g, const juce::Path& icon, juce::Rectangle<float> area,
               juce::Colour colour, float strokeWidth);

/** Draws a panel card (shadow, body, coloured header of at most 32 pixels
    with the title) and returns its body, which is also stored into card. */
juce::Rectangle<float> drawPanelCard (juce::Graphics& g, juce::Rectangle<float>& card,
                                      juce::Colour headerColour, const juce::String& title);

/** The display text of a key shift in semitones: "0", "+2", "−3",
    "0 +25 ct", "+2 −50 ct" (U+2212 minus sign). */
juce::String formatKeyShift (double semitones);
}
