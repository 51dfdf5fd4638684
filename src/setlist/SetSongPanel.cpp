/*
 * Builds the editing panel for one song of a set: count-in, tempo halving and doubling, time
 * signature, bar-one moves, what happens after the song, the pause, the sound, practise and
 * remove. The constructor reads the entry once, and refresh later renews the tempo and bar-one
 * texts and the time-signature choice. The panel never changes the set itself; each control only
 * calls its callback, and an empty callback makes the control do nothing. resized lays the
 * controls out in fixed 48-pixel rows, and paint draws each row's caption and the two texts
 * between the buttons.
 */
#include "setlist/SetSongPanel.h"
#include "setlist/SetPageText.h"
#include "song/ChipTempo.h"
#include "ui/Look.h"
#include "ui/Style.h"

#include <cmath>

namespace vn
{
namespace
{
    // An index outside the set, or no set at all, gives a static default entry, so the panel can
    // still be built and shows "SONG n" with an empty name.
    const SetEntry& entryOf (const SetList* set, int index)
    {
        static const SetEntry none;
        if (set == nullptr || index < 0 || index >= (int) set->songs.size())
            return none;
        return set->songs[(size_t) index];
    }

    // A grid with fewer than two beats counts as no tempo: the tempo controls are disabled and
    // refresh shows the "no tempo" texts.
    bool hasTempo (const SetEntry& e)
    {
        return e.state.grid != nullptr && e.state.grid->beats.size() >= 2;
    }

    juce::StringArray pauseLabels (const SetList* set)
    {
        // The first item follows the set's own pause, and its label shows that pause; without a
        // set it shows 2.
        const int pause = set != nullptr ? (int) set->pause : 2;
        return { "SET " + juce::String (pause) + " S", "0 S", "5 S", "10 S" };
    }

