#include "song/AudioFormats.h"

#include "song/FFmpegAudioFormat.h"
#include "song/OpusAudioFormat.h"
#include "song/VorbisAudioFormat.h"

namespace vn
{
void registerAudioFormats (juce::AudioFormatManager& formats)
{
    // WAV and AIFF come from JUCE. Its other readers are left out: the Ogg
    // Vorbis one believes the length the last page claims and pads what the
    // file lacks with silence (our Vorbis reader stops where the audio
    // does); the mp3 decoder reads past an array on damaged files, refuses
    // MPEG-2 and keeps the encoder's delay; the FLAC reader believes the
    // header's sample count and pads the rest with silence. mp3 and FLAC go
    // to FFmpeg, which counts the frames that are really there. Opus follows
    // Vorbis so that an .ogg file is tried as Vorbis first, then as Opus.
    // FFmpeg comes last: a WAV that JUCE refuses (mu-law, A-law) reaches it.
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new VorbisAudioFormat(), false);
    formats.registerFormat (new OpusAudioFormat(), false);
    formats.registerFormat (new FFmpegAudioFormat(), false);
}
}
