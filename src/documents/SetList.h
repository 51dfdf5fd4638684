#pragma once

#include "documents/SongState.h"

#include <optional>
#include <vector>

/*  A set list: a named, ordered list of songs, each with its practice
    settings, its sound (a project name), stop-after and its pause. Plain
    values, message thread only.
*/
namespace vn
{
/** The extension of set files. */
extern const char* const setFileExtension;

struct SetEntry
{
    SongState state;
    bool stopAfter = false;
    juce::int32 pauseAfter = -1;    ///< -1: the set's pause; else 0..60 s
    juce::String sound;
    double length = 0.0;            ///< s at speed 1; 0 until measured

    /** The longest length a set file may give (100 hours); longer ones are
        read as this. */
    static const double maxSongLength;

    /** Count-in plus the song from its start, at its speed. */
    double getPlayDuration() const;
};

struct SetList
{
    juce::String name;
    juce::int32 pause = 2;
    std::vector<SetEntry> songs;

    std::unique_ptr<juce::XmlElement> createXml() const;
    /** repairs: what the parse that gave the element repaired. */
    static std::optional<SetList> fromXml (const juce::XmlElement&, const XmlRepairs& repairs = {});
    juce::Result saveToFile (const juce::File&) const;

    /** A set without a name is named after its file. */
    static std::optional<SetList> loadFromFile (const juce::File&);

    void moveSong (int from, int to);
    juce::int32 getPauseAfter (int index) const;
    double getStartTime (int count) const;
    double getTotalDuration() const;
};

juce::File getSetsFolder();
juce::File getSetFileForName (const juce::String& name);
}
