/*
 * Tests the button styling helpers. setStyle stores a style name, an accent colour, a font size
 * and a bold flag as component properties and sets the pointing-hand cursor. readStyle,
 * getButtonColours, getButtonTextColour, getButtonTextFont and getButtonTextArea read those
 * properties together with the toggle, enabled, hover and pressed state to give colours, font and
 * text area. Expected colours are compared as eight-digit hex text, so a failure prints readable
 * ARGB values.
 */
#include "ui/Look.h"
#include "ui/Style.h"

#include <gtest/gtest.h>

namespace
{
// Pads to eight digits, so a colour with a low alpha such as 0x0d2b2621 keeps its leading zero.
// The int64 cast keeps the unsigned ARGB value from turning negative.
juce::String hex (juce::Colour c) { return juce::String::toHexString ((juce::int64) c.getARGB()).paddedLeft ('0', 8); }
}

TEST (Style, SetStyleWritesTheProperties)
{
    juce::TextButton button;
    vn::setStyle (button, "accent", vn::palette::orange, 12.5f, false);

    const auto& props = button.getProperties();
    EXPECT_EQ (props["style"].toString(), "accent");
    EXPECT_EQ ((juce::int64) props["accent"], (juce::int64) 0xffb5652a);   // zero-extended, not negative
    EXPECT_DOUBLE_EQ ((double) props["fontSize"], 12.5);
    EXPECT_FALSE ((bool) props["bold"]);
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    // readStyle returns the stored name; a button that was never styled gives "".
    EXPECT_EQ (vn::readStyle (button), "accent");

    juce::TextButton plain;
    EXPECT_EQ (vn::readStyle (plain), "");
}

