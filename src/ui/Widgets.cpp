/*
 * Paints and handles input for a set of small JUCE controls: icon buttons, a tab strip, a toggle
 * switch, a record/take button, a speed and key chip, a level meter and a rotary knob. Most
 * painters build a Frame from their component, so 1-pixel outlines sit on pixel centres, and pick
 * palette colours from toggle, hover, press and enabled state. Text widths are measured with
 * glyphTextWidth and rounded up, so size queries such as getIdealWidth and getTabBounds agree with
 * what paint draws. TabSwitch and Knob fire their std::function callbacks only when their value
 * actually changes, and Knob wraps each edit in onGesture(true) and onGesture(false).
 */
#include "ui/Widgets.h"
#include "ui/Icons.h"
#include "ui/Look.h"

#include <cmath>

namespace vn
{
namespace
{
    // The inset rectangle R every small widget draws its body into, and its centre.
    struct Frame
    {
        // Width and height are one less than the component's and clamped at zero, and r starts at
        // 0.5, so a 1-pixel stroke stays inside the bounds. Example: a 40x20 component gives r =
        // (0.5, 0.5, 39, 19) and a centre of (20, 10).
        explicit Frame (const juce::Component& c)
            : w ((float) juce::jmax (c.getWidth() - 1, 0)),
              h ((float) juce::jmax (c.getHeight() - 1, 0)),
              r (0.5f, 0.5f, w, h),
              cx (w * 0.5f + 0.5f),
              cy (h * 0.5f + 0.5f)
        {}

        float w, h;
        juce::Rectangle<float> r;
        float cx, cy;
    };

    // Scales the colour's existing alpha rather than replacing it, clamped to 0..255; alpha 255
    // with factor 0.35 rounds to 89.
    juce::Colour alphaTimes (juce::Colour c, float factor) noexcept
    {
        return c.withAlpha ((juce::uint8) juce::jlimit (0, 255, juce::roundToInt ((float) c.getAlpha() * factor)));
    }

    // Rounding up means a box of this width never clips the measured text.
    int ceilWidth (const juce::Font& font, const juce::String& text)
    {
        return (int) std::ceil (glyphTextWidth (font, text));
    }

    // Black fill of the chips and boxed buttons by press state (0.3, 0.12 and
    // 0.2 of full alpha).
    juce::Colour chipShade (bool highlighted, bool down)
    {
        return atAlpha (palette::black, down ? 76 : (highlighted ? 31 : 51));
    }
}

//==============================================================================
IconButton::IconButton (juce::Path iconToUse, const juce::String& labelText, bool shouldStroke)
    : juce::Button (labelText), icon (std::move (iconToUse)), label (labelText), stroked (shouldStroke)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void IconButton::setIcon (juce::Path newIcon)
{
    icon = std::move (newIcon);
    repaint();
}

void IconButton::setBoxed()
{
    boxed = true;
    repaint();
}

// Three layouts: a label alone in a smaller centred font, an icon and label centred as one group,
// or a 10-pixel icon alone. Boxed buttons use the chip look, and when toggled on they fill cream
// and switch their content to orange so it stays visible.
void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    using namespace palette;
    const Frame f (*this);
    const bool enabled = isEnabled();
    const bool on = getToggleState();
    auto u = atFactor (cream, enabled ? 1.0f : 0.5f);

    if (boxed)
    {
        g.setColour (on ? juce::Colour (cream) : chipShade (highlighted, down));
        g.fillRoundedRectangle (f.r, 5.0f);
        g.setColour (on ? juce::Colour (cream) : atAlpha (white, 0x40));
        g.drawRoundedRectangle (f.r, 5.0f, 1.0f);
        if (on)
            u = juce::Colour (orange);
    }
    else
    {
        juce::Colour fill (on ? teal : slate);
        if (down)
            fill = fill.darker (0.2f);
        else if (highlighted)
            fill = fill.brighter (0.12f);
        // Dimming follows the press and hover adjustment, so a disabled button keeps 0.35 of
        // whatever alpha that state produced.
        if (! enabled)
            fill = alphaTimes (fill, 0.35f);

        g.setColour (fill);
        g.fillRoundedRectangle (f.r, 6.0f);
        g.setColour (atFactor (on ? teal : umber, enabled ? 1.0f : 0.35f));
        g.drawRoundedRectangle (f.r, 6.0f, 1.0f);
    }

