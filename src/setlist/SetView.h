#pragma once

#include "setlist/SetBar.h"
#include "setlist/SongStrip.h"
#include "ui/Widgets.h"

/*  The set page: the song cards, the set's transport buttons, the current
    song's title and time, the set bar with its clock, the auto-next switch
    and the button that opens the current song for practice; over the cards,
    the count-in and get-ready display. Everything it shows comes from the
    records the set-list controller pushes through setState. The main
    component owns it and wires the children's callbacks and onClick
    handlers, which are the only way anything leaves the page. Message
    thread only.
*/
namespace vn
{
class SetView : public juce::Component
{
public:
    SetView();
    ~SetView() override;

    //==============================================================================
    // The children, public so the owner can wire them and give them tooltips.
    SongStrip strip;
    SetBar bar;
    IconButton prevButton;
    IconButton playButton;
    IconButton stopButton;
    IconButton nextButton;
    juce::TextButton autoNextButton;
    juce::TextButton practiseButton;
    ChipSwitch autoNextSwitch;

    //==============================================================================
    /** Takes a new record: passes it to the strip and the bar, enables the
        buttons that need songs, shows play or pause, and repaints the whole
        view or only the title line (see getRepaintArea). */
    void setState (const SetViewState&);
    const SetViewState& getState() const noexcept { return state; }

    /** Sets the toggle state of the auto-next switch and button without a
        notification. */
    void setAutoNext (bool on);

    /** What setState would repaint for the record s against the one shown:
        the whole view when the song, the set or the count-in and get-ready
        display changed, else only the title line (empty when that has no
        area). */
    juce::Rectangle<int> getRepaintArea (const SetViewState& s) const;

    /** The title line's texts for the record shown; both empty when there
        is no current song. */
    juce::String getTitleText() const;
    juce::String getTimeText() const;

    /** The count-in cells over the cards: their number and width. */
    struct CountInCells { int count; float x0, width; };
    CountInCells getCountInCells() const;

    /** The text of the get-ready cover, or empty when the cover shows the
        count-in or nothing. */
    juce::String getCoverText() const;

    //==============================================================================
    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void paintOverChildren (juce::Graphics&) override;
    /** @internal */
    void resized() override;

private:
    const SetEntry* getCurrentEntry() const noexcept;
    juce::Rectangle<int> getTitleArea() const;

    SetViewState state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SetView)
};
}
