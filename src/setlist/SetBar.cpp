#include "setlist/SetBar.h"
#include "setlist/SetPageText.h"
#include "panels/SaveDialog.h"
#include "ui/Look.h"

#include <cmath>

namespace vn
{
namespace
{
    constexpr float segmentArea = 150.0f;   // the segments' share of the bar
    constexpr int lastSegmentX = 154;       // right of this lies the clock
    constexpr int clockX = 155;

    juce::Font clockLabelFont() { return setpage::kernedFont (9.5f, true, 0.1f); }
}

void SetBar::setState (const SetViewState& s)
{
    state = s;
    repaint();
}

void SetBar::setTimeMode (int mode)
{
    timeMode = juce::jlimit (0, 2, mode);
    repaint();
}

int SetBar::getSongCount() const noexcept
{
    return state.set != nullptr ? (int) state.set->songs.size() : 0;
}

std::vector<SetBar::Segment> SetBar::getSegments() const
{
    const int n = getSongCount();
    std::vector<Segment> segments;
    if (n == 0)
        return segments;

    // Every song counts at least a second, so a song of unknown length still
    // gets a segment to click; durations are bounded so one damaged length
    // cannot leave the sum infinite and the widths NaN.
    std::vector<double> d ((size_t) n);
    double total = 0.0;
    for (int i = 0; i < n; ++i)
    {
        d[(size_t) i] = juce::jmax (setpage::shownSeconds (state.set->songs[(size_t) i].getPlayDuration()), 1.0);
        total += d[(size_t) i];
    }

    const double available = segmentArea - 2.0 * (n - 1);
    float left = 0.0f;
    segments.reserve ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const float w = juce::jmax ((float) (d[(size_t) i] / total * available), 2.0f);
        segments.push_back ({ left, w });
        left += w + 2.0f;
    }
    return segments;
}

int SetBar::getSongAt (int x, double* fraction) const
{
    if (getSongCount() == 0 || x > lastSegmentX)
        return -1;

    const auto segments = getSegments();
    int hit = (int) segments.size() - 1;
    for (int i = 0; i < (int) segments.size(); ++i)
    {
        // The first pixel of each gap still belongs to the segment before it.
        if ((float) x < segments[(size_t) i].left + segments[(size_t) i].width + 1.0f)
        {
            hit = i;
            break;
        }
    }

    if (fraction != nullptr)
    {
        const auto& s = segments[(size_t) hit];
        *fraction = juce::jlimit (0.0, 1.0, ((double) x - s.left) / s.width);
    }
    return hit;
}

double SetBar::getTotalSeconds() const
{
    const int n = getSongCount();
    return n == 0 ? 1.0 : juce::jmax (setpage::shownSeconds (state.set->getStartTime (n)), 1.0);
}

juce::String SetBar::getClockLabel() const
{
    return timeMode == 0 ? "SET" : (timeMode == 1 ? "LEFT" : "ENDS");
}

juce::String SetBar::getClockValue (juce::Time now) const
{
    const double total = getTotalSeconds();
    const double elapsed = setpage::shownSeconds (state.elapsed);
    const double left = juce::jmax (total - elapsed, 0.0);

    if (timeMode == 0)
        return formatDuration (elapsed) + " / " + formatDuration (total);
    if (timeMode == 1)
        return formatDuration (left);

    const auto ends = now + juce::RelativeTime::milliseconds ((juce::int64) (left * 1000.0));
    return ends.formatted ("%H:%M");
}

juce::Rectangle<float> SetBar::getClockValueArea() const
{
    const int lw = (int) std::ceil (glyphTextWidth (clockLabelFont(), getClockLabel()));
    return { (float) lw + 165.0f, 0.0f, juce::jmax ((float) (getWidth() - lw - 165), 0.0f), (float) getHeight() };
}

