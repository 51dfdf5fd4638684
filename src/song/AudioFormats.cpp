#include "song/AudioFormats.h"

#include "song/Cancel.h"
#include "song/FFmpegAudioFormat.h"
#include "song/OpusAudioFormat.h"
#include "song/VorbisAudioFormat.h"

#include "app/RegularFileInput.h"

#include <algorithm>
#include <cmath>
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
    // FFmpeg comes last: a WAV that JUCE's reader can't take (mu-law, A-law,
    // 64-bit float, 12 or 20-bit PCM) reaches it.
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new VorbisAudioFormat(), false);
    formats.registerFormat (new OpusAudioFormat(), false);
    formats.registerFormat (new FFmpegAudioFormat(), false);
}

juce::String getSongFilePatterns (const juce::AudioFormatManager& formats)
{
    // The same list that createSongReader asks (canHandleFile goes by these
    // extensions), so that a chooser offers exactly what loads.
    juce::StringArray extensions;
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        for (const auto& ext : formats.getKnownFormat (i)->getFileExtensions())
            extensions.addIfNotAlreadyThere (ext.trimCharactersAtStart (".").toLowerCase());
    extensions.removeEmptyStrings();

    juce::StringArray patterns;
    for (const auto& ext : extensions)
    {
        patterns.add ("*." + ext);
        patterns.add ("*." + ext.toUpperCase());
    }
    return patterns.joinIntoString (";");
}

