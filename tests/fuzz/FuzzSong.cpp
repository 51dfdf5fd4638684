// A song file of one format (VN_FUZZ_SONG_EXTENSION), loaded as a dropped
// file is: decoded, measured, normalised and converted to 48 kHz.
#include "FuzzSupport.h"

#include "song/AudioFormats.h"
#include "song/Song.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    vn::fuzz::initialiseJuceOnce();
    auto& formats = vn::fuzz::keptForTheRun<juce::AudioFormatManager>();
    if (formats.getNumKnownFormats() == 0)
        vn::registerAudioFormats (formats);

    const auto file = vn::fuzz::writeScratchFile (data, size, VN_FUZZ_SONG_EXTENSION);
    juce::String error;
    (void) vn::loadSong (file.getFullPathName(), formats, 48000.0, error);
    return 0;
}