int SetBar::getIdealWidth()
{
    // The widest value each mode can show up to 9:59:59 (599:59 as m:ss),
    // every digit the font's widest.
    const auto valueFont = makeFont (12.5f, false);
    juce::juce_wchar widest = '0';
    for (juce::juce_wchar d = '0'; d <= '9'; ++d)
        if (glyphTextWidth (valueFont, juce::String::charToString (d)) > glyphTextWidth (valueFont, juce::String::charToString (widest)))
            widest = d;
    const auto digits = [widest] (const char* pattern) { return juce::String (pattern).replaceCharacter ('8', widest); };

    const std::pair<const char*, juce::String> modes[] = { { "SET", digits ("888:88 / 888:88") },
                                                           { "LEFT", digits ("888:88") },
                                                           { "ENDS", digits ("88:88") } };
    int width = 252;
    for (auto& [label, value] : modes)
        width = juce::jmax (width, clockX + 10 + (int) std::ceil (glyphTextWidth (clockLabelFont(), label))
                                       + (int) std::ceil (glyphTextWidth (valueFont, value)) + 2);
    return width;
}

//==============================================================================
void SetBar::mouseDown (const juce::MouseEvent& e)
{
    double f = 0.0;
    const int i = getSongAt (e.x, &f);
    dragging = i >= 0 && i == state.current;
    if (dragging && onSeek)
        onSeek (i, f);
}

void SetBar::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || getSongCount() == 0)
        return;

    double f = 0.0;
    const int i = getSongAt (e.x, &f);
    // Left of the current song pins the seek to its start, right of it (or
    // past the segments) to its end.
    const double value = i == state.current ? f : (i >= 0 && i < state.current ? 0.0 : 1.0);
    if (onSeek)
        onSeek (state.current, value);
}

void SetBar::mouseUp (const juce::MouseEvent& e)
{
    if (getSongCount() == 0)
        return;

    if (dragging)
    {
        dragging = false;   // a press on the current segment never plays
        return;
    }

    if (e.x < clockX)
    {
        const int i = getSongAt (e.x);
        if (i >= 0 && onPlaySong)
            onPlaySong (i);
    }
    else if (! e.mouseWasDraggedSinceMouseDown())
    {
        timeMode = (timeMode + 1) % 3;
        if (onTimeModeChanged)
            onTimeModeChanged (timeMode);
        repaint();
    }
}

//==============================================================================
void SetBar::paint (juce::Graphics& g)
{
    const int n = getSongCount();
    if (n == 0)
        return;

    const float h = (float) getHeight();
    const auto segments = getSegments();
    // Segments run on past the bar when there are many songs (each keeps 2
    // pixels and a gap): only those that start within it are drawn, since a
    // segment drawn a set's length away passes the renderer's range.
    for (int i = 0; i < n && segments[(size_t) i].left < (float) getWidth(); ++i)
    {
        const auto& s = segments[(size_t) i];
        const bool played = state.current >= 0 && i < state.current;
        g.setColour (juce::Colour (played ? 0xff9fb9b5 : 0xffd6cbb0));
        g.fillRoundedRectangle (s.left, h / 2.0f - 4.0f, s.width, 8.0f, 2.0f);

        if (i == state.current)
        {
            g.setColour (juce::Colour (palette::teal));
            g.fillRoundedRectangle (s.left, h / 2.0f - 4.0f,
                                    juce::jmax ((float) setpage::unitFraction (state.progress) * s.width, 0.0f), 8.0f, 2.0f);
        }
    }

    const auto label = getClockLabel();
    const auto labelFont = clockLabelFont();
    const int lw = (int) std::ceil (glyphTextWidth (labelFont, label));
    g.setFont (labelFont);
    g.setColour (juce::Colour (palette::taupe));
    drawTextWithGlyphs (g, label, { 160.0f, 0.0f, (float) lw + 2.0f, h }, juce::Justification::centredLeft);

    g.setFont (makeFont (12.5f, false));
    g.setColour (juce::Colour (palette::ink));
    drawTextWithGlyphs (g, getClockValue (juce::Time::getCurrentTime()), getClockValueArea(),
                        juce::Justification::centredLeft);
}
}
