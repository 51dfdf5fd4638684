// Painting of the waveform view, and the texts it shows.

#include "ui/Look.h"
#include "ui/Waveform.h"

#include <cmath>

namespace vn
{
namespace
{
constexpr juce::uint32 overviewAhead = 0xff9a8f76;   // overview right of the play marker
constexpr juce::uint32 playGold = 0xffe7c08a;        // play position in the strip, pick-up beat
constexpr juce::uint32 fractionalText = 0xffd98a52;  // loop badge that is not whole bars

// Both texts are measured in resized and paintEmpty to place the LOAD button to their right.
const juce::String dropText ("Drop an audio file here");
const juce::String formatsText ("(WAV, AIFF, MP3, M4A, FLAC)");

juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
const juce::String middleDot = utf8 (" \xc2\xb7 ");

// A kerning of 0 returns the font unchanged.
juce::Font font (float height, bool bold, float kerning = 0.0f)
{
    auto f = makeFont (height, bold);
    return kerning != 0.0f ? f.withExtraKerningFactor (kerning) : f;
}

float textWidth (const juce::Font& f, const juce::String& text) { return glyphTextWidth (f, text); }

void text (juce::Graphics& g, const juce::String& s, juce::Rectangle<float> area, juce::Justification j)
{
    drawTextWithGlyphs (g, s, area, j, true);
}

/** The room a ruler label of n takes: its text as wide as the widest digits
    of the label font allow, plus 6 px (1 before the text, 3 after, as
    Waveform::canPlaceRulerLabel counts). */
float labelRoom (juce::int64 n)
{
    const auto f = font (8.5f, true);
    float widest = 0.0f;
    // Using the widest digit for every digit gives the same room for every number of that length,
    // whichever digits it has.
    for (char digit = '0'; digit <= '9'; ++digit)
        widest = juce::jmax (widest, textWidth (f, juce::String::charToString (digit)));
    return widest * (float) juce::String (n).length() + 6.0f;
}

/** Non-negative remainder. */
juce::int64 modPositive (juce::int64 a, juce::int64 b) noexcept
{
    // The % of C++ keeps the sign of a, so -1 % 4 is -1; adding b turns it into 3.
    const auto r = a % b;
    return r < 0 ? r + b : r;
}

/** The largest peak of the overview points [i0, i1), at least 0. */
float peakOf (const std::vector<float>& overview, int i0, int i1) noexcept
{
    float peak = 0.0f;
    // The points are stored as pairs; the even entry is taken negated, the odd one as it is, and
    // the larger of the two counts. The caller keeps [i0, i1) within overviewPointsOf.
    for (int i = i0; i < i1; ++i)
        peak = juce::jmax (peak, overview[(size_t) (2 * i + 1)], -overview[(size_t) (2 * i)]);
    return peak;
}

int overviewPointsOf (const Song& s) noexcept
{
    // The count is limited to the pairs actually stored, so peakOf never reads past the vector; a
    // negative count gives 0.
    return juce::jlimit (0, (int) (s.overview.size() / 2), (int) s.overviewPoints);
}
}

//==============================================================================
juce::String formatTime (double seconds, bool tenths)
{
    // NaN, infinities and negative times all read as 0.
    const double t = std::isfinite (seconds) ? juce::jmax (seconds, 0.0) : 0.0;

    if (tenths)
    {
        // Round to tenths before splitting, so 59.96 s reads 1:00.0, not 0:60.0.
        const auto total = (juce::int64) std::llround (t * 10.0);
        // 600 tenths make a minute: 75.34 s gives 753 tenths, 1 minute and 153 left, so "1:15.3".
        const auto minutes = total / 600;
        const auto rest = total % 600;
        return juce::String (minutes) + ":" + juce::String (rest / 10).paddedLeft ('0', 2)
               + "." + juce::String (rest % 10);
    }

    return formatMinutesSeconds (t);
}

juce::String formatMinutesSeconds (double seconds)
{
    // The 100-hour limit keeps the cast to int64 in range. The tolerance turns 59.9995 s into
    // floor(60.0005) = 60, so "1:00".
    constexpr double tolerance = 1.0e-3, limit = 100.0 * 3600.0;
    const double t = std::isfinite (seconds) ? juce::jlimit (0.0, limit, seconds) : 0.0;
    const auto whole = (juce::int64) std::floor (t + tolerance);
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

juce::String formatBarLabel (const BeatGrid& grid, double t, double songStart, bool isEnd)
{
    // A grid with fewer than 2 beats per bar is read as one beat a bar, so every beat starts a
    // bar.
    const juce::int64 b = grid.beatsPerBar < 2 ? 1 : grid.beatsPerBar;
    // The beat's place in its bar counts from the grid's bar offset; modPositive keeps beats
    // before that offset in 0 .. b-1.
    const auto beatInBar = [&] (juce::int64 i) { return modPositive (i - grid.barOffset, b); };

    // Read as the position read-out reads: a hair before a beat is on it.
    t = grid.getReadoutTime (t);
    const double p = grid.getBeatPosition (t);
    // e is the beat at or before t; the 1e-6 lets a position a hair under a whole beat count as
    // that beat.
    const auto e = (juce::int64) std::floor (p + 1.0e-6);

    if (! isEnd)
    {
        const auto q = beatInBar (e);
        const auto bar = grid.getBarNumber (e - q, songStart);
        // A start within 0.02 beats after a bar start is the bar alone; anywhere else it is bar
        // and 1-based beat, so the third beat of bar 5 reads "5.3".
        if (q == 0 && p - (double) e < 0.02)
            return juce::String (bar);
        return juce::String (bar) + "." + juce::String (q + 1);
    }

    // The beat that sounds just before the end: the last one inside the loop.
    const auto last = (juce::int64) std::floor (grid.getBeatPosition (t - 0.02) + 1.0e-6);
    const auto q = beatInBar (last);
    const auto bar = grid.getBarNumber (last - q, songStart);
    // Whether the end lies on a bar start is judged at e, the end itself, not at the last beat.
    if (beatInBar (e) == 0 && p - (double) e < 0.02)
        return juce::String (bar);
    return juce::String (bar) + "." + juce::String (q + 1);
}

juce::String Waveform::formatEdgeLabel (double t, bool isEnd) const
{
    if (! hasGrid())
        return formatTime (t, true);

    auto label = formatBarLabel (*grid, t, songStart, isEnd);
    // A plain bar number gets "bar " in front; bar.beat labels stay as they are.
    if (! label.containsChar ('.'))
        label = "bar " + label;
    // In free mode the edge can lie between beats, so the exact time follows.
    if (snapMode == SnapMode::free)
        label << middleDot << formatTime (t, true);
    return label;
}

juce::String Waveform::formatLoopLength (bool& fractional) const
{
    fractional = false;
    if (! hasGrid())
        return juce::String (loopEnd - loopStart, 1) + " s";

    const double b = grid->beatsPerBar < 2 ? 1.0 : (double) grid->beatsPerBar;
    // The length is taken from beat positions, not seconds, so tempo changes inside the loop count
    // correctly.
    const double beats = grid->getBeatPosition (loopEnd) - grid->getBeatPosition (loopStart);
    // With 4 beats a bar, 9.02 beats give 2 whole bars and 1.02 beats left; 7.98 beats give 1 bar
    // and 3.98 left.
    const double whole = std::floor (beats / b + 0.001);
    const double rest = beats - b * whole;

    // Within 0.05 beat of a bar on either side counts as whole bars: 7.98 beats rounds to "2
    // BARS".
    if (rest < 0.05 || rest > b - 0.05)
    {
        const auto n = (juce::int64) std::llround (beats / b);
        return juce::String (n) + (n == 1 ? " BAR" : " BARS");
    }

    fractional = true;
    juce::String count;
    bool single = false;
    // A rest within 0.05 of a whole beat shows as that whole number: 9.02 beats read "2 BARS + 1
    // BEAT".
    if (std::abs (rest - std::round (rest)) < 0.05)
    {
        const auto r = (juce::int64) std::llround (rest);
        count = juce::String (r);
        single = r == 1;
    }
    else
    {
        // Any other rest keeps one decimal, as in "1 BAR + 2.5 BEATS".
        count = juce::String (rest, 1);
    }

    juce::String result;
    if (whole >= 1.0)
        result << juce::String ((juce::int64) whole) << (whole == 1.0 ? " BAR + " : " BARS + ");
    return result + count + (single ? " BEAT" : " BEATS");
}

juce::String Waveform::loopLabelText (double t, bool isEnd) const
{
    // Loop labels show bars with a grid and whole seconds without one.
    return hasGrid() ? formatBarLabel (*grid, t, songStart, isEnd) : formatTime (t, false);
}

juce::String Waveform::snappingText() const
{
    // Without a grid snapToGrid leaves times as they are, so every mode is free.
    if (! hasGrid())
        return "no tempo: free";
    switch (snapMode)
    {
        case SnapMode::bars:  return "snaps to bars" + middleDot + "Shift beats" + middleDot + "Alt free";
        case SnapMode::beats: return "snaps to beats (Shift)";
        case SnapMode::free:  break;
    }
    return "free (Alt)";
}

//==============================================================================
void Waveform::resized()
{
    const auto f = font (14.0f, false);
    const int dw = (int) std::ceil (textWidth (f, dropText));
    const int fw = (int) std::ceil (textWidth (f, formatsText));
    const int w = getWidth(), h = getHeight();
    // The drop text, an 8 px gap, the formats text, 16 px and the 86 px button make a group dw +
    // fw + 110 wide, centred in the view; the button sits after both texts and the gaps, centred
    // vertically at 28 px high.
    loadButton.setBounds (fw + (w - fw - dw - 110) / 2 + dw + 24, h / 2 - 14, 86, 28);
}

void Waveform::paint (juce::Graphics& g)
{
    if (song == nullptr)
        paintEmpty (g);
    else
        paintSong (g);
}

void Waveform::paintEmpty (juce::Graphics& g)
{
    // Every recorded control rectangle is cleared, so hitTest finds no controls while no song is
    // loaded.
    hintBox = loopBadgeBounds = zoomToggleBounds = {};
    loopStartLabelBounds = loopEndLabelBounds = {};
    zoomInBounds = zoomOutBounds = scrollTrackBounds = scrollThumbBounds = {};
    rulerLabels.clear();

    const float w = (float) getWidth(), h = (float) getHeight();

    juce::Path outline, dashed;
    // The outline is inset 1 px, and jmax keeps its size at 0 or more in a very small view.
    outline.addRoundedRectangle (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), 6.0f);
    const float dashes[] = { 6.0f, 4.0f };
    juce::PathStrokeType (2.0f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (juce::Colour (palette::sand));
    g.fillPath (dashed);

    const auto f = font (14.0f, false);
    g.setFont (f);
    // A message replaces both hint texts.
    if (message.isNotEmpty())
    {
        g.setColour (juce::Colour (palette::taupe));
        text (g, message, getLocalBounds().toFloat(), juce::Justification::centred);
        return;
    }

    const float b = (float) loadButton.getX();
    const float fw = std::ceil (textWidth (f, formatsText));
    g.setColour (juce::Colour (palette::dust));
    // The texts are placed right-aligned to the left of the button, the same widths and gaps that
    // resized used.
    text (g, formatsText, { b - 16.0f - fw, 0.0f, fw, h }, juce::Justification::centredRight);
    g.setColour (juce::Colour (palette::taupe));
    text (g, dropText, { 0.0f, 0.0f, b - 16.0f - fw - 8.0f, h }, juce::Justification::centredRight);
}

void Waveform::paintSong (juce::Graphics& g)
{
    using namespace palette;
    const double L = songLength();

    // The view is drawn back to front in the nineteen layers numbered below.
    // 1. A view range that no longer fits the song returns to the whole song.
    if (viewEnd > L + 1.0e-9 || viewStart >= viewEnd)
    {
        viewStart = 0.0;
        // Even a zero-length song keeps viewEnd above viewStart.
        viewEnd = juce::jmax (L, 0.001);
    }
    // The hint and the badge are drawn again only when they apply, so their rectangles start empty
    // each paint.
    hintBox = loopBadgeBounds = {};

    const float w = (float) getWidth(), h = (float) getHeight();
    const float H = getWaveHeight();
    const float xS = timeToX (loopStart), xE = timeToX (loopEnd), xM = timeToX (markerTime());
    const bool zoomed = isZoomed();

    // Zoomed in on a long song, a time out of view lies up to millions of
    // pixels away: shapes and texts placed there are left out, since the
    // renderer's edge tables hold x * 256 in an int (rectangles it clips
    // itself).
    const auto seen = [visible = getLocalBounds().toFloat().expanded (1.0f)] (juce::Rectangle<float> r)
    {
        // The visible area is widened by 1 px so shapes touching the edge still count as seen.
        return r.intersects (visible);
    };

    // 2. Background, and everything after it clipped to the same shape.
    juce::Path frame;
    frame.addRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);
    g.setColour (juce::Colour (parchment));
    g.fillPath (frame);
    // The clip to the rounded frame lasts until paintSong returns.
    juce::Graphics::ScopedSaveState clipped (g);
    g.reduceClipRegion (frame);

    // 3. Loop labels, measured now so the ruler leaves room for them.
    loopStartLabelBounds = loopEndLabelBounds = {};
    juce::String startLabel, endLabel;
    if (hasLoop())
    {
        const auto f = font (9.0f, true);
        startLabel = loopLabelText (loopStart, false);
        endLabel = loopLabelText (loopEnd, true);
        // Labels are at least 18 px wide; the start label reaches right from the start edge and
        // the end label left from the end edge, so both lie inside the loop.
        const float ws = juce::jmax (textWidth (f, startLabel) + 10.0f, 18.0f);
        const float we = juce::jmax (textWidth (f, endLabel) + 10.0f, 18.0f);
        loopStartLabelBounds = { xS, 0.0f, ws, rulerHeight };
        loopEndLabelBounds = { xE - we, 0.0f, we, rulerHeight };
    }

    // 4. The zoom toggle, measured.
    const juce::String toggleText = zoomed ? "FULL SONG" : "ZOOM LOOP";
    const auto toggleFont = font (8.5f, true, 0.06f);
    // Cleared each paint, so a hidden toggle can neither be clicked nor push ruler labels aside.
    zoomToggleBounds = {};
    if (hasLoop() || zoomed)
    {
        const float tw = textWidth (toggleFont, toggleText);
        // The toggle sits in the ruler row, right-aligned 3 px from the edge, and is measured
        // before paintRuler runs so the ruler labels can keep clear of it.
        zoomToggleBounds = { w - tw - 12.0f - 3.0f, 1.0f, tw + 12.0f, 10.0f };
    }

    // 5. The ruler.
    paintRuler (g, w);

    // 6. The active loop: a tinted, hatched range.
    if (hasLoop() && loopOn)
    {
        // The loop area runs from the ruler down to the bottom of the wave area, with edges on
        // whole pixels.
        const auto area = juce::Rectangle<float>::leftTopRightBottom (std::round (xS), rulerHeight,
                                                                      std::round (xE), std::round (H));
        if (! area.isEmpty() && area.getRight() > 0.0f && area.getX() < w)
        {
            juce::Graphics::ScopedSaveState inLoop (g);
            // The clip keeps the diagonal stripes inside the loop and the view.
            g.reduceClipRegion (area.getSmallestIntegerContainer().getIntersection (getLocalBounds()));
            g.setColour (atFactor (teal, 0.13f));
            g.fillRect (area);
            g.setColour (atFactor (teal, 0.22f));
            // Only the stripes that can cross the visible width are drawn; the
            // pattern stays anchored at the loop start.
            const float first = xS - H;
            // Stripes run from (x, H) to (x + H, 0) every 8 px; skip drops whole periods that end
            // left of the view. With xS at -1000 and H at 100, first is -1100, skip 125, and
            // drawing starts at x -100.
            const float skip = juce::jmax (0.0f, std::floor ((-H - first) / 8.0f));
            const float last = juce::jmin (xE + H, w + H);
            for (float x = first + skip * 8.0f; x < last; x += 8.0f)
                g.drawLine (x, H, x + H, 0.0f, 2.0f);
        }
    }

    // 7. The bar overview.
    const int N = overviewPointsOf (*song);
    // P is the largest magnitude in the overview, at least 1e-6 so the divisions stay finite; the
    // wave and the strip both scale by it.
    float P = 1.0e-6f;
    for (auto v : song->overview)
        P = juce::jmax (P, std::abs (v));
    paintOverview (g, H, xS, xE, xM, P);

    // 8. The song start.
    if (songStart > 0.05)
    {
        const float x0 = timeToX (songStart);
        g.setColour (juce::Colour (orange));
        g.fillRect (x0 - 1.0f, rulerHeight, 2.0f, H - rulerHeight);
        // The START tag is left out when the loop start lies within 30 px, where the loop label
        // sits, or when it would be out of view.
        if ((! hasLoop() || std::abs (xS - x0) >= 30.0f) && seen ({ x0 + 1.0f, 14.0f, 34.0f, 12.0f }))
        {
            g.setColour (atFactor (parchment, 0.9f));
            g.fillRect (x0 + 1.0f, 14.0f, 34.0f, 12.0f);
            g.setColour (juce::Colour (orange));
            g.setFont (font (9.0f, true, 0.1f));
            text (g, "START", { x0 + 4.0f, 14.0f, 31.0f, 12.0f }, juce::Justification::centredLeft);
        }
    }

    // 9. Loop edges and their labels.
    if (hasLoop())
    {
        // Edges of a loop that is off are drawn fainter.
        g.setColour (atFactor (teal, loopOn ? 1.0f : 0.45f));
        g.fillRect (xS - 1.5f, 0.0f, 3.0f, H);
        g.fillRect (xE - 1.5f, 0.0f, 3.0f, H);
        if (seen (loopStartLabelBounds))
            drawLoopLabel (g, loopStartLabelBounds, startLabel, false);
        if (seen (loopEndLabelBounds))
            drawLoopLabel (g, loopEndLabelBounds, endLabel, true);
    }

    // 10. Where a stopped song will start.
    if (startHintTime >= 0.0 && dragMode != DragMode::playMarker)
    {
        const float x = timeToX (startHintTime);
        g.setColour (juce::Colour (orange));
        g.fillRect (x - 1.0f, rulerHeight, 2.0f, H - rulerHeight);
        const auto f = font (9.0f, true, 0.08f);
        // The box takes the text width rounded up to whole pixels plus 12.
        const float bw = (float) ((int) std::ceil (textWidth (f, startHintText)) + 12);
        if (seen ({ x + 1.0f, H - 14.0f, bw, 12.0f }))
        {
            g.setColour (atFactor (parchment, 0.92f));
            g.fillRect (x + 1.0f, H - 14.0f, bw, 12.0f);
            g.setColour (juce::Colour (orange));
            g.setFont (f);
            text (g, startHintText, { x + 4.0f, H - 14.0f, bw - 3.0f, 12.0f }, juce::Justification::centredLeft);
        }
    }

    // 11. Regions of the last take, along the bottom of the wave area.
    if (! takeRegions.empty())
    {
        g.setColour (atFactor (red, 0.9f));
        for (auto& r : takeRegions)
        {
            // Each region is clipped to the view; one fully out of view gets x0 >= x1 and is
            // skipped, and a visible one is at least 2 px wide.
            const float x0 = juce::jmax (timeToX (r.start), 0.0f);
            const float x1 = juce::jmin (timeToX (r.end), w);
            if (x0 < x1)
                g.fillRoundedRectangle (x0, H - 3.0f, juce::jmax (x1 - x0, 2.0f), 3.0f, 1.5f);
        }
    }

    // 12. The play marker.
    if (seen ({ xM - 7.0f, 0.0f, 14.0f, H }))
    {
        g.setColour (juce::Colour (teal));
        g.fillRect (xM - 1.0f, 0.0f, 2.0f, H);
        juce::Path head;
        head.addTriangle (xM - 6.0f, 0.0f, xM + 6.0f, 0.0f, xM, 9.0f);
        // The head darkens while it is being dragged.
        g.setColour (juce::Colour (dragMode == DragMode::playMarker ? ink : teal));
        g.fillPath (head);
        g.setColour (juce::Colour (cream));
        g.strokePath (head, juce::PathStrokeType (1.2f));
    }

    // 13. The zoom toggle.
    if (! zoomToggleBounds.isEmpty())
    {
        // The toggle is teal while zoomed and dark otherwise.
        g.setColour (juce::Colour (zoomed ? teal : dark));
        g.fillRoundedRectangle (zoomToggleBounds, 3.0f);
        g.setColour (juce::Colour (cream));
        g.setFont (toggleFont);
        text (g, toggleText, zoomToggleBounds.translated (0.0f, 0.5f), juce::Justification::centred);
    }

    // 14. The scroll strip, only while zoomed.
    scrollTrackBounds = scrollThumbBounds = {};
    // The strip needs overview points and a positive song length, since it divides by the length.
    if (zoomed && N > 0 && L > 0.0)
        paintScrollStrip (g, H, P);

    // 15. Zoom buttons.
    paintZoomButtons (g);

    // 16, 17. The drag hint, then the loop badge unless the hint covers it.
    paintHint (g, H, xS, xE, xM);
    // The hint is painted first so the badge can see hintBox and stay out from under it.
    paintLoopBadge (g, H, xS, xE);

    // 18. Text veil.
    if (overlayText.isNotEmpty() && ! countInRunning)
    {
        g.setColour (atFactor (dark, 0.86f));
        g.fillPath (frame);
        g.setColour (juce::Colour (cream));
        g.setFont (font (15.0f, true, 0.2f));
        text (g, overlayText, { 0.0f, 0.0f, w, h }, juce::Justification::centred);
    }

    // 19. Count-in display.
    if (countInRunning)
    {
        g.setColour (atAlpha (dark, 219));
        g.fillPath (frame);
        paintCountIn (g, H);
    }
}

void Waveform::paintOverview (juce::Graphics& g, float H, float xS, float xE, float xM, float P) const
{
    const int N = overviewPointsOf (*song);
    const double L = songLength();
    if (N <= 0 || ! (L > 0.0))
        return;

    const float w = (float) getWidth();
    // c is the middle of the wave area below the ruler.
    const float c = rulerHeight + (H - rulerHeight) * 0.5f;
    const bool dimOutside = hasLoop() && loopOn;

    for (float x = 0.0f; x < w; x += 3.0f)
    {
        // Each 3 px column covers the overview points between the times at its two edges; at least
        // one point is read, so deeply zoomed columns still show a bar.
        const double t0 = xToTime (x), t1 = xToTime (x + 3.0f);
        const int i0 = juce::jmax ((int) (t0 / L * N), 0);
        const int i1 = juce::jmin (juce::jmax (i0 + 1, (int) (t1 / L * N)), N);
        const float peak = peakOf (song->overview, i0, i1);
        // A full peak spans 88 % of the wave area, and even silence shows 4 % of the full height.
        const float half = juce::jmax (peak / P, 0.04f) * 0.44f * (H - rulerHeight);

        // Columns left of the marker are teal as played; with an active loop, columns fully
        // outside it (the 2 px bar included) are dimmed.
        auto colour = juce::Colour (x < xM ? palette::teal : overviewAhead);
        if (dimOutside && (x + 2.0f < xS || x > xE))
            colour = colour.withMultipliedAlpha (0.42f);
        g.setColour (colour);
        g.fillRect (x, c - half, 2.0f, 2.0f * half);
    }
}

void Waveform::paintScrollStrip (juce::Graphics& g, float H, float P)
{
    using namespace palette;
    const float w = (float) getWidth();
    const float trackWidth = w - zoomButtonsWidth;
    const double L = songLength();
    const int N = overviewPointsOf (*song);
    // k is pixels per second with the whole song across the track; the track leaves room for the
    // zoom buttons on the right.
    const float k = (float) (trackWidth / L);

    scrollTrackBounds = { 0.0f, H, trackWidth, scrollStripHeight };
    g.setColour (juce::Colour (dark));
    g.fillRect (0.0f, H, w, scrollStripHeight);

    // A miniature of the whole song.
    g.setColour (atFactor (dust, 0.55f));
    for (float x = 0.0f; x < trackWidth; x += 2.0f)
    {
        const int i0 = juce::jlimit (0, N - 1, (int) (x / trackWidth * (float) N));
        const int i1 = juce::jmin (juce::jmax (i0 + 1, (int) ((x + 2.0f) / trackWidth * (float) N)), N);
        // Strip bars are at least 0.08 of the full height, with 4.8 px for a full half.
        const float half = juce::jmax (peakOf (song->overview, i0, i1) / P, 0.08f) * 4.8f;
        g.fillRect (x, H + 6.0f - half, 1.2f, 2.0f * half);
    }

    if (hasLoop())
    {
        g.setColour (atFactor (teal, 0.75f));
        g.fillRect ((float) loopStart * k, H + 1.0f, (float) (loopEnd - loopStart) * k, 10.0f);
    }

    // The thumb shows the view range and is at least 6 px wide so it can still be grabbed.
    scrollThumbBounds = { (float) viewStart * k, H, juce::jmax ((float) (viewEnd - viewStart) * k, 6.0f), scrollStripHeight };
    const auto& t = scrollThumbBounds;
    g.setColour (atAlpha (cream, 56));
    g.fillRect (t.getX(), t.getY() + 1.0f, t.getWidth(), juce::jmax (t.getHeight() - 2.0f, 0.0f));
    g.setColour (juce::Colour (cream));
    g.drawRoundedRectangle (t.getX() + 0.75f, t.getY() + 1.25f, juce::jmax (t.getWidth() - 1.5f, 0.0f),
                            juce::jmax (t.getHeight() - 2.5f, 0.0f), 2.0f, 1.5f);

    g.setColour (juce::Colour (playGold));
    // The play position is a thin line across the strip.
    g.fillRect ((float) markerTime() * k - 0.75f, H, 1.5f, scrollStripHeight);
}

void Waveform::paintZoomButtons (juce::Graphics& g)
{
    using namespace palette;
    const float w = (float) getWidth(), h = (float) getHeight();
    const bool zoomed = isZoomed();
    // Zoomed, the buttons sit on the 12 px scroll strip with a small divider; in the whole-song
    // view they sit on a dark 16 px tab in the corner.
    const float gap = zoomed ? 12.0f : 14.0f;
    const float y = h - gap - 2.0f;

    zoomOutBounds = { w - zoomButtonsWidth, y, 24.0f, gap + 2.0f };
    zoomInBounds = { w - 22.0f, y, 22.0f, gap + 2.0f };

    if (zoomed)
    {
        g.setColour (atAlpha (cream, 38));
        g.fillRect (w - zoomButtonsWidth, h - 10.0f, 1.0f, 8.0f);
    }
    else
    {
        juce::Path tab;
        tab.addRoundedRectangle (w - zoomButtonsWidth, h - 16.0f, zoomButtonsWidth, 16.0f, 5.0f, 5.0f,
                                 true, false, false, false);
        g.setColour (atAlpha (dark, 224));
        g.fillPath (tab);
    }

    const auto centreOf = [] (juce::Rectangle<float> r, float dx)
    {
        return juce::Point<float> (r.getX() + r.getWidth() * 0.5f + dx,
                                   r.getY() + 2.0f + juce::jmax (r.getHeight() - 2.0f, 0.0f) * 0.5f);
    };

    // The signs are shifted 2 px toward each other and centred below the top 2 px of their bounds.
    const auto minus = centreOf (zoomOutBounds, 2.0f);
    g.setColour (atAlpha (cream, zoomed ? 255 : 89));
    g.fillRect (minus.x - 4.0f, minus.y - 0.75f, 8.0f, 1.5f);

    const auto plus = centreOf (zoomInBounds, -2.0f);
    // Plus dims once the view is at its minimum length, minus dims while not zoomed; the clicks go
    // through the same checks in mouseDown and zoomBy.
    const bool canZoomIn = viewEnd - viewStart > getMinimumViewLength() + 0.001;
    g.setColour (atAlpha (cream, canZoomIn ? 255 : 89));
    g.fillRect (plus.x - 4.0f, plus.y - 0.75f, 8.0f, 1.5f);
    g.fillRect (plus.x - 0.75f, plus.y - 4.0f, 1.5f, 8.0f);
}

void Waveform::paintHint (juce::Graphics& g, float H, float xS, float xE, float xM)
{
    juce::ignoreUnused (H);
    // Only marker and loop drags get a hint; otherwise hintBox stays empty.
    if (dragMode != DragMode::playMarker && dragMode != DragMode::newLoop
        && dragMode != DragMode::loopStart && dragMode != DragMode::loopEnd)
        return;

    bool fractional = false;
    if (dragMode == DragMode::playMarker)
    {
        const double m = markerTime();
        juce::String title ("PLAYHEAD  ");
        if (hasGrid())
        {
            // With a grid the title shows bar.beat as the position read-out does, then the time.
            const auto pos = getReadoutBarPosition (*grid, m, songStart);
            title << juce::String (pos.bar) << "." << juce::String (pos.beat) << middleDot;
        }
        title << formatTime (m, true);
        hintBox = drawDragHint (g, xM, title, "jumps there on release");
        return;
    }

    const auto length = formatLoopLength (fractional);
    // A start or end drag shows that edge with its snapping; a new loop shows both edges next to
    // its end.
    if (dragMode == DragMode::loopStart)
        hintBox = drawDragHint (g, xS, "LOOP START  " + formatEdgeLabel (loopStart, false) + middleDot + length,
                                snappingText());
    else if (dragMode == DragMode::loopEnd)
        hintBox = drawDragHint (g, xE, "LOOP END  " + formatEdgeLabel (loopEnd, true) + middleDot + length,
                                snappingText());
    else
        hintBox = drawDragHint (g, xE, "LOOP  " + loopLabelText (loopStart, false) + utf8 (" \xe2\x80\x93 ")
                                           + loopLabelText (loopEnd, true) + middleDot + length,
                                snappingText());
}

void Waveform::paintLoopBadge (juce::Graphics& g, float H, float xS, float xE)
{
    using namespace palette;
    const float w = (float) getWidth();
    // The badge needs more than 60 px of loop visible left of the zoom buttons.
    if (! hasLoop() || ! loopOn || juce::jmin (xE, w - zoomButtonsWidth) - juce::jmax (xS, 0.0f) <= 60.0f)
        return;

    bool fractional = false;
    const auto label = formatLoopLength (fractional);
    const auto f = font (9.5f, true);
    const float bw = textWidth (f, label) + 14.0f;

    const float lo = bw * 0.5f + 4.0f, hi = w - zoomButtonsWidth - bw * 0.5f - 4.0f;
    // The badge centres on the visible part of the loop but stays inside the room left of the zoom
    // buttons; a loop from x -200 to 300 in a 600 px view centres it at 150.
    const float c = juce::jmax (lo, juce::jmin ((juce::jmin (xE, w) + juce::jmax (xS, 0.0f)) * 0.5f, hi));
    const juce::Rectangle<float> badge (c - bw * 0.5f, H - 19.0f, bw, 15.0f);

    // Where the badge would touch the drag hint it is left out and loopBadgeBounds stays empty.
    if (! hintBox.isEmpty() && hintBox.expanded (2.0f).intersects (badge))
        return;

    loopBadgeBounds = badge;
    // A length that is not whole bars shows in fractionalText on dark.
    g.setColour (fractional ? atFactor (dark, 0.92f) : atFactor (teal, 0.95f));
    g.fillRoundedRectangle (badge, 7.5f);
    g.setColour (juce::Colour (fractional ? fractionalText : cream));
    g.setFont (f);
    text (g, label, badge.translated (0.0f, 0.5f), juce::Justification::centred);
}

void Waveform::paintCountIn (juce::Graphics& g, float H)
{
    using namespace palette;
    const float w = (float) getWidth(), h = (float) getHeight();

    // Before the first beat sounds and without a grid there are no beats to show.
    if (countInBeat <= 0 && ! hasGrid())
    {
        g.setColour (juce::Colour (cream));
        g.setFont (font (18.0f, true, 0.2f));
        text (g, "GET READY", { 0.0f, 0.0f, w, h }, juce::Justification::centred);
        return;
    }

    // Up to 12 digits, or 2 when a bar has fewer than 2 beats; slots are at most 74 px and the row
    // is centred.
    const int n = countInBeatsPerBar > 1 ? juce::jmin (countInBeatsPerBar, 12) : 2;
    const float slot = juce::jmin ((w - 40.0f) / (float) n, 74.0f);
    const float x0 = w * 0.5f - slot * (float) n * 0.5f;

    g.setFont (font (40.0f, true));
    for (int k = 1; k <= n; ++k)
    {
        juce::uint32 colour = taupe;
        // The beat sounding now is gold while a pick-up plays and cream otherwise; beats already
        // sounded are teal, those still to come taupe.
        if (k == countInBeat)
            colour = pickUpPlaying ? playGold : cream;
        else if (k < countInBeat)
            colour = teal;
        g.setColour (juce::Colour (colour));
        text (g, juce::String (k), { x0 + (float) (k - 1) * slot, 0.0f, slot, H }, juce::Justification::centred);
    }

    // While the pick-up plays its own text replaces the one passed in.
    const auto below = pickUpPlaying ? juce::String ("PICK-UP PLAYING") : countInText;
    if (below.isNotEmpty())
    {
        g.setColour (juce::Colour (dust));
        g.setFont (font (10.5f, true, 0.08f));
        text (g, below, { 14.0f, 6.0f, juce::jmax (w - 28.0f, 0.0f), juce::jmax (h - 12.0f, 0.0f) },
              juce::Justification::bottomRight);
    }
}

//==============================================================================
void Waveform::paintRuler (juce::Graphics& g, float width)
{
    using namespace palette;
    g.setColour (juce::Colour (stone));
    g.fillRect (0.0f, 0.0f, width, rulerHeight);
    g.setFont (font (8.5f, true));

    const float H = getWaveHeight();
    const float lineHeight = H - rulerHeight;
    // A label that would touch the one before is left out: the step below
    // keeps steady bar numbers apart, this keeps apart those of a grid
    // whose bars narrow along the song.
    rulerLabels.clear();
    const auto drawLabel = [&] (float x, const juce::String& label)
    {
        // A label must pass canPlaceRulerLabel and not overlap the label before it; each one drawn
        // is recorded for getRulerLabels.
        if (! canPlaceRulerLabel (x, label))
            return;
        const juce::Rectangle<float> room (x + 1.0f, 0.0f, textWidth (font (8.5f, true), label) + 6.0f, rulerHeight);
        if (! rulerLabels.empty() && room.getX() < rulerLabels.back().bounds.getRight())
            return;
        rulerLabels.push_back ({ label, room });
        g.setColour (juce::Colour (ink));
        text (g, label, { x + 3.0f, 0.0f, 60.0f, rulerHeight }, juce::Justification::centredLeft);
    };

    if (hasGrid())
    {
        const juce::int64 b = juce::jmax (grid->beatsPerBar, 1);
        const auto first = grid->getNextBarStart (viewStart);
        // D is the width in pixels of the first bar starting in view.
        const float D = timeToX (grid->getBeatTime (first + b)) - timeToX (grid->getBeatTime (first));
        // Every bar, every 4th or every 8th; on a long song every 16th, 32nd
        // and so on, until the number of the last bar in view fits between
        // two labels (lines fall on whole pixels, so one more pixel).
        juce::int64 labelStep = D > 34.0f ? 1 : D > 16.0f ? 4 : 8;
        if (labelStep == 8 && D > 0.0f)
        {
            const auto lastBar = grid->getBarNumber (grid->getNextBarStart (viewEnd), songStart);
            const float room = labelRoom (juce::jmax (lastBar, (juce::int64) 1)) + 1.0f;
            // The 2^40 limit ends the doubling when D is tiny.
            while ((float) labelStep * D < room && labelStep < ((juce::int64) 1 << 40))
                labelStep *= 2;
        }
        // Beat ticks show only when beats are more than 6 px apart.
        const bool beatTicks = D / (float) b > 6.0f;
        const auto drawBeat = [&] (juce::int64 i)
        {
            // Each beat gets a 3 px tick at the ruler bottom and a faint line through the wave
            // area.
            const float xi = std::round (timeToX (grid->getBeatTime (i)));
            g.setColour (atAlpha (taupe, 128));
            g.fillRect (xi, 9.0f, 1.0f, 3.0f);
            g.setColour (atAlpha (taupe, 15));
            g.fillRect (xi, rulerHeight, 1.0f, lineHeight);
        };

        // The bar cut by the left edge: its beats in view have their lines
        // too, so that its hits have a line to be checked against.
        if (beatTicks && b > 1)
            for (auto i = first - b + 1; i < first; ++i)
                if (grid->getBeatTime (i) >= viewStart)
                    drawBeat (i);

        // The bound only guards against a damaged grid; a 30-minute song at the
        // fastest tempo has far fewer bars.
        int guard = 0;
        for (auto l = first; grid->getBeatTime (l) <= viewEnd && guard < 100000; l += b, ++guard)
        {
            const auto K = grid->getBarNumber (l, songStart);
            const float x = std::round (timeToX (grid->getBeatTime (l)));
            // Bars 1, 5, 9 and so on form groups; modPositive keeps bars before bar 1 in step.
            // Narrow bars keep lines and ticks only on group bars.
            const bool group = modPositive (K - 1, 4) == 0;

            if (D >= 4.0f || group)
            {
                g.setColour (atFactor (taupe, group ? 0.26f : 0.10f));
                g.fillRect (x, rulerHeight, 1.0f, lineHeight);
            }
            if (D >= 2.5f || group)
            {
                const float r = (group || labelStep == 1) ? 6.0f : 9.0f;
                g.setColour (juce::Colour (taupe));
                g.fillRect (x, r, 1.0f, rulerHeight - r);
            }
            if (beatTicks && b > 1)
            {
                for (auto i = l + 1; i < l + b; ++i)
                    drawBeat (i);
            }
            // Only positive bar numbers on the step get a label: a step of 4 labels 1, 5, 9.
            if (K > 0 && (K - 1) % labelStep == 0)
                drawLabel (x, juce::String (K));
        }
    }
    else
    {
        struct Marks { double major, minor; };
        // The first choice whose major marks fall at least 60 px apart wins, else 300 s and 60 s.
        // A 600 px view of 30 s gives 20 px a second: 1 s and 2 s are too close, so marks every 5
        // s and ticks every 1 s.
        static constexpr Marks choices[] = { { 1, 0.5 }, { 2, 1 }, { 5, 1 }, { 10, 5 }, { 15, 5 },
                                             { 30, 10 }, { 60, 10 }, { 120, 30 }, { 300, 60 } };
        const double range = viewEnd - viewStart;
        Marks marks = choices[std::size (choices) - 1];
        for (auto& c : choices)
        {
            if (width / range * c.major >= 60.0)
            {
                marks = c;
                break;
            }
        }

        // Minor marks start at the first one at or after the view start; marks on a multiple of
        // the major step are tall, and 0 gets no label.
        for (auto k = (juce::int64) std::ceil (viewStart / marks.minor);; ++k)
        {
            const double t = (double) k * marks.minor;
            if (t > viewEnd)
                break;
            const float x = std::round (timeToX (t));
            const bool major = std::abs (std::fmod (t, marks.major)) < 1.0e-6;
            g.setColour (juce::Colour (taupe));
            if (major)
                g.fillRect (x, 6.0f, 1.0f, 6.0f);
            else
                g.fillRect (x, 9.0f, 1.0f, 3.0f);
            if (major && t > 0.0)
                drawLabel (x, formatTime (t, false));
        }
    }

    g.setColour (atAlpha (ink, 46));
    g.fillRect (0.0f, 11.0f, width, 1.0f);
}

bool Waveform::canPlaceRulerLabel (float x, const juce::String& label) const
{
    // No label within 26 px of a loop edge, none reaching 2 px from the right edge, and none over
    // the loop labels or the zoom toggle.
    if (hasLoop() && (std::abs (x - timeToX (loopStart)) <= 26.0f || std::abs (x - timeToX (loopEnd)) <= 26.0f))
        return false;

    const float tw = textWidth (font (8.5f, true), label);
    if (x + 1.0f + tw + 6.0f >= (float) getWidth() - 2.0f)
        return false;

    const juce::Rectangle<float> r (x + 1.0f, 0.0f, tw + 6.0f, rulerHeight);
    return ! (r.intersects (loopStartLabelBounds) || r.intersects (loopEndLabelBounds)
              || r.intersects (zoomToggleBounds));
}

void Waveform::drawLoopLabel (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& label, bool isEnd) const
{
    using namespace palette;
    juce::Path shape;
    // Only the bottom corner facing into the loop is rounded: bottom right for the start, bottom
    // left for the end.
    shape.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), 4.0f, 4.0f,
                               false, false, isEnd, ! isEnd);
    // A loop that is on gets filled labels; one that is off gets outlined ones.
    if (loopOn)
    {
        g.setColour (juce::Colour (teal));
        g.fillPath (shape);
        g.setColour (juce::Colour (cream));
    }
    else
    {
        g.setColour (juce::Colour (stone));
        g.fillPath (shape);
        g.setColour (juce::Colour (teal));
        g.strokePath (shape, juce::PathStrokeType (1.0f));
    }
    g.setFont (font (9.0f, true));
    text (g, label, r.translated (0.0f, 0.5f), juce::Justification::centred);
}

