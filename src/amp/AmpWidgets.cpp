/*
 * Draws and drives one amp page's controls. ModelTiles and CabSwitch each hold a
 * ParameterAttachment: a click sends a complete gesture, and only the attachment's callback sets
 * the shown state and repaints, so the look follows the parameter rather than the click. Knob
 * wraps a rotary slider bound through a SliderAttachment. GrMeter and ReverbView smooth the values
 * passed on each tick and repaint only on a visible change. InstrumentPage picks every parameter
 * ID by instrument index, and its tick follows model changes and feeds the meter from the
 * processor.
 */
#include "amp/AmpWidgets.h"

#include "amp/AmprivaProcessor.h"

#include <cmath>

namespace
{
const juce::Colour darkText (0xff2b2621);
const juce::Colour meterPanel (0xffd9cfb6);
const juce::Colour meterLine (0xffb9ae98);
const juce::Colour bassAccent (0xff8a7f3c);
const juce::Colour lightLine (0xffd3c8b0);
const juce::Colour meterTicks (0xff8b8172);
const juce::Colour dimText (0xffa59c8c);
const juce::Colour switchFill (0xff1f1d1a);
const juce::Colour switchOutline (0xff5a5148);
const juce::Colour lightText (0xfff6efdf);

/** The panel both meters draw on; returns W and H. */
juce::Point<float> drawMeterPanel (juce::Graphics& g, juce::Component& c)
{
    // Both sizes lose one pixel and the rectangle starts at 0.5, so a 1-pixel outline falls on
    // pixel centres; jmax keeps a zero-size component from giving negative sizes.
    const float w = (float) juce::jmax (c.getWidth() - 1, 0), h = (float) juce::jmax (c.getHeight() - 1, 0);
    const juce::Rectangle<float> r (0.5f, 0.5f, w, h);
    g.setColour (meterPanel);
    g.fillRoundedRectangle (r, 7.0f);
    g.setColour (meterLine);
    g.drawRoundedRectangle (r, 7.0f, 1.0f);
    return { w, h };
}
}

//==============================================================================
ModelTiles::ModelTiles (juce::RangedAudioParameter& modelParameter, int instrumentIndex)
    : instrument (instrumentIndex)
{
    // lround turns the stored float into a tile index, e.g. 2.0 gives 2; the callback captures
    // this, which is why the destructor drops the attachment.
    attachment = std::make_unique<juce::ParameterAttachment> (modelParameter, [this] (float value)
    {
        selected = (int) std::lround (value);
        repaint();
    });
    // Without this pull of the current value, selected would stay 0 until the parameter next
    // changes.
    attachment->sendInitialUpdate();
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// Dropped in the destructor body, before any member is destroyed, so the callback that captures
// this can no longer run.
ModelTiles::~ModelTiles() { attachment.reset(); }

// Only instrument 1 counts as bass; any other value gets the guitar count.
int ModelTiles::numTiles() const noexcept { return instrument == 1 ? numBassModels : numGuitarModels; }

juce::Rectangle<float> ModelTiles::getTileBounds (int i) const
{
    const int n = numTiles();
    // n tiles and n - 1 gaps of 8 share the width; e.g. width 468 and n 4 give (468 - 24) / 4 =
    // 111, so tile 2 starts at 238.
    const float tw = ((float) getWidth() - 8.0f * (float) (n - 1)) / (float) n;
    return { (tw + 8.0f) * (float) i, 0.0f, tw, (float) getHeight() };
}

void ModelTiles::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    for (int i = 0; i < numTiles(); ++i)
    {
        const auto tile = getTileBounds (i);
        // x is tested against the tile's own span, so a click in an 8-pixel gap selects nothing; a
        // click on the selected tile sends no gesture.
        if (p.x >= tile.getX() && p.y >= 0.0f && p.x < tile.getRight() && p.y < (float) getHeight() && i != selected)
        {
            // The tile changes its look when the value comes back through the attachment.
            attachment->setValueAsCompleteGesture ((float) i);
            return;
        }
    }
}

