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

    if (auto xml = vn::parseXmlSafely (data, size))
    {
        if (const auto project = vn::Project::fromXml (*xml))
            vn::fuzz::stepThroughText (project->playback.file);

        if (const auto set = vn::SetList::fromXml (*xml))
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
