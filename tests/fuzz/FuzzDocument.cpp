// Projects, set lists and the session file: bytes through the safe XML
// reader, then through both document readers, and the texts they read
// through JUCE's string steps.
#include "FuzzSupport.h"

#include "documents/Project.h"
#include "documents/SafeXml.h"
#include "song/ChipTempo.h"
#include "documents/SetList.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    vn::fuzz::initialiseJuceOnce();

    if (const auto xml = vn::readXmlSafely (data, size); xml.root != nullptr)
    {
        if (const auto project = vn::Project::fromXml (*xml.root, xml.repairs))
        {
            vn::fuzz::stepThroughText (project->playback.file);

            // Tempo sections a document kept beside its beats: read along
            // the grid, then written back as a save would.
            if (const auto& grid = project->playback.grid; grid != nullptr)
                if (const auto sections = vn::ChipTempo::of (*grid))
                {
                    for (const double t : { -1.0, grid->beats.front(), 0.5 * (grid->beats.front() + grid->beats.back()),
                                            grid->beats.back(), grid->beats.back() + 10.0 })
                        (void) sections->numberAt (*grid, t);
                    (void) sections->rangeOf (*grid);
                }
            (void) project->createXml();
        }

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
