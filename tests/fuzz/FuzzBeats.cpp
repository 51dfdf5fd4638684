// The beat times text of a saved grid ("BEATS"), whatever its bytes: the
// raw input, not only text the XML layer has already checked.
#include "FuzzSupport.h"

#include "song/BeatGrid.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (data)),
                             juce::CharPointer_UTF8 (reinterpret_cast<const char*> (data) + size));
    (void) vn::parseBeatTimes (text);
    return 0;
}
