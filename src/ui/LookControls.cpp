// vn::Look's drawing of the standard JUCE controls: text buttons (through the
// style properties of Style.h), toggle buttons, text editors, combo boxes and
// linear sliders.

#include "ui/Look.h"
#include "ui/Icons.h"
#include "ui/Style.h"

namespace vn
{
// Ignores the backgroundColour argument and takes fill and outline from getButtonColours for the
// hover and pressed states. Buttons whose style reads "pick" get a 5-pixel corner radius, all
// others 6.
void Look::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                 bool highlighted, bool down)
{
    const auto colours = getButtonColours (button, highlighted, down);
    const float radius = readStyle (button) == "pick" ? 5.0f : 6.0f;
    // Inset by half a pixel and shrunk by one so the 1-pixel outline falls on whole pixels; jmax
    // keeps a button narrower than one pixel from getting a negative size.
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) juce::jmax (button.getWidth() - 1, 0),
                                    (float) juce::jmax (button.getHeight() - 1, 0));

    g.setColour (colours.fill);
    g.fillRoundedRectangle (r, radius);
    g.setColour (colours.outline);
    g.drawRoundedRectangle (r, radius, 1.0f);
}

void Look::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // When getButtonTextArea gives an empty area, no text is drawn at all.
    const auto area = getButtonTextArea (button);
    if (area.isEmpty())
        return;

    g.setColour (getButtonTextColour (button));
    g.setFont (getButtonTextFont (button));
    // Always one line: the text is first squeezed to 80% of its width, then shortened by the
    // glyph-aware layout.
    drawFittedTextWithGlyphs (g, button.getButtonText(), area, juce::Justification::centred, 1, 0.8f);
}

void Look::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    using namespace palette;
    // A disabled toggle draws every colour at 45% of its alpha.
    const float f = button.isEnabled() ? 1.0f : 0.45f;
    const bool on = button.getToggleState();
    // Centres the 16-pixel box on the button but never lower than y = 3, so it lines up with the
    // 22-pixel text row: a 22-pixel button gives (22 - 16) / 2 = 3, a 40-pixel one gives min(12,
    // 3) = 3, and an 18-pixel one gives 1.
    const float y0 = juce::jmin (((float) button.getHeight() - 16.0f) * 0.5f, 3.0f);

    g.setColour (atFactor (on ? amber : cream, f));
    g.fillRoundedRectangle (0.0f, y0, 16.0f, 16.0f, 4.0f);

    // The outline is amber when on, ink when hovered and taupe otherwise.
    g.setColour (atFactor (on ? amber : (highlighted ? ink : taupe), f));
    // Inset by half the 1.5-pixel stroke so the stroke stays inside the 16-pixel box.
    g.drawRoundedRectangle (0.75f, y0 + 0.75f, 14.5f, 14.5f, 4.0f, 1.5f);

    if (on)
    {
        juce::Path tick;
        // The tick's points are offset by y0 so the tick moves with the box.
        tick.startNewSubPath (4.0f, y0 + 8.0f);
        tick.lineTo (7.0f, y0 + 11.5f);
        tick.lineTo (12.5f, y0 + 4.0f);
        g.setColour (juce::Colour (cream));
        g.strokePath (tick, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved,
                                                  juce::PathStrokeType::rounded));
    }

    // The text sits in the top 22 pixels whatever the button's height.
    g.setColour (atFactor (ink, f));
    g.setFont (makeFont (13.0f, false));
    drawTextWithGlyphs (g, button.getButtonText(),
                        { 26.0f, 0.0f, (float) juce::jmax (button.getWidth() - 26, 0), 22.0f },
                        juce::Justification::centredLeft, true);
}

void Look::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 5.0f);
}

void Look::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Passing true also counts focus held by any child of the editor.
    const bool focused = editor.hasKeyboardFocus (true);
    g.setColour (editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId
                                            : juce::TextEditor::outlineColourId));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 5.0f, 1.0f);
}

void Look::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // The same half-pixel inset as the button background.
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0));

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (r, 5.0f);

    // Focus on the box itself only: an open popup list keeps the normal outline.
    g.setColour (box.hasKeyboardFocus (false) ? juce::Colour (palette::amber)
                                              : box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (r, 5.0f, 1.0f);

    // Draws an 8 by 5 arrow whose left edge sits 18 pixels from the right and which is centred
    // vertically. The button geometry that JUCE passes in is ignored.
    drawIcon (g, makeDownTriangleIcon(), { (float) width - 18.0f, (float) height * 0.5f - 2.5f, 8.0f, 5.0f },
              box.findColour (juce::ComboBox::arrowColourId), 0.0f);
}

void Look::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                             float position, float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    // The track is 4 pixels tall and centred on the slider's height.
    const float cy = (float) y + (float) height * 0.5f;
    const float left = (float) x;

    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.fillRoundedRectangle (left, cy - 2.0f, (float) width, 4.0f, 2.0f);

    g.setColour (slider.findColour (juce::Slider::trackColourId));
    // The filled part runs from the left edge to the thumb position. If the position lies left of
    // x, it gets zero width instead of a negative one. The min and max positions and the slider
    // style are ignored, so only a single-value bar is drawn.
    g.fillRoundedRectangle (juce::jmin (position, left), cy - 2.0f, juce::jmax (position - left, 0.0f), 4.0f, 2.0f);

    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    g.fillEllipse (position - 7.0f, cy - 7.0f, 14.0f, 14.0f);
}
}
