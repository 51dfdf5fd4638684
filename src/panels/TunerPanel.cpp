/*
 * Runs a live tuner. Every 33 ms a tick reads the latest 0.1 s of input from the engine's tuner
 * FIFO, estimates its pitch and folds the estimate into a held Reading through nextReading. paint
 * draws the note, a cents scale with a needle and a text line from that reading. The mute switch
 * and the A4 reference live here and are passed outward: mute into the engine's tunerMute flag and
 * through onMuteChanged, A4 through onA4Changed. nextReading, getInfoText and getNeedleAngle are
 * static and depend only on their arguments.
 */
#include "panels/TunerPanel.h"

#include "ui/Icons.h"
#include "ui/Look.h"
#include "ui/Style.h"

#include <cmath>

namespace vn
{
namespace
{
constexpr juce::uint32 panelColour = 0xff26231f, outlineColour = 0xff3f3933, dustColour = 0xffa59c8c,
                       muteOnText = 0xffe06a4a, muteOnFill = 0xffa8442a, inTuneColour = 0xff5fae6e,
                       creamColour = 0xfff3ecdb, needleColour = 0xffe7c08a, tickColour = 0xff6b6156,
                       labelColour = 0xff8b8172;

// The scale is drawn around this point, which lies below the clipped band from y 104 to 182, so
// only the upper part of each circle shows.
constexpr float scaleCentreY = 206.0f;

juce::Font font (float height, bool bold, float kerning = 0.0f)
{
    return makeFont (height, bold).withExtraKerningFactor (kerning);
}

juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
}

//==============================================================================
TunerPanel::Reading TunerPanel::nextReading (Reading r, PitchEstimate estimate, double refA4, double nowMs)
{
    // An estimate counts only with a positive frequency and a clarity above 0.8.
    if (estimate.frequency > 0.0 && estimate.clarity > 0.8)
    {
        const auto note = noteFromFrequency (estimate.frequency, refA4);
        if (note.valid)
        {
            double c = note.cents;
            // The same note again is smoothed, 60 % old and 40 % new: +10 then +20 cents gives
            // +14. A different note is taken at once.
            if (r.valid && r.note == note.midiNote)
                c = 0.6 * r.cents + 0.4 * c;

            r.valid = true;
            r.note = note.midiNote;
            r.cents = c;
            r.frequency = estimate.frequency;
            // A reading is held for 700 ms after its last good estimate, so the display does not
            // flicker between notes. An estimate at 1000 ms keeps it valid until 1700 ms.
            r.holdUntilMs = nowMs + 700.0;
        }
    }

    // An expired reading keeps its last note, cents and frequency, but paint and getInfoText no
    // longer show them.
    if (nowMs > r.holdUntilMs && r.valid)
        r.valid = false;
    return r;
}

juce::String TunerPanel::getInfoText (const Reading& r)
{
    if (! r.valid)
        return "Play a single string";

    const auto dot = utf8 (" \xc2\xb7 ");
    auto text = juce::String (r.frequency, 1) + " Hz" + dot;
    // Only positive cents need a sign added; a negative number already prints its minus. Cents are
    // rounded, so +0.3 reads "+0 cent".
    if (r.cents > 0.0)
        text << "+";
    text << juce::String ((int) std::round (r.cents)) << " cent" << dot;
    if (r.isInTune())
        text << "in tune";
    else if (r.cents < 0.0)
        text << utf8 ("tune up \xe2\x86\x91");
    else
        text << utf8 ("tune down \xe2\x86\x93");
    return text;
}

double TunerPanel::getNeedleAngle (double cents) noexcept
{
    // Cents are held to -50..+50 and mapped to -0.9..+0.9 radians, so +25 cents gives 0.45 rad.
    return juce::jlimit (-1.0, 1.0, cents / 50.0) * 0.9;
}

//==============================================================================
TunerPanel::TunerPanel (AudioEngine* e, double initialA4, bool mute)
    : engine (e),
      a4 (juce::jlimit (minA4, maxA4, initialA4)),
      closeButton (makeCrossIcon(), {}, true)
{
    closeButton.onClick = [this] { if (onClose) onClose(); };
    addAndMakeVisible (closeButton);

    muteSwitch.onColour = muteOnFill;
    muteSwitch.setToggleState (mute, juce::dontSendNotification);
    // The click flips the state here and stores it without notification. It then mirrors it into
    // the engine's tunerMute for the audio side and reports it.
    muteSwitch.onClick = [this]
    {
        const bool on = ! muteSwitch.getToggleState();
        muteSwitch.setToggleState (on, juce::dontSendNotification);
        engine->tunerMute.store (on);
        if (onMuteChanged)
            onMuteChanged (on);
        repaint();
    };
    addAndMakeVisible (muteSwitch);

    for (auto* b : { &a4DownButton, &a4UpButton })
    {
        setStyle (*b, "chip", 0, 9.0f, true);
        addAndMakeVisible (*b);
    }
    // A4 moves in 1 Hz steps; setA4 keeps it within minA4..maxA4.
    a4DownButton.onClick = [this] { setA4 (a4 - 1.0); };
    a4UpButton.onClick = [this] { setA4 (a4 + 1.0); };

    // Makes the engine's flag match the switch's starting state.
    engine->tunerMute.store (mute);
    // Only the reading side moves: the audio thread may still be writing
    // when a tuner is closed and opened again within one chunk.
    engine->tunerFifo.discard();

    // About 30 updates a second.
    startTimer (33);
}

TunerPanel::~TunerPanel()
{
    stopTimer();
}

void TunerPanel::setA4 (double hz)
{
    // The clamped value is reported, so a click at a limit reports the same value again.
    a4 = juce::jlimit (minA4, maxA4, hz);
    if (onA4Changed)
        onA4Changed (a4);
    repaint();
}

void TunerPanel::timerCallback()
{
    tick (juce::Time::getMillisecondCounterHiRes());
}

void TunerPanel::tick (double nowMs)
{
    const double rate = engine->sampleRate;
    // A tenth of a second of samples: 4800 at 48 kHz.
    const int n = (int) (rate * 0.1);
    engine->tunerFifo.readLatest (samples, n);

    PitchEstimate estimate;
    // Pitch is searched between 27 and 1400 Hz, and only when the FIFO gave a full window.
    // nextReading still runs on every tick, so the hold time is checked even without a new window.
    if (n > 0 && (int) samples.size() >= n)
        estimate = detectPitch (samples.data(), (int) samples.size(), rate, 27.0, 1400.0);

    reading = nextReading (reading, estimate, a4, nowMs);
    repaint();
}

//==============================================================================
void TunerPanel::resized()
{
    const int w = getWidth();
    muteSwitch.setBounds (w - 50, 9, 34, 22);
    closeButton.setBounds (12, 8, 28, 24);
    // The two A4 buttons flank the A4 value that paint draws between x 66 and 118.
    a4DownButton.setBounds (44, 224, 22, 20);
    a4UpButton.setBounds (118, 224, 22, 20);
}

void TunerPanel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const bool muted = muteSwitch.getToggleState();
    const bool inTune = reading.isInTune();