    if (label.isNotEmpty() && icon.isEmpty())
    {
        g.setColour (u);
        g.setFont (makeFont (9.5f, true));
        drawTextWithGlyphs (g, label, f.r, juce::Justification::centred, true);
    }
    else if (label.isNotEmpty())
    {
        const auto font = makeFont (11.0f, true).withExtraKerningFactor (0.08f);
        const auto tw = (float) ceilWidth (font, label);
        // The group is an 11-pixel icon, a 5-pixel gap and the text, so its width is tw + 16.
        // Example: tw = 40 and cx = 50 give gx = 22, with the icon at 22..33 and the text starting
        // at 38.
        const auto gx = f.cx - (tw + 16.0f) * 0.5f;

        drawIcon (g, icon, { gx, f.cy - 5.5f, 11.0f, 11.0f }, u, stroked ? 1.5f : 0.0f);
        g.setColour (u);
        g.setFont (font);
        // The text box is 2 pixels wider than the rounded-up width, so kerning and rounding cannot
        // truncate the label.
        drawTextWithGlyphs (g, label, { gx + 16.0f, 0.5f, tw + 2.0f, f.h }, juce::Justification::centredLeft, true);
    }
    else
    {
        drawIcon (g, icon, { (f.w - 10.0f) * 0.5f + 0.5f, (f.h - 10.0f) * 0.5f + 0.5f, 10.0f, 10.0f },
                  u, stroked ? 1.6f : 0.0f);
    }
}

//==============================================================================
namespace
{
    juce::Font tabFont() { return makeFont (10.5f, true).withExtraKerningFactor (0.12f); }
}

TabSwitch::TabSwitch (const juce::StringArray& labels) : tabs (labels)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void TabSwitch::setSelected (int index)
{
    if (index == selected)
        return;

    selected = index;
    repaint();
}

void TabSwitch::setDot (int index, juce::Colour colour)
{
    dotIndex = index;
    dotColour = colour;
    repaint();
}

int TabSwitch::tabWidth (int index) const
{
    // The label width plus 22 pixels of padding, or 35 on the dot tab, where the extra 13 hold the
    // 7-pixel dot and its 6-pixel gap.
    return ceilWidth (tabFont(), tabs[index]) + (index == dotIndex ? 35 : 22);
}

juce::Rectangle<int> TabSwitch::getTabBounds (int index) const
{
    // Out-of-range indices give an empty rectangle, which contains no point, so hit tests simply
    // miss.
    if (! juce::isPositiveAndBelow (index, tabs.size()))
        return {};

    // Tabs are packed left to right from x = 2, and each is drawn 2 pixels narrower than its width
    // to leave a gap. Example: widths 50 and 60 give tab 0 at x = 2, 48 wide, and tab 1 at x = 52,
    // 58 wide.
    int x = 2;
    for (int j = 0; j < index; ++j)
        x += tabWidth (j);

    return { x, 2, tabWidth (index) - 2, getHeight() - 4 };
}

int TabSwitch::getIdealWidth() const
{
    // The last tab ends at the sum of the widths, so adding 4 leaves a 4-pixel margin on the
    // right, against a 2-pixel inset on the left.
    int width = 4;
    for (int j = 0; j < tabs.size(); ++j)
        width += tabWidth (j);
    return width;
}

void TabSwitch::paint (juce::Graphics& g)
{
    using namespace palette;
    g.setColour (atAlpha (black, 0x2e));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    const auto font = tabFont();
    g.setFont (font);

    for (int i = 0; i < tabs.size(); ++i)
    {
        const auto tab = getTabBounds (i).toFloat();

        if (i == selected)
        {
            g.setColour (juce::Colour (cream));
            g.fillRoundedRectangle (tab, 4.0f);
        }
        else if (i == hover)
        {
            g.setColour (atAlpha (white, 0x1a));
            g.fillRoundedRectangle (tab, 4.0f);
        }

        auto labelArea = tab;
        if (i == dotIndex)
        {
            // Dot, a 6-pixel gap and the label form one centred group.
            const auto tl = (float) ceilWidth (font, tabs[i]);
            g.setColour (dotColour);
            // The dot is placed at the left of a centred group tl + 13 wide, and the label is
            // centred in the tab minus 13 on the left. Example: the tab is tl + 33 wide, so the
            // dot spans x + 10 to x + 17 and the label starts at x + 23, which gives the 6-pixel
            // gap.
            g.fillEllipse (tab.getX() + tab.getWidth() * 0.5f - (tl + 13.0f) * 0.5f,
                           tab.getY() + tab.getHeight() * 0.5f - 3.5f, 7.0f, 7.0f);
            labelArea = { tab.getX() + 13.0f, tab.getY(), juce::jmax (tab.getWidth() - 13.0f, 0.0f), tab.getHeight() };
        }

        g.setColour (i == selected ? juce::Colour (teal) : atAlpha (cream, 0xbf));
        drawTextWithGlyphs (g, tabs[i], labelArea, juce::Justification::centred, true);
    }
}

