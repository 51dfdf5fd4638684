#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace vn
{
/** Registers every format the program reads songs in: WAV (the default
    format), AIFF, Ogg Vorbis, Opus (.opus, and .ogg files that hold Opus)
    and, through FFmpeg, FLAC, mp3, m4a, aac, caf and the mu-law and A-law
    WAV files that JUCE's WAV reader refuses. The app's format
    manager and the tests are built with this one function. Call it on a
    fresh manager before any reader is made; afterwards the manager may be
    asked for readers from several threads at once. */
void registerAudioFormats (juce::AudioFormatManager& formats);

/** Base of the compressed formats that are only ever read (Opus, FFmpeg):
    float samples, mono or stereo, and no writer. */
class ReadOnlyAudioFormat : public juce::AudioFormat
{
public:
    using juce::AudioFormat::AudioFormat;

    juce::Array<int> getPossibleBitDepths() override { return { 32 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    /** Always nullptr: these files are read, never written. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override { return nullptr; }
    using juce::AudioFormat::createWriterFor;
};

/** Fills what a read could not deliver (a file that ends before its
    reported length) with silence. */
inline void clearRest (int* const* destSamples, int numDestChannels, int offset, int numSamples) noexcept
{
    for (int ch = 0; ch < numDestChannels; ++ch)
        if (destSamples[ch] != nullptr)
            juce::zeromem (destSamples[ch] + offset, sizeof (float) * (size_t) numSamples);
}
}