void ModelTiles::paint (juce::Graphics& g)
{
    const float h = (float) getHeight();

    for (int i = 0; i < numTiles(); ++i)
    {
        const auto& info = getModelInfo (instrument, i);
        const juce::Colour colour (info.colour);
        const bool isSelected = i == selected;
        const auto tile = getTileBounds (i);
        const float x = tile.getX(), tw = tile.getWidth();

        // The same half-pixel inset as the meter panel, with jmax against negative sizes.
        const juce::Rectangle<float> box (x + 0.5f, 0.5f, juce::jmax (tw - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f));
        g.setColour (isSelected ? colour : juce::Colour (0xfff1ead9));
        g.fillRoundedRectangle (box, 7.0f);
        g.setColour (isSelected ? colour : juce::Colour (0xffc9bea6));
        g.drawRoundedRectangle (box, 7.0f, 1.0f);

        // q is the height left for text, a the name line (at most 17); a 58-pixel tile gives q 41,
        // a 17 and 24 pixels for the description.
        const float q = juce::jmax (h - 17.0f, 0.0f), a = juce::jmin (q, 17.0f);
        const float tx = x + 10.5f, iw = juce::jmax (tw - 21.0f, 0.0f);

        g.setColour (isSelected ? AmpColours::cream : darkText);
        g.setFont (ampFont (13.0f, true).withExtraKerningFactor (0.1f));
        g.drawText (juce::String (info.name).toUpperCase(), juce::Rectangle<float> (tx, 8.5f, iw, a),
                    juce::Justification::centredLeft, true);

        g.setColour (isSelected ? AmpColours::cream.withAlpha ((juce::uint8) 0xd9) : AmpColours::taupe);
        g.setFont (ampFont (11.5f, false));
        // At most two lines, with a minimum scale of 1.0 so the description is never squashed
        // horizontally.
        g.drawFittedText (info.description,
                          juce::Rectangle<int> (juce::roundToInt (tx), juce::roundToInt (a + 8.5f),
                                                juce::roundToInt (iw), juce::roundToInt (q - a)),
                          juce::Justification::topLeft, 2, 1.0f);
    }
}

//==============================================================================
Knob::Knob (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId, const juce::String& labelText)
    : label (labelText)
{
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, true, 90, 20);
    // Angles run clockwise from the top: 1.25π to 2.75π is a 270° sweep with its gap at the
    // bottom, and the final true stops the drag at both ends.
    slider.setRotaryParameters (1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
    slider.setMouseDragSensitivity (220);
    addAndMakeVisible (slider);

    // An unknown ID leaves the knob unbound: no attachment, no double-click default and no name.
    if (auto* parameter = tree.getParameter (parameterId))
    {
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, parameterId, slider);

        const auto& range = parameter->getNormalisableRange();
        // The default is normalised; it is mapped into the real range and snapped, so e.g. a range
        // 0..10 with default 0.5 returns to 5.
        const float normalised = juce::jlimit (0.0f, 1.0f, parameter->getDefaultValue());
        slider.setDoubleClickReturnValue (true, range.snapToLegalValue (range.convertFrom0to1 (normalised)),
                                          juce::ModifierKeys::altModifier);
        // The parameter's name, cut to 40 characters.
        slider.setName (parameter->getName (40));
    }
}

Knob::~Knob() { attachment.reset(); }

void Knob::setArcColour (juce::Colour colour)
{
    slider.setColour (juce::Slider::rotarySliderFillColourId, colour);
    slider.repaint();
}

void Knob::paint (juce::Graphics& g)
{
    g.setColour (darkText);
    g.setFont (ampFont (12.0f, true).withExtraKerningFactor (0.1f));
    // The label takes the top 16 pixels; resized puts the slider below them.
    g.drawText (label, 0, 0, getWidth(), juce::jmin (getHeight(), 16), juce::Justification::centred, true);
}

void Knob::resized()
{
    slider.setBounds (0, 16, getWidth(), juce::jmax (getHeight() - 16, 0));
}

