// Projects, set lists and the session file: bytes through the safe XML
// reader, then through both document readers, and the texts they read
// through JUCE's string steps.
#include "FuzzSupport.h"

#include "documents/Project.h"
#include "documents/SafeXml.h"
#include "documents/SetList.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    vn::fuzz::initialiseJuceOnce();

    if (const auto xml = vn::readXmlSafely (data, size); xml.root != nullptr)
    {
        if (const auto project = vn::Project::fromXml (*xml.root, xml.repairs))
            vn::fuzz::stepThroughText (project->playback.file);

        if (const auto set = vn::SetList::fromXml (*xml.root, xml.repairs))
        {
            vn::fuzz::stepThroughText (set->name);
            for (const auto& song : set->songs)
            {
                vn::fuzz::stepThroughText (song.state.file);
                vn::fuzz::stepThroughText (song.sound);
            }
        }
    }
    return 0;
}
