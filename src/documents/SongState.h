#pragma once

#include "documents/SafeXml.h"
#include "song/BeatGrid.h"

#include <juce_core/juce_core.h>
#include <memory>

/*  The practice settings of one song, stored as "PLAYBACK" in projects and
    "SONG" in set lists. A plain value, message thread only; its grid is
    shared and never changed once in a state. Times are seconds of the song at
    speed 1.
*/
namespace vn
{
struct SongState
{
    juce::String file;
    /** The stored name of the file came in repaired (documents/SafeXml.h):
        it names no file that can be read, whatever file carries that text. */
    bool fileNameRepaired = false;
    bool loop = false;
    double loopStart = 0.0;
    double loopEnd = 0.0;
    std::shared_ptr<BeatGrid> grid;     ///< never a grid of fewer than 2 beats
    double songStart = -1.0;            ///< -1: not set
    double bpm = 0.0;                   ///< older files only; never written
    double downbeat = 0.0;              ///< older files only; never written
    bool countInOn = true;
    juce::int32 countInBars = 1;
    juce::int32 midSong = 0;
    juce::int32 loopRestart = 0;
    float preRoll = 0.0f;
    float loopPause = 2.0f;
    float click = 0.6f;
    bool returnOnStop = true;
    double position = 0.0;
    double speed = 1.0;
    double pitch = 0.0;

    SongState() = default;
    SongState (const SongState&) = default;
    SongState& operator= (const SongState&) = default;
    SongState (SongState&&) noexcept;
    SongState& operator= (SongState&&) noexcept;

    /** Reads a "PLAYBACK" or "SONG" element; never fails. repairs: what the
        parse that gave the element repaired (none for a tree made in memory). */
    static SongState fromXml (const juce::XmlElement&, const XmlRepairs& repairs = {});

    /** Adds the attributes (and "BEATS" when there is a grid) to an element
        the caller created and named. */
    void writeToXml (juce::XmlElement&) const;

    /** The song file, or an empty File when the stored path is not absolute
        (such a path is never resolved against the working folder) or its
        name came in repaired. */
    juce::File getAudioFile() const;

    /** The tempo a second after the song start, at speed 1: the tempo of
        the grid's section there (ChipTempo), as the chip shows it; 0
        without a grid of two beats or more. */
    double getTempoAtStart() const;
    double getPlaybackTempo() const;
    double getCountInSeconds() const;
};
}
