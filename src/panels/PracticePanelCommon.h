#pragma once

#include "ui/Look.h"

#include <juce_gui_basics/juce_gui_basics.h>

/*  Drawing shared by the practice popovers (count-in and click, tempo, speed
    and key): the card they all sit on, their colours and their fonts. */
namespace vn::practice
{
constexpr juce::uint32 card = 0xff26231f, caption = 0xffa59c8c, value = 0xfff3ecdb, line = 0xff3f3933,
                       teal = 0xff2f6e6a, sand = 0xffe7c08a, taupe = 0xff6b6156, umber = 0xff5a5148,
                       slate = 0xff3a352f;

/** Shadow and card of a practice panel of that size. */
inline void paintCard (juce::Graphics& g, float w, float h)
{
    g.setColour (juce::Colour (0x59000000));
    g.fillRoundedRectangle (0.0f, 6.0f, w, h, 8.0f);
    g.setColour (juce::Colour (card));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 8.0f);
}

inline juce::Font font (float height, bool bold, float kerning = 0.0f)
{
    return makeFont (height, bold).withExtraKerningFactor (kerning);
}

/** One line of text, shortened with an ellipsis when too long. */
inline void text (juce::Graphics& g, const juce::String& s, juce::Rectangle<float> area, juce::uint32 colour,
                  const juce::Font& f, juce::Justification j = juce::Justification::centredLeft)
{
    g.setColour (juce::Colour (colour));
    g.setFont (f);
    drawTextWithGlyphs (g, s, area, j);
}

inline juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }
}
