#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/*  Reads Ogg Opus files through opusfile: float samples at 48 kHz with the
    exact length that opusfile reports (pre-skip and end trimming applied).
    Reading only; nothing here writes Opus. Claims .opus and .ogg, so it is
    registered after the Ogg Vorbis format and takes the .ogg files that hold
    Opus. Readers are used by one thread at a time, like every JUCE reader.
*/
namespace vn
{
class OpusAudioFormat : public juce::AudioFormat
{
public:
    OpusAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return { 48000 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 32 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    /** Always nullptr: Opus files are read, never written. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override;
    using juce::AudioFormat::createWriterFor;
};
}