namespace
{
/*  JUCE's WAV and AIFF readers step through the data in blocks of this
    many bytes, so many frames at a time: a frame wider than the block makes
    every read take nothing and loop for ever (seen with a WAV; the AIFF
    reader's loop is the same), and a frame of 0 bytes is a division by
    zero. Their headers give the frame as channels times bits over 8. */
constexpr juce::uint64 pcmReadBlockBytes = 480 * 3 * 4;

/** What a walk decided about a WAV or AIFF file. */
enum class Verdict
{
    read,     // JUCE's reader gets the made header and the audio
    leave,    // not for JUCE's reader; the formats after it may read the file
    refuse    // no reader sees the file: "Can't read"
};

/** Whether JUCE's PCM readers read samples of this many bits as they
    stand: 8 to 32 bits in whole bytes, and floats of 32 bits. Any other
    width they step through in frames of the wrong size and copy nothing. */
bool juceReadsBits (int bits, bool floatingPoint) noexcept
{
    return floatingPoint ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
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

/*  The sub-formats of an extensible format chunk that JUCE's reader reads,
    as the file stores them: PCM, IEEE float and ambisonic PCM. */
constexpr unsigned char pcmSubFormat[16]       = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
constexpr unsigned char floatSubFormat[16]     = { 3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
constexpr unsigned char ambisonicSubFormat[16] = { 1, 0, 0, 0, 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0, 0, 0 };

/*  A WAV's format fields, checked before any reader sees them. JUCE's
    reader takes them as they stand: with more than 64 bits per sample it
    divides the bytes per second by the rate as an int (a rate of
    0xFFFFFFFF over 0x80000000 bytes is INT_MIN / -1, SIGFPE) whatever the
    format tag, and it steps through frames of channels times bits over 8
    whatever the block align says. So it gets only PCM and float whose
    fields agree: bits the tag allows, the block align one frame. The bytes
    per second say nothing a PCM reader needs and some writers get them
    wrong, so a file is not refused for them: the header made for the reader
    carries one second of frames there (wavLayout).

    Everything else JUCE's reader can't take is left to the formats after
    it when its channels and rate are a song's: FFmpeg reads the companded
    codecs, 64-bit float, PCM of 12 or 20 bits in wider containers (whose
    block align is not channels times bits over 8) and frames of any width,
    and refuses what no valid file holds (16-bit "float"). */
Verdict checkWavFormat (const char* head, juce::uint64 formatBytes)
{
    const auto tag = juce::ByteOrder::littleEndianShort (head);
    const auto channels = juce::ByteOrder::littleEndianShort (head + 2);
    const auto rate = juce::ByteOrder::littleEndianInt (head + 4);
    const auto blockAlign = juce::ByteOrder::littleEndianShort (head + 12);
    const auto bits = juce::ByteOrder::littleEndianShort (head + 14);

    if (channels == 0 || ! isSongRate (rate))
        return Verdict::refuse;

    bool floatingPoint = tag == 3;
    if (tag == 0xfffe)
    {
        // The reader reads the extensible part only from a chunk of 40 bytes.
        if (formatBytes < 40)
            return Verdict::leave;
        const auto* subFormat = head + 24;
        floatingPoint = std::memcmp (subFormat, floatSubFormat, 16) == 0;
        if (! floatingPoint && std::memcmp (subFormat, pcmSubFormat, 16) != 0
            && std::memcmp (subFormat, ambisonicSubFormat, 16) != 0)
            return Verdict::leave;
        if (! juceCanLayOutChannels ((juce::int32) juce::ByteOrder::littleEndianInt (head + 20), (juce::int16) channels))
            return Verdict::leave;
    }
    else if (tag != 1 && tag != 3)
    {
        return Verdict::leave;   // Vorbis-in-WAV included: JUCE would hand it to its own Vorbis reader
    }

    const auto frameBytes = (juce::uint64) channels * bits / 8;
    if (! juceReadsBits (bits, floatingPoint) || blockAlign != frameBytes || frameBytes > pcmReadBlockBytes)
        return Verdict::leave;
    return Verdict::read;
}

/** An 80-bit extended number (an AIFF's rate); NaN for the infinities and
    NaNs. */
double extendedToDouble (const unsigned char* e) noexcept
{
    const int exponent = ((e[0] & 0x7f) << 8) | e[1];
    juce::uint64 mantissa = 0;
    for (int i = 2; i < 10; ++i)
        mantissa = (mantissa << 8) | e[i];

    if (exponent == 0x7fff)
        return std::numeric_limits<double>::quiet_NaN();
    const auto magnitude = std::ldexp ((double) mantissa, exponent - 16383 - 63);
    return (e[0] & 0x80) != 0 ? -magnitude : magnitude;
}

/*  An AIFF's COMM fields, checked before JUCE's reader sees them: channels,
    bits it reads as they stand (it copies nothing for any other width and
    takes 16-bit "fl32" for integers), the rate a song's (not zero, NaN,
    infinite, negative or huge), and a compression type it reads. Its rate
    parser refuses only what does not fit an int. No later format reads
    AIFF: whatever JUCE's reader can't take is refused. */
Verdict checkAiffFormat (const unsigned char* comm, int commBytes)
{
    const auto channels = (juce::int16) juce::ByteOrder::bigEndianShort (comm);
    const auto bits = (juce::int16) juce::ByteOrder::bigEndianShort (comm + 6);
    if (channels < 1 || ! isSongRate (extendedToDouble (comm + 8)))
        return Verdict::refuse;

    bool floatingPoint = false;
    if (commBytes >= 22)
    {
        const auto type = juce::ByteOrder::littleEndianInt (comm + 18);
        floatingPoint = type == fourCC ("fl32") || type == fourCC ("FL32");
        if (! floatingPoint && type != fourCC ("NONE") && type != fourCC ("twos") && type != fourCC ("sowt"))
            return Verdict::refuse;
    }

    const auto frameBytes = (juce::uint64) channels * (juce::uint64) bits / 8;
    if (! juceReadsBits (bits, floatingPoint) || frameBytes > pcmReadBlockBytes)
        return Verdict::refuse;
    return Verdict::read;
}

/** The format chunk and the audio of a RIFF or RF64 WAV, for JUCE's reader
    (read); leave when the file holds no such pair or another codec, refuse
    when its format is no song's. */
Verdict wavLayout (juce::InputStream& in, PcmLayout& layout)
{
    FileBytes b (in);
    const auto first = b.u32le (0);
    const bool rf64 = first == fourCC ("RF64");
    if ((! rf64 && first != fourCC ("RIFF")) || b.u32le (8) != fourCC ("WAVE"))
        return Verdict::leave;

    // Chunks are read up to the end the RIFF header (or ds64) gives, as the
    // reader reads them.
    juce::uint64 end = 0, pos = 12, rf64DataLength = 0;
    if (rf64)
    {
        const auto length = b.u32le (16);
        const auto riffLength = b.u64le (20), dataLength = b.u64le (28);
        if (b.u32le (12) != fourCC ("ds64") || ! length || *length < 28 || ! riffLength || ! dataLength
            || *riffLength > maxPosition - 8 || *dataLength > maxPosition)
            return Verdict::leave;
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
            return Verdict::leave;

        if (c.type == fourCC ("fmt ") && ! format)
            format = c;
        else if (c.type == fourCC ("data") && ! data)
            data = c;
        pos = next;
    }

    // The reader takes 16 bytes of the format, 40 of an extensible one.
    if (! format || ! data || format->length < 16)
        return Verdict::leave;
    const auto formatBytes = std::min<juce::uint64> (format->length, 40);

    char head[40] = {};
    if (! b.read (format->body, head, formatBytes))
        return Verdict::leave;
    if (const auto verdict = checkWavFormat (head, formatBytes); verdict != Verdict::read)
        return verdict;
    {
        // The reader gets one second of frames as the bytes per second,
        // whatever the file says there.
        const auto rate = (juce::uint64) juce::ByteOrder::littleEndianInt (head + 4);
        const auto frameBytes = (juce::uint64) juce::ByteOrder::littleEndianShort (head + 12);
        const auto bytesPerSecond = (juce::uint32) std::min<juce::uint64> (rate * frameBytes, 0xffffffffu);
        for (int i = 0; i < 4; ++i)
            head[8 + i] = (char) (bytesPerSecond >> (8 * i));
    }

    // A file cut short holds less audio than it claims: the reader gets what is there.
    layout.audioStart = data->body;
    layout.audioBytes = data->body < b.size ? std::min (data->length, b.size - data->body) : 0;

    juce::MemoryOutputStream out (layout.header, false);
    const auto riffLength = 4 + (8 + formatBytes + (formatBytes & 1)) + 8 + layout.audioBytes;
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
    if ((formatBytes & 1) != 0)
        out.writeByte (0);   // the pad after an odd chunk, which the reader skips
    out.write ("data", 4);
    if (rf64)
        out.writeInt (-1);
    else
        writeU32le (out, layout.audioBytes);
    out.flush();
    return Verdict::read;
}

/** The COMM chunk and the sound data of an AIFF or AIFF-C file, for JUCE's
    reader (read); leave when the file holds no such pair, refuse when its
    format is no song's. */
Verdict aiffLayout (juce::InputStream& in, PcmLayout& layout)
{
    FileBytes b (in);
    const auto formLength = b.u32be (4);
    const auto kind = b.u32le (8);
    if (b.u32le (0) != fourCC ("FORM") || ! formLength || (kind != fourCC ("AIFF") && kind != fourCC ("AIFC")))
        return Verdict::leave;
    // The reader takes the FORM length as a signed number: past 2^31 it reads nothing.
    if (*formLength > 0x7fffffffu)
        return Verdict::leave;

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
        return Verdict::leave;
    const auto commBytes = comm->length >= 22 ? 22 : 18;
    unsigned char commData[22] = {};
    if (! b.read (comm->body, commData, (juce::uint64) commBytes))
        return Verdict::leave;

    // SSND: an offset to the first frame and a block size, then the frames.
    const auto offset = b.u32be (sound->body);
    if (! offset || sound->length < 8)
        return Verdict::leave;
    if (const auto verdict = checkAiffFormat (commData, commBytes); verdict != Verdict::read)
        return verdict;
    layout.audioStart = sound->body + 8 + *offset;
    const auto audioEnd = std::min (sound->body + sound->length, b.size);
    layout.audioBytes = audioEnd > layout.audioStart ? audioEnd - layout.audioStart : 0;

    // The reader takes the frame count from COMM and trusts it when SSND
    // came first; it is held to the frames the audio holds.
    const auto channels = juce::ByteOrder::bigEndianShort (commData);
    const auto bits = juce::ByteOrder::bigEndianShort (commData + 6);
    const auto frameBytes = ((juce::uint64) channels * bits) / 8;   // 1 or more: checked above
    const auto frames = std::min<juce::uint64> (juce::ByteOrder::bigEndianInt (commData + 2), layout.audioBytes / frameBytes);
    commData[2] = (unsigned char) (frames >> 24);
    commData[3] = (unsigned char) (frames >> 16);
    commData[4] = (unsigned char) (frames >> 8);
    commData[5] = (unsigned char) frames;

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
    return Verdict::read;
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
                                                           const juce::File& file,
                                                           const std::atomic<bool>* cancel)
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
            // The walk checks the format's fields before the reader parses
            // them: it divides and multiplies by them as it goes.
            PcmLayout layout;
            const auto verdict = wav ? wavLayout (*in, layout) : aiffLayout (*in, layout);
            if (verdict == Verdict::refuse)
                return nullptr;
            // Left to the formats after it (FFmpeg may read such a file its own way).
            if (verdict == Verdict::leave)
                continue;
            in = std::make_unique<HeaderThenAudioStream> (std::move (in), std::move (layout));
        }

        auto* ffmpeg = dynamic_cast<FFmpegAudioFormat*> (format);
        std::unique_ptr<juce::AudioFormatReader> reader (ffmpeg != nullptr ? ffmpeg->createReaderFor (in.release(), true, cancel)
                                                                            : format->createReaderFor (in.release(), true));
        if (isCancelled (cancel))
            return nullptr;
        if (reader == nullptr)
            continue;
        // Whatever the container: a rate no song has is a damaged header.
        if (! isSongRate (reader->sampleRate))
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
