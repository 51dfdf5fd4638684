/*
 * Sets a playback speed between 0.5 and 1.5 and a key shift of up to 12 semitones either way, with
 * cents for fine tuning. Every control ends in setValues, which stores both values and selects the
 * matching preset. It also puts the cents on the FINE slider without notification, enables the
 * step buttons within range, repaints and, when asked, reports both values through onChange. The
 * constructor calls it with notify off. paint draws the numbers through the static text helpers.
 */
#include "panels/SpeedKeyPanel.h"

#include "panels/PracticePanelCommon.h"
#include "ui/Icons.h"
#include "ui/Style.h"

#include <cmath>

namespace vn
{
using namespace practice;

namespace
{
// Index i of the preset row picks presetSpeeds[i]; setValues maps the speed back to an index.
const double presetSpeeds[] = { 0.5, 0.75, 1.0, 1.25 };

/** The nearest whole number, halves to the even neighbour. */
int nearestEven (double x) { return (int) std::nearbyint (x); }
}

SpeedKeyPanel::SpeedKeyPanel (double initialSpeed, double initialSemitones, double bpm)
    : speed (initialSpeed), semitones (initialSemitones), originalBpm (bpm)
{
    const auto left = utf8 ("\xe2\x97\x80"), right = utf8 ("\xe2\x96\xb6");
    slowerButton.setButtonText (left);
    keyDownButton.setButtonText (left);
    fasterButton.setButtonText (right);
    keyUpButton.setButtonText (right);
    for (auto* b : { &slowerButton, &fasterButton, &keyDownButton, &keyUpButton })
    {
        setStyle (*b, "chip", 0, 13.0f, true);
        addAndMakeVisible (*b);
    }
    slowerButton.setTooltip (utf8 ("Slower: 5 % (\xe2\x8c\xa5 / Alt: 1 %)"));
    fasterButton.setTooltip (utf8 ("Faster: 5 % (\xe2\x8c\xa5 / Alt: 1 %)"));

    slowerButton.onClick = [this] { setValues (stepSpeed (-1), semitones, true); };
    fasterButton.onClick = [this] { setValues (stepSpeed (1), semitones, true); };
    keyDownButton.onClick = [this]
    {
        // Steps the whole semitone and keeps the cents: 2.3 becomes 1.3, and at -12 jmax holds the
        // shift where it is.
        const double n = std::round (semitones);
        setValues (speed, semitones - n + juce::jmax (n - 1.0, -12.0), true);
    };
    keyUpButton.onClick = [this]
    {
        const double n = std::round (semitones);
        setValues (speed, semitones - n + juce::jmin (n + 1.0, 12.0), true);
    };
    presets.onChange = [this] (int i)
    {
        // Only indices 0 to 3 name a preset; any other index changes nothing.
        if (juce::isPositiveAndBelow (i, 4))
            setValues (presetSpeeds[i], semitones, true);
    };
    addAndMakeVisible (presets);

    fineSlider.setRange (-50.0, 50.0, 1.0);
    // Double-click, or a click with Alt held, returns the slider to 0 cents.
    fineSlider.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    fineSlider.setColour (juce::Slider::trackColourId, juce::Colour (umber));
    fineSlider.setColour (juce::Slider::backgroundColourId, juce::Colour (slate));
    fineSlider.setColour (juce::Slider::thumbColourId, juce::Colour (value));
    fineSlider.setTooltip ("Fine tune: cents (double-click = 0)");
    fineSlider.onValueChange = [this]
    {
        // FINE moves the cents around the whole semitone shown, never the
        // semitone itself: a half that would round over into the next
        // semitone (a drag held at the slider's end keeps reporting it) is
        // kept one cent short of it, so the next move cannot step on, the
        // thumb stays where the pointer is, and the key reads the same here
        // and on the chip.
        const double n = juce::jlimit (-12.0, 12.0, std::round (semitones));
        // Example: with n = 3 the cents run from -50 to 49, since 3.5 would round to 4; with n =
        // -3 they run from -49 to 50; with n = 0 from -49 to 49, because std::round takes halves
        // away from zero on both sides.
        const double cents = juce::jlimit (n > 0.0 ? -50.0 : -49.0, n < 0.0 ? 50.0 : 49.0, fineSlider.getValue());
        setValues (speed, n + cents / 100.0, true);
    };
    addAndMakeVisible (fineSlider);

    setStyle (resetButton, "chip", 0, 10.5f, true);
    // Reset returns to full speed and the original key, and reports it.
    resetButton.onClick = [this] { setValues (1.0, 0.0, true); };
    addAndMakeVisible (resetButton);

    setValues (speed, semitones, false);
}

SpeedKeyPanel::~SpeedKeyPanel() = default;

void SpeedKeyPanel::setValues (double newSpeed, double newSemitones, bool notify)
{
    speed = newSpeed;
    semitones = newSemitones;

    int preset = -1;
    // Searching from the top keeps the highest matching index; the 1e-4 tolerance absorbs
    // arithmetic noise. A speed like 0.95 matches none and selects no preset.
    for (int i = 3; i >= 0 && preset < 0; --i)
        if (std::abs (speed - presetSpeeds[i]) < 1e-4)
            preset = i;
    presets.setSelected (preset);

    const double n = std::round (semitones);
    // The slider gets only the cents around the nearest semitone, without notification, so its
    // onValueChange does not call setValues again.
    fineSlider.setValue (std::round ((semitones - n) * 100.0), juce::dontSendNotification);

    // The limits sit a millionth inside 0.5 and 1.5, so a speed that reached a limit through
    // floating arithmetic still disables its button.
    slowerButton.setEnabled (speed > 0.500001);
    fasterButton.setEnabled (speed < 1.499999);
    keyDownButton.setEnabled (n > -12.0);
    keyUpButton.setEnabled (n < 12.0);
    repaint();

    if (notify && onChange)
        onChange (speed, semitones);
}

double SpeedKeyPanel::stepSpeed (int direction) const
{
    // Alt held at the time of the click switches to 1 % steps.
    return stepSpeed (speed, direction, juce::ModifierKeys::currentModifiers.isAltDown());
}

double SpeedKeyPanel::stepSpeed (double from, int d, bool alt)
{
    double s;
    if (alt)
        s = from + d * 0.01;
    else
    {
        // Without Alt the speed moves to the next multiple of 5 % in the given direction. Example:
        // from 0.93 upward c is 18.6 and floor gives 18, so 0.95; downward ceil gives 19, so 0.90.
        // The 1e-6 makes a speed already on the grid, such as 0.95, step on to 1.00 instead of to
        // itself.
        const double c = from / 0.05;
        s = d > 0 ? (std::floor (c + 1e-6) + 1.0) * 0.05 : (std::ceil (c - 1e-6) - 1.0) * 0.05;
    }
    // Rounds to whole percent, then clamps to 0.5 to 1.5.
    return juce::jlimit (0.5, 1.5, std::round (s * 100.0) / 100.0);
}

//==============================================================================
juce::String SpeedKeyPanel::getSpeedText (double s)
{
    // 0.75 gives "75 %".
    return juce::String (nearestEven (s * 100.0)) + " %";
}

juce::String SpeedKeyPanel::getTempoText (double bpm, double s)
{
    // The negated test catches NaN as well as zero and negative tempos.
    if (! (bpm > 0.0))
        return "no tempo yet";
    // Example: 120 BPM at speed 0.75 shows 120 and then 90.
    return juce::String (nearestEven (bpm)) + utf8 (" \xe2\x86\x92 ") + juce::String (nearestEven (bpm * s)) + " BPM";
}

juce::String SpeedKeyPanel::getKeyWords (double st)
{
    // Only the whole semitone is put into words: 1 gives "a semitone up", -2 "a whole tone down",
    // 5 "5 semitones up".
    const int n = (int) std::round (st);
    if (n == 0)
        return "original key";
    const int a = std::abs (n);
    juce::String words = a == 1 ? "a semitone " : a == 2 ? "a whole tone " : juce::String (a) + " semitones ";
    return words + (n > 0 ? "up" : "down");
}

juce::String SpeedKeyPanel::getFineText (double st)
{
    // Cents relative to the nearest semitone: 2.3 gives "+30 ct", 1.8 gives "-20 ct", and 0 gives
    // "0 ct"; negatives carry their own minus sign.
    const int c = (int) std::round ((st - std::round (st)) * 100.0);
    return (c > 0 ? "+" : "") + juce::String (c) + " ct";
}

//==============================================================================
void SpeedKeyPanel::resized()
{
    const int w = getWidth();
    resetButton.setBounds (w - 80, 10, 64, 22);
    // The arrow buttons sit at fixed x 16 and 200; paint centres the values in the gap between
    // each pair.
    slowerButton.setBounds (16, 60, 34, 34);
    fasterButton.setBounds (200, 60, 34, 34);
    presets.setBounds (16, 102, w - 32, 26);
    keyDownButton.setBounds (16, 166, 34, 34);
    keyUpButton.setBounds (200, 166, 34, 34);
    fineSlider.setBounds (68, 222, w - 138, 24);
}

void SpeedKeyPanel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    paintCard (g, w, h);

