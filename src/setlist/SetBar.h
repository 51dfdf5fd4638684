#pragma once

#include "setlist/SetViewState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/*  The thin strip of the set page's control row that shows the whole set:
    one segment per song, as wide as its share of the set's playing time,
    the played songs tinted, the current song's progress, and right of the
    segments the set clock (SET, LEFT or ENDS). Owned by SetView, which hands
    it every pushed record; it changes nothing and reports through its
    callbacks. Message thread only.
*/
namespace vn
{
class SetBar : public juce::Component
{
public:
    SetBar() = default;

    //==============================================================================
    /** Called with a song to play: a release over its segment, unless the
        press was on the current song's segment. */
    std::function<void (int index)> onPlaySong;

    /** Called with the current song and a fraction 0..1 for a press on the
        current segment and every drag after it. */
    std::function<void (int index, double fraction)> onSeek;

    /** Called with the new clock mode after a click on the clock. */
    std::function<void (int mode)> onTimeModeChanged;

    //==============================================================================
    /** Stores the record and repaints. */
    void setState (const SetViewState&);
    const SetViewState& getState() const noexcept { return state; }

    /** Sets the clock mode (0 SET, 1 LEFT, 2 ENDS), limited to 0..2; repaints. */
    void setTimeMode (int mode);
    int getTimeMode() const noexcept { return timeMode; }

    /** Left edge and width of each song's segment, in pixels. The segments
        share the 150 pixels left of the clock by play duration (a song counts
        at least 1 s), two pixels apart, each at least 2 pixels wide. */
    struct Segment { float left, width; };
    std::vector<Segment> getSegments() const;

    /** The song under x (-1 without songs or right of the segments, x > 154),
        and, when fraction is given, the position of x in its segment, 0..1. */
    int getSongAt (int x, double* fraction = nullptr) const;

    /** The clock's label ("SET", "LEFT", "ENDS") and value for the mode, with
        now as the local time the ENDS clock counts from. */
    juce::String getClockLabel() const;
    juce::String getClockValue (juce::Time now) const;

    /** Where the clock's value is drawn: right of its label, to the bar's end. */
    juce::Rectangle<float> getClockValueArea() const;

    /** The width the bar needs to show its clock whole in every mode, for
        sets up to 9:59:59 (at least 252). */
    static int getIdealWidth();

    /** The set's whole length in seconds (songs and pauses), at least 1. */
    double getTotalSeconds() const;

    //==============================================================================
    /** @internal */
    void mouseDown (const juce::MouseEvent&) override;
    /** @internal */
    void mouseDrag (const juce::MouseEvent&) override;
    /** @internal */
    void mouseUp (const juce::MouseEvent&) override;
    /** @internal */
    void paint (juce::Graphics&) override;

private:
    int getSongCount() const noexcept;

    SetViewState state;
    int timeMode = 0;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SetBar)
};
}