void TabSwitch::mouseMove (const juce::MouseEvent& e)
{
    // If bounds ever overlapped, the last matching tab would win; -1 means no tab is under the
    // pointer, and repaint runs only when the hovered tab changes.
    int now = -1;
    for (int i = 0; i < tabs.size(); ++i)
        if (getTabBounds (i).contains (e.getPosition()))
            now = i;

    if (now != hover)
    {
        hover = now;
        repaint();
    }
}

void TabSwitch::mouseExit (const juce::MouseEvent&)
{
    hover = -1;
    repaint();
}

void TabSwitch::mouseDown (const juce::MouseEvent& e)
{
    for (int i = 0; i < tabs.size(); ++i)
    {
        if (getTabBounds (i).contains (e.getPosition()))
        {
            // Clicking the tab already selected does nothing. setSelected never calls onChange, so
            // only clicks report a change.
            if (i != selected)
            {
                selected = i;
                repaint();
                if (onChange)
                    onChange (i);
            }
            return;
        }
    }
}

//==============================================================================
ChipSwitch::ChipSwitch()
    : juce::Button ("switch"),
      onColour (juce::Colour (palette::teal).darker (0.55f).getARGB())
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// The pressed flag is ignored. The 26x14 pill is centred, and its 10-pixel thumb sits at x0 + 2
// when off and x0 + 14 when on.
void ChipSwitch::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const bool on = getToggleState();
    const float x0 = ((float) getWidth() - 26.0f) * 0.5f;
    const float y0 = ((float) getHeight() - 14.0f) * 0.5f;

    juce::Colour fill (on ? onColour : palette::umber);
    if (highlighted)
        fill = fill.brighter (0.15f);

    g.setColour (fill);
    g.fillRoundedRectangle (x0, y0, 26.0f, 14.0f, 7.0f);
    g.setColour (atAlpha (palette::black, 0x40));
    g.drawRoundedRectangle (x0 + 0.5f, y0 + 0.5f, 25.0f, 13.0f, 7.0f, 1.0f);

    g.setColour (juce::Colour (on ? palette::cream : 0xffcfc8bbu));
    g.fillEllipse (x0 + (on ? 14.0f : 2.0f), y0 + 2.0f, 10.0f, 10.0f);
}

//==============================================================================
TakeButton::TakeButton() : juce::Button ("take")
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// Popup-menu clicks go only to onRightClick and never reach juce::Button, so they neither press
// nor click the button; drag and release are filtered the same way.
void TakeButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        if (onRightClick)
            onRightClick();
        return;
    }
    juce::Button::mouseDown (e);
}

void TakeButton::mouseDrag (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        juce::Button::mouseDrag (e);
}

void TakeButton::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        juce::Button::mouseUp (e);
}

void TakeButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    using namespace palette;
    const Frame f (*this);

    // Disabled (no song), it dims as the transport buttons beside it do:
    // fill and outline to 0.35 of their alpha, symbol and text to half.
    const bool enabled = isEnabled();
    const float content = enabled ? 1.0f : 0.5f;

    // state 0 is idle (slate with an umber outline and a grey dot), 1 is red with a dot that
    // blinkOn switches between full and dim, and 2 is teal with a play triangle and the word TAKE.
    juce::Colour fill (state == 1 ? red : (state == 2 ? teal : slate));
    if (down)
        fill = fill.darker (0.2f);
    else if (highlighted)
        fill = fill.brighter (0.12f);
    // The outline is taken before the disabled dimming, so it follows the press and hover fill in
    // states 1 and 2 and is dimmed separately when drawn.
    const auto outline = state == 0 ? juce::Colour (umber) : fill;
    if (! enabled)
        fill = alphaTimes (fill, 0.35f);

    g.setColour (fill);
    g.fillRoundedRectangle (f.r, 6.0f);
    g.setColour (enabled ? outline : alphaTimes (outline, 0.35f));
    g.drawRoundedRectangle (f.r, 6.0f, 1.0f);

    const auto font = makeFont (11.0f, true).withExtraKerningFactor (0.08f);
    const juce::String text (state == 2 ? "TAKE" : "REC");
    const auto tw = (float) ceilWidth (font, text);
    // The group is a 9-pixel symbol, a 6-pixel gap and the text, so its width is tw + 15, centred
    // on cx.
    const auto gx = f.cx - (tw + 15.0f) * 0.5f;

    if (state == 2)
    {
        juce::Path triangle;
        triangle.addTriangle (gx + 1.0f, f.cy - 5.0f, gx + 1.0f, f.cy + 5.0f, gx + 9.0f, f.cy);
        g.setColour (alphaTimes (juce::Colour (cream), content));
        g.fillPath (triangle);
    }
    else
    {
        g.setColour (alphaTimes (state == 1 ? atAlpha (cream, blinkOn ? 0xff : 0x59) : juce::Colour (0xff8f877a), content));
        g.fillEllipse (gx, f.cy - 4.5f, 9.0f, 9.0f);
    }

    g.setColour (alphaTimes (juce::Colour (cream), content));
    g.setFont (font);
    drawTextWithGlyphs (g, text, { gx + 15.0f, 0.5f, tw + 2.0f, f.h }, juce::Justification::centredLeft, true);
}

//==============================================================================
namespace
{
    juce::Font chipLabelFont() { return makeFont (11.0f, true).withExtraKerningFactor (0.1f); }
    juce::Font chipValueFont() { return makeFont (11.5f, false); }
    const juce::String chipDot = juce::String::fromUTF8 ("  \xc2\xb7  ");     // two spaces, middle dot, two spaces
}

SpeedKeyChip::SpeedKeyChip() : juce::Button ("speedkey")
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void SpeedKeyChip::setState (double newSpeed, double newKeyShift, bool newPreparing)
{
    // Changes smaller than 1e-6 in speed and key, with the same preparing flag, are treated as no
    // change and do not trigger a repaint.
    if (std::abs (newSpeed - speed) < 1e-6 && std::abs (newKeyShift - keyShift) < 1e-6
        && newPreparing == preparing)
        return;

    speed = newSpeed;
    keyShift = newKeyShift;
    preparing = newPreparing;
    repaint();
}

bool SpeedKeyChip::isNeutral() const noexcept
{
    return std::abs (speed - 1.0) < 1e-6 && std::abs (keyShift) < 1e-6;
}

int SpeedKeyChip::getPercent() const noexcept
{
    return (int) std::nearbyint (speed * 100.0);     // the default rounding mode: halves to even
}

int SpeedKeyChip::getIdealWidth() const
{
    // Example: speed 1.125 gives 112.5, which rounds to 112 under half-to-even.
    const auto value = juce::String (getPercent()) + " %" + chipDot + formatKeyShift (keyShift);
    // The label words are measured as one string in the label font and the value text in the value
    // font, plus 22 pixels for padding and the frame.
    return ceilWidth (chipLabelFont(), "SPEED KEY ") + ceilWidth (chipValueFont(), value) + 22;
}

void SpeedKeyChip::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    using namespace palette;
    const Frame f (*this);
    const bool neutral = isNeutral();
    const float e = isEnabled() ? 1.0f : 0.5f;

    // Neutral means speed 1 and no key shift, drawn as a dark chip. Any other setting fills cream
    // with teal text. Disabled halves the fill and text alpha but leaves the outline as it is.
    g.setColour (alphaTimes (neutral ? chipShade (highlighted, down) : juce::Colour (cream), e));
    g.fillRoundedRectangle (f.r, 5.0f);
    g.setColour (neutral ? atAlpha (white, 0x40) : juce::Colour (cream));
    g.drawRoundedRectangle (f.r, 5.0f, 1.0f);

    const auto textColour = alphaTimes (juce::Colour (neutral ? cream : teal), e);
    g.setColour (textColour);

    // While preparing, a single centred label replaces the speed and key readout.
    if (preparing)
    {
        g.setFont (chipLabelFont());
        drawTextWithGlyphs (g, juce::String::fromUTF8 ("PREPARING\xe2\x80\xa6"), f.r, juce::Justification::centred, true);
        return;
    }

    const std::pair<juce::String, bool> pieces[] = {
        { "SPEED ", true },
        { juce::String (getPercent()) + " %", false },
        { chipDot, false },
        { "KEY ", true },
        { formatKeyShift (keyShift), false },
    };

    // Each piece is added at the running x in its own font, and the advance is rounded up. The
    // whole arrangement is then moved so its bounding box is centred on the frame centre.
    juce::GlyphArrangement line;
    float x = 0.0f;
    for (auto& [text, isLabel] : pieces)
    {
        const auto font = isLabel ? chipLabelFont() : chipValueFont();
        line.addLineOfText (font, text, x, 0.0f);
        x += std::ceil (font.getStringWidthFloat (text));
    }

    const auto box = line.getBoundingBox (0, -1, true);
    line.moveRangeOfGlyphs (0, -1, f.cx - box.getCentreX(), f.cy - box.getCentreY());
    line.draw (g);
}

