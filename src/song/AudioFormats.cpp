#include "song/AudioFormats.h"

#include "song/FFmpegAudioFormat.h"
#include "song/OpusAudioFormat.h"
#include "song/VorbisAudioFormat.h"

#include "app/RegularFileInput.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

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

constexpr juce::uint32 fourCC (const char (&name)[5]) noexcept
{
    return (juce::uint32) (unsigned char) name[0] | ((juce::uint32) (unsigned char) name[1] << 8)
         | ((juce::uint32) (unsigned char) name[2] << 16) | ((juce::uint32) (unsigned char) name[3] << 24);
}

/*  JUCE's WAV reader turns the channel mask of an extensible format chunk
    into a channel layout while it reads the header, before anything of ours
    sees the reader: it takes the mask's absolute value (undefined for
    0x80000000), and numbers the channels the mask leaves unnamed from 128
    up, in a channel type whose values end at 255 (undefined past 128
    unnamed channels). A file whose format would do either is kept from
    that reader. The channel count is read as the reader reads it, a signed
    16-bit field. */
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

/*  Everything in a WAV or AIFF file but its format and its audio (loops,
    cue points and labels, broadcast, instrument and INFO chunks, markers,
    comments, tags) is of no use to the program, and JUCE's readers parse
    all of it by the sizes the file claims: an 80-byte WAV whose sampler
    chunk claims 2 GB and 2^31 loops made the reader allocate gigabytes; each
    of 20,000 empty labels made it read the rest of the file; a 4 GB
    broadcast chunk whose allocation failed was read through the null block;
    an RF64 data length overflowed its signed position.

    So those readers never see the file itself. The chunks are walked here,
    every size taken as unsigned and checked against the file's length in
    64 bits, and the reader gets a file of two parts: a header written
    here around the file's own format chunk, then the file's audio bytes,
    read from the file as the reader asks for them. A file whose sizes
    overflow a 64-bit position is not given to the reader at all. */
struct PcmLayout
{
    juce::MemoryBlock header;               // the made header, up to the first audio byte
    juce::uint64 audioStart = 0, audioBytes = 0;   // where the audio lies in the file
};

// More chunks than any real file holds before its audio: the walk ends there
// and the file is refused, so that no header makes the walk itself long.
constexpr int maxChunksWalked = 1 << 16;
constexpr juce::uint64 maxPosition = (juce::uint64) std::numeric_limits<juce::int64>::max();

/*  Values at positions of a file, read within its length; nothing (false)
    for a position whose bytes the file does not hold. */
class FileBytes
{
public:
    explicit FileBytes (juce::InputStream& stream)
        : in (stream), size ((juce::uint64) std::max<juce::int64> (0, stream.getTotalLength())) {}

    bool read (juce::uint64 pos, void* bytes, juce::uint64 n)
    {
        return n <= size && pos <= size - n && in.setPosition ((juce::int64) pos)
            && in.read (bytes, (int) n) == (int) n;
    }

    std::optional<juce::uint32> u32le (juce::uint64 pos) { char b[4]; return read (pos, b, 4) ? std::optional (juce::ByteOrder::littleEndianInt (b)) : std::nullopt; }
    std::optional<juce::uint32> u32be (juce::uint64 pos) { char b[4]; return read (pos, b, 4) ? std::optional (juce::ByteOrder::bigEndianInt (b)) : std::nullopt; }
    std::optional<juce::uint64> u64le (juce::uint64 pos) { char b[8]; return read (pos, b, 8) ? std::optional (juce::ByteOrder::littleEndianInt64 (b)) : std::nullopt; }

    juce::InputStream& in;
    const juce::uint64 size;
};

/** A chunk header within the file: its type and the size it claims. */
struct Chunk
{
    juce::uint32 type = 0;
    juce::uint64 body = 0, length = 0;
};

void writeU32le (juce::MemoryOutputStream& out, juce::uint64 v) { out.writeInt ((int) (juce::uint32) std::min<juce::uint64> (v, 0xffffffffu)); }
void writeU32be (juce::MemoryOutputStream& out, juce::uint64 v) { out.writeIntBigEndian ((int) (juce::uint32) std::min<juce::uint64> (v, 0xffffffffu)); }

bool isVorbisInWav (juce::uint16 format) noexcept
{
    return format == 0x674f || format == 0x6750 || format == 0x6751
        || format == 0x676f || format == 0x6770 || format == 0x6771;
}

/** The format chunk and the audio of a RIFF or RF64 WAV; nothing when the
    file holds no such pair JUCE's reader could read. */