juce::Rectangle<float> Waveform::drawDragHint (juce::Graphics& g, float x, const juce::String& title,
                                               const juce::String& detail) const
{
    using namespace palette;
    const float w = (float) getWidth();
    const auto titleFont = font (10.0f, true), detailFont = font (10.0f, false);
    const float tw = juce::jmax (textWidth (detailFont, detail), textWidth (titleFont, title)) + 16.0f;
    // The box goes 10 px right of x unless it would pass 4 px from the right edge, then 10 px left
    // of x; the returned box lets paintLoopBadge avoid it.
    const float bx = x + 10.0f + tw > w - 4.0f ? x - 10.0f - tw : x + 10.0f;
    const juce::Rectangle<float> box (bx, 17.0f, tw, 34.0f);

    g.setColour (atAlpha (dark, 240));
    g.fillRoundedRectangle (box, 5.0f);
    g.setColour (juce::Colour (cream));
    g.setFont (titleFont);
    text (g, title, { bx + 8.0f, 19.0f, tw - 8.0f, 19.0f }, juce::Justification::centredLeft);
    g.setColour (juce::Colour (dust));
    g.setFont (detailFont);
    text (g, detail, { bx + 8.0f, 35.0f, tw - 8.0f, 13.0f }, juce::Justification::centredLeft);
    return box;
}
}
