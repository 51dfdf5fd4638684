/*
 * Implements the amp editor's shared drawing helpers and its look-and-feel. Every font here comes
 * from ampFont, pointOnCircle places the knob ticks and pointer, and the model helpers read the
 * constant model tables. The constructor fills the colour table once. The draw overrides then
 * paint combo boxes and knobs from the palette, and popup menus find their parent through
 * menuParentComponentFor.
 */
#include "amp/AmpLook.h"

#include "amp/AmpPrograms.h"

#include <cmath>

// versionText leaves "0.2.1" unchanged, since it has two dots but does not end in ".0", so the
// label reads "v0.2.1".
const juce::String ampVersionLabel = "v" + versionText ("0.2.1");
// Built from explicit UTF-8 bytes so the non-ASCII character does not depend on how the source
// file is encoded.
const juce::String ampSeparator = juce::String::fromUTF8 ("  \xc2\xb7  ");

//==============================================================================
juce::Component* menuParentComponentFor (const juce::PopupMenu::Options& options)
{
    // An explicit parent in the options wins over the target's window.
    if (auto* parent = options.getParentComponent())
        return parent;

    // Inside the window of whoever opened the menu, so it scales and moves with it.
    if (auto* target = options.getTargetComponent())
        return target->getTopLevelComponent();

    return nullptr;
}

juce::Font ampFont (float size, bool bold)
{
    return juce::Font (juce::String(), bold ? "Bold" : "Regular", size);
}

juce::Point<float> pointOnCircle (juce::Point<float> centre, float radius, float angle)
{
    // Screen y grows downward, hence the minus cos: angle 0 gives (cx, cy - r), the top, and pi/2
    // gives (cx + r, cy), the right.
    return { centre.x + std::sin (angle) * radius, centre.y - std::cos (angle) * radius };
}

juce::String cabinetText (int instrument, int model)
{
    // replace changes every lowercase "x" in the text; in the shown tables x appears only between
    // the numbers.
    return juce::String (getModelInfo (instrument, model).cabinet).replace ("x", juce::String::fromUTF8 ("\xc3\x97"));
}

juce::Colour modelColour (int instrument, int model)
{
    return juce::Colour (getModelInfo (instrument, model).colour);
}

juce::String versionText (const juce::String& version)
{
    // Dots are counted so that "1.0", with one dot, keeps its ".0". "1.2.10" ends in "10" rather
    // than ".0" and also stays as it is.
    int dots = 0;
    for (auto c : version)
        dots += c == '.' ? 1 : 0;

    if (version.endsWith (".0") && dots == 2)
        return version.dropLastCharacters (2);
    return version;
}

juce::Rectangle<float> drawCard (juce::Graphics& g, juce::Rectangle<float>& area, juce::Colour headerColour,
                                 const juce::String& title, const juce::String& subtitle, bool centreTitle)
{
    // A copy taken before area shrinks, so all the drawing uses the full card bounds.
    const auto card = area;

    g.setColour (AmpColours::shadow.withAlpha ((juce::uint8) 0x40));
    g.fillRoundedRectangle (card.translated (0.0f, 2.0f), 10.0f);
    g.setColour (juce::Colour (0xffe8dfc8));
    g.fillRoundedRectangle (card, 10.0f);

    // A card 20 pixels high gets a 20-pixel band, which leaves area empty.
    const float hh = juce::jmin (card.getHeight(), 36.0f);
    area.removeFromTop (hh);

    juce::Path band;
    // Radii are held to half the band's width and height so a small band still forms a valid
    // shape. Only the top corners are rounded, so the band meets the card body squarely.
    band.addRoundedRectangle (card.getX(), card.getY(), card.getWidth(), hh,
                              juce::jmin (card.getWidth() / 2.0f, 10.0f), juce::jmin (hh / 2.0f, 10.0f),
                              true, true, false, false);
    g.setColour (headerColour);
    g.fillPath (band);

    // Inset 16 pixels on each side, with the width clamped at zero for cards narrower than 32
    // pixels. Title and subtitle share this box.
    const juce::Rectangle<float> textBox (card.getX() + 16.0f, card.getY(), juce::jmax (0.0f, card.getWidth() - 32.0f), hh);
    g.setColour (AmpColours::cream);
    g.setFont (ampFont (13.0f, true).withExtraKerningFactor (0.16f));
    g.drawText (title, textBox, centreTitle ? juce::Justification::centred : juce::Justification::centredLeft, true);

    if (subtitle.isNotEmpty())
    {
        g.setColour (AmpColours::cream.withAlpha ((juce::uint8) 0xeb));
        g.setFont (ampFont (12.5f, false));
        g.drawText (subtitle, textBox, juce::Justification::centredRight, true);
    }

    return area;
}

//==============================================================================
AmprivaLookAndFeel::AmprivaLookAndFeel()
{
    const juce::Colour dark (0xff2b2621), clear (0x00000000);
    const auto selection = AmpColours::teal.withAlpha ((juce::uint8) 0x4c);

    setColour (juce::Slider::textBoxTextColourId, dark);
    setColour (juce::Slider::textBoxOutlineColourId, clear);
    setColour (juce::Slider::textBoxBackgroundColourId, clear);
    setColour (juce::Slider::textBoxHighlightColourId, selection);
    setColour (juce::Label::textColourId, dark);
    setColour (juce::Label::textWhenEditingColourId, dark);
    setColour (juce::TextEditor::textColourId, dark);
    setColour (juce::TextEditor::backgroundColourId, AmpColours::cream);
    setColour (juce::TextEditor::highlightColourId, selection);
    setColour (juce::TextEditor::highlightedTextColourId, dark);
    setColour (juce::CaretComponent::caretColourId, dark);
    setColour (juce::ComboBox::textColourId, AmpColours::cream);
    setColour (juce::ComboBox::arrowColourId, AmpColours::cream);
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff26231f));
    setColour (juce::PopupMenu::textColourId, AmpColours::cream);
    setColour (juce::PopupMenu::headerTextColourId, juce::Colour (0xffa59c8c));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xffb8662c));
    setColour (juce::PopupMenu::highlightedTextColourId, AmpColours::cream);
}

