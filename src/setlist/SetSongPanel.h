#pragma once

#include "documents/SetList.h"
#include "panels/Segmented.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*  The small dark panel that opens under a song card's settings button: the
    song's count-in, tempo (half, double, time signature), where bar 1 lies,
    what happens after it, the pause before the next song and its sound, and
    buttons to practise or remove it. The controller creates it for one entry
    of the set, hands it to the overlay (which owns it) and wires its
    callbacks; the panel itself never changes the set. After changing the
    song's beat grid the controller calls refresh, after a sound was chosen
    setSound. Message thread only.
*/
namespace vn
{
class SetSongPanel : public juce::Component
{
public:
    /** Builds the panel for song index of the set; the index should be
        valid (an invalid one shows an empty song rather than failing). */
    SetSongPanel (const SetList* set, int index, bool soundMissing);
    ~SetSongPanel() override;

    //==============================================================================
    // Set by the controller, called on the message thread. A control whose
    // callback is empty does nothing.
    std::function<void (int bars)> onCountInChanged;        ///< 0 off, 1 or 2 bars
    std::function<void (bool stop)> onStopAfterChanged;     ///< true: stop after the song
    std::function<void (int seconds)> onPauseChanged;       ///< -1: the set's pause
    std::function<void (int beats)> onMoveBarOne;           ///< -1 earlier, +1 later
    std::function<void (int direction)> onTempoScaled;      ///< -1 halve, +1 double
    std::function<void (int beatsPerBar)> onTimeSignature;  ///< 4, 3 or 6
    std::function<void (juce::Component& at)> onSoundMenu;  ///< opens at the sound button
    std::function<void()> onPractise;
    std::function<void()> onRemove;

    //==============================================================================
    /** Reads the tempo, bar-1 text and time signature from the entry again
        (after its beat grid changed) and repaints. */
    void refresh (const SetEntry&);

    /** Shows the sound's name, " (missing)" when its project is missing, or
        "Keep sound" without one; then two spaces and "▾". */
    void setSound (const juce::String& sound, bool missing);

    const juce::String& getTitleText() const noexcept   { return titleText; }
    const juce::String& getTempoText() const noexcept   { return tempoText; }
    const juce::String& getBarOneText() const noexcept  { return barOneText; }

    //==============================================================================
    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;

private:
    juce::String titleText, tempoText, barOneText;

public:
    // The controls, public for the controller (the sound menu opens at
    // soundButton) and for tests.
    juce::TextButton barBackButton, barForwardButton, halfButton, doubleButton;
    Segmented timeSignatureSelector, countInSelector, afterSongSelector, pauseSelector;
    juce::TextButton soundButton, practiseButton, removeButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SetSongPanel)
};
}
