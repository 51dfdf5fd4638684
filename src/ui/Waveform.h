#pragma once

#include "song/BeatGrid.h"
#include "song/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/*  The song view of the main page: the song's bar overview, a ruler with bar
    numbers (or times without a tempo), the loop range with its handles, the
    play marker, the song start, the regions of the last take, a zoom-and-scroll
    strip, the count-in display and text veils, and with no song a drop zone
    with a LOAD button.

    The main component owns it, pushes the song, grid, loop, play position and
    count-in state in through the setters and learns about the user's edits
    through the on... callbacks; the view never changes the loop or the play
    position itself and never talks to the engine. Message thread only; every
    callback is called on the message thread.

    Painting records the rectangles of the controls it drew; the hit test and
    the mouse handlers read them, so what can be clicked is what was drawn last.
*/
namespace vn
{
class Waveform : public juce::Component,
                 public juce::TooltipClient
{
public:
    /** One recorded stretch of the current take, in seconds of the song. */
    struct TakeRegion
    {
        double start = 0.0;
        double end = 0.0;
    };

    /** What lies under a point (Waveform::hitTest). */
    enum class Zone
    {
        none = 0, zoomToggle, zoomIn, zoomOut, scrollTrack, scrollThumb,
        playMarker, loopStartHandle, loopEndHandle
    };

    /** What the pressed mouse is doing. */
    enum class DragMode
    {
        none = 0, pressInWave, pressInRuler, newLoop, loopStart, loopEnd, playMarker, scroll
    };

    /** Snapping of a loop drag, chosen by the modifier keys. */
    enum class SnapMode { bars = 0, beats, free };

    static constexpr float rulerHeight = 12.0f;
    static constexpr float scrollStripHeight = 12.0f;
    static constexpr float zoomButtonsWidth = 46.0f;

    Waveform();
    ~Waveform() override;

    //==============================================================================
    std::function<void (double seconds)> onSeek;                ///< move the play position there
    std::function<void (double start, double end)> onLoopChange; ///< the user drew or moved the loop
    std::function<void()> onLoad;                               ///< the LOAD button was clicked
    std::function<void()> onTakeMenu;                           ///< right click while take regions show

    //==============================================================================
    /** The song shown (nullptr removes it). Returns to the whole-song view and
        ends any drag; the loop, play position and grid stay as they are. */
    void setSong (std::shared_ptr<Song> newSong);
    /** The beat grid; fewer than 2 beats counts as none. The view range stays. */
    void setBeatGrid (std::shared_ptr<BeatGrid> newGrid);
    /** Text shown instead of the drop hint while no song is loaded. */
    void setMessage (const juce::String& text);
    /** Text on a dark veil over the song; empty for none. */
    void setOverlayText (const juce::String& text);
    void setTakeRegions (std::vector<TakeRegion> regions);
    /** The loop range (it exists when end > start, on or not). With zoom-to-loop
        on, a new range re-fits the view (unless a drag runs). */
    void setLoop (bool on, double start, double end);
    /** The play head; pages a zoomed view along while following. */
    void setPlayPosition (double seconds);
    void setSongStart (double seconds);
    /** The count-in state: the last beat sounded (1-based, 0 none), beats shown,
        whether a count-in, pre-roll or loop pause runs, whether the song already
        sounds, and the text under the digits. */
    void setCountIn (int beat, int beatsPerBar, bool running, bool pickUp, const juce::String& text);
    /** Where playback will begin and its label; a time below 0 hides the hint. */
    void setStartHint (double time, const juce::String& text);
    void setTooltipsEnabled (bool enabled) noexcept { tooltipsEnabled = enabled; }

    //==============================================================================
    /** Shows start .. start + length, limited to the song and to the minimum
        view length. */
    void setVisibleRange (double start, double length);
    /** Zooms by factor (below 1 zooms in) keeping anchor at its place in the
        view; an anchor below 0 means the play head when visible, else the centre. */
    void zoomBy (double factor, double anchor);
    /** Shows the loop range with a margin of a bar (or a twelfth of it). */
    void zoomToLoop();
    void setZoomToLoop (bool on);
    /** A song is loaded and less than all of it is shown. */
    bool isZoomed() const noexcept;
    /** Two bars at the centre of the view, or 2 s without a grid. */
    double getMinimumViewLength() const noexcept;

    double getViewStart() const noexcept      { return viewStart; }
    double getViewEnd() const noexcept        { return viewEnd; }
    bool isLoopZoomOn() const noexcept        { return loopZoomOn; }
    bool isFollowingPlayhead() const noexcept { return followPlayhead; }
    /** Turns paging along with the play head on or off; the owner turns it on
        when play is pressed, so a view scrolled away comes back. */
    void setFollowPlayhead (bool on) noexcept { followPlayhead = on; }
    bool isLoopOn() const noexcept            { return loopOn; }
    double getStartHintTime() const noexcept  { return startHintTime; }
    const juce::String& getStartHintText() const noexcept { return startHintText; }
    const juce::String& getCountInText() const noexcept   { return countInText; }
    double getLoopStart() const noexcept      { return loopStart; }
    double getLoopEnd() const noexcept        { return loopEnd; }
    DragMode getDragMode() const noexcept     { return dragMode; }
    double getPlayPosition() const noexcept   { return playPosition; }
    juce::TextButton& getLoadButton() noexcept { return loadButton; }

    //==============================================================================
    float timeToX (double t) const noexcept;
    double xToTime (float x) const noexcept;
    /** Height of the wave area and ruler: the scroll strip takes the rest. */
    float getWaveHeight() const noexcept;
    bool hasGrid() const noexcept;
    static SnapMode snapModeFor (juce::ModifierKeys mods) noexcept;
    using juce::Component::hitTest;
    Zone hitTest (juce::Point<float> point) const noexcept;

    /** The tooltip for a mouse at point (view coordinates); getTooltip passes
        the real mouse. */
    juce::String getTooltipAt (juce::Point<float> point) const;

    /** One bar number or time that the last paint wrote on the ruler, with
        the room it takes: from 1 px left of its line to 3 px past the text. */
    struct RulerLabel
    {
        juce::String text;
        juce::Rectangle<float> bounds;
    };
    const std::vector<RulerLabel>& getRulerLabels() const noexcept { return rulerLabels; }

    //==============================================================================
    /** Edge texts of the drag hints ("bar 5", "5.3", or a time). */
    juce::String formatEdgeLabel (double t, bool isEnd) const;
    /** The loop length in bars and beats, or seconds without a grid;
        fractional tells whether it is not a whole number of bars. */
    juce::String formatLoopLength (bool& fractional) const;

    //==============================================================================
    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;
    /** @internal */
    void mouseMove (const juce::MouseEvent&) override;
    /** @internal */
    void mouseExit (const juce::MouseEvent&) override;
    /** @internal */
    void mouseDown (const juce::MouseEvent&) override;
    /** @internal */
    void mouseDrag (const juce::MouseEvent&) override;
    /** @internal */
    void mouseUp (const juce::MouseEvent&) override;
    /** @internal */
    void mouseDoubleClick (const juce::MouseEvent&) override;
    /** @internal */
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    /** @internal */
    void mouseMagnify (const juce::MouseEvent&, float scaleFactor) override;
    /** @internal */
    juce::String getTooltip() override;

private:
    double songLength() const noexcept;
    double markerTime() const noexcept;
    bool hasLoop() const noexcept { return loopEnd > loopStart; }
    const BeatGrid* usableGrid() const noexcept { return hasGrid() ? grid.get() : nullptr; }
    void updateLoadButton();
    void updateCursor (juce::Point<float> position);

    void paintEmpty (juce::Graphics&);
    void paintSong (juce::Graphics&);
    void paintRuler (juce::Graphics&, float width);
    bool canPlaceRulerLabel (float x, const juce::String& text) const;
    void drawLoopLabel (juce::Graphics&, juce::Rectangle<float> r, const juce::String& text, bool isEnd) const;
    juce::Rectangle<float> drawDragHint (juce::Graphics&, float x, const juce::String& title,
                                         const juce::String& detail) const;
    void paintOverview (juce::Graphics&, float H, float xS, float xE, float xM, float peakScale) const;
    void paintScrollStrip (juce::Graphics&, float H, float peakScale);
    void paintZoomButtons (juce::Graphics&);
    void paintHint (juce::Graphics&, float H, float xS, float xE, float xM);
    void paintLoopBadge (juce::Graphics&, float H, float xS, float xE);
    void paintCountIn (juce::Graphics&, float H);
    juce::String snappingText() const;
    juce::String loopLabelText (double t, bool isEnd) const;

    std::shared_ptr<Song> song;
    juce::String message;
    juce::String overlayText;
    std::shared_ptr<BeatGrid> grid;
    double songStart = 0.0;
    bool loopOn = false;
    double loopStart = 0.0, loopEnd = 0.0;
    double playPosition = 0.0;
    int countInBeat = 0;
    int countInBeatsPerBar = 4;
    bool countInRunning = false;
    bool pickUpPlaying = false;
    juce::String countInText;
    juce::String startHintText;
    double startHintTime = -1.0;
    std::vector<TakeRegion> takeRegions;
    bool loopZoomOn = false;
    bool followPlayhead = true;
    bool tooltipsEnabled = true;
    double viewStart = 0.0, viewEnd = 1.0;

    juce::Rectangle<float> hintBox, loopBadgeBounds, zoomToggleBounds;
    juce::Rectangle<float> loopStartLabelBounds, loopEndLabelBounds;
    juce::Rectangle<float> zoomInBounds, zoomOutBounds;
    juce::Rectangle<float> scrollTrackBounds, scrollThumbBounds;
    std::vector<RulerLabel> rulerLabels;

    double scrollGrabOffset = 0.0;
    DragMode dragMode = DragMode::none;
    SnapMode snapMode = SnapMode::bars;
    double pressTime = 0.0;
    double markerDragTime = 0.0;

    juce::TextButton loadButton { "LOAD" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Waveform)
};

//==============================================================================
/** The beat index nearest to t: the nearest bar start with toBars, else the
    nearest beat (halves to even). */
juce::int64 nearestGridBeat (const BeatGrid& grid, double t, bool toBars) noexcept;

/** t snapped to the nearest bar or beat of the grid, never below 0; unchanged
    in free mode or without a usable grid (grid may be null). */
double snapToGrid (const BeatGrid* grid, double t, Waveform::SnapMode mode) noexcept;

/** The allowed loop edge one unit (bar, beat, or 0.1 s when free or without a
    grid) away from t in direction (+1 or -1). */
double stepOnGrid (const BeatGrid* grid, double t, Waveform::SnapMode mode, int direction) noexcept;

/** Minutes and seconds: "1:05", or with tenths "1:05.3". Negative times read 0.
    Without tenths it is formatMinutesSeconds. */
juce::String formatTime (double seconds, bool tenths);

/** "m:ss" of the whole seconds that have passed (75.9 s reads 1:15, never
    rounded up), unpadded minutes. A millisecond short of a whole second
    counts as that second, so a length that floating error or the
    resampler's few trimmed samples leave just under 1:00 still reads 1:00.
    Negative and non-finite times read 0:00. */
juce::String formatMinutesSeconds (double seconds);

/** A loop edge as a bar number ("5") or bar and beat ("5.3"); for an end,
    the last bar or beat inside the loop. The edge is read as the position
    read-out reads a time (BeatGrid::getReadoutTime). */
juce::String formatBarLabel (const BeatGrid& grid, double t, double songStart, bool isEnd);

}
