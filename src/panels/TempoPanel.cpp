/*
 * Builds the tempo popover and turns each edit into a new BeatGrid. applyGrid installs that grid
 * in the transport, re-reads the transport through refresh and calls onGridChanged. Half, double,
 * the bar shifts and the time signature derive a grid from the current one, while a tap or a typed
 * tempo builds one with BeatGrid::fromTempo, anchored at the play position or at a bar line near
 * the song start. setSongStart writes the transport's songStart itself and rebuilds only a grid
 * that was not detected. A 200 ms timer calls refresh except while the tempo read-out is being
 * typed into, so a half-typed entry is not overwritten.
 */
#include "panels/TempoPanel.h"

#include "panels/Overlay.h"
#include "panels/PracticePanelCommon.h"
#include "song/ChipTempo.h"
#include "ui/Style.h"
#include "ui/Waveform.h"

#include <cmath>

namespace vn
{
using namespace practice;

TempoPanel::TempoPanel (SongTransport* t) : transport (t)
{
    styleLabel (tempoLabel, 30.0f, juce::Colour (value), true, 0.0f);
    // Editing starts on a double-click only, and losing focus keeps the typed text, which
    // onTextChange then hands to applyTypedTempo.
    tempoLabel.setEditable (false, true, false);
    tempoLabel.setColour (juce::Label::textWhenEditingColourId, juce::Colour (value));
    tempoLabel.setColour (juce::Label::backgroundWhenEditingColourId, juce::Colour (slate));
    tempoLabel.setTooltip ("Double-click to type a tempo");
    tempoLabel.onTextChange = [this] { applyTypedTempo(); };

    styleLabel (statusLabel, 11.0f, juce::Colour (caption), false, 0.0f);
    styleLabel (songStartLabel, 13.0f, juce::Colour (value), false, 0.0f);
    for (auto* l : { &tempoLabel, &statusLabel, &songStartLabel })
        addAndMakeVisible (*l);

    const auto left = utf8 ("\xe2\x97\x80"), right = utf8 ("\xe2\x96\xb6");
    halfButton.setButtonText (utf8 ("\xc2\xbd"));
    barEarlierButton.setButtonText (left);
    startEarlierButton.setButtonText (left);
    barLaterButton.setButtonText (right);
    startLaterButton.setButtonText (right);
    for (auto* b : { &halfButton, &doubleButton, &tapButton, &barEarlierButton, &barLaterButton,
                     &startEarlierButton, &startLaterButton, &resetStartButton, &detectButton })
    {
        setStyle (*b, "chip", 0, 11.5f, true);
        addAndMakeVisible (*b);
    }
    detectButton.setToggleState (true, juce::dontSendNotification);
    detectButton.setTooltip ("Analyse the song again (also resets bar 1 and song start)");
    detectButton.onClick = [this] { if (onRedetect) onRedetect(); };
    halfButton.setTooltip ("Half the tempo");
    doubleButton.setTooltip ("Double the tempo");
    tapButton.setTooltip ("Click a few times in time with the song");

    // Each grid button installs the grid derived from the current one; with no grid in the
    // transport the click does nothing.
    halfButton.onClick = [this] { if (auto* g = getGrid()) applyGrid (g->withHalfTempo()); };
    doubleButton.onClick = [this] { if (auto* g = getGrid()) applyGrid (g->withDoubleTempo()); };
    tapButton.onClick = [this] { tap (juce::Time::getMillisecondCounterHiRes() / 1000.0); };
    barEarlierButton.onClick = [this] { if (auto* g = getGrid()) applyGrid (g->shiftedBy (-1)); };
    barLaterButton.onClick = [this] { if (auto* g = getGrid()) applyGrid (g->shiftedBy (1)); };
    // Steps of 0.05 s from the transport's current start; setSongStart clamps the result to the
    // song.
    startEarlierButton.onClick = [this] { setSongStart (transport->songStart.load() - 0.05); };
    startLaterButton.onClick = [this] { setSongStart (transport->songStart.load() + 0.05); };
    // Goes back to the start stored with the song; without a song the button does nothing.
    resetStartButton.onClick = [this]
    {
        if (const auto& song = transport->getSong())
            setSongStart (song->songStart);
    };
    // Segment 1 means 3 beats per bar, segment 2 means 6, anything else 4; refresh maps back the
    // same way. The copy's derived values are updated before it is installed.
    timeSignature.onChange = [this] (int i)
    {
        if (auto* g = getGrid())
        {
            auto copy = *g;
            copy.beatsPerBar = i == 1 ? 3 : i == 2 ? 6 : 4;
            copy.updateDerived();
            applyGrid (copy);
        }
    };
    addAndMakeVisible (timeSignature);

    // Fills the read-outs at once rather than after the first 200 ms tick.
    refresh();
    startTimer (200);
}

TempoPanel::~TempoPanel()
{
    stopTimer();
}

const BeatGrid* TempoPanel::getGrid() const
{
    return transport->getBeatGrid().get();
}

bool TempoPanel::hasGrid() const
{
    const auto* g = getGrid();
    return g != nullptr && g->hasTempo();
}

double TempoPanel::getSongLength() const
{
    const auto& song = transport->getSong();
    // The negated test also catches a NaN rate; without a usable song the length falls back to 600
    // s.
    if (song == nullptr || ! (song->sampleRate > 0.0))
        return 600.0;
    return (double) song->samples.getNumSamples() / song->sampleRate;
}

void TempoPanel::applyGrid (const BeatGrid& grid)
{
    // The grid is copied into a new shared grid, so callers may pass a temporary.
    transport->setBeatGrid (std::make_shared<BeatGrid> (grid));
    refresh();
    if (onGridChanged)
        onGridChanged();
}

//==============================================================================
void TempoPanel::tap (double now)
{
    // A tap more than tapSeriesGap (2 s) after the previous one starts a new series. Only the last
    // 8 taps count, and one tap alone gives no tempo.
    if (! tapTimes.empty() && now - tapTimes.back() > tapSeriesGap)
        tapTimes.clear();
    tapTimes.push_back (now);
    if (tapTimes.size() > 8)
        tapTimes.erase (tapTimes.begin());
    if (tapTimes.size() < 2)
        return;

    // The mean period is the span over the number of gaps, and the tempo is rounded to tenths.
    // Taps at 0, 0.5 and 1.0 s give p = 0.5 and 120.0 BPM.
    const double p = (tapTimes.back() - tapTimes.front()) / (double) (tapTimes.size() - 1);
    const double bpm = p > 0.0 ? std::round (60.0 / p * 10.0) / 10.0 : 0.0;

    // Taps at one clock reading, or a few milliseconds apart, would give a
    // tempo no one can play and that the typed field refuses; keep the taps.
    if (! (bpm >= minBpm && bpm <= maxBpm))
        return;

    const auto* grid = getGrid();
    // Without a grid the tapped grid gets 4 beats per bar.
    const int beatsPerBar = grid != nullptr ? grid->beatsPerBar : 4;
    const double songStart = transport->songStart.load();
    double phase = songStart;
    const double rate = transport->publishedSampleRate.load();
    // While playing, the grid is made to put a beat on the play position, with the anchor moved
    // back by whole periods to within half a period of the song start. Start 1.0, p 0.5 and t 10.2
    // give 18.4, rounded to 18, so the phase is 1.2. When stopped, the anchor is the song start
    // itself.
    if (transport->playRequested.load() && rate > 0.0)
    {
        const double t = (double) transport->displayPosition.load() / rate;
        phase = t - std::round ((t - songStart) / p) * p;
    }
    applyGrid (BeatGrid::fromTempo (bpm, phase, getSongLength(), beatsPerBar));
}

void TempoPanel::applyTypedTempo()
{
    // Only digits and decimal marks survive, with a comma read as a dot, so "120,5 bpm" becomes
    // "120.5".
    auto text = tempoLabel.getText().retainCharacters ("0123456789.,").replaceCharacter (',', '.');
    // Read the number from the start: "1.2.3" reads as 1.2.
    const int firstDot = text.indexOfChar ('.');
    if (firstDot >= 0)
    {
        const int secondDot = text.indexOfChar (firstDot + 1, '.');
        if (secondDot >= 0)
            text = text.substring (0, secondDot);
    }
    // A text with no number reads as 0, which lies outside the range and installs nothing.
    const double bpm = text.getDoubleValue();

    if (bpm >= minBpm && bpm <= maxBpm)
    {
        const auto* grid = getGrid();
        const double songStart = transport->songStart.load();
        int beatsPerBar = 4;
        double anchor = songStart;
        if (grid != nullptr)
        {
            beatsPerBar = grid->beatsPerBar;
            // Finds the first bar line at or after songStart - 0.08 s, so that a downbeat slightly
            // before the start still counts. The ceil gives the first beat index, and the loop
            // steps to an index that is a multiple of beatsPerBar counted from barOffset. The
            // double modulo keeps a negative k in range. With 4 beats, barOffset 1 and k = 6, the
            // loop stops at 9.
            auto k = (juce::int64) std::ceil (grid->getBeatPosition (songStart - 0.08) - 1e-9);
            // At least 1, so a zero beatsPerBar cannot reach the modulo.
            const juce::int64 bpb = juce::jmax (1, beatsPerBar);
            while (((k - grid->barOffset) % bpb + bpb) % bpb != 0)
                ++k;
            // The new tempo keeps that bar line as its anchor, so bar 1 stays where it was.
            anchor = grid->getBeatTime (k);
        }
        applyGrid (BeatGrid::fromTempo (bpm, anchor, getSongLength(), beatsPerBar));
    }
    // Runs on every entry, so a rejected one is replaced by the current tempo.
    refresh();
}

void TempoPanel::setSongStart (double t)
{
    const double length = getSongLength();
    // A negative time becomes 0. Otherwise the start is held at most 0.1 s before the end, and at
    // 0 for a song shorter than that. With a 200 s song, 250 becomes 199.9.
    const double s = t < 0.0 ? 0.0 : juce::jmin (t, juce::jmax (length - 0.1, 0.0));
    transport->songStart.store (s);

    // A hand-set grid is rebuilt at its tempo at the new start, with its 1 on the start. A
    // detected grid is left alone.
    if (const auto* grid = getGrid(); grid != nullptr && ! grid->detected)
        applyGrid (BeatGrid::fromTempo (grid->getTempoAt (s), s, length, grid->beatsPerBar));

    refresh();
    // Called on every start change, whether or not a grid was installed above.
    if (onGridChanged)
        onGridChanged();
}

//==============================================================================
juce::String TempoPanel::formatBpm (double x)
{
    // Within 0.05 of a whole number the decimals are dropped: 119.96 gives "120" and 96.5 gives
    // "96.5".
    if (std::abs (x - std::round (x)) < 0.05)
        return juce::String ((juce::int64) std::round (x));
    return juce::String (x, 1);
}

juce::String TempoPanel::getStatusText (const BeatGrid* grid)
{
    if (grid == nullptr || ! grid->hasTempo())
        return utf8 ("no tempo found \xe2\x80\x93 TAP it in or type it");
    // The range of the song's sections, not of its eight-beat tempos: beats
    // that wander around a steady tempo are no change of it.
    const auto range = ChipTempo::of (*grid)->rangeOf (*grid);
    // A spread of more than 3 BPM between the song's slowest and fastest sections shows both as
    // whole tempos. Otherwise the text only says where the grid came from.
    if (range.second - range.first > 3.0)
        return "song " + juce::String (ChipTempo::wholeTempo (range.first)) + utf8 (" \xe2\x86\x92 ")
             + juce::String (ChipTempo::wholeTempo (range.second)) + utf8 (" \xc2\xb7 follows the band");
    return grid->detected ? "detected" : "set by hand";
}

void TempoPanel::refresh()
{
    const auto* grid = getGrid();
    const bool withGrid = hasGrid();

    // Leaves the read-out alone while it is being typed into.
    if (! tempoLabel.isBeingEdited())
    {
        juce::String text = "--";
        if (withGrid)
        {
            const double rate = transport->publishedSampleRate.load();
            // The tempo at the play position (0 s without a sample rate), rounded to tenths before
            // formatBpm sees it.
            const double t = rate > 0.0 ? (double) transport->displayPosition.load() / rate : 0.0;
            text = formatBpm (std::round (ChipTempo::tempoOf (*grid, t) * 10.0) / 10.0);
        }
        tempoLabel.setText (text, juce::dontSendNotification);
    }

    statusLabel.setText (getStatusText (withGrid ? grid : nullptr), juce::dontSendNotification);
    // Tenths are rounded before the minutes are split off: 59.97 s reads 1:00.0.
    songStartLabel.setText (formatTime (transport->songStart.load(), true), juce::dontSendNotification);

    // The controls that change an existing grid need one with a tempo; DETECT needs only a song.
    for (juce::Component* c : { (juce::Component*) &halfButton, (juce::Component*) &doubleButton,
                                (juce::Component*) &barEarlierButton, (juce::Component*) &barLaterButton,
                                (juce::Component*) &timeSignature })
        c->setEnabled (withGrid);
    detectButton.setEnabled (transport->getSong() != nullptr);

    const int bpb = withGrid ? grid->beatsPerBar : 4;
    // Any beats per bar other than 3 or 6 shows as the 4/4 segment.
    timeSignature.setSelected (bpb == 3 ? 1 : bpb == 6 ? 2 : 0);
    repaint();
}

void TempoPanel::timerCallback()
{
    // The typed text would otherwise be overwritten by refresh every 200 ms.
    if (! tempoLabel.isBeingEdited())
        refresh();
}

//==============================================================================
void TempoPanel::resized()
{
    const int w = getWidth();
    // Wide enough for any tempo as shown (up to 300.0) and as typed (three
    // digits, a decimal mark and two decimals, as in 120.02) in its own size,
    // so none is squeezed and the typing box never scrolls a digit out of
    // sight. The box of a text editor keeps room beside its text: a 4 px
    // indent, 2 px at the right edge and a pixel of border on either side.
    const auto tempoFont = tempoLabel.getFont();
    float widestDigit = 0.0f;
    for (juce::juce_wchar d = '0'; d <= '9'; ++d)
        widestDigit = juce::jmax (widestDigit, tempoFont.getStringWidthFloat (juce::String::charToString (d)));
    const float widestMark = juce::jmax (tempoFont.getStringWidthFloat ("."), tempoFont.getStringWidthFloat (","));
    constexpr int typingRoom = 4 + 2 + 2;
    // Five widest digits plus the wider decimal mark, plus the editor's room and 2 px, with at
    // least 80 px. Digits of 17 px and a mark of 7 px give 92 + 8 + 2 = 102.
    const int tempoWidth = (int) std::ceil (5.0f * widestDigit + widestMark) + typingRoom + 2;
    tempoLabel.setBounds (16, 36, juce::jmax (80, tempoWidth), 34);
    statusLabel.setBounds (16, 74, w - 32, 16);
    detectButton.setBounds (w - 86, 40, 70, 26);
    doubleButton.setBounds (w - 124, 40, 34, 26);
    halfButton.setBounds (w - 162, 40, 34, 26);
    tapButton.setBounds (w - 210, 40, 44, 26);

    // Rows start after the 118 px captions and keep a 16 px right margin. take never removes more
    // than is left, so a narrow panel gives shrunken buttons rather than negative widths.
    auto row = [w] (int y) { return juce::Rectangle<int> (136, y, w - 152, 26); };
    auto take = [] (juce::Rectangle<int>& r, int width) { return r.removeFromLeft (juce::jmin (width, r.getWidth())); };

    auto bar1 = row (139);
    barEarlierButton.setBounds (take (bar1, 30));
    // 4 px gap between the two arrows.
    take (bar1, 4);
    barLaterButton.setBounds (take (bar1, 30));

    auto start = row (171);
    songStartLabel.setBounds (take (start, 52));
    startEarlierButton.setBounds (take (start, 30));
    take (start, 4);
    startLaterButton.setBounds (take (start, 30));
    take (start, 4);
    resetStartButton.setBounds (take (start, 56));

    timeSignature.setBounds (136, 203, 150, 26);
}

void TempoPanel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    paintCard (g, w, h);