//==============================================================================
void Meter::setLevel (float peak, float seconds)
{
    // A peak of zero or below, or one under -90 dB, is floored at -90. The level rises at once and
    // falls at 24 dB per second of the elapsed seconds. Example: showing -10 and receiving -40
    // after 0.5 s gives max(-22, -40) = -22.
    const float d = peak > 0.0f ? juce::jmax (-90.0f, 20.0f * std::log10 (peak)) : -90.0f;

    if (d >= levelDb)
        levelDb = d;
    else
        levelDb = juce::jmax (levelDb - 24.0f * seconds, d);

    repaint();
}

void Meter::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colour (palette::slate));
    g.fillRoundedRectangle (bounds, 3.0f);

    // The display spans -60 to 0 dB, so -30 dB fills half the height; at -60 dB or below nothing
    // is drawn over the background.
    const float fraction = juce::jmin ((levelDb + 60.0f) / 60.0f, 1.0f);
    if (! (fraction > 0.0f))
        return;

    juce::Path clip;
    clip.addRoundedRectangle (bounds, 3.0f);
    g.reduceClipRegion (clip);

    const float h = bounds.getHeight(), w = bounds.getWidth();
    const float top = h - fraction * h;

    // Fixed zones from the bottom: below -18 dB, -18 to -7.2 dB, above -7.2 dB.
    const struct { float from, to; juce::uint32 colour; } zones[] = {
        { h * 0.3f,  h,        palette::teal },
        { h * 0.12f, h * 0.3f, 0xffc9a43a },
        { 0.0f,      h * 0.12f, palette::red },
    };

    // Each zone is filled only between max(zone.from, top) and its lower edge. Example: fraction
    // 0.5 puts top at h * 0.5, so only the teal zone, from 0.5h to h, is drawn.
    for (auto& zone : zones)
    {
        const float from = juce::jmax (zone.from, top);
        if (zone.to - from > 0.0f)
        {
            g.setColour (juce::Colour (zone.colour));
            g.fillRect (0.0f, from, w, zone.to - from);
        }
    }
}

//==============================================================================
namespace
{
    constexpr float sweep = 4.712389f;          // 270 degrees
    constexpr float startAngle = -2.3561945f;   // -135 degrees
}

Knob::Knob (bool isBipolar, bool shouldShowScale) : bipolar (isBipolar), showScale (shouldShowScale)
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

void Knob::setValue (float newValue, bool notify)
{
    if (! std::isfinite (newValue))
        return;

    // Non-finite input is ignored. Bipolar knobs clamp to -1..1 and others to 0..1, and an
    // unchanged value neither repaints nor notifies.
    const auto v = bipolar ? juce::jlimit (-1.0f, 1.0f, newValue) : juce::jlimit (0.0f, 1.0f, newValue);
    if (v == value)
        return;

    value = v;
    repaint();

    if (notify && onValueChange)
        onValueChange (value);
}

float Knob::snapped (float v) const noexcept
{
    // Bipolar values within 0.03 of centre snap to exactly 0, so the centre is easy to hit by drag
    // or wheel.
    return bipolar && std::abs (v) < 0.03f ? 0.0f : v;
}

void Knob::gesture (bool starting)
{
    if (onGesture)
        onGesture (starting);
}

void Knob::mouseDown (const juce::MouseEvent&)
{
    dragStartValue = value;
    gesture (true);
}

