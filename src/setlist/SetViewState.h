#pragma once

#include "documents/SetList.h"
#include "setlist/PathSet.h"

/*  What the set page shows, as one value record: the set-list controller
    builds it on the message thread from the open set, its own state and the
    transport's published values, and hands it to SetView::setState, which
    passes copies to the song strip and the set bar. The views read the songs
    only through set and never change them. Message thread only.
*/
namespace vn
{
struct SetViewState
{
    /** The set shown, or null for none. It points into the controller's open
        set, which outlives every record handed to the views. */
    const SetList* set = nullptr;
    int current = -1;               ///< index of the current song, -1 for none
    double progress = 0.0;          ///< 0..1 through the current song's played part
    bool playing = false;           ///< playing, or a start is pending
    double elapsed = 0.0;           ///< seconds of the set played so far, count-ins included
    PathSet analysing;              ///< audio files whose tempo analysis is queued or running
    juce::StringArray missingSounds;///< sound (project) names whose file does not exist
    bool countInRunning = false;
    bool pickUpPlaying = false;     ///< the notes before bar 1 play during the count-in
    bool getReady = false;          ///< the pause before the next song is running
    int countInBeat = 0;            ///< the count-in beat sounding, from 1; 0 before the first
    int beatsPerBar = 4;
    juce::String thenBarText;       ///< "THEN BAR n" during the count-in
    juce::String getReadyText;      ///< "GET READY · NAME" while a start is pending
};

/** Whether a freshly built record must be handed to the set page: always
    when forced or when the set's change counter moved (setChanged); else
    when, against the last pushed record, the current song, playing, the
    analysed files or the count-in and get-ready state changed, progress
    moved by more than 0.002 or elapsed by more than 0.25 s. The missing
    sounds, beats per bar and get-ready text alone never push: they only
    change along with something that does. */
bool shouldPushSetViewState (const SetViewState& next, const SetViewState& lastPushed,
                             bool setChanged, bool force);
}