    // A darker shadow offset downwards, then the panel, then its outline on half-pixel positions
    // for a sharp 1 px line; jmax keeps tiny sizes from going negative.
    g.setColour (juce::Colour (0x59000000));
    g.fillRoundedRectangle (2.0f, 8.0f, juce::jmax (w - 4.0f, 0.0f), juce::jmax (h - 4.0f, 0.0f), 10.0f);
    g.setColour (juce::Colour (panelColour));
    g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), 10.0f);
    g.setColour (juce::Colour (outlineColour));
    g.drawRoundedRectangle (1.5f, 1.5f, juce::jmax (w - 3.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f), 10.0f, 1.0f);

    g.setColour (juce::Colour (dustColour));
    g.setFont (font (12.0f, true, 0.14f));
    drawTextWithGlyphs (g, "TUNER", { 0.0f, 8.0f, w, 24.0f }, juce::Justification::centred);

    g.setColour (juce::Colour (muted ? muteOnText : dustColour));
    g.setFont (font (11.0f, true, 0.1f));
    drawTextWithGlyphs (g, "MUTE", { (float) muteSwitch.getX() - 60.0f, 8.0f, 54.0f, 24.0f },
                        juce::Justification::centredRight);

    // Note name, a sharp sign and the octave.
    const auto name = reading.valid ? getNoteName (reading.note) : juce::String ("-");
    // In tune is green, another valid reading is cream, and with no reading the dash is dimmed.
    const auto noteColour = inTune ? juce::Colour (inTuneColour)
                          : reading.valid ? juce::Colour (creamColour)
                                          : atFactor (dustColour, 0.5f);
    const auto letter = name.substring (0, 1);
    const auto big = font (72.0f, true);
    const float lw = big.getStringWidthFloat (letter);
    // Only the letter is centred, so the sign and octave hang to its right without moving it.
    const float x0 = w / 2.0f - lw / 2.0f;
    g.setColour (noteColour);
    g.setFont (big);
    drawTextWithGlyphs (g, letter, { x0, 30.0f, lw + 4.0f, 78.0f }, juce::Justification::centredLeft, false);
    if (reading.valid)
    {
        if (name.length() > 1)
        {
            g.setFont (font (32.0f, true));
            drawTextWithGlyphs (g, utf8 ("\xe2\x99\xaf"), { x0 + lw + 2.0f, 34.0f, 30.0f, 34.0f },
                                juce::Justification::centredLeft);
        }
        g.setColour (juce::Colour (dustColour));
        g.setFont (font (20.0f, true));
        drawTextWithGlyphs (g, juce::String (getOctave (reading.note)), { x0 + lw + 4.0f, 78.0f, 30.0f, 26.0f },
                            juce::Justification::centredLeft);
    }

    // Scale and needle.
    const float cx = w / 2.0f;
    // Maps cents and a radius to a point on a circle around the scale centre: 0 cents points
    // straight up and positive cents lean right.
    auto pointAt = [cx] (double cents, float radius)
    {
        const auto a = (float) getNeedleAngle (cents);
        return juce::Point<float> (cx + radius * std::sin (a), scaleCentreY - radius * std::cos (a));
    };
    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (0, 104, (int) w, 78);

        // Ticks every 5 cents, 21 in all. Multiples of 25 are major ticks that start further in;
        // the centre tick is the thickest and turns green in tune.
        for (int d = -50; d <= 50; d += 5)
        {
            const bool major = d % 25 == 0;
            g.setColour (juce::Colour (d == 0 ? (inTune ? inTuneColour : creamColour) : tickColour));
            g.drawLine ({ pointAt (d, major ? 68.0f : 74.0f), pointAt (d, 82.0f) },
                        d == 0 ? 3.0f : major ? 2.0f : 1.2f);
        }

        g.setColour (juce::Colour (labelColour));
        g.setFont (font (9.0f, false));
        // Labels sit outside the ticks at radius 92; the centre has none.
        for (int d : { -50, -25, 25, 50 })
        {
            const auto p = pointAt (d, 92.0f);
            drawTextWithGlyphs (g, (d > 0 ? "+" : "") + juce::String (d), { p.x - 14.0f, p.y - 6.0f, 28.0f, 12.0f },
                                juce::Justification::centred);
        }

        juce::Path arc;
        // ±0.036 rad on the needle's scale is ±2 cents (0.036 / 0.9 × 50). The band is bright in
        // tune and dimmed otherwise.
        arc.addCentredArc (cx, scaleCentreY, 84.0f, 84.0f, 0.0f, -0.036f, 0.036f, true);
        g.setColour (inTune ? juce::Colour (inTuneColour) : atFactor (inTuneColour, 0.35f));
        g.strokePath (arc, juce::PathStrokeType (5.0f));

        if (reading.valid)
        {
            // The needle is drawn only for a valid reading, from the centre to radius 78.
            g.setColour (juce::Colour (inTune ? inTuneColour : needleColour));
            g.drawLine ({ { cx, scaleCentreY }, pointAt (reading.cents, 78.0f) }, 2.5f);
        }
    }

    g.setColour (juce::Colour (dustColour));
    g.setFont (font (12.5f, false));
    drawTextWithGlyphs (g, getInfoText (reading), { 0.0f, 186.0f, w, 18.0f }, juce::Justification::centred);

    g.setColour (juce::Colour (outlineColour));
    g.fillRect (1.0f, 214.0f, w - 2.0f, 1.0f);

    g.setColour (juce::Colour (dustColour));
    g.setFont (font (11.5f, false));
    drawTextWithGlyphs (g, "A =", { 18.0f, 224.0f, 26.0f, 20.0f }, juce::Justification::centredLeft);
    // The reference is shown rounded to a whole Hz.
    drawTextWithGlyphs (g, juce::String ((int) std::round (a4)) + " Hz", { 66.0f, 224.0f, 52.0f, 20.0f },
                        juce::Justification::centred);
    drawTextWithGlyphs (g, muted ? utf8 ("Playback paused \xc2\xb7 instrument muted")
                                 : utf8 ("Playback paused \xc2\xb7 you hear your instrument clean"),
                        { 150.0f, 224.0f, w - 166.0f, 20.0f }, juce::Justification::centredRight);
}
}
