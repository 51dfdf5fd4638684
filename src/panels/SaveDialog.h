#pragma once

#include "engine/TakeExport.h"
#include "panels/Overlay.h"

/*  The save and export dialog: its PROJECT page names and saves the project,
    its TAKE page (only while a take exists) chooses what of the take to
    export and how long. It only collects the choice; the main component saves
    and exports through the callbacks. Owned by the overlay; message thread.
*/
namespace vn
{
/** What the opener hands over for the TAKE page. */
struct TakeExportInfo
{
    double takeSeconds = -1.0;   ///< span of the recorded take; -1 without a song or a take
    double songSeconds = 0.0;    ///< length of the loaded song; 0 without a take
    int what = 0;                ///< the last export choice, a vn::TakeExport value
    bool wholeSong = false;      ///< the last length choice was the whole song
};

/** Seconds as m:ss, rounded to the nearest second: minutes unpadded (they
    may pass 59), seconds two digits. Negative and non-finite values count as
    0, and lengths beyond 100 hours as 100 hours, so a damaged length read from
    a file can't overflow the conversion. */
juce::String formatDuration (double seconds);
}
