/*
 * Stores a button's look as entries in its component property set, then turns those entries back
 * into what vn::Look needs to draw it: background fill and outline, text colour, font and text
 * area. setStyle writes the entries, and readStyle and accentOf read them back. getButtonColours
 * first picks a base pair from the style and toggle state, then adjusts it for disabled, pressed
 * or hovered, in that order of priority. The text functions fall back to defaults when an entry is
 * missing.
 */
#include "ui/Style.h"
#include "ui/Look.h"

namespace vn
{
void setStyle (juce::Component& component, const juce::String& style,
               juce::uint32 accent, float fontSize, bool bold)
{
    auto& props = component.getProperties();
    props.set ("style", style);
    // The accent is kept as int64 rather than int, so an opaque colour such as 0xff2f6e6a stays
    // positive; accentOf casts it back to uint32.
    props.set ("accent", (juce::int64) accent);     // zero-extended ARGB
    props.set ("fontSize", (double) fontSize);
    props.set ("bold", bold);
    component.setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::String readStyle (const juce::Component& button)
{
    return button.getProperties()["style"].toString();
}

namespace
{
    juce::Colour withAlphaTimes (juce::Colour c, float factor) noexcept
    {
        // Scales the alpha only; for example alpha 200 times 0.4 gives 80. The result is clamped
        // to 255.
        return c.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt ((float) c.getAlpha() * factor)));
    }

    juce::Colour accentOf (const juce::Component& c)
    {
        const auto& value = c.getProperties()["accent"];
        // A missing accent reads as 0, which is fully transparent.
        return juce::Colour (value.isVoid() ? 0u : (juce::uint32) (juce::int64) value);
    }
}

ButtonColours getButtonColours (const juce::Button& button, bool highlighted, bool down)
{
    using namespace palette;
    const auto style = readStyle (button);
    const bool on = button.getToggleState();
    const juce::Colour transparent (0x00000000);

    ButtonColours c;

    if (style == "accent")
        c = { accentOf (button), accentOf (button) };
    else if (style == "outline")
        c = { transparent, juce::Colour (on ? amber : sand) };
    else if (style == "pick")
        c = { atAlpha (black, 0x33), atAlpha (white, 0x40) };
    else if (style == "seg")
        c = { on ? juce::Colour (teal) : transparent, juce::Colour (umber) };
    else if (style == "segLight")
        c = { on ? juce::Colour (amber) : transparent, juce::Colour (stone) };
    else
        c = { juce::Colour (on ? teal : slate), juce::Colour (on ? teal : umber) };

    // Disabled wins over pressed and hovered, so a disabled button gets no press or hover
    // feedback, only a dimmed fill and outline.
    if (! button.isEnabled())
    {
        c.fill = withAlphaTimes (c.fill, 0.4f);
        c.outline = withAlphaTimes (c.outline, 0.4f);
    }
    else if (down)
    {
        // A transparent fill (outline style, or a seg style that is off) cannot be darkened, so it
        // gets a faint ink tint instead, stronger than the 0x0d tint used on hover.
        c.fill = c.fill.getAlpha() != 0 ? c.fill.darker (0.2f) : atAlpha (ink, 0x14);
    }
    else if (highlighted)
    {
        c.fill = c.fill.getAlpha() != 0 ? c.fill.brighter (0.12f) : atAlpha (ink, 0x0d);
    }

    return c;
}

juce::Colour getButtonTextColour (const juce::Button& button)
{
    using namespace palette;
    const auto style = readStyle (button);
    const bool on = button.getToggleState();

    juce::Colour colour (cream);
    if (style == "outline")
        colour = juce::Colour (on ? amber : taupe);
    else if (style == "segLight")
        colour = juce::Colour (on ? cream : ink);

    // A disabled button's text gets half its alpha, so opaque cream goes from 255 to 128.
    return button.isEnabled() ? colour : withAlphaTimes (colour, 0.5f);
}

juce::Font getButtonTextFont (const juce::Component& button)
{
    const auto& props = button.getProperties();
    // Property values hold floating-point numbers as double, hence the double cast before
    // narrowing.
    const auto size = (float) (double) props.getWithDefault ("fontSize", 12.0);
    const bool bold = (bool) props.getWithDefault ("bold", true);
    return makeFont (size, bold).withExtraKerningFactor (bold ? 0.06f : 0.0f);
}

juce::Rectangle<float> getButtonTextArea (const juce::Component& button)
{
    const int padLeft = (int) button.getProperties().getWithDefault ("padLeft", 0);
    // Worked example: a 100-pixel button with padLeft 10 gives x 16 and width 78; a button 8
    // pixels wide gives width 0, never a negative width.
    const int width = juce::jmax (0, juce::jmax (button.getWidth() - 12, 0) - padLeft);
    return { (float) (6 + padLeft), 0.0f, (float) width, (float) juce::jmax (button.getHeight(), 0) };
}
}