std::optional<PcmLayout> wavLayout (juce::InputStream& in)
{
    FileBytes b (in);
    const auto first = b.u32le (0);
    const bool rf64 = first == fourCC ("RF64");
    if ((! rf64 && first != fourCC ("RIFF")) || b.u32le (8) != fourCC ("WAVE"))
        return std::nullopt;

    // Chunks are read up to the end the RIFF header (or ds64) gives, as the
    // reader reads them.
    juce::uint64 end = 0, pos = 12, rf64DataLength = 0;
    if (rf64)
    {
        const auto length = b.u32le (16);
        const auto riffLength = b.u64le (20), dataLength = b.u64le (28);
        if (b.u32le (12) != fourCC ("ds64") || ! length || *length < 28 || ! riffLength || ! dataLength
            || *riffLength > maxPosition - 8 || *dataLength > maxPosition)
            return std::nullopt;
        end = *riffLength + 8;
        rf64DataLength = *dataLength;
        pos = 20 + (juce::uint64) *length + (*length & 1);
    }
    else
    {
        end = (juce::uint64) *b.u32le (4) + 8;
    }

    std::optional<Chunk> format, data;
    for (int walked = 0; pos < end && (! format || ! data); ++walked)
    {
        const auto type = b.u32le (pos), claimed = b.u32le (pos + 4);
        if (! type || ! claimed || walked == maxChunksWalked)
            break;

        Chunk c { *type, pos + 8, *claimed };
        // An RF64 data chunk's length is the one in ds64 (when there is one).
        if (c.type == fourCC ("data") && rf64 && rf64DataLength > 0)
            c.length = rf64DataLength;

        // Both terms are below 2^63: the sum cannot wrap in 64 bits.
        const auto next = c.body + c.length + (c.length & 1);
        if (next > maxPosition)
            return std::nullopt;

        if (c.type == fourCC ("fmt ") && ! format)
            format = c;
        else if (c.type == fourCC ("data") && ! data)
            data = c;
        pos = next;
    }

    // The reader takes 16 bytes of the format, 40 of an extensible one.
    if (! format || ! data || format->length < 16)
        return std::nullopt;
    const auto formatBytes = std::min<juce::uint64> (format->length, 40);

    char head[40] = {};
    if (! b.read (format->body, head, formatBytes))
        return std::nullopt;
    const auto code = juce::ByteOrder::littleEndianShort (head);
    if (isVorbisInWav (code))
        return std::nullopt;   // JUCE would hand it to its Vorbis reader
    if (code == 0xfffe && formatBytes >= 40
        && ! juceCanLayOutChannels ((juce::int32) juce::ByteOrder::littleEndianInt (head + 20),
                                    (juce::int16) juce::ByteOrder::littleEndianShort (head + 2)))
        return std::nullopt;

    // A file cut short holds less audio than it claims: the reader gets what is there.
    PcmLayout layout;
    layout.audioStart = data->body;
    layout.audioBytes = data->body < b.size ? std::min (data->length, b.size - data->body) : 0;

    juce::MemoryOutputStream out (layout.header, false);
    const auto riffLength = 4 + (8 + formatBytes) + 8 + layout.audioBytes;
    if (rf64)
    {
        out.write ("RF64", 4);
        out.writeInt (-1);
        out.write ("WAVEds64", 8);
        out.writeInt (28);
        out.writeInt64 ((juce::int64) (riffLength + 8 + 28));
        out.writeInt64 ((juce::int64) layout.audioBytes);
        out.writeInt64 (0);
        out.writeInt (0);
    }
    else
    {
        out.write ("RIFF", 4);
        writeU32le (out, riffLength);
        out.write ("WAVE", 4);
    }
    out.write ("fmt ", 4);
    out.writeInt ((int) formatBytes);
    out.write (head, (size_t) formatBytes);
    out.write ("data", 4);
    if (rf64)
        out.writeInt (-1);
    else
        writeU32le (out, layout.audioBytes);
    out.flush();
    return layout;
}

/** The COMM chunk and the sound data of an AIFF or AIFF-C file; nothing when
    the file holds no such pair JUCE's reader could read. */