//==============================================================================
CabSwitch::CabSwitch (juce::RangedAudioParameter& cabParameter)
{
    attachment = std::make_unique<juce::ParameterAttachment> (cabParameter, [this] (float value)
    {
        // Anything above one half counts as on.
        on = value > 0.5f;
        repaint();
    });
    attachment->sendInitialUpdate();
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

CabSwitch::~CabSwitch() { attachment.reset(); }

void CabSwitch::setState (juce::Colour newColour, const juce::String& newText)
{
    // Nothing is stored or repainted when both values match.
    if (newColour == colour && newText == text)
        return;
    colour = newColour;
    text = newText;
    repaint();
}

void CabSwitch::mouseDown (const juce::MouseEvent& e)
{
    // Only the track and the word CAB switch; the cabinet's text does not.
    if (e.position.x < 76.0f)
        attachment->setValueAsCompleteGesture (on ? 0.0f : 1.0f);
}

void CabSwitch::paint (juce::Graphics& g)
{
    // The track is 30 wide with its thumb at x 2 or 16, CAB sits from 38 to 78 and the text from
    // 78, which matches the 76-pixel click bound in mouseDown.
    const float w = (float) getWidth(), h = (float) getHeight(), my = h / 2.0f;

    g.setColour (on ? colour : meterLine);
    g.fillRoundedRectangle (0.0f, my - 8.0f, 30.0f, 16.0f, 8.0f);
    g.setColour (lightText);
    g.fillEllipse (on ? 16.0f : 2.0f, my - 6.0f, 12.0f, 12.0f);

    g.setColour (darkText);
    g.setFont (ampFont (11.5f, true).withExtraKerningFactor (0.1f));
    g.drawText ("CAB", juce::Rectangle<float> (38.0f, 0.0f, 40.0f, h), juce::Justification::centredLeft, true);

    g.setColour (AmpColours::taupe);
    g.setFont (ampFont (12.0f, false));
    // When off, a fixed hint replaces the cabinet text.
    g.drawText (on ? text : juce::String::fromUTF8 ("Off \xe2\x80\x93 for your own cabinet or IR"),
                juce::Rectangle<float> (78.0f, 0.0f, juce::jmax (0.0f, w - 78.0f), h),
                juce::Justification::centredLeft, true);
}

//==============================================================================
void GrMeter::setGainReduction (float gainReductionDb, float dt)
{
    // The input is negative dB; it is negated and clamped to 0..12, so -15 shows as 12.
    const float target = juce::jlimit (0.0f, 12.0f, -gainReductionDb);
    // A rise is taken at once; a fall moves min(4 dt, 1) of the way, e.g. at dt 1/30 from 6 toward
    // 0 it goes to 5.2, and the cap at 1 stops a long dt from overshooting.
    const float next = target > reduction ? target
                                          : reduction + juce::jmin (4.0f * dt, 1.0f) * (target - reduction);

    // The 0.01 dB threshold keeps a settled meter from repainting every tick.
    if (std::abs (next - reduction) > 0.01f)
    {
        reduction = next;
        repaint();
    }
}

void GrMeter::paint (juce::Graphics& g)
{
    const auto size = drawMeterPanel (g, *this);
    // r is the bar's right end and span its length from x 14.5, so 14.5 + span equals r.
    const float r = size.x - 13.5f, span = size.x - 28.0f, cy = size.y / 2.0f + 0.5f;

    g.setColour (AmpColours::taupe);
    g.setFont (ampFont (9.5f, true).withExtraKerningFactor (0.12f));
    g.drawText ("GR", juce::Rectangle<float> (r - 40.0f, 6.5f, 40.0f, 12.0f), juce::Justification::centredRight, true);

    g.setColour (meterLine);
    g.fillRoundedRectangle (14.5f, cy - 4.0f, span, 10.0f, 3.0f);

    if (reduction > 0.05f)
    {
        // The bar grows leftward from r: 12 dB starts it at 14.5 (full width), 3 dB at 14.5 + 0.75
        // span.
        const float x0 = 14.5f + (1.0f - reduction / 12.0f) * span;
        g.setColour (bassAccent);
        g.fillRoundedRectangle (x0, cy - 4.0f, juce::jmax (0.0f, r - x0), 10.0f, 3.0f);
    }

    g.setFont (ampFont (9.0f, false));
    // Five ticks, every 3 dB, with 0 at the right end; every label but 0 carries a minus sign.
    for (int d = 0; d <= 12; d += 3)
    {
        const float x = r - (float) d / 12.0f * span;
        g.setColour (meterTicks);
        g.drawLine (x, cy + 10.0f, x, cy + 15.0f, 1.0f);
        g.setColour (AmpColours::taupe);
        g.drawText (d == 0 ? juce::String ("0") : juce::String::fromUTF8 ("\xe2\x88\x92") + juce::String (d),
                    juce::Rectangle<float> (x - 15.0f, cy + 15.0f, 30.0f, 12.0f), juce::Justification::centred, true);
    }
}

//==============================================================================
void ReverbView::setValues (float newAmount, float reverbLevel, float dt)
{
    // The level is shown eight times larger and clamped to 1, e.g. a peak of 0.05 gives 0.4.
    const float target = juce::jlimit (0.0f, 1.0f, 8.0f * reverbLevel);
    // 20 per second up and 4 down: at dt 1/30 a rise covers two thirds of the gap, a fall about
    // 13%.
    const float rate = target > level ? 20.0f : 4.0f;
    const float next = level + juce::jmin (rate * dt, 1.0f) * (target - level);

    // A new amount alone forces a repaint; the level needs a step above 0.003.
    if (newAmount != amount || std::abs (next - level) > 0.003f)
    {
        amount = newAmount;
        level = next;
        repaint();
    }
}

void ReverbView::paint (juce::Graphics& g)
{
    const auto size = drawMeterPanel (g, *this);
    // base is the baseline's y, hmax the tallest bar, reaching up to y 10.5.
    const float base = size.y - 11.5f, span = size.x - 28.0f, hmax = base - 10.5f;

    g.setColour (lightLine);
    g.fillRect (juce::Rectangle<float> (14.5f, base, span, 1.0f));

    g.setColour (AmpColours::taupe);
    g.fillRoundedRectangle (14.5f, 10.5f, 3.0f, hmax, 1.5f);

    // Opacity follows the amount: 0 gives 0.15 × 0.65 + 0.35 ≈ 0.45, and any amount from about
    // 0.71 up gives 1.
    const float factor = juce::jmin (amount * 1.2f + 0.15f, 1.0f) * 0.65f + 0.35f;
    // A manual clamp of the opacity into 0..255.
    const int alpha = factor <= 0.0f ? 0 : factor >= 1.0f ? 255 : juce::roundToInt (255.0f * factor);
    g.setColour (AmpColours::teal.withAlpha ((juce::uint8) alpha).brighter (level * 0.5f));

    // Fixed per-bar heights, repeating every 12 bars, so each paint draws the same shape.
    static const float k[12] = { 0.92f, 0.71f, 0.85f, 0.64f, 0.97f, 0.78f, 0.88f, 0.69f, 0.94f, 0.81f, 0.74f, 0.9f };
    for (int i = 0; i < 40; ++i)
    {
        // o falls linearly with t and reaches 0 where 1.5 t equals amount + 0.8: amount 0 draws 14
        // bars, amount 1 draws 31; the first four bars are scaled 0.75, the rest 0.62.
        const float t = 0.02f + 1.5f * (float) i / 40.0f;
        const float o = juce::jmax (0.0f, 1.0f - 1.5f * t / (amount + 0.8f)) * k[i % 12] * (i < 4 ? 0.75f : 0.62f);
        // Stops at the first bar at or below 0.01, which ends the tail.
        if (o <= 0.01f)
            break;
        // t from 0 to 1.5 maps x across span - 10 from 22.5; each bar rises from the baseline.
        g.fillRoundedRectangle (22.5f + (span - 10.0f) * t / 1.5f, base - hmax * o, 2.0f, hmax * o, 1.0f);
    }
}

//==============================================================================
void InstrumentSwitch::setState (int newValue, juce::Colour newAccent)
{
    if (newValue == value && newAccent == accent)
        return;
    value = newValue;
    accent = newAccent;
    repaint();
}

void InstrumentSwitch::mouseDown (const juce::MouseEvent& e)
{
    // The left half is 0 and the right half 1; a click on the current half, or with no onChange
    // set, does nothing.
    const int index = e.position.x < (float) getWidth() / 2.0f ? 0 : 1;
    if (index != value && onChange)
        onChange (index);
}

void InstrumentSwitch::paint (juce::Graphics& g)
{
    const float w = (float) juce::jmax (getWidth() - 1, 0), h = (float) juce::jmax (getHeight() - 1, 0);
    const float f = juce::jmax (w - 6.0f, 0.0f), ih = juce::jmax (h - 6.0f, 0.0f);

    const juce::Rectangle<float> frame (0.5f, 0.5f, w, h);
    g.setColour (switchFill);
    g.fillRoundedRectangle (frame, 7.0f);
    g.setColour (switchOutline);
    g.drawRoundedRectangle (frame, 7.0f, 1.0f);

    // The inner area is inset by 3 pixels and cut into two halves; the accent fills the chosen
    // half, inset 1 pixel at each side.
    const juce::Rectangle<float> halves[2] = { { 3.5f, 3.5f, f / 2.0f, ih }, { 3.5f + f / 2.0f, 3.5f, f / 2.0f, ih } };
    // Any value but 1 highlights the guitar half.
    const auto& on = halves[value == 1 ? 1 : 0];
    g.setColour (accent);
    g.fillRoundedRectangle (on.getX() + 1.0f, on.getY(), juce::jmax (on.getWidth() - 2.0f, 0.0f), on.getHeight(), 5.0f);

    g.setFont (ampFont (12.0f, true).withExtraKerningFactor (0.14f));
    const char* names[2] = { "GUITAR", "BASS" };
    for (int i = 0; i < 2; ++i)
    {
        g.setColour (i == value ? lightText : dimText);
        g.drawText (names[i], halves[i], juce::Justification::centred, true);
    }
}

//==============================================================================
IconButton::IconButton (const juce::String& name, int iconIndex)
    : juce::Button (name), icon (iconIndex)
{
    // Our own text, so the button makes up no tooltip of its own.
    setTooltip (name);
}

void IconButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    const float w = (float) juce::jmax (getWidth() - 1, 0), h = (float) juce::jmax (getHeight() - 1, 0);
    // s is the side of the largest square, and x0, y0 centre it in bounds that need not be square.
    const float s = juce::jmin (w, h), x0 = (w - s) / 2.0f + 0.5f, y0 = (h - s) / 2.0f + 0.5f;
    const float cx = x0 + s / 2.0f, cy = y0 + s / 2.0f;

    // Pressed wins over hover.
    auto fill = AmpColours::charcoal;
    if (isButtonDown)
        fill = fill.darker (0.3f);
    else if (isMouseOver)
        fill = fill.brighter (0.15f);

    g.setColour (fill);
    g.fillRoundedRectangle (x0, y0, s, s, 6.0f);
    g.setColour (juce::Colour (isMouseOver ? 0xffa59c8c : 0xff5a5148));
    g.drawRoundedRectangle (x0 + 0.5f, y0 + 0.5f, juce::jmax (s - 1.0f, 0.0f), juce::jmax (s - 1.0f, 0.0f), 6.0f, 1.0f);

    g.setColour (AmpColours::cream);
    // Icon 2 is a question mark; any other index draws a chevron.
    if (icon == 2)
    {
        g.setFont (ampFont (s / 2.0f, true));
        g.drawText ("?", juce::Rectangle<float> (x0, y0 - 0.5f, s, s), juce::Justification::centred, false);
        return;
    }

    // The sign of d flips the chevron: icon 0 points left, icon 1 right.
    const float d = (icon == 0 ? 0.09f : -0.09f) * s;
    juce::Path chevron;
    chevron.startNewSubPath (cx + d, cy - 0.17f * s);
    chevron.lineTo (cx - d, cy);
    chevron.lineTo (cx + d, cy + 0.17f * s);
    g.strokePath (chevron, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

//==============================================================================
namespace
{
// The assertion only checks debug builds.
juce::RangedAudioParameter& parameterOf (AmprivaProcessor& p, const char* id)
{
    auto* parameter = p.parameters.getParameter (id);
    jassert (parameter != nullptr);
    return *parameter;
}
}

// Instrument 1 takes the b_ IDs and the compressor; any other value takes the guitar IDs and the
// reverb.
InstrumentPage::InstrumentPage (AmprivaProcessor& p, int instrumentIndex)
    : processor (p),
      instrument (instrumentIndex),
      tiles (parameterOf (p, instrumentIndex == 1 ? "b_model" : "g_model"), instrumentIndex),
      gainKnob (p.parameters, instrumentIndex == 1 ? "b_gain" : "g_gain", "GAIN"),
      toneKnob (p.parameters, instrumentIndex == 1 ? "b_tone" : "g_tone", "TONE"),
      volumeKnob (p.parameters, instrumentIndex == 1 ? "b_volume" : "g_volume", "VOLUME"),
      effectKnob (p.parameters, instrumentIndex == 1 ? "b_comp" : "g_reverb", instrumentIndex == 1 ? "COMP" : "REVERB"),
      cabSwitch (parameterOf (p, instrumentIndex == 1 ? "b_cab" : "g_cab"))
{
    for (auto* c : std::initializer_list<juce::Component*> { &tiles, &gainKnob, &toneKnob, &volumeKnob, &effectKnob, &cabSwitch })
        addAndMakeVisible (c);

    // Both meters are members, but only one becomes a child, so the other is never shown even
    // though resized places both.
    if (instrument == 1)
        addAndMakeVisible (grMeter);
    else
        addAndMakeVisible (reverbView);

    effectKnob.setArcColour (instrument == 1 ? bassAccent : AmpColours::teal);
    // currentModel -1 makes this first tick set the model colours and cabinet text; with dt 0 a
    // falling meter value stays where it is.
    tick (0.0f);
}

InstrumentPage::~InstrumentPage() = default;

void InstrumentPage::tick (float dt)
{
    // Only when the tiles report a different model are the colours, the cabinet text and the page
    // repainted.
    if (tiles.selected != currentModel)
    {
        currentModel = tiles.selected;
        const auto colour = modelColour (instrument, currentModel);
        for (auto* k : { &gainKnob, &toneKnob, &volumeKnob })
            k->setArcColour (colour);
        cabSwitch.setState (colour, cabinetText (instrument, currentModel));
        repaint();
    }

    if (instrument == 1)
        grMeter.setGainReduction (processor.gainReductionDb.load(), dt);
    else
        reverbView.setValues (processor.parameters.getRawParameterValue ("g_reverb")->load() * 0.1f,
                              processor.reverbLevel.load(), dt);
}

void InstrumentPage::resized()
{
    // Fixed positions; the two meters share one rectangle since only one is a child.
    tiles.setBounds (32, 66, 468, 58);
    gainKnob.setBounds (45, 136, 130, 146);
    toneKnob.setBounds (201, 136, 130, 146);
    volumeKnob.setBounds (357, 136, 130, 146);
    cabSwitch.setBounds (32, 316, 468, 26);
    reverbView.setBounds (548, 66, 180, 70);
    grMeter.setBounds (548, 66, 180, 70);
    effectKnob.setBounds (573, 146, 130, 146);
}

void InstrumentPage::paint (juce::Graphics& g)
{
    const bool bass = instrument == 1;
    // jmax keeps a -1 model out of the colour and name lookups.
    const int model = juce::jmax (0, currentModel);

    juce::Rectangle<float> amp (16.0f, 16.0f, 500.0f, 342.0f);
    drawCard (g, amp, modelColour (instrument, model), "AMP",
              juce::String (bass ? "Bass" : "Guitar") + juce::String::fromUTF8 (" \xc2\xb7 ") + getModelInfo (instrument, model).name,
              false);

    g.setColour (lightLine);
    // A divider between the knobs and the cabinet switch, which starts 10 pixels lower.
    g.fillRect (32, 306, 468, 1);

    juce::Rectangle<float> effect (532.0f, 16.0f, 212.0f, 342.0f);
    drawCard (g, effect, bass ? bassAccent : AmpColours::teal, bass ? "COMP" : "ROOM", {}, false);

    g.setColour (AmpColours::taupe);
    g.setFont (ampFont (12.0f, false));
    g.drawText (bass ? "Squeeze before the amp" : "Room reverb after the cabinet",
                juce::Rectangle<float> (532.0f, 316.0f, 212.0f, 24.0f), juce::Justification::centred, true);
}