    const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");
}

SetSongPanel::SetSongPanel (const SetList* set, int index, bool soundMissing)
    : barBackButton (juce::String::fromUTF8 ("\xe2\x97\x80")),
      barForwardButton (juce::String::fromUTF8 ("\xe2\x96\xb6")),
      halfButton (juce::String::fromUTF8 ("\xc2\xbd")),
      doubleButton (juce::String::fromUTF8 ("2\xc3\x97")),
      timeSignatureSelector ({ "4/4", "3/4", "6/8" }, false, nullptr),
      countInSelector ({ "OFF", "1 BAR", "2 BARS" }, false, nullptr),
      afterSongSelector ({ "NEXT SONG", "STOP" }, false, nullptr),
      pauseSelector (pauseLabels (set), false, nullptr),
      practiseButton ("PRACTISE THIS SONG"),
      removeButton ("REMOVE")
{
    const auto& entry = entryOf (set, index);
    // The index is shown counting from 1, so index 0 is titled "SONG 1".
    titleText = "SONG " + juce::String (index + 1) + dot + setpage::songName (entry).toUpperCase();

    // Set-up in six stages, numbered below; the handlers come after the
    // selections so that setting the values calls nobody back.
    // 1. Tempo controls, usable only with a tempo.
    setStyle (barBackButton, "chip", 0, 11.0f, true);
    setStyle (barForwardButton, "chip", 0, 11.0f, true);
    setStyle (halfButton, "chip", 0, 12.0f, true);
    setStyle (doubleButton, "chip", 0, 12.0f, true);
    halfButton.setTooltip ("Half the tempo");
    doubleButton.setTooltip ("Double the tempo");
    const bool tempo = hasTempo (entry);
    for (auto* c : { (juce::Component*) &barBackButton, (juce::Component*) &barForwardButton, (juce::Component*) &halfButton,
                     (juce::Component*) &doubleButton, (juce::Component*) &timeSignatureSelector })
        c->setEnabled (tempo);

    // 2. Texts read from the entry.
    refresh (entry);

    // 3. Selections, without calling back.
    const auto& s = entry.state;
    // The count-in item is 0 when off, and otherwise the bar count limited to 1..2, so a stored 4
    // bars selects "2 BARS". The handler sends the item index back unchanged.
    countInSelector.setSelected (s.countInOn ? juce::jlimit (1, 2, (int) s.countInBars) : 0);
    afterSongSelector.setSelected (entry.stopAfter ? 1 : 0);
    const int pause = entry.pauseAfter;
    // Only 0, 5 and 10 seconds have items of their own. Any other value, such as the -1 the first
    // item sends, selects the set's pause.
    pauseSelector.setSelected (pause == 0 ? 1 : (pause == 5 ? 2 : (pause == 10 ? 3 : 0)));

    // 4. Sound, practise and remove.
    setStyle (soundButton, "chip", 0, 12.0f, true);
    setSound (entry.sound, soundMissing);
    setStyle (practiseButton, "accent", palette::teal, 11.5f, true);
    setStyle (removeButton, "chip", 0, 11.5f, true);

    // 5. Handlers; each does nothing while its callback is empty.
    halfButton.onClick = [this] { if (onTempoScaled) onTempoScaled (-1); };
    doubleButton.onClick = [this] { if (onTempoScaled) onTempoScaled (1); };
    timeSignatureSelector.onChange = [this] (int i)
    {
        // The items 4/4, 3/4 and 6/8 map to 4, 3 and 6 beats per bar. The range check drops any
        // index outside the three items.
        static constexpr int beats[] = { 4, 3, 6 };
        if (onTimeSignature && i >= 0 && i < 3)
            onTimeSignature (beats[i]);
    };
    barBackButton.onClick = [this] { if (onMoveBarOne) onMoveBarOne (-1); };
    barForwardButton.onClick = [this] { if (onMoveBarOne) onMoveBarOne (1); };
    countInSelector.onChange = [this] (int i) { if (onCountInChanged) onCountInChanged (i); };
    afterSongSelector.onChange = [this] (int i) { if (onStopAfterChanged) onStopAfterChanged (i == 1); };
    pauseSelector.onChange = [this] (int i)
    {
        // -1 stands for the first item, which follows the set's pause rather than giving seconds
        // of its own.
        static constexpr int seconds[] = { -1, 0, 5, 10 };
        if (onPauseChanged && i >= 0 && i < 4)
            onPauseChanged (seconds[i]);
    };
    soundButton.onClick = [this] { if (onSoundMenu) onSoundMenu (soundButton); };
    practiseButton.onClick = [this] { if (onPractise) onPractise(); };
    removeButton.onClick = [this] { if (onRemove) onRemove(); };

    // 6. Everything visible.
    for (auto* c : { (juce::Component*) &countInSelector, (juce::Component*) &halfButton, (juce::Component*) &doubleButton,
                     (juce::Component*) &timeSignatureSelector, (juce::Component*) &barBackButton,
                     (juce::Component*) &barForwardButton, (juce::Component*) &afterSongSelector,
                     (juce::Component*) &pauseSelector, (juce::Component*) &soundButton,
                     (juce::Component*) &practiseButton, (juce::Component*) &removeButton })
        addAndMakeVisible (c);
}

SetSongPanel::~SetSongPanel() = default;

//==============================================================================
void SetSongPanel::refresh (const SetEntry& entry)
{
    const auto& s = entry.state;
    if (hasTempo (entry))
    {
        // A negative song start is described as 0.
        barOneText = s.grid->describeStart (juce::jmax (s.songStart, 0.0));
        const auto shift = s.grid->describeShift();
        if (shift.isNotEmpty())
            barOneText << dot << shift;

        const double bpm = s.getPlaybackTempo();
        // A NaN or infinite tempo shows "0 BPM". A finite one is limited to 0..1e6 before it is
        // made whole.
        tempoText = juce::String (std::isfinite (bpm) ? ChipTempo::wholeTempo (juce::jlimit (0.0, 1.0e6, bpm)) : 0) + " BPM";
    }
    else
    {
        barOneText = "no tempo yet";
        tempoText = "no tempo";
    }

    // Without a grid the panel shows 4/4, and so does any bar length other than 3 or 6.
    const int beatsPerBar = s.grid != nullptr ? (int) s.grid->beatsPerBar : 4;
    timeSignatureSelector.setSelected (beatsPerBar == 3 ? 1 : (beatsPerBar == 6 ? 2 : 0));
    repaint();
}

void SetSongPanel::setSound (const juce::String& sound, bool missing)
{
    // The "(missing)" mark is only added to a named sound, never to "Keep sound".
    juce::String text = sound.isEmpty() ? juce::String ("Keep sound") : sound + (missing ? " (missing)" : "");
    soundButton.setButtonText (text + "  " + juce::String::fromUTF8 ("\xe2\x96\xbe"));
}

//==============================================================================
void SetSongPanel::resized()
{
    // b is the content width, with a 16-pixel margin on each side.
    const int w = getWidth(), h = getHeight(), b = w - 32;
    countInSelector.setBounds (16, 48, b, 24);
    halfButton.setBounds (16, 96, 30, 24);
    doubleButton.setBounds (116, 96, 30, 24);
    timeSignatureSelector.setBounds (158, 96, w - 174, 24);
    barBackButton.setBounds (16, 144, 30, 24);
    barForwardButton.setBounds (50, 144, 30, 24);
    afterSongSelector.setBounds (16, 192, b, 24);
    pauseSelector.setBounds (16, 240, b, 24);
    soundButton.setBounds (16, 288, b, 24);
    // Practise takes about two thirds of b, and remove fills the rest after an 8-pixel gap. With w
    // = 300 and b = 268, practise is 173 wide at x 16, and remove is 87 wide at x 197, ending at
    // 284, which is w - 16.
    practiseButton.setBounds (16, h - 42, (2 * b - 16) / 3, 30);
    const int px = practiseButton.getX(), pw = practiseButton.getWidth();
    removeButton.setBounds (px + pw + 8, h - 42, b - px - pw + 8, 30);
}

void SetSongPanel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (atAlpha (palette::black, 0x59));
    // The shadow is drawn 6 pixels lower and first, so the body covers everything but a strip
    // below it.
    g.fillRoundedRectangle (0.0f, 6.0f, w, h, 8.0f);
    g.setColour (juce::Colour (palette::dark));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 8.0f);

    g.setColour (juce::Colour (palette::cream));
    g.setFont (setpage::kernedFont (11.0f, true, 0.14f));
    drawTextWithGlyphs (g, titleText, { 16.0f, 10.0f, w - 32.0f, 18.0f }, juce::Justification::centredLeft);

    struct Caption { const char* text; float y, width; };
    // Each caption sits 18 pixels above the row of controls it names, for example COUNT-IN at 30
    // over the selector at 48.
    static const Caption captions[] = {
        { "COUNT-IN", 30.0f, 200.0f },      { "TEMPO", 78.0f, 200.0f },
        { "BAR 1", 126.0f, 200.0f },        { "AFTER THE SONG", 174.0f, 200.0f },
        { "PAUSE BEFORE THE NEXT", 222.0f, 240.0f }, { "SOUND", 270.0f, 200.0f },
    };
    g.setColour (juce::Colour (palette::dust));
    g.setFont (setpage::kernedFont (10.0f, true, 0.14f));
    for (auto& c : captions)
        drawTextWithGlyphs (g, c.text, { 16.0f, c.y, c.width, 16.0f }, juce::Justification::centredLeft);

    const float halfRight = (float) halfButton.getRight();
    g.setColour (juce::Colour (palette::cream));
    g.setFont (makeFont (12.5f, true));
    // The tempo text is centred in the gap between the half and double buttons, x 46 to 116.
    drawTextWithGlyphs (g, tempoText, { halfRight, 96.0f, (float) doubleButton.getX() - halfRight, 24.0f },
                        juce::Justification::centred);

    const float forwardRight = (float) barForwardButton.getRight();
    g.setColour (atAlpha (palette::cream, 0xd9));
    g.setFont (makeFont (11.0f, false));
    // The bar-one text starts 10 pixels right of the forward button and ends at w - 16, the same
    // right margin as the other rows.
    drawTextWithGlyphs (g, barOneText, { forwardRight + 10.0f, 144.0f, w - forwardRight - 26.0f, 24.0f },
                        juce::Justification::centredLeft);
}
}
