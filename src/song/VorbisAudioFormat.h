#pragma once

#include "song/AudioFormats.h"

/*  Reads Ogg Vorbis files through libvorbisfile. JUCE's own Ogg Vorbis reader
    believes the length the last page claims and pads whatever the file does
    not hold with silence, so a cut or damaged file would load as minutes of
    nothing; this one says where the audio really ends (SequentialReader).
    Claims .ogg; an .ogg file that holds Opus is left to the Opus
    format registered after this one. Reading only; readers are used by one
    thread at a time.
*/
namespace vn
{
class VorbisAudioFormat : public ReadOnlyAudioFormat
{
public:
    VorbisAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;
};
}
