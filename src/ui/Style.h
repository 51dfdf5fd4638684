#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  Style properties: how an owner asks vn::Look for a button look without
    subclassing the button. The owner tags the component's property set with
    "style", "accent", "fontSize", "bold" (through setStyle) and, when it needs
    a left text inset, "padLeft" (set directly); vn::Look reads them whenever
    it draws a text button. Message thread only.
*/
namespace vn
{
/** Sets "style", "accent" (ARGB, 0 for none), "fontSize" and "bold" on the
    component's properties, in that order, and gives it the pointing-hand
    cursor. Does not repaint. Styles: "accent", "outline", "pick", "seg",
    "segLight"; any other text (owners use "chip") gives the default look. */
void setStyle (juce::Component& component, const juce::String& style,
               juce::uint32 accent, float fontSize, bool bold);

/** The "style" property as text, empty when absent. */
juce::String readStyle (const juce::Component& button);

/** Fill and outline of a text button's background for its style, toggle
    state, enablement, and the press and hover state passed in. */
struct ButtonColours
{
    juce::Colour fill, outline;
};

ButtonColours getButtonColours (const juce::Button& button, bool highlighted, bool down);

/** The colour of a text button's text for its style, toggle state and
    enablement (the JUCE text colour ids are not consulted). */
juce::Colour getButtonTextColour (const juce::Button& button);

/** The font of a text button's text: "fontSize" (12) and "bold" (true),
    with extra kerning 0.06 when bold. */
juce::Font getButtonTextFont (const juce::Component& button);

/** The area a text button's text is fitted into: six pixels in from each
    side, then "padLeft" more from the left; empty when nothing is left. */
juce::Rectangle<float> getButtonTextArea (const juce::Component& button);
}