    text (g, "TEMPO", { 16.0f, 10.0f, 200.0f, 18.0f }, value, font (11.0f, true, 0.14f));
    // "BPM here" follows the tempo as shown, a clear gap after its last digit.
    const float tempoWidth = std::ceil (tempoLabel.getFont().getStringWidthFloat (tempoLabel.getText()));
    // The caption stops following the text at the label's right edge when the text is wider than
    // the label.
    text (g, "BPM here", { (float) tempoLabel.getX() + juce::jmin (tempoWidth, (float) tempoLabel.getWidth()) + 6.0f, 50.0f, 70.0f, 16.0f },
          caption, font (11.0f, false));
    g.setColour (juce::Colour (line));
    g.fillRect (16.0f, 112.0f, w - 32.0f, 1.0f);
    text (g, "FINE TUNE", { 16.0f, 116.0f, 200.0f, 16.0f }, caption, font (10.0f, true, 0.14f));

    const auto rowCaption = font (10.5f, true, 0.12f);
    text (g, "BAR 1", { 16.0f, 136.0f, 118.0f, 32.0f }, caption, rowCaption);
    text (g, "SONG START", { 16.0f, 168.0f, 118.0f, 32.0f }, caption, rowCaption);
    text (g, "TIME SIGNATURE", { 16.0f, 200.0f, 118.0f, 32.0f }, caption, rowCaption);

    const auto* grid = getGrid();
    // Without a usable grid the row explains what the song start is for.
    const auto startText = hasGrid() ? grid->describeStart (transport->songStart.load())
                                     : juce::String ("move the 1 in the song (pick-up)");
    const auto shiftText = grid != nullptr ? grid->describeShift() : juce::String();
    const auto small = font (11.0f, false);
    // With a shift text the row splits in two lines, the shift text below in sand; otherwise the
    // start text is centred in the whole 32 px row.
    if (shiftText.isNotEmpty())
    {
        text (g, startText, { 214.0f, 137.0f, w - 230.0f, 18.0f }, caption, small, juce::Justification::bottomLeft);
        text (g, shiftText, { 214.0f, 155.0f, w - 230.0f, 13.0f }, sand, small, juce::Justification::topLeft);
    }
    else
        text (g, startText, { 214.0f, 136.0f, w - 230.0f, 32.0f }, caption, small);

    // Placed by the RESET button's right edge, so it follows resized.
    text (g, "first sound", { (float) resetStartButton.getRight() + 8.0f, 168.0f, 90.0f, 32.0f }, caption, small);
}
}