void Knob::mouseDrag (const juce::MouseEvent& e)
{
    // The drag is measured from the mouse-down point against the value saved there, and moving up
    // gives a negative dy, which raises the value. 200 pixels cover the unipolar range and 240 the
    // bipolar -1..1; Shift moves at a quarter speed. Example: start 0.5, drag up 40 pixels, result
    // 0.7.
    const int dy = juce::roundToInt (e.position.y - e.mouseDownPosition.y);
    const float step = bipolar ? 2.0f / 240.0f : 1.0f / 200.0f;
    const float fine = e.mods.isShiftDown() ? 0.25f : 1.0f;
    setValue (snapped (dragStartValue - step * fine * (float) dy), true);
}

void Knob::mouseUp (const juce::MouseEvent&)
{
    gesture (false);
}

// The reset gets its own gesture pair, so listeners see it as one complete edit.
void Knob::mouseDoubleClick (const juce::MouseEvent&)
{
    gesture (true);
    setValue (defaultValue, true);
    gesture (false);
}

void Knob::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Each wheel event is a separate gesture; bipolar wheel moves also snap to centre.
    gesture (true);
    if (bipolar)
        setValue (snapped (value + wheel.deltaY * 0.25f), true);
    else
        setValue (value + wheel.deltaY * 0.12f, true);
    gesture (false);
}

void Knob::paint (juce::Graphics& g)
{
    using namespace palette;
    const float cx = (float) getWidth() * 0.5f, cy = (float) getHeight() * 0.5f;
    const auto at = [cx, cy] (float angle, float distance) {
        return juce::Point<float> (cx + distance * std::sin (angle), cy - distance * std::cos (angle));
    };

    // The value is mapped across 270 degrees from -135 degrees, so a bipolar 0 or a unipolar 0.5
    // points straight up. at() measures angles clockwise from up, using sin for x and -cos for y.
    const float a = (bipolar ? (value + 1.0f) * 0.5f : value) * sweep + startAngle;
    // With the scale shown, the radius shrinks by 15 to leave room for ticks drawn from r + 6 out
    // to r + 14.
    const float r = (float) juce::jmin (getWidth(), getHeight()) * 0.5f - (showScale ? 15.0f : 0.0f);

    if (showScale)
    {
        g.setColour (juce::Colour (taupe));
        for (int i = 0; i <= 10; ++i)
        {
            const float t = (float) i / 10.0f * sweep + startAngle;
            const bool major = i % 5 == 0;
            g.drawLine (juce::Line<float> (at (t, r + 6.0f), at (t, major ? r + 14.0f : r + 10.0f)),
                        major ? 1.8f : 1.0f);
        }

        // The amber arc runs from the top for bipolar knobs, or from the start angle otherwise, to
        // the current angle. It is skipped when the two are within 0.01 radians.
        const float origin = bipolar ? 0.0f : startAngle;
        if (std::abs (a - origin) > 0.01f)
        {
            juce::Path arc;
            arc.addCentredArc (cx, cy, r + 3.0f, r + 3.0f, 0.0f, juce::jmin (a, origin), juce::jmax (a, origin), true);
            g.setColour (juce::Colour (amber));
            g.strokePath (arc, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }

    // The body has radius 0.72r. A dark shadow 3 pixels lower is drawn first, then an amber ring 2
    // pixels wider, then the gradient body over both.
    const float m = 0.72f * r;
    g.setColour (atAlpha (black, 0x59));
    g.fillEllipse (cx - m, cy + 3.0f - m, 2.0f * m, 2.0f * m);
    g.setColour (juce::Colour (amber));
    g.fillEllipse (cx - m - 2.0f, cy - m - 2.0f, 2.0f * (m + 2.0f), 2.0f * (m + 2.0f));

    juce::ColourGradient body (juce::Colour (0xff5a4f45), cx - 0.28f * m, cy - 0.44f * m,
                               juce::Colour (0xff120f0d), cx + m, cy + m, true);
    body.addColour (0.6, juce::Colour (0xff2a2420));
    g.setGradientFill (body);
    g.fillEllipse (cx - m, cy - m, 2.0f * m, 2.0f * m);

    const float u = r > 30.0f ? 4.0f : 3.0f;
    juce::Path pointer;
    // The pointer is built pointing up, from 0.66r to 0.22r above the centre, then rotated by the
    // value angle and moved to the centre. It is 4 pixels wide on knobs with r above 30, otherwise
    // 3.
    pointer.addRoundedRectangle (-u * 0.5f, -0.66f * r, u, 0.44f * r, u * 0.5f);
    pointer.applyTransform (juce::AffineTransform::rotation (a).translated (cx, cy));
    g.setColour (juce::Colour (cream));
    g.fillPath (pointer);
}
}
