// Projects, set lists and the session file: bytes through the safe XML
// reader, then through both document readers.
#include "FuzzSupport.h"

#include "documents/Project.h"
#include "documents/SafeXml.h"
#include "documents/SetList.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    vn::fuzz::initialiseJuceOnce();

    if (auto xml = vn::parseXmlSafely (data, size))
    {
        (void) vn::Project::fromXml (*xml);
        (void) vn::SetList::fromXml (*xml);
    }
    return 0;
}
