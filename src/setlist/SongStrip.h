#pragma once

#include "setlist/SetViewState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*  The top row of the set page: one card per song in set order, then an
    "add" card, scrolled sideways. Here the player reorders the set by
    dragging cards, opens a song's settings or its sound menu, adds songs,
    plays a song by double click and scrubs inside the current one. Owned by
    SetView, which hands it every pushed record; it changes nothing and
    reports each action through one of its callbacks. Message thread only.
*/
namespace vn
{
class SongStrip : public juce::Component,
                  private juce::Timer
{
public:
    SongStrip() = default;
    ~SongStrip() override;

    //==============================================================================
    // Set by the owner, called on the message thread.

    /** Double click on song card i outside its settings button. */
    std::function<void (int index)> onPlaySong;

    /** Click on song card i's settings button, with the card's bounds. */
    std::function<void (int index, juce::Rectangle<int> cardBounds)> onOpenSong;

    /** Click on song card i's sound chip, with the chip's bounds. */
    std::function<void (int index, juce::Rectangle<int> chipBounds)> onSoundMenu;

    /** Release after dragging card from, when the drop slot to differs. */
    std::function<void (int from, int to)> onMoveSong;

    /** Click on the add card. */
    std::function<void()> onAddSongs;

    /** Press on the current card's progress line and every drag after it:
        the current song and a fraction 0..1. */
    std::function<void (int index, double fraction)> onSeek;

    //==============================================================================
    static constexpr int cardPitch = 140;
    static constexpr int cardWidth = 132;
    static constexpr int cardHeight = 72;

    /** Stores the record, lowers the scroll into the new content and repaints
        when the set or the current song changed or no card is being dragged. */
    void setState (const SetViewState&);
    const SetViewState& getState() const noexcept { return state; }

    /** Scrolls to x, limited to 0..getMaxScroll(); repaints when it moved. */
    void setScroll (float x);
    float getScroll() const noexcept { return scroll; }
    float getMaxScroll() const;

    /** Scrolls the least that shows card i whole. */
    void scrollToSong (int index);

    /** The card under a point: a song's index, the number of songs for the
        add card, or -1 for a gap, above or below the cards, or past the end. */
    int getCardAt (juce::Point<int>) const;

    juce::Rectangle<int> getCardBounds (int index) const;
    juce::Rectangle<int> getSettingsButtonBounds (int index) const;
    /** The sound chip of song card i: its width follows its text (36 to 62). */
    juce::Rectangle<int> getSoundChipBounds (int index) const;

    bool isDragging() const noexcept { return dragging; }
    int getDropIndex() const noexcept { return dropIndex; }

    /** The text of a card's sound chip: the sound in capitals, or "+ SOUND". */
    static juce::String getSoundChipText (const SetEntry&);

    /** A card's info line, and whether it is the orange "FILE NOT FOUND". */
    static juce::String getInfoText (const SetEntry&, const PathSet& analysing, bool* missing = nullptr);

    /** A card's count-in line: "OFF", "1 BAR", "2 BARS". */
    static juce::String getCountInText (const SetEntry&);

    //==============================================================================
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
    void paint (juce::Graphics&) override;
    /** @internal The drag's autoscroll, every 33 ms while a card is dragged. */
    void timerCallback() override;
    using juce::Timer::isTimerRunning;

private:
    int getSongCount() const noexcept;
    int getCardX (int index) const;
    bool isCardSeen (int x) const;
    int getDropSlotAt (float x) const;
    bool isOnProgressLine (int index, juce::Point<int>) const;
    void seekAt (float x);
    void paintCard (juce::Graphics&, int index, juce::Rectangle<int> bounds, bool lifted);

    SetViewState state;
    float scroll = 0.0f;
    int pressedIndex = -1;
    int dragFrom = -1;
    int dropIndex = -1;
    int hoverIndex = -1;
    float grabOffset = 0.0f;
    float dragX = 0.0f;
    bool dragging = false;
    bool scrubbing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SongStrip)
};
}