std::optional<PcmLayout> aiffLayout (juce::InputStream& in)
{
    FileBytes b (in);
    const auto formLength = b.u32be (4);
    const auto kind = b.u32le (8);
    if (b.u32le (0) != fourCC ("FORM") || ! formLength || (kind != fourCC ("AIFF") && kind != fourCC ("AIFC")))
        return std::nullopt;
    // The reader takes the FORM length as a signed number: past 2^31 it reads nothing.
    if (*formLength > 0x7fffffffu)
        return std::nullopt;

    const juce::uint64 end = 8 + (juce::uint64) *formLength;
    juce::uint64 pos = 12;
    std::optional<Chunk> comm, sound;
    for (int walked = 0; pos < end && (! comm || ! sound); ++walked)
    {
        const auto type = b.u32le (pos), claimed = b.u32be (pos + 4);
        if (! type || ! claimed || walked == maxChunksWalked)
            break;

        Chunk c { *type, pos + 8, *claimed };
        if (c.type == fourCC ("COMM") && ! comm)
            comm = c;
        else if (c.type == fourCC ("SSND") && ! sound)
            sound = c;
        const auto chunkEnd = c.body + c.length;   // below 2^34
        pos = chunkEnd + (chunkEnd & 1);
    }

    // COMM: channels, frames, bits and the rate in 18 bytes; an AIFF-C's
    // compression type in the 4 after them, when the chunk holds them.
    if (! comm || ! sound || comm->length < 18)
        return std::nullopt;
    const auto commBytes = comm->length >= 22 ? 22 : 18;
    unsigned char commData[22] = {};
    if (! b.read (comm->body, commData, (juce::uint64) commBytes))
        return std::nullopt;

    // SSND: an offset to the first frame and a block size, then the frames.
    const auto offset = b.u32be (sound->body);
    if (! offset || sound->length < 8)
        return std::nullopt;
    PcmLayout layout;
    layout.audioStart = sound->body + 8 + *offset;
    const auto audioEnd = std::min (sound->body + sound->length, b.size);
    layout.audioBytes = audioEnd > layout.audioStart ? audioEnd - layout.audioStart : 0;

    // The reader takes the frame count from COMM and trusts it when SSND
    // came first; it is held to the frames the audio holds.
    const auto channels = juce::ByteOrder::bigEndianShort (commData);
    const auto bits = juce::ByteOrder::bigEndianShort (commData + 6);
    const auto frameBytes = ((juce::uint64) channels * bits) / 8;
    if (frameBytes > 0)
    {
        const auto frames = std::min<juce::uint64> (juce::ByteOrder::bigEndianInt (commData + 2), layout.audioBytes / frameBytes);
        commData[2] = (unsigned char) (frames >> 24);
        commData[3] = (unsigned char) (frames >> 16);
        commData[4] = (unsigned char) (frames >> 8);
        commData[5] = (unsigned char) frames;
    }

    juce::MemoryOutputStream out (layout.header, false);
    out.write ("FORM", 4);
    writeU32be (out, 4 + (8 + (juce::uint64) commBytes) + (8 + 8 + layout.audioBytes));
    out.writeInt ((int) *kind);
    out.write ("COMM", 4);
    out.writeIntBigEndian (commBytes);
    out.write (commData, (size_t) commBytes);
    out.write ("SSND", 4);
    writeU32be (out, 8 + layout.audioBytes);
    out.writeIntBigEndian (0);
    out.writeIntBigEndian (0);
    out.flush();
    return layout;
}

/*  The made header followed by the file's audio, as one stream. Positions
    past the end read nothing, as at the end of a file. */
class HeaderThenAudioStream final : public juce::InputStream
{
public:
    HeaderThenAudioStream (std::unique_ptr<juce::InputStream> fileStream, PcmLayout l)
        : file (std::move (fileStream)), layout (std::move (l)),
          headerBytes ((juce::int64) layout.header.getSize()),
          total (headerBytes + (juce::int64) layout.audioBytes)
    {
    }

    juce::int64 getTotalLength() override { return total; }
    bool isExhausted() override { return position >= total; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit<juce::int64> (0, total, newPosition);
        return true;
    }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        auto* dest = static_cast<char*> (destBuffer);
        int done = 0;

        if (maxBytesToRead > 0 && position < headerBytes)
        {
            const auto n = (int) std::min<juce::int64> (maxBytesToRead, headerBytes - position);
            std::memcpy (dest, static_cast<const char*> (layout.header.getData()) + position, (size_t) n);
            position += n;
            done = n;
        }

        if (done < maxBytesToRead && position < total)
        {
            const auto n = (int) std::min<juce::int64> (maxBytesToRead - done, total - position);
            const auto at = (juce::int64) layout.audioStart + (position - headerBytes);
            if (file->getPosition() != at && ! file->setPosition (at))
                return done;
            const int got = file->read (dest + done, n);
            if (got > 0)
            {
                position += got;
                done += got;
            }
        }
        return done;
    }

private:
    std::unique_ptr<juce::InputStream> file;
    const PcmLayout layout;
    const juce::int64 headerBytes, total;
    juce::int64 position = 0;
};
}

std::unique_ptr<juce::AudioFormatReader> createSongReader (juce::AudioFormatManager& formats,
                                                           const juce::File& file)
{
    // As juce::AudioFormatManager::createReaderFor (File), except for how the
    // file is opened, what JUCE's own readers see of it, and what is refused.
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);
        if (! format->canHandleFile (file))
            continue;

        auto in = openRegularFile (file);
        if (in == nullptr)
            return nullptr;

        const bool wav = dynamic_cast<juce::WavAudioFormat*> (format) != nullptr;
        if (wav || dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr)
        {
            auto layout = wav ? wavLayout (*in) : aiffLayout (*in);
            // Left to the formats after it (FFmpeg may read such a file its own way).
            if (! layout)
                continue;
            in = std::make_unique<HeaderThenAudioStream> (std::move (in), std::move (*layout));
        }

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
