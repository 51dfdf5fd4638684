// Mouse handling, cursors and tooltips of the waveform view. The view never
// changes the loop or the play position itself: it reports the wish through
// onLoopChange and onSeek, and the owner passes the result back.

#include "ui/Waveform.h"

#include <cmath>

namespace vn
{
namespace
{
// Buttons and the scroll track get a pointing hand, the thumb a dragging hand, and the marker and
// both loop handles a left-right resize cursor; empty space breaks out to the normal cursor.
juce::MouseCursor cursorFor (Waveform::Zone zone)
{
    using Zone = Waveform::Zone;
    switch (zone)
    {
        case Zone::zoomToggle:
        case Zone::zoomIn:
        case Zone::zoomOut:
        case Zone::scrollTrack:     return juce::MouseCursor::PointingHandCursor;
        case Zone::scrollThumb:     return juce::MouseCursor::DraggingHandCursor;
        case Zone::playMarker:
        case Zone::loopStartHandle:
        case Zone::loopEndHandle:   return juce::MouseCursor::LeftRightResizeCursor;
        case Zone::none:            break;
    }
    return juce::MouseCursor::NormalCursor;
}

// The rectangle grows by 2 px on each side horizontally only, so a press just beside the thumb
// still grabs it. For example, a thumb at x 100 of width 6 (the least paintScrollStrip gives)
// catches presses from 98 to 108.
bool insideWidened (juce::Rectangle<float> r, juce::Point<float> p)
{
    return r.withX (r.getX() - 2.0f).withWidth (r.getWidth() + 4.0f).contains (p);
}
}

// hitTest reads the rectangles recorded by the last paint, so the cursor follows what is drawn now
// and not what a resize may have moved.
void Waveform::updateCursor (juce::Point<float> position)
{
    setMouseCursor (cursorFor (hitTest (position)));
}

void Waveform::mouseMove (const juce::MouseEvent& e)
{
    updateCursor (e.position);
}

// While a drag runs the cursor set for it stays, even when the mouse leaves the view.
void Waveform::mouseExit (const juce::MouseEvent&)
{
    if (dragMode == DragMode::none)
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

void Waveform::mouseDown (const juce::MouseEvent& e)
{
    // Reset first, so a press that returns early (no song, take menu, a zoom button) leaves no
    // drag running and the following mouseUp neither seeks nor changes the loop.
    dragMode = DragMode::none;
    if (song == nullptr)
        return;

    // A right click opens the take menu only when regions show and a handler is set; otherwise it
    // goes on like any other press.
    if (e.mods.isRightButtonDown() && ! takeRegions.empty() && onTakeMenu)
    {
        onTakeMenu();
        return;
    }

    // Taken at the press, so the hint painted for this press already names the right snapping.
    snapMode = snapModeFor (e.mods);
    const auto p = e.position;

    switch (hitTest (p))
    {
        case Zone::none:
            // The press stays pending: released without moving, a press in the wave seeks there
            // and one in the ruler does nothing; moved 4 px, either becomes a new loop in
            // mouseDrag.
            dragMode = p.y < rulerHeight ? DragMode::pressInRuler : DragMode::pressInWave;
            break;

        case Zone::zoomToggle:
            // The toggle asks for the opposite of the current state: zoomed views go back to the
            // whole song, whole-song views zoom to the loop.
            setZoomToLoop (! isZoomed());
            return;

        case Zone::zoomIn:
            // An anchor below 0 lets zoomBy keep the play head in place when it is visible, else
            // the centre.
            zoomBy (0.5, -1.0);
            return;

        case Zone::zoomOut:
            // In the whole-song view there is nothing to zoom out of, so the click is swallowed.
            if (isZoomed())
                zoomBy (2.0, -1.0);
            return;

        case Zone::scrollTrack:
        case Zone::scrollThumb:
        {
            const double length = viewEnd - viewStart;
            // The press x is read over the whole song, since the strip shows all of it: a 200 s
            // song on a 400 px track maps x 100 to 50 s.
            const double t = songLength() * p.x / scrollTrackBounds.getWidth();
            // Grabbing the strip outside the thumb first centres the view there.
            if (! insideWidened (scrollThumbBounds, p))
                setVisibleRange (t - length / 2.0, length);
            // The grab offset keeps the grabbed point under the mouse through the drag. After a
            // press beside the thumb it is half the view length, unless setVisibleRange had to
            // pull the view back inside the song.
            scrollGrabOffset = t - viewStart;
            // Both are cleared so neither a new loop nor the moving play head pulls the view away
            // from where the user scrolls it.
            loopZoomOn = followPlayhead = false;
            dragMode = DragMode::scroll;
            setMouseCursor (juce::MouseCursor::DraggingHandCursor);
            return;
        }

        case Zone::playMarker:
            dragMode = DragMode::playMarker;
            // The dragged time is kept here and only reported on release, so playback does not
            // jump at every mouse event.
            markerDragTime = playPosition;
            break;

        case Zone::loopStartHandle:
            dragMode = DragMode::loopStart;
            break;

        case Zone::loopEndHandle:
            dragMode = DragMode::loopEnd;
            break;
    }

    // The time under the press anchors a new loop drawn from here.
    pressTime = xToTime (p.x);
    repaint();
}

void Waveform::mouseDrag (const juce::MouseEvent& e)
{
    if (song == nullptr)
        return;

    const double L = songLength();
    if (dragMode == DragMode::scroll)
    {
        if (scrollTrackBounds.getWidth() > 0.0f)
            setVisibleRange (L * e.position.x / scrollTrackBounds.getWidth() - scrollGrabOffset, viewEnd - viewStart);
        return;
    }

    // Read at every event, so Shift or Alt pressed mid-drag takes effect at once.
    snapMode = snapModeFor (e.mods);
    const double t = xToTime (e.position.x);
    const BeatGrid* g = usableGrid();

    // The view only reports the wish: loopStart and loopEnd change when the owner passes the loop
    // back through setLoop, and the next drag event reads those values.
    const auto report = [this] (double start, double end)
    {
        if (onLoopChange)
            onLoopChange (start, end);
    };

    switch (dragMode)
    {
        case DragMode::loopStart:
        {
            auto s = snapToGrid (g, t, snapMode);
            // A start dragged to within 0.05 s of the end is put one unit before the end. With
            // bars snapping and the end on bar 9, dragging the start past it leaves the start on
            // bar 8; jmax keeps it at 0 or later.
            if (s >= loopEnd - 0.05)
                s = stepOnGrid (g, loopEnd, snapMode, -1);
            report (juce::jmax (s, 0.0), loopEnd);
            break;
        }

        case DragMode::loopEnd:
        {
            auto end = snapToGrid (g, t, snapMode);
            // The mirror of the start rule: an end near or before the start becomes one unit after
            // it, and the song length limits it.
            if (end <= loopStart + 0.05)
                end = stepOnGrid (g, loopStart, snapMode, +1);
            report (loopStart, juce::jmin (end, L));
            break;
        }

        case DragMode::playMarker:
            markerDragTime = t;
            break;

        case DragMode::pressInWave:
        case DragMode::pressInRuler:
            // The 4 px threshold keeps a slightly shaky click a seek instead of a tiny loop.
            if (e.getDistanceFromDragStart() < 4)
                return;
            dragMode = DragMode::newLoop;
            [[fallthrough]];

        case DragMode::newLoop:
        {
            // Ordering the two times lets a loop be drawn leftwards as well. When both snap to the
            // same point, say beats snapping with a press at 10.2 s and the mouse at 10.3 s, b
            // becomes one beat after a.
            const auto a = snapToGrid (g, juce::jmin (t, pressTime), snapMode);
            auto b = snapToGrid (g, juce::jmax (t, pressTime), snapMode);
            if (b <= a + 0.05)
                b = stepOnGrid (g, a, snapMode, +1);
            report (a, b);
            break;
        }

        case DragMode::none:
        case DragMode::scroll:
            break;
    }
    // The repaint shows the hint with the current edges and snapping.
    repaint();
}

void Waveform::mouseUp (const juce::MouseEvent& e)
{
    // The mode is read and cleared before the callbacks, so anything they repaint already sees no
    // drag running.
    const auto m = dragMode;
    dragMode = DragMode::none;

    // Only a press in the wave that never moved seeks; a loop drag was already reported while
    // moving, and a bare ruler click does nothing.
    if (m == DragMode::pressInWave)
    {
        if (onSeek)
            onSeek (xToTime (e.position.x));
    }
    else if (m == DragMode::playMarker)
    {
        if (onSeek)
            onSeek (markerDragTime);
    }

    // setLoop does not re-fit the view while a drag runs, so the view catches up here once the
    // loop reaches past it.
    if (loopZoomOn && hasLoop() && (loopStart < viewStart || loopEnd > viewEnd))
        zoomToLoop();

    updateCursor (e.position);
    repaint();
}

void Waveform::mouseDoubleClick (const juce::MouseEvent& e)
{
    // A double click acts only on empty ruler space; with no loop and the whole song in view there
    // is nothing to toggle.
    if (song == nullptr || e.position.y >= rulerHeight || hitTest (e.position) != Zone::none)
        return;
    if (hasLoop() || isZoomed())
        setZoomToLoop (! isZoomed());
}

void Waveform::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Wheel and pinch are ignored during a count-in, whose display covers the song.
    if (song == nullptr || countInRunning)
        return;

    if (e.mods.isCtrlDown())
    {
        // Each wheel step zooms by exp(-2.5 * deltaY) around the time under the mouse: deltaY 0.1
        // gives about 0.78 (in), -0.1 about 1.28 (out).
        zoomBy (std::exp (-2.5 * (double) wheel.deltaY), xToTime (e.position.x));
        return;
    }
    if (! isZoomed())
        return;

    // The larger axis wins, so sideways trackpad swipes also scroll. A delta of 0.25 moves the
    // view by 15 % of its length, toward the song start for positive values.
    const double d = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    const double length = viewEnd - viewStart;
    loopZoomOn = followPlayhead = false;
    setVisibleRange (viewStart - d * length * 0.6, length);
}

void Waveform::mouseMagnify (const juce::MouseEvent& e, float scaleFactor)
{
    // The negated comparison also rejects NaN as well as zero and negative values before the
    // division below.
    if (song == nullptr || countInRunning || ! (scaleFactor > 0.0f))
        return;
    // A pinch outward (scale above 1) gives a factor below 1 and zooms in around the time under
    // the fingers.
    zoomBy (1.0 / scaleFactor, xToTime (e.position.x));
}

//==============================================================================
juce::String Waveform::getTooltip()
{
    // The mouse position is relative to this component, as getTooltipAt expects.
    return getTooltipAt (getMouseXYRelative().toFloat());
}

juce::String Waveform::getTooltipAt (juce::Point<float> point) const
{
    // No tooltip while dragging, so it cannot cover the drag hint.
    if (! tooltipsEnabled || song == nullptr || dragMode != DragMode::none)
        return {};

    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    // Only the buttons and the scroll strip have tooltips; the marker, the loop handles and empty
    // space return an empty string.
    switch (hitTest (point))
    {
        case Zone::zoomToggle:
            return isZoomed() ? juce::String ("Whole song") : "Zoom into the loop" + dot + "or double-click the ruler";
        case Zone::zoomIn:      return "Zoom in" + dot + "pinch or [Ctrl] + scroll";
        case Zone::zoomOut:     return "Zoom out";
        case Zone::scrollTrack:
        case Zone::scrollThumb: return "Drag to scroll through the song";
        case Zone::none:
        case Zone::playMarker:
        case Zone::loopStartHandle:
        case Zone::loopEndHandle:
            break;
    }
    return {};
}
}
