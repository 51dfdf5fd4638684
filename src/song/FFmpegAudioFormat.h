#pragma once

#include "song/AudioFormats.h"

#include <atomic>

/*  Reads compressed files that no other format here reads (m4a, aac, caf:
    AAC, ALAC and PCM inside MP4, ADTS and CAF containers; mp3, gapless from
    its LAME or Xing header; FLAC; the PCM WAVs JUCE's reader can't take:
    mu-law, A-law, 64-bit float, 12 or 20-bit samples) through FFmpeg's
    libavformat and libavcodec. The reader reports the exact number of
    samples the decoder delivers (encoder priming and padding removed), found
    by a pass over the packets when it opens. Only the demuxers for these
    containers are allowed, so a file can never make FFmpeg open other files
    or network streams. Reading only; readers are used by one thread at a time.
*/
namespace vn
{
class FFmpegAudioFormat : public ReadOnlyAudioFormat
{
public:
    FFmpegAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    /** The same; the pass over the packets (which for a long file of tiny
        packets is seconds of work) stops when cancel is set, and then
        nullptr is returned. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails,
                                              const std::atomic<bool>* cancel);
};
}
