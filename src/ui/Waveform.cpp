/*
 * A zoomable waveform view of the current song. It keeps the play position, the loop, the
 * count-in, the take regions, an optional beat grid, and a visible window viewStart..viewEnd in
 * seconds, which timeToX and xToTime map to pixels. Every view change goes through
 * setVisibleRange, the only place the window is clamped. The loopZoomOn and followPlayhead flags
 * decide when loop edits and playback move the view; automatic moves are skipped while dragMode is
 * not none. The free functions snap or step times to the nearest beat or bar of the grid, and
 * hitTest maps a point to the zone under the mouse.
 */
#include "ui/Waveform.h"

#include "ui/Style.h"

#include <cmath>

namespace vn
{
namespace
{
// A grid counts only when it has a tempo; all grid math below first checks this through usable or
// hasGrid.
bool usable (const BeatGrid* g) noexcept { return g != nullptr && g->hasTempo(); }

/** Round to the nearest integer, halves to even (the default rounding mode). */
juce::int64 roundEven (double x) noexcept { return (juce::int64) std::nearbyint (x); }
}

//==============================================================================
Waveform::Waveform()
{
    setStyle (loadButton, "accent", 0xff2f6e6a, 12.0f, true);
    loadButton.onClick = [this]
    {
        if (onLoad)
            onLoad();
    };
    addAndMakeVisible (loadButton);
}

Waveform::~Waveform() = default;

//==============================================================================
void Waveform::setSong (std::shared_ptr<Song> newSong)
{
    // A new song always resets to the full, unzoomed view. The 0.001 floor keeps viewEnd above
    // viewStart even for a zero-length song, and with no song the window is 0..1.
    song = std::move (newSong);
    loopZoomOn = false;
    followPlayhead = true;
    viewStart = 0.0;
    viewEnd = song != nullptr ? juce::jmax (songLength(), 0.001) : 1.0;
    dragMode = DragMode::none;
    updateLoadButton();
    repaint();
}

void Waveform::setBeatGrid (std::shared_ptr<BeatGrid> newGrid)
{
    grid = std::move (newGrid);
    repaint();
}

void Waveform::setMessage (const juce::String& text)
{
    message = text;
    updateLoadButton();
    repaint();
}

void Waveform::setOverlayText (const juce::String& text)
{
    if (text == overlayText)
        return;
    overlayText = text;
    repaint();
}

void Waveform::setTakeRegions (std::vector<TakeRegion> regions)
{
    takeRegions = std::move (regions);
    repaint();
}

void Waveform::setLoop (bool on, double start, double end)
{
    // An unchanged loop returns early, with no view change and no repaint.
    if (on == loopOn && start == loopStart && end == loopEnd)
        return;

    const bool rangeChanged = start != loopStart || end != loopEnd;
    loopOn = on;
    loopStart = start;
    loopEnd = end;

    // The view re-zooms only when the range really changed and no drag is running, so dragging a
    // loop handle does not move the view under the mouse. An invalid range (start not below end)
    // ends the loop zoom and shows the whole song.
    if (loopZoomOn && rangeChanged && dragMode == DragMode::none)
    {
        if (start < end)
        {
            zoomToLoop();
        }
        else
        {
            loopZoomOn = false;
            followPlayhead = true;
            setVisibleRange (0.0, songLength());
        }
    }
    repaint();
}

void Waveform::setPlayPosition (double t)
{
    // Changes under 0.1 ms are ignored.
    if (std::abs (t - playPosition) < 0.0001)
        return;
    playPosition = t;

    // While zoomed and following, a playhead outside the view pages it so that the playhead sits
    // 5% in from the left: with view 10..20 and t = 20.5, the view becomes 20..30. When not
    // following, a playhead that comes back into view turns following on again.
    if (song != nullptr && isZoomed() && dragMode == DragMode::none)
    {
        const bool inView = viewStart <= t && t <= viewEnd;
        if (followPlayhead && ! inView)
        {
            const double length = viewEnd - viewStart;
            setVisibleRange (t - 0.05 * length, length);
        }
        else if (! followPlayhead && inView)
        {
            followPlayhead = true;
        }
    }
    repaint();
}

void Waveform::setSongStart (double seconds)
{
    if (seconds == songStart)
        return;
    songStart = seconds;
    repaint();
}

void Waveform::setCountIn (int beat, int beatsPerBar, bool running, bool pickUp, const juce::String& text)
{
    if (beat == countInBeat && beatsPerBar == countInBeatsPerBar && running == countInRunning
        && pickUp == pickUpPlaying && text == countInText)
        return;
    countInBeat = beat;
    countInBeatsPerBar = beatsPerBar;
    countInRunning = running;
    pickUpPlaying = pickUp;
    countInText = text;
    repaint();
}

void Waveform::setStartHint (double time, const juce::String& text)
{
    if (time == startHintTime && text == startHintText)
        return;
    startHintTime = time;
    startHintText = text;
    repaint();
}

void Waveform::updateLoadButton()
{
    loadButton.setVisible (song == nullptr && message.isEmpty());
}

//==============================================================================
void Waveform::setVisibleRange (double start, double length)
{
    // A NaN (say, a play position from a device without a rate yet) would
    // survive every limit below and leave the ruler counting marks forever.
    if (song == nullptr || std::isnan (start) || std::isnan (length))
        return;

    // Length is clamped before start so that the start limit uses the final length. With a
    // 100-second song and no grid, setVisibleRange (95, 10) gives 90..100. The minimum is capped
    // at the song length for songs shorter than it.
    const double maxLength = juce::jmax (songLength(), 0.001);
    const double minLength = juce::jmin (getMinimumViewLength(), maxLength);
    length = length < minLength ? minLength : juce::jmin (length, maxLength);
    start = start < 0.0 ? 0.0 : juce::jmin (start, maxLength - length);

    viewStart = start;
    viewEnd = start + length;
    repaint();
}

double Waveform::getMinimumViewLength() const noexcept
{
    if (! hasGrid())
        return 2.0;

    // Uses the beat nearest the view centre and measures two bars forward from it: in 4/4 with
    // half-second beats that is 4 seconds.
    const auto b = roundEven (grid->getBeatPosition ((viewStart + viewEnd) * 0.5));
    const double twoBars = grid->getBeatTime (b + 2 * (juce::int64) grid->beatsPerBar) - grid->getBeatTime (b);
    // Beats are strictly ascending, so this is positive; guard anyway so a
    // view can never collapse to nothing.
    return twoBars > 0.0 ? twoBars : 2.0;
}

void Waveform::zoomBy (double factor, double anchor)
{
    if (song == nullptr)
        return;

    // A negative anchor means the default anchor: the playhead if it is visible, otherwise the
    // view centre.
    if (anchor < 0.0)
        anchor = (viewStart <= playPosition && playPosition <= viewEnd) ? playPosition
                                                                       : (viewStart + viewEnd) * 0.5;
    // A manual zoom always leaves loop zoom and resumes following.
    loopZoomOn = false;
    followPlayhead = true;

    const double oldLength = viewEnd - viewStart;
    const double newLength = oldLength * factor;
    if (oldLength <= 0.0)
    {
        setVisibleRange (anchor - newLength * 0.5, newLength);
        return;
    }
    // Keeps the anchor at the same fraction of the width: for view 0..40, anchor 10 and factor
    // 0.5, newLength is 20 and start is 10 − 20 × 10 / 40 = 5, so the view is 5..25 with the
    // anchor still at 25%. Zooming out uses the song length in place of a longer newLength.
    setVisibleRange (anchor - juce::jmin (newLength, songLength()) * (anchor - viewStart) / oldLength, newLength);
}

void Waveform::zoomToLoop()
{
    if (song == nullptr || ! hasLoop())
        return;

    // Without a grid the margin is a twelfth of the loop, so loop 10..22 shows 9..23. With a grid
    // it is the length of the bar that ends at the beat nearest the loop start.
    double margin = (loopEnd - loopStart) / 12.0;
    if (hasGrid())
    {
        const auto i = roundEven (grid->getBeatPosition (loopStart));
        margin = grid->getBeatTime (i) - grid->getBeatTime (i - grid->beatsPerBar);
    }
    const double start = juce::jmax (loopStart - margin, 0.0);
    const double end = juce::jmin (loopEnd + margin, songLength());
    setVisibleRange (start, end - start);
}

void Waveform::setZoomToLoop (bool on)
{
    if (song == nullptr)
        return;

    followPlayhead = true;
    if (on && hasLoop())
    {
        loopZoomOn = true;
        zoomToLoop();
    }
    else
    {
        loopZoomOn = false;
        setVisibleRange (0.0, songLength());
    }
    repaint();
}

bool Waveform::isZoomed() const noexcept
{
    // The 1-microsecond tolerance keeps rounding error from counting the full view as zoomed.
    return song != nullptr && songLength() - 0.000001 > viewEnd - viewStart;
}

//==============================================================================
double Waveform::songLength() const noexcept
{
    return song != nullptr ? song->getLengthSeconds() : 0.0;
}

double Waveform::markerTime() const noexcept
{
    // During a play-marker drag, the marker is drawn and hit-tested at the dragged time, not at
    // the playback position.
    return dragMode == DragMode::playMarker ? markerDragTime : playPosition;
}

float Waveform::timeToX (double t) const noexcept
{
    const double range = viewEnd - viewStart;
    // !(range > 0) also returns 0 when the range is NaN.
    if (song == nullptr || ! (range > 0.0))
        return 0.0f;
    return (float) ((t - viewStart) / range * getWidth());
}

double Waveform::xToTime (float x) const noexcept
{
    if (song == nullptr || getWidth() <= 0)
        return 0.0;
    const double t = viewStart + (double) x / getWidth() * (viewEnd - viewStart);
    return t < 0.0 ? 0.0 : juce::jmin (t, songLength());
}

float Waveform::getWaveHeight() const noexcept
{
    return isZoomed() ? (float) getHeight() - scrollStripHeight : (float) getHeight();
}

bool Waveform::hasGrid() const noexcept
{
    return usable (grid.get());
}

Waveform::SnapMode Waveform::snapModeFor (juce::ModifierKeys mods) noexcept
{
    // Alt wins over Shift when both are held.
    if (mods.isAltDown())
        return SnapMode::free;
    if (mods.isShiftDown())
        return SnapMode::beats;
    return SnapMode::bars;
}

//==============================================================================
juce::int64 nearestGridBeat (const BeatGrid& grid, double t, bool toBars) noexcept
{
    const double p = grid.getBeatPosition (t);
    if (! toBars)
        return roundEven (p);

    // Bars are counted from barOffset, and beatsPerBar is floored at 1. With barOffset 1, 4 beats
    // per bar and p = 6.4: (6.4 − 1) / 4 = 1.35 rounds to 1, giving beat 5.
    const juce::int64 b = juce::jmax (grid.beatsPerBar, 1);
    return grid.barOffset + roundEven ((p - (double) grid.barOffset) / (double) b) * b;
}

double snapToGrid (const BeatGrid* grid, double t, Waveform::SnapMode mode) noexcept
{
    if (mode == Waveform::SnapMode::free || ! usable (grid))
        return t;
    // The nearest beat can lie before time zero, so the result is clamped to 0.
    return juce::jmax (grid->getBeatTime (nearestGridBeat (*grid, t, mode == Waveform::SnapMode::bars)), 0.0);
}

double stepOnGrid (const BeatGrid* grid, double t, Waveform::SnapMode mode, int direction) noexcept
{
    // Free mode, or no usable grid, steps by a tenth of a second.
    if (mode == Waveform::SnapMode::free || ! usable (grid))
        return t + direction * 0.1;

    const bool bars = mode == Waveform::SnapMode::bars;
    const juce::int64 step = bars ? grid->beatsPerBar : 1;
    // Steps from the nearest grid beat, not from t itself, so a time just past a bar line moves
    // one whole bar from that bar line.
    return grid->getBeatTime (nearestGridBeat (*grid, t, bars) + direction * step);
}

//==============================================================================
Waveform::Zone Waveform::hitTest (juce::Point<float> p) const noexcept
{
    // No zones are active with no song or while a count-in runs.
    if (song == nullptr || countInRunning)
        return Zone::none;

    // Left and top edges inclusive, right and bottom exclusive.
    const auto inside = [p] (juce::Rectangle<float> r)
    {
        return p.x >= r.getX() && p.x < r.getRight() && p.y >= r.getY() && p.y < r.getBottom();
    };
    const auto widened = [] (juce::Rectangle<float> r) { return r.withX (r.getX() - 2.0f).withWidth (r.getWidth() + 4.0f); };

    // The order sets precedence: zoom buttons, then the whole band from the scroll strip's top
    // downward, then the zoom toggle, then the marker and the loop handles.
    if (inside (zoomInBounds))
        return Zone::zoomIn;
    if (inside (zoomOutBounds))
        return Zone::zoomOut;

    if (scrollTrackBounds.getWidth() > 0.0f && scrollTrackBounds.getHeight() > 0.0f && p.y >= scrollTrackBounds.getY())
        return inside (widened (scrollThumbBounds)) ? Zone::scrollThumb : Zone::scrollTrack;

    if (! zoomToggleBounds.isEmpty() && zoomToggleBounds.contains (p))
        return Zone::zoomToggle;

    const float d = std::abs (p.x - timeToX (markerTime()));

    // In the ruler, the marker wins within 6 pixels, then the loop labels. A marker within 8
    // pixels that misses a label still falls through to the playMarker check below.
    if (p.y < rulerHeight)
    {
        if (d <= 6.0f)
            return Zone::playMarker;
        if (hasLoop())
        {
            if (inside (widened (loopStartLabelBounds)))
                return Zone::loopStartHandle;
            if (inside (widened (loopEndLabelBounds)))
                return Zone::loopEndHandle;
        }
    }

    if (d <= 8.0f)
        return Zone::playMarker;

    if (hasLoop())
    {
        // Loop start is tested first, so it wins when both lines are within reach.
        if (std::abs (p.x - timeToX (loopStart)) <= 8.0f)
            return Zone::loopStartHandle;
        if (std::abs (p.x - timeToX (loopEnd)) <= 8.0f)
            return Zone::loopEndHandle;
    }
    return Zone::none;
}
}
