#pragma once

#include "song/AudioFormats.h"

/*  Reads Ogg Opus files through opusfile: float samples at 48 kHz with the
    exact length that opusfile reports (pre-skip and end trimming applied).
    Reading only; nothing here writes Opus. Claims .opus and .ogg, so it is
    registered after the Ogg Vorbis format and takes the .ogg files that hold
    Opus. Readers are used by one thread at a time, like every JUCE reader.
*/
namespace vn
{
class OpusAudioFormat : public ReadOnlyAudioFormat
{
public:
    OpusAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return { 48000 }; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;
};
}
