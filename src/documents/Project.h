#pragma once

#include "documents/SongState.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <optional>

/*  A project: the sound (four plug-in slots, input channels, blend, output
    level) and optionally a song with its practice settings. Also the format
    of the session file. Plain values, message thread only.
*/
namespace vn
{
/** The extension of project files (and of the session file). */
extern const char* const projectFileExtension;

struct ProjectSlot
{
    bool hasPlugin = false;
    juce::PluginDescription description;
    juce::MemoryBlock state;
    bool bypass = false;
};

struct Project
{
    std::array<ProjectSlot, 4> slots;
    bool hasInputChannels = false;
    juce::int32 inputFirst = 0;
    bool inputStereo = false;
    float blend = 0.0f;
    float out = 0.75f;
    bool hasPlayback = false;
    SongState playback;

    /** The root element "VANTRELO", owned by the caller. */
    std::unique_ptr<juce::XmlElement> createXml() const;

    /** Nothing when the element is not "VANTRELO"; never fails otherwise.
        repairs: what the parse that gave the element repaired. */
    static std::optional<Project> fromXml (const juce::XmlElement&, const XmlRepairs& repairs = {});

    /** True when the whole file was written; a failed save leaves the
        previous file as it was. */
    juce::Result saveToFile (const juce::File&) const;

    /** Nothing when the file is missing, not XML, or not a project. */
    static std::optional<Project> loadFromFile (const juce::File&);
};

/** The highest input channel index a document may name (devices have far
    fewer; anything above is damage). */
constexpr int maxInputChannel = 255;

juce::File getProjectsFolder();
juce::File getProjectFileForName (const juce::String& name);
juce::Array<juce::File> listProjectFiles();
bool compareProjectFiles (const juce::File& a, const juce::File& b);
}
