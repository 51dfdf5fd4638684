#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/*  The songs the benchmarks make, written as 16-bit WAV files so that they
    are loaded the way the program loads a song. Header-only. */
namespace vn::bench
{
/** Writes b at fs to file, replacing it; false when it can't. */
inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& b, double fs)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
    if (out == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (out.get(), fs, (unsigned) b.getNumChannels(), 16, {}, 0));
    if (writer == nullptr)
        return false;
    out.release();
    return writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}
}
