#include "setlist/SetViewState.h"

#include <cmath>

namespace vn
{
bool shouldPushSetViewState (const SetViewState& next, const SetViewState& last, bool setChanged, bool force)
{
    if (force || setChanged)
        return true;

    // A NaN progress or elapsed time compares as "no change", so a broken
    // reading never makes the page repaint on every tick.
    return next.current != last.current
        || next.playing != last.playing
        || next.analysing != last.analysing
        || next.countInRunning != last.countInRunning
        || next.countInBeat != last.countInBeat
        || next.getReady != last.getReady
        || next.pickUpPlaying != last.pickUpPlaying
        || next.thenBarText != last.thenBarText
        || std::abs (next.progress - last.progress) > 0.002
        || std::abs (next.elapsed - last.elapsed) > 0.25;
}
}