juce::Font AmprivaLookAndFeel::getComboBoxFont (juce::ComboBox&) { return ampFont (14.0f, false); }
juce::Font AmprivaLookAndFeel::getPopupMenuFont() { return ampFont (14.0f, false); }

juce::Component* AmprivaLookAndFeel::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    return menuParentComponentFor (options);
}

void AmprivaLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                       juce::ComboBox& box)
{
    // Inset by half a pixel so the 1-pixel outline falls on pixel centres; jmax keeps the size
    // non-negative.
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) juce::jmax (0, width - 1), (float) juce::jmax (0, height - 1));

    g.setColour (AmpColours::charcoal);
    g.fillRoundedRectangle (r, 6.0f);
    // isMouseOver (true) also counts the box's children, so the outline lightens over its label
    // too.
    g.setColour (juce::Colour (box.isMouseOver (true) ? 0xffa59c8c : 0xff5a5148));
    g.drawRoundedRectangle (r, 6.0f, 1.0f);

    const float w = (float) width, mid = (float) height / 2.0f;
    juce::Path arrow;
    // A downward triangle spanning 20.5 to 11.5 pixels from the right edge, with its tip 16 pixels
    // in.
    arrow.addTriangle (w - 20.5f, mid - 2.5f, w - 11.5f, mid - 2.5f, w - 16.0f, mid + 3.0f);
    g.setColour (AmpColours::cream.withAlpha ((juce::uint8) 0xd9));
    g.fillPath (arrow);
}

juce::Label* AmprivaLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // Starts from the base look-and-feel's label so its other settings are kept, then replaces
    // only the font and colours.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (ampFont (13.0f, false));
    label->setColour (juce::Label::textColourId, juce::Colour (0xff2b2621));
    label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    return label;
}

void AmprivaLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                           float start, float end, juce::Slider& slider)
{
    const auto accent = slider.findColour (juce::Slider::rotarySliderFillColourId, false);
    const float size = (float) juce::jmin (width, height);
    const juce::Point<float> centre ((float) x + (float) width / 2.0f, (float) y + (float) height / 2.0f);
    const float angle = start + position * (end - start);

    g.setColour (AmpColours::taupe);
    // Eleven ticks at tenths of the range, running from 0.47 to 0.5 of the smaller dimension so
    // they reach its edge. Ticks 0, 5 and 10 are thicker.
    for (int i = 0; i <= 10; ++i)
    {
        const float a = start + (float) i / 10.0f * (end - start);
        const bool major = i == 0 || i == 5 || i == 10;
        g.drawLine ({ pointOnCircle (centre, 0.47f * size, a), pointOnCircle (centre, 0.5f * size, a) }, major ? 1.6f : 1.0f);
    }

    const float r = 0.43f * size;
    const juce::PathStrokeType stroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, r, r, 0.0f, start, end, true);
    g.setColour (juce::Colour (0xffd3c8b0));
    g.strokePath (track, stroke);

    // At the minimum position only the track shows; the value arc appears once it spans more than
    // 0.01 radians.
    if (angle - start > 0.01f)
    {
        juce::Path value;
        value.addCentredArc (centre.x, centre.y, r, r, 0.0f, start, angle, true);
        g.setColour (accent);
        g.strokePath (value, stroke);
    }

    // The cap's radius is 0.32 of size, inside the arc at 0.43. Its shadow is the same circle
    // moved 2 pixels down.
    const float c = 0.32f * size;
    g.setColour (AmpColours::shadow.withAlpha ((juce::uint8) 0x40));
    g.fillEllipse (centre.x - c, centre.y - c + 2.0f, 2.0f * c, 2.0f * c);

    juce::ColourGradient cap (juce::Colour (0xff4a433c), centre.x - 0.2f * c, centre.y - 0.3f * c,
                              juce::Colour (0xff161411), centre.x + 0.9f * c, centre.y + 0.9f * c, true);
    cap.addColour (0.6, juce::Colour (0xff25211d));
    g.setGradientFill (cap);
    g.fillEllipse (centre.x - c, centre.y - c, 2.0f * c, 2.0f * c);
    g.setColour (juce::Colour (0xff0e0c0a));
    g.drawEllipse (centre.x - c, centre.y - c, 2.0f * c, 2.0f * c, 1.5f);

    g.setColour (AmpColours::cream);
    // The pointer runs from 35% to 90% of the cap radius and is at least 2.5 pixels thick; at size
    // 100 it is 2.8.
    g.drawLine ({ pointOnCircle (centre, 0.35f * c, angle), pointOnCircle (centre, 0.9f * c, angle) },
                juce::jmax (2.5f, 0.028f * size));

    // While the slider is held, a faint accent ring is drawn 2 pixels outside the cap.
    if (slider.isMouseButtonDown())
    {
        g.setColour (accent.withAlpha ((juce::uint8) 0x59));
        g.drawEllipse (centre.x - c - 2.0f, centre.y - c - 2.0f, 2.0f * c + 4.0f, 2.0f * c + 4.0f, 1.5f);
    }
}