TEST (Style, FillAndOutlinePerStyleAndState)
{
    using namespace vn::palette;
    struct Case
    {
        const char* name;
        const char* style;
        juce::uint32 accent;    // 0: no "accent" property
        // The first four flags are the inputs; fill and outline are the expected ARGB values.
        bool on, enabled, highlighted, down;
        juce::uint32 fill, outline;
    };

    // With no style, off gives slate and umber and on gives teal for both; pressing darkens and
    // hovering brightens only the fill. "chip" matches the default, and "pick" ignores the toggle.
    // An accent style without a colour gives a transparent fill with a faint overlay, stronger
    // when pressed (alpha 0x14) than when hovered (0x0d). Disabled buttons scale alpha by 0.4,
    // ignore hover and press, and a transparent fill stays 0.
    const Case cases[] = {
        { "default off",               nullptr,    0,      false, true,  false, false, slate,      umber },
        { "default on",                nullptr,    0,      true,  true,  false, false, teal,       teal },
        { "default pressed darkens",   nullptr,    0,      false, true,  false, true,  0xff302c27, umber },
        { "default hover brightens",   nullptr,    0,      false, true,  true,  false, 0xff4f4a45, umber },
        { "chip is the default look",  "chip",     0,      true,  true,  false, false, teal,       teal },
        { "accent",                    "accent",   orange, false, true,  false, false, orange,     orange },
        { "accent without colour",     "accent",   0,      false, true,  false, false, 0,          0 },
        { "accent without, pressed",   "accent",   0,      false, true,  false, true,  0x142b2621, 0 },
        { "accent without, hovered",   "accent",   0,      false, true,  true,  false, 0x0d2b2621, 0 },
        { "outline off",               "outline",  0,      false, true,  false, false, 0,          sand },
        { "outline on",                "outline",  0,      true,  true,  false, false, 0,          amber },
        { "outline pressed",           "outline",  0,      false, true,  false, true,  0x142b2621, sand },
        { "pick",                      "pick",     0,      false, true,  false, false, 0x33000000, 0x40ffffff },
        { "pick on is the same",       "pick",     0,      true,  true,  false, false, 0x33000000, 0x40ffffff },
        { "seg off hovered",           "seg",      0,      false, true,  true,  false, 0x0d2b2621, umber },
        { "seg on",                    "seg",      0,      true,  true,  false, false, teal,       umber },
        { "segLight off",              "segLight", 0,      false, true,  false, false, 0,          stone },
        { "segLight on pressed",       "segLight", 0,      true,  true,  false, true,  0xff736530, stone },
        { "disabled: alphas x 0.4",    nullptr,    0,      false, false, false, false, 0x663a352f, 0x665a5148 },
        { "disabled ignores press",    "seg",      0,      true,  false, true,  true,  0x662f6e6a, 0x665a5148 },
        { "disabled transparent stays","outline",  0,      false, false, true,  false, 0,          0x66b9ad92 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::TextButton button;
        // A null style leaves the button without properties, so the default look is read from a
        // plain button.
        if (c.style != nullptr)
            vn::setStyle (button, c.style, c.accent, 12.0f, true);
        // dontSendNotification sets the state without triggering any click handling.
        button.setToggleState (c.on, juce::dontSendNotification);
        button.setEnabled (c.enabled);

        // hover and press are passed in directly rather than taken from mouse state.
        const auto colours = vn::getButtonColours (button, c.highlighted, c.down);
        EXPECT_EQ (hex (colours.fill), hex (juce::Colour (c.fill)));
        EXPECT_EQ (hex (colours.outline), hex (juce::Colour (c.outline)));
    }
}

TEST (Style, DisabledAncestorDisablesTheButton)
{
    juce::Component panel;
    juce::TextButton button;
    panel.addAndMakeVisible (button);
    // Only the parent is disabled. JUCE's isEnabled is false when any parent is disabled, so the
    // button must still get the disabled look.
    panel.setEnabled (false);

    // Although hover and press are both true, the fill equals the plain disabled default fill from
    // the table above.
    EXPECT_EQ (vn::getButtonColours (button, true, true).fill.getARGB(), 0x663a352fu);
    EXPECT_EQ (vn::getButtonTextColour (button).getARGB(), 0x80f3ecdbu);
}

TEST (Style, TextColourFontAndArea)
{
    using namespace vn::palette;
    struct Case { const char* style; bool on; juce::uint32 colour; };
    // outline and segLight change their text colour with the toggle; every other style, and the
    // empty name "", gives cream.
    const Case cases[] = {
        { "outline", false, taupe }, { "outline", true, amber },
        { "segLight", false, ink },  { "segLight", true, cream },
        { "seg", false, cream },     { "accent", true, cream }, { "", false, cream },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.style) + (c.on ? " on" : " off"));
        juce::TextButton button;
        vn::setStyle (button, c.style, 0, 12.0f, true);
        button.setToggleState (c.on, juce::dontSendNotification);
        EXPECT_EQ (vn::getButtonTextColour (button).getARGB(), c.colour);
    }

    juce::TextButton plain;
    // An unstyled button gets a 12 px bold font with 0.06 extra kerning. Styling with bold off
    // gives a regular font with no kerning.
    const auto defaultFont = vn::getButtonTextFont (plain);
    EXPECT_EQ (defaultFont.getHeight(), 12.0f);
    EXPECT_EQ (defaultFont.getTypefaceStyle(), "Bold");
    EXPECT_FLOAT_EQ (defaultFont.getExtraKerningFactor(), 0.06f);

    juce::TextButton program;
    vn::setStyle (program, "outline", 0, 11.5f, false);
    const auto programFont = vn::getButtonTextFont (program);
    EXPECT_EQ (programFont.getHeight(), 11.5f);
    EXPECT_EQ (programFont.getTypefaceStyle(), "Regular");
    EXPECT_EQ (programFont.getExtraKerningFactor(), 0.0f);

    plain.setSize (100, 26);
    // The text is inset 6 px on each side (100 - 12 = 88). padLeft adds to the left inset: 6 + 20
    // = 26, leaving 100 - 26 - 6 = 68.
    EXPECT_EQ (vn::getButtonTextArea (plain), juce::Rectangle<float> (6, 0, 88, 26));
    plain.getProperties().set ("padLeft", 20);
    EXPECT_EQ (vn::getButtonTextArea (plain), juce::Rectangle<float> (26, 0, 68, 26));
    plain.getProperties().set ("padLeft", 200);
    // An inset wider than the button gives an empty area, and an 8 px button gives width 0 rather
    // than a negative width.
    EXPECT_TRUE (vn::getButtonTextArea (plain).isEmpty());
    plain.setSize (8, 26);
    plain.getProperties().remove ("padLeft");
    EXPECT_EQ (vn::getButtonTextArea (plain).getWidth(), 0.0f);
}
