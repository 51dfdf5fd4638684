#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  The amp editor's own look: its palette, its look-and-feel and the small
    drawing helpers that the editor, its widgets and its preset dialog share.
    Independent of the application's look, since the amp also runs as a
    plug-in of its own. Message thread only.
*/

/** The amp's palette (ARGB). */
namespace AmpColours
{
    const juce::Colour cream    { 0xfff3ecdb };   ///< light text, pointer, card titles, field background
    const juce::Colour teal     { 0xff2f6e6a };   ///< dialog header and OK button, selection, focus
    const juce::Colour taupe    { 0xff6b6156 };   ///< knob ticks, muted text, field outline
    const juce::Colour charcoal { 0xff3a352f };   ///< combo box and icon button fill
    const juce::Colour shadow   { 0xff000000 };   ///< shadows and the header line
}

/** "v" and the amp's version as versionText gives it: v0.2.1. */
extern const juce::String ampVersionLabel;

/** Two spaces, a middle dot and two spaces, between the parts of a line of text. */
extern const juce::String ampSeparator;

/** The popup-menu parent rule that the amp's and the application's
    look-and-feels share: the options' parent component when they have one;
    else the target component's top-level component; else none. Menus so
    open inside the window of the component that opened them. */
juce::Component* menuParentComponentFor (const juce::PopupMenu::Options& options);

/** A font of that height with no typeface name of its own and the style
    "Bold" or "Regular": the default look-and-feel picks the face. */
juce::Font ampFont (float size, bool bold);

/** The point at that radius and angle (radians, 0 up, growing clockwise). */
juce::Point<float> pointOnCircle (juce::Point<float> centre, float radius, float angle);

/** The model's cabinet text with each "x" shown as a multiplication sign: 4×12 closed. */
juce::String cabinetText (int instrument, int model);

/** The model's colour. */
juce::Colour modelColour (int instrument, int model);

/** "1.2.0" reads "1.2"; a version with one dot, or not ending in ".0", is unchanged. */
juce::String versionText (const juce::String& version);

/** Draws a light card with a coloured header band of 36 pixels (less when the
    area is lower) and its title and subtitle in the band. area shrinks to the
    body under the band, which is also returned (empty when the card is all
    header). */
juce::Rectangle<float> drawCard (juce::Graphics& g, juce::Rectangle<float>& area, juce::Colour headerColour,
                                 const juce::String& title, const juce::String& subtitle, bool centreTitle);

//==============================================================================
/*  The amp editor's look-and-feel: combo boxes, popup menus, rotary knobs and
    their text boxes in the amp's palette. The editor owns it and sets it on
    itself, so every child uses it.
*/
class AmprivaLookAndFeel : public juce::LookAndFeel_V4
{
public:
    AmprivaLookAndFeel();

    /** @internal */
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    /** @internal */
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    /** @internal */
    juce::Font getPopupMenuFont() override;
    /** @internal */
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options&) override;
    /** @internal */
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    /** @internal */
    juce::Label* createSliderTextBox (juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmprivaLookAndFeel)
};
