/*
 * Turns a Project into an XML tree rooted at "VANTRELO" and back, and saves and loads it through
 * the safe XML reader and writer. It also finds, names and sorts the project files in the Projects
 * folder. createXml writes only the slots that hold a plug-in, each with its index, and fromXml
 * puts each SLOT back at that index. fromXml passes the parse's repairs on to SongState, so the
 * tree must outlive that call.
 */
#include "documents/Project.h"
#include "documents/DocumentFiles.h"
#include "documents/SafeXml.h"

#include "app/SafeText.h"

namespace vn
{
const char* const projectFileExtension = ".vantrelo";

std::unique_ptr<juce::XmlElement> Project::createXml() const
{
    auto root = std::make_unique<juce::XmlElement> ("VANTRELO");
    root->setAttribute ("version", 1);

    auto* sound = root->createNewChildElement ("SOUND");
    sound->setAttribute ("blend", (double) blend);
    sound->setAttribute ("out", (double) out);

    // fromXml sets hasInputChannels from whether "inputFirst" is present, so leaving these
    // attributes out round-trips the flag.
    if (hasInputChannels)
    {
        sound->setAttribute ("inputFirst", (int) inputFirst);
        sound->setAttribute ("inputStereo", inputStereo ? 1 : 0);
    }

    // Empty slots are skipped, so a file holding only slot 2 loads with slots 0, 1 and 3 empty.
    for (int i = 0; i < (int) slots.size(); ++i)
    {
        const auto& slot = slots[(size_t) i];
        if (! slot.hasPlugin)
            continue;

        auto* e = sound->createNewChildElement ("SLOT");
        e->setAttribute ("index", i);
        e->setAttribute ("bypass", slot.bypass ? 1 : 0);
        e->addChildElement (slot.description.createXml().release());
        // Written as base64 text and read back by decodeMemoryBlockText.
        e->createNewChildElement ("STATE")->addTextElement (slot.state.toBase64Encoding());
    }

    if (hasPlayback)
        playback.writeToXml (*root->createNewChildElement ("PLAYBACK"));

    return root;
}

std::optional<Project> Project::fromXml (const juce::XmlElement& root, const XmlRepairs& repairs)
{
    if (! root.hasTagName ("VANTRELO"))
        return std::nullopt;

    Project p;

    if (auto* sound = root.getChildByName ("SOUND"))
    {
        // The engine expects a blend of -1..1 and a level of 0..1; a damaged
        // file must not turn into a deafening output.
        p.blend = (float) readDouble (*sound, "blend", 0.0, -1.0, 1.0);
        p.out   = (float) readDouble (*sound, "out", 0.75, 0.0, 1.0);
        p.hasInputChannels = sound->hasAttribute ("inputFirst");
        p.inputFirst  = readInt (*sound, "inputFirst", 0, 0, maxInputChannel);
        p.inputStereo = readFlag (*sound, "inputStereo", false);

        for (auto* e : sound->getChildWithTagNameIterator ("SLOT"))
        {
            if (! e->hasAttribute ("index"))
                continue;
            // Whatever readInt gives back, the check below lets only 0..3 reach the array.
            const int index = readInt (*e, "index", -1, -1, 4);
            if (index < 0 || index > 3)
                continue;

            auto& slot = p.slots[(size_t) index];
            if (auto* plugin = e->getChildByName ("PLUGIN"))
                slot.hasPlugin = slot.description.loadFromXml (*plugin);
            slot.bypass = readFlag (*e, "bypass", false);

            if (auto* state = e->getChildByName ("STATE"))
                decodeMemoryBlockText (state->getAllSubText().trim(), slot.state);
        }
    }

    if (auto* playback = root.getChildByName ("PLAYBACK"))
    {
        p.hasPlayback = true;
        // SongState can ask the repairs only while this tree lives.
        p.playback = SongState::fromXml (*playback, repairs);
    }

    return p;
}

juce::Result Project::saveToFile (const juce::File& file) const
{
    JUCE_ASSERT_MESSAGE_THREAD
    return writeXmlSafely (*createXml(), file);
}

std::optional<Project> Project::loadFromFile (const juce::File& file)
{
    JUCE_ASSERT_MESSAGE_THREAD
    try
    {
        // xml lives until the end of this if, so the tree that fromXml reads and its repairs stay
        // valid through the call.
        if (const auto xml = readXmlFileSafely (file); xml.root != nullptr)
            return fromXml (*xml.root, xml.repairs);
    }
    catch (const std::bad_alloc&) {}   // a file too big for the memory left reads as unreadable
    return std::nullopt;
}

juce::File getProjectsFolder()
{
    return getApplicationFolder().getChildFile ("Projects");
}

juce::File getProjectFileForName (const juce::String& name)
{
    return fileForUserName (getProjectsFolder(), name, "Untitled", projectFileExtension);
}

bool compareProjectFiles (const juce::File& a, const juce::File& b)
{
    return naturalLess (displayNameOfPath (a.getFullPathName()), displayNameOfPath (b.getFullPathName()));
}

juce::Array<juce::File> listProjectFiles()
{
    // A name JUCE can't hold is left out (see app/SafeText.h).
    auto files = findChildFilesSafely (getProjectsFolder(), juce::File::findFiles,
                                       juce::String ("*") + projectFileExtension);
    // Natural order of display names; a stable sort keeps equal names in the order the folder
    // listing gave.
    std::stable_sort (files.begin(), files.end(), compareProjectFiles);
    return files;
}
}
