#include "documents/SetList.h"
#include "documents/DocumentFiles.h"
#include "documents/NumberText.h"
#include "documents/Project.h"
#include "documents/SafeXml.h"

namespace vn
{
const char* const setFileExtension = ".vantreloset";
const double SetEntry::maxSongLength = 100.0 * 3600.0;

double SetEntry::getPlayDuration() const
{
    const double speed = state.speed > 0.0 ? state.speed : 1.0;
    return state.getCountInSeconds() + juce::jmax (length - juce::jmax (state.songStart, 0.0), 0.0) / speed;
}

std::unique_ptr<juce::XmlElement> SetList::createXml() const
{
    auto root = std::make_unique<juce::XmlElement> ("VANTRELOSET");
    root->setAttribute ("version", 1);
    root->setAttribute ("name", name);
    root->setAttribute ("pause", (int) pause);

    // Built from the last song back, each put in front: JUCE appends a
    // child by walking the whole list, which makes a set of a hundred
    // thousand songs take minutes to write.
    for (auto it = songs.rbegin(); it != songs.rend(); ++it)
    {
        const auto& entry = *it;
        auto* e = new juce::XmlElement ("SONG");
        root->prependChildElement (e);
        entry.state.writeToXml (*e);
        e->setAttribute ("length", xmlDoubleText (entry.length));
        if (entry.stopAfter)
            e->setAttribute ("stopAfter", 1);
        if (entry.pauseAfter >= 0)
            e->setAttribute ("pauseAfter", (int) entry.pauseAfter);
        if (entry.sound.isNotEmpty())
            e->setAttribute ("sound", entry.sound);
    }
    return root;
}

std::optional<SetList> SetList::fromXml (const juce::XmlElement& root, const XmlRepairs& repairs)
{
    if (root.getTagName() != "VANTRELOSET")
        return std::nullopt;

    SetList set;
    set.name = root.getStringAttribute ("name");
    set.pause = root.hasAttribute ("pause") ? readInt (root, "pause", 2, 0, 60) : 2;

    set.songs.reserve ((size_t) root.getNumChildElements());
    for (auto* e : root.getChildWithTagNameIterator ("SONG"))
    {
        SetEntry entry;
        entry.state = SongState::fromXml (*e, repairs);
        entry.state.loop = false;   // a set song never starts with its loop on
        // Bounded like the speed and the pauses: the set page turns lengths
        // into whole seconds and clock times, which a damaged 1e300 would
        // overflow. No song the program plays comes near 100 hours.
        entry.length = readDouble (*e, "length", 0.0, 0.0, SetEntry::maxSongLength);
        entry.stopAfter = readFlag (*e, "stopAfter", false);
        entry.pauseAfter = e->hasAttribute ("pauseAfter") ? readInt (*e, "pauseAfter", 0, 0, 60) : -1;
        entry.sound = e->getStringAttribute ("sound");
        set.songs.push_back (std::move (entry));
    }
    return set;
}

juce::Result SetList::saveToFile (const juce::File& file) const
{
    JUCE_ASSERT_MESSAGE_THREAD
    return writeXmlSafely (*createXml(), file);
}

std::optional<SetList> SetList::loadFromFile (const juce::File& file)
{
    JUCE_ASSERT_MESSAGE_THREAD
    try
    {
        const auto xml = readXmlFileSafely (file);
        if (xml.root == nullptr)
            return std::nullopt;

        auto set = fromXml (*xml.root, xml.repairs);
        if (set && set->name.isEmpty())
            set->name = displayNameOfPath (file.getFullPathName());
        return set;
    }
    catch (const std::bad_alloc&)
    {
        return std::nullopt;   // a file too big for the memory left reads as unreadable
    }
}

void SetList::moveSong (int from, int to)
{
    const int n = (int) songs.size();
    if (from < 0 || from >= n || to < 0 || to >= n || from == to)
        return;

    auto entry = std::move (songs[(size_t) from]);
    songs.erase (songs.begin() + from);
    songs.insert (songs.begin() + to, std::move (entry));
}

juce::int32 SetList::getPauseAfter (int index) const
{
    const int n = (int) songs.size();
    if (index < 0 || index >= n - 1)
        return 0;
    const auto own = songs[(size_t) index].pauseAfter;
    return own >= 0 ? own : pause;
}

double SetList::getStartTime (int count) const
{
    double t = 0.0;
    for (int i = 0; i < count && i < (int) songs.size(); ++i)
        t += songs[(size_t) i].getPlayDuration() + getPauseAfter (i);
    return t;
}

double SetList::getTotalDuration() const
{
    return getStartTime ((int) songs.size());
}

juce::File getSetsFolder()
{
    return getProjectsFolder().getSiblingFile ("Sets");
}

juce::File getSetFileForName (const juce::String& name)
{
    return fileForUserName (getSetsFolder(), name, "Untitled set", setFileExtension);
}
}