    text (g, "SPEED & KEY", { 16.0f, 10.0f, 200.0f, 22.0f }, value, font (11.0f, true, 0.14f));
    const auto captionFont = font (10.0f, true, 0.14f);
    text (g, "SPEED", { 16.0f, 40.0f, 200.0f, 16.0f }, caption, captionFont);
    text (g, "KEY", { 16.0f, 146.0f, 200.0f, 16.0f }, caption, captionFont);
    text (g, "FINE", { 16.0f, 226.0f, 50.0f, 16.0f }, caption, captionFont);

    auto between = [] (const juce::Component& a, const juce::Component& b, float y, float height)
    {
        // The rectangle spans from a's right edge to b's left edge, so the text centres between
        // the two arrow buttons wherever resized puts them.
        return juce::Rectangle<float> ((float) a.getRight(), y, (float) (b.getX() - a.getRight()), height);
    };
    const auto centred = juce::Justification::centred;
    text (g, getSpeedText (speed), between (slowerButton, fasterButton, 58.0f, 22.0f), value, font (18.0f, true), centred);
    text (g, getTempoText (originalBpm, speed), between (slowerButton, fasterButton, 78.0f, 16.0f), caption,
          font (11.0f, false), centred);
    // The large key figure shows only the rounded semitone; the cents appear on the FINE row.
    text (g, formatKeyShift (std::round (semitones)), between (keyDownButton, keyUpButton, 164.0f, 22.0f), value,
          font (18.0f, true), centred);
    text (g, getKeyWords (semitones), between (keyDownButton, keyUpButton, 184.0f, 16.0f), caption,
          font (11.0f, false), centred);
    text (g, getFineText (semitones), { w - 66.0f, 222.0f, 50.0f, 24.0f }, caption, font (11.0f, false),
          juce::Justification::centredRight);

    g.setColour (juce::Colour (caption));
    g.setFont (font (11.0f, false));
    drawFittedTextWithGlyphs (g, "Vantrelo prepares the song in a moment. Count-in, loop and bars follow the new tempo.",
                              { 16.0f, 254.0f, w - 32.0f, 34.0f }, juce::Justification::topLeft, 2, 1.0f);
}
}
