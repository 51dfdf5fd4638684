#include "song/AudioFormats.h"

#include "song/FFmpegAudioFormat.h"
#include "song/OpusAudioFormat.h"

namespace vn
{
void registerAudioFormats (juce::AudioFormatManager& formats)
{
    // WAV, AIFF and Ogg Vorbis come from JUCE. JUCE's mp3 decoder is left
    // out (it reads past an array on damaged files, refuses MPEG-2 and keeps
    // the encoder's delay), and so is its FLAC reader, which believes the
    // header's sample count and pads whatever the file lacks with silence:
    // both go to FFmpeg, which counts the frames that are really there.
    // Opus follows Ogg Vorbis so that an .ogg file is tried as Vorbis
    // first, then as Opus. FFmpeg comes last: a WAV that JUCE refuses
    // (mu-law, A-law) reaches it.
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
    formats.registerFormat (new OpusAudioFormat(), false);
    formats.registerFormat (new FFmpegAudioFormat(), false);
}
}
