#include "song/AudioFormats.h"

#include "song/FFmpegAudioFormat.h"
#include "song/OpusAudioFormat.h"

namespace vn
{
void registerAudioFormats (juce::AudioFormatManager& formats)
{
    // WAV, AIFF, FLAC, Ogg Vorbis and mp3 come from JUCE. Opus follows Ogg
    // Vorbis so that an .ogg file is tried as Vorbis first, then as Opus.
    formats.registerBasicFormats();
    formats.registerFormat (new OpusAudioFormat(), false);
    formats.registerFormat (new FFmpegAudioFormat(), false);
}
}
