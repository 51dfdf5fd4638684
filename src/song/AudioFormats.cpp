#include "song/AudioFormats.h"

#include "song/FFmpegAudioFormat.h"
#include "song/OpusAudioFormat.h"
#include "song/VorbisAudioFormat.h"

#include "app/RegularFileInput.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>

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

/*  JUCE's WAV reader turns the channel mask of an extensible format chunk
    into a channel layout while it reads the header, before anything of ours
    sees the reader: it takes the mask's absolute value (undefined for
    0x80000000), and numbers the channels the mask leaves unnamed from 128
    up, in a channel type whose values end at 255 (undefined past 128
    unnamed channels). A file whose header would do either is kept from that
    reader. To see every format chunk the reader will read, the chunks are
    walked here exactly as it walks them. */
class WavHeaderBytes
{
public:
    explicit WavHeaderBytes (juce::InputStream& stream) : in (stream), size (stream.getTotalLength()) {}

    /** The little-endian value at pos; 0 when the file holds fewer bytes
        there, as the reader's own reads give. */
    juce::uint16 u16 (juce::int64 pos) { char b[2]; return read (pos, b, 2) ? juce::ByteOrder::littleEndianShort (b) : 0; }
    juce::uint32 u32 (juce::int64 pos) { char b[4]; return read (pos, b, 4) ? juce::ByteOrder::littleEndianInt (b) : 0; }
    juce::int64 i64 (juce::int64 pos)  { char b[8]; return read (pos, b, 8) ? (juce::int64) juce::ByteOrder::littleEndianInt64 (b) : 0; }

    juce::InputStream& in;
    const juce::int64 size;

private:
    bool read (juce::int64 pos, char* bytes, int n)
    {
        return pos >= 0 && pos <= size - n && in.setPosition (pos) && in.read (bytes, n) == n;
    }
};

constexpr juce::uint32 fourCC (const char (&name)[5]) noexcept
{
    return (juce::uint32) (unsigned char) name[0] | ((juce::uint32) (unsigned char) name[1] << 8)
         | ((juce::uint32) (unsigned char) name[2] << 16) | ((juce::uint32) (unsigned char) name[3] << 24);
}

/** Whether JUCE's reader can make a layout of the mask for the channel
    count as it reads it (a signed 16-bit field). */
bool juceCanLayOutChannels (juce::int32 mask, juce::int16 channels) noexcept
{
    if (mask == std::numeric_limits<juce::int32>::min())
        return false;

    const int named = juce::countNumberOfBits ((juce::uint32) std::abs (mask));
    const int total = channels;
    if (named == total || (total >= 0 && total <= 2 && mask == 0))
        return true;
    return total - named <= 128;
}

bool juceReadsWavChannelMasksSafely (juce::InputStream& in)
{
    WavHeaderBytes b (in);
    juce::uint64 end = 0;
    juce::int64 pos = 12, dataLength = 0;

    const auto first = b.u32 (0);
    const bool rf64 = first == fourCC ("RF64");
    if (! rf64 && first != fourCC ("RIFF"))
        return true;
    if (! rf64)
        end = (juce::uint64) b.u32 (4) + 8;
    if (b.u32 (8) != fourCC ("WAVE"))
        return true;

    if (rf64)
    {
        // Without its size chunk the reader reads no chunk at all.
        if (b.u32 (12) != fourCC ("ds64"))
            return true;
        const auto length = b.u32 (16);
        if (length < 28)
            return true;
        end = (juce::uint64) b.i64 (20) + 8;
        dataLength = b.i64 (28);
        pos = 20 + (juce::int64) length + (length & 1);
    }

    // Chunks whose header the reader skips only when it knows them: any
    // other of length 0 ends its walk.
    static constexpr juce::uint32 known[] = { fourCC ("bext"), fourCC ("smpl"), fourCC ("inst"), fourCC ("INST"),
                                              fourCC ("cue "), fourCC ("axml"), fourCC ("iXML"), fourCC ("LIST"),
                                              fourCC ("acid"), fourCC ("Trkn") };

    // Past the end of the file, every value the reader reads is 0.
    while (pos <= b.size - 8 && (juce::uint64) pos < end)
    {
        const auto type = b.u32 (pos);
        const auto length = b.u32 (pos + 4);
        const auto body = pos + 8;
        auto chunkEnd = body + (juce::int64) length + (length & 1);

        if (type == fourCC ("fmt "))
        {
            const auto format = b.u16 (body);
            if (format == 0x674f || format == 0x6750 || format == 0x6751
                || format == 0x676f || format == 0x6770 || format == 0x6771)
                return true;   // Vorbis in a WAV: the reader stops here
            if (format == 0xfffe && length >= 40
                && ! juceCanLayOutChannels ((juce::int32) b.u32 (body + 20), (juce::int16) b.u16 (body + 2)))
                return false;
        }
        else if (type == fourCC ("data"))
        {
            if (rf64 && dataLength > 0)
            {
                if (dataLength > std::numeric_limits<juce::int64>::max() - body - 1)
                    break;
                chunkEnd = body + dataLength + (dataLength & 1);
            }
        }
        else if (std::find (std::begin (known), std::end (known), type) == std::end (known) && length == 0)
        {
            break;
        }

        pos = chunkEnd;
    }
    return true;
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

        // Left to the formats after it (FFmpeg may read such a file its own way).
        if (dynamic_cast<juce::WavAudioFormat*> (format) != nullptr
            && (! juceReadsWavChannelMasksSafely (*in) || ! in->setPosition (0)))
            continue;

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
