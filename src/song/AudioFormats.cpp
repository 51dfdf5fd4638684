#include "song/AudioFormats.h"

#include "song/FFmpegAudioFormat.h"
#include "song/OpusAudioFormat.h"
#include "song/VorbisAudioFormat.h"

#include "app/RegularFileInput.h"

#include <cstdio>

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

namespace
{
/*  JUCE's WAV and AIFF readers step through the data in blocks of this
    many bytes, so many frames at a time: a frame of 0 bytes is a division
    by zero (SIGFPE; the AIFF reader takes channels and bits from COMM as
    they stand), and a frame wider than the block makes every read take
    nothing and loop for ever (seen with a WAV; the AIFF reader's loop is
    the same). Their headers give the frame as channels times bits over 8. */
constexpr juce::int64 pcmReadBlockBytes = 480 * 3 * 4;

/*  The readers take both counts from 16-bit fields as signed numbers, so a
    field of 0x8000 or more arrives sign-extended to near 2^32, and two such
    overflow even a 64-bit product. No field holds more channels than this,
    and no PCM sample is wider than 64 bits: beyond either the header is
    refused before anything is multiplied. */
constexpr unsigned maxPcmChannels = 65535;
constexpr unsigned maxPcmBits = 64;

bool hasSteppableFrames (const juce::AudioFormatReader& reader)
{
    const auto format = reader.getFormatName();
    if (format != "WAV file" && format != "AIFF file")
        return true;

    if (reader.numChannels > maxPcmChannels || reader.bitsPerSample > maxPcmBits)
        return false;

    const auto frameBytes = ((juce::int64) reader.numChannels * (juce::int64) reader.bitsPerSample) / 8;
    return frameBytes > 0 && frameBytes <= pcmReadBlockBytes;
}
}

std::unique_ptr<juce::AudioFormatReader> createSongReader (juce::AudioFormatManager& formats,
                                                           const juce::File& file)
{
    // As juce::AudioFormatManager::createReaderFor (File), except for how the
    // file is opened and what is refused.
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);
        if (! format->canHandleFile (file))
            continue;

        auto in = openRegularFile (file);
        if (in == nullptr)
            return nullptr;

        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (in.release(), true));
        if (reader == nullptr)
            continue;

        // The reader has only parsed the header: nothing has been divided yet.
        if (! hasSteppableFrames (*reader))
            return nullptr;
        return reader;
    }
    return nullptr;
}

bool SequentialReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                    juce::int64 startSampleInFile, int numSamples)
{
    clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer,
                                       startSampleInFile, numSamples, lengthInSamples);
    if (numSamples <= 0)
        return true;

    if (startSampleInFile != position && ! seekTo (startSampleInFile))
        return false;

    const int got = position == startSampleInFile
                      ? deliver (destSamples, numDestChannels, startOffsetInDestBuffer, numSamples) : 0;
    if (got < numSamples)
    {
        if (failed)
            return false;
        // Ended before the reported length (a cut file): the rest is silence.
        clearRest (destSamples, numDestChannels, startOffsetInDestBuffer + got, numSamples - got);
    }
    return true;
}

int seekInputStream (juce::InputStream& in, juce::int64 offset, int whence)
{
    juce::int64 target = offset;

    if (whence == SEEK_CUR)
        target += in.getPosition();
    else if (whence == SEEK_END)
    {
        const auto total = in.getTotalLength();
        if (total < 0)
            return -1;
        target += total;
    }

    if (target < 0)
        return -1;

    return in.setPosition (target) ? 0 : -1;
}
}
