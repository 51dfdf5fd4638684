#include "song/AudioFormats.h"
#include "song/Song.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

/*  What JUCE's WAV and AIFF readers are given of a song file: the format
    and the audio, never the markers, loops, labels, comments and tags
    around them, which they parse by the sizes the file claims. */
namespace
{
using Buffer = juce::AudioBuffer<float>;

struct Formats
{
    Formats() { vn::registerAudioFormats (manager); }
    juce::AudioFormatManager manager;
};

Buffer ramp (int channels, int frames)
{
    Buffer b (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            b.setSample (ch, i, (float) ((i % 200) - 100) / (ch == 0 ? 128.0f : 256.0f));
    return b;
}

bool writeWithMetadata (juce::AudioFormat& format, const juce::File& file, const Buffer& pcm,
                        const juce::StringPairArray& metadata)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        stream.get(), 8000, (unsigned) pcm.getNumChannels(), 16, metadata, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (pcm, 0, pcm.getNumSamples());
}

/** The song corpus files the fuzz targets replay: the hostile ones are kept there. */
juce::File corpusFile (const char* name)
{
    const juce::String folder = juce::String (name).endsWith (".aiff") ? "song_aiff" : "song_wav";
    return juce::File (VN_TEST_SOURCE_DIR).getSiblingFile ("fuzz").getChildFile (folder).getChildFile (name);
}
}

//==============================================================================
TEST (SongReader, JucesPcmReadersSeeOnlyTheFormatAndTheAudio)
{
    Formats formats;
    vn::test::TempFolder temp;
    const auto pcm = ramp (2, 3000);

    // Every chunk JUCE's writers make from metadata: broadcast, sampler loop,
    // cue point and label, instrument and INFO chunks; markers and comments
    // in an AIFF.
    auto metadata = juce::WavAudioFormat::createBWAVMetadata ("take", "vantrelo", "ref", juce::Time (2026, 1, 2, 3, 4), 0, "A=PCM");
    metadata.set ("NumSampleLoops", "1");
    metadata.set ("Loop0Start", "10");
    metadata.set ("Loop0End", "900");
    metadata.set ("MidiUnityNote", "60");
    metadata.set ("NumCuePoints", "1");
    metadata.set ("Cue0Identifier", "1");
    metadata.set ("Cue0Offset", "100");
    metadata.set ("NumCueLabels", "1");
    metadata.set ("CueLabel0Identifier", "1");
    metadata.set ("CueLabel0Text", "verse");
    metadata.set ("NumCueNotes", "1");
    metadata.set ("CueNote0Identifier", "1");
    metadata.set ("CueNote0TimeStamp", "3");
    metadata.set ("CueNote0Text", "take it slow");
    metadata.set ("LowNote", "40");
    metadata.set ("HighNote", "90");
    metadata.set ("INAM", "Song title");

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    struct Case { const char* name; juce::AudioFormat& format; };
    const Case cases[] = { { "tagged.wav", wav }, { "tagged.aiff", aiff } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp / c.name;
        ASSERT_TRUE (writeWithMetadata (c.format, file, pcm, metadata));
        {
            // The file really carries them: JUCE's own reader finds them.
            std::unique_ptr<juce::AudioFormatReader> plain (c.format.createReaderFor (file.createInputStream().release(), true));
            ASSERT_NE (plain, nullptr);
            ASSERT_GT (plain->metadataValues.size(), 3);
        }

        const auto reader = vn::createSongReader (formats.manager, file, nullptr);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->metadataValues.size(), 0) << reader->metadataValues.getDescription();
        EXPECT_EQ (reader->sampleRate, 8000.0);
        EXPECT_EQ (reader->numChannels, 2u);
        ASSERT_EQ (reader->lengthInSamples, pcm.getNumSamples());

        Buffer back (2, pcm.getNumSamples());
        ASSERT_TRUE (reader->read (&back, 0, back.getNumSamples(), 0, true, true));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < pcm.getNumSamples(); i += 97)
                ASSERT_NEAR (back.getSample (ch, i), pcm.getSample (ch, i), 1.0 / 32768.0) << ch << " " << i;
    }
}

//==============================================================================
/*  Loads the song named by VN_SONG as a dropped file is loaded, within an
    address space of 1 GiB and a minute of processor time, and prints the
    outcome on its last line. A believed claim of gigabytes fails the
    allocation here instead of growing until the machine gives out; a
    loop that never ends is stopped by the processor limit. Either way no
    outcome is printed. */
VN_TEST_CHILD (LoadSongWithinLimits)
{
    const rlimit memory { 1ull << 30, 1ull << 30 };
    const rlimit processor { 60, 60 };
    ::setrlimit (RLIMIT_AS, &memory);
    ::setrlimit (RLIMIT_CPU, &processor);

    Formats formats;
    juce::String error;
    const auto song = vn::loadSong (std::getenv ("VN_SONG"), formats.manager, 8000.0, error);
    if (song != nullptr)
        std::printf ("outcome: loaded %d\n", song->samples.getNumSamples());
    else
        std::printf ("outcome: %s\n", error.toRawUTF8());
    std::fflush (stdout);
}

TEST (SongReader, HostileMetadataEndsInAMessageOrTheSongWithinBoundedMemory)
{
    // Each was a file JUCE's reader believed: gigabytes allocated for a
    // loop or cue count in 80 bytes, the rest of the file read once per
    // empty label, a failed 4 GB allocation read through, an RF64 length
    // that overflows the reader's position. Loaded at the file's own rate,
    // so the sample counts are the file's.
    struct Case { const char* name; const char* outcome; };
    const Case cases[] = {
        { "smpl-claims-2gb-of-loops.wav",   "Can't read smpl-claims-2gb-of-loops.wav" },
        { "cue-claims-2gb.wav",             "Can't read cue-claims-2gb.wav" },
        { "bext-claims-4gb.wav",            "Can't read bext-claims-4gb.wav" },
        // Kept from JUCE's reader; FFmpeg reads the 32 samples it holds.
        { "rf64-data-length-overflows.wav", "loaded 32" },
        { "tone-then-smpl-claim.wav",       "loaded 34" },
        { "tone-then-cue-inst-labels.wav",  "loaded 400" },
        { "labels-20000-short.wav",         "loaded 400" },
        { "rf64-tone.wav",                  "loaded 400" },
        { "inst-claims-4gb.aiff",           "Can't read inst-claims-4gb.aiff" },
        { "cate-20000-short.aiff",          "loaded 200" },
        { "mark-comt-counts.aiff",          "loaded 200" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = corpusFile (c.name);
        ASSERT_TRUE (file.existsAsFile());

        juce::StringPairArray env;
        env.set ("VN_SONG", file.getFullPathName());
        const auto output = vn::test::runSelf ({ vn::test::childArgument ("LoadSongWithinLimits") }, env);
        const auto outcome = output.fromLastOccurrenceOf ("outcome: ", false, false).trim();
        EXPECT_EQ (outcome, juce::String (c.outcome)) << output;
    }
}

//==============================================================================
namespace
{
/** The fields of a WAV format chunk, as a file may claim them. */
struct WavFields
{
    int tag, channels;
    juce::uint32 rate, bytesPerSecond;
    int blockAlign, bits;
};

/** Fields that agree with each other, for a format tag. */
WavFields agreeing (int tag, int channels, juce::uint32 rate, int bits)
{
    const int align = channels * bits / 8;
    return { tag, channels, rate, rate * (juce::uint32) align, align, bits };
}

/** The GUIDs of an extensible format chunk's sub-formats, as stored. */
const unsigned char pcmSubFormat[16]   = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
const unsigned char floatSubFormat[16] = { 3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };

/** A WAV of a format chunk of formatBytes bytes (the fields, for 40 bytes
    and more the extensible part with the sub-format, zeros after them; the
    pad byte after an odd chunk unless told not to), then dataBytes of audio
    bytes from a ramp. */
juce::MemoryBlock wavWith (const WavFields& f, int dataBytes, int formatBytes = 16,
                           const unsigned char* subFormat = nullptr, bool pad = true)
{
    juce::MemoryBlock format, b;
    {
        juce::MemoryOutputStream out (format, false);
        out.writeShort ((short) f.tag);
        out.writeShort ((short) f.channels);
        out.writeInt ((int) f.rate);
        out.writeInt ((int) f.bytesPerSecond);
        out.writeShort ((short) f.blockAlign);
        out.writeShort ((short) f.bits);
        if (formatBytes >= 40)
        {
            out.writeShort (22);
            out.writeShort ((short) f.bits);
            out.writeInt (f.channels == 1 ? 0x4 : 0x3);
            out.write (subFormat != nullptr ? subFormat : pcmSubFormat, 16);
        }
    }
    format.setSize ((size_t) formatBytes, true);

    const bool padded = pad && (formatBytes & 1) != 0;
    juce::MemoryOutputStream out (b, false);
    out.write ("RIFF", 4);
    out.writeInt (4 + 8 + formatBytes + (padded ? 1 : 0) + 8 + dataBytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (formatBytes);
    out << format;
    if (padded)
        out.writeByte (0);
    out.write ("data", 4);
    out.writeInt (dataBytes);
    for (int i = 0; i < dataBytes; ++i)
        out.writeByte ((char) (i * 7));
    return b;
}

/** An AIFF, or an AIFF-C with a compression type, of the given COMM fields
    and 80-bit rate, then dataBytes of audio bytes. */
juce::MemoryBlock aiffWith (int channels, int bits, const std::array<unsigned char, 10>& rate,
                            int dataBytes, const char* compression = nullptr)
{
    const int frames = bits >= 8 && channels > 0 ? dataBytes / (channels * ((bits + 7) / 8)) : 100;
    const int commBytes = compression != nullptr ? 22 : 18;
    juce::MemoryBlock b;
    juce::MemoryOutputStream out (b, false);
    out.write ("FORM", 4);
    out.writeIntBigEndian (4 + 8 + commBytes + 16 + dataBytes);
    out.write (compression != nullptr ? "AIFC" : "AIFF", 4);
    out.write ("COMM", 4);
    out.writeIntBigEndian (commBytes);
    out.writeShortBigEndian ((short) channels);
    out.writeIntBigEndian (frames);
    out.writeShortBigEndian ((short) bits);
    out.write (rate.data(), 10);
    if (compression != nullptr)
        out.write (compression, 4);
    out.write ("SSND", 4);
    out.writeIntBigEndian (8 + dataBytes);
    out.writeIntBigEndian (0);
    out.writeIntBigEndian (0);
    for (int i = 0; i < dataBytes; ++i)
        out.writeByte ((char) (i * 7));
    return b;
}

/** An 80-bit extended number as AIFF stores a rate: the value's integer
    part, normalised. */
std::array<unsigned char, 10> extended (juce::uint32 value)
{
    std::array<unsigned char, 10> e {};
    if (value == 0)
        return e;
    int top = 31;
    while ((value >> top) == 0)
        --top;
    const auto exponent = 16383 + top;
    const auto mantissa = (juce::uint64) value << (63 - top);
    e[0] = (unsigned char) (exponent >> 8);
    e[1] = (unsigned char) exponent;
    for (int i = 0; i < 8; ++i)
        e[2 + i] = (unsigned char) (mantissa >> (56 - 8 * i));
    return e;
}
}

TEST (SongReader, FormatFieldsNoReaderCanTakeAreRefusedBeforeAnyReaderSeesThem)
{
    // Each file loads in a process of its own: JUCE's WAV reader divides the
    // bytes per second by the rate as an int while it parses a header of
    // more than 64 bits per sample, and rate 0xFFFFFFFF over 0x80000000 is
    // INT_MIN / -1, SIGFPE, in 76 bytes. Other fields JUCE's readers take
    // as they stand and read the audio wrongly: a frame from channels and
    // bits that the block align contradicts, 12, 20 or 64 bits. Such a WAV
    // goes to FFmpeg, which reads what is valid; 16-bit "float" and a rate
    // no song has no reader takes. Loaded at 8000 Hz, so 8 kHz files give
    // their frame counts.
    const auto nan = std::array<unsigned char, 10> { 0x7f, 0xff, 0xc0, 0, 0, 0, 0, 0, 0, 0 };
    const auto infinite = std::array<unsigned char, 10> { 0x7f, 0xff, 0x80, 0, 0, 0, 0, 0, 0, 0 };
    auto negative = extended (44100);
    negative[0] |= 0x80;

    const auto crash = WavFields { 1, 1, 0xffffffffu, 0x80000000u, 9, 65 };
    auto ulawCrash = crash;
    ulawCrash.tag = 7;
    auto alignTwice = agreeing (1, 1, 8000, 16);
    alignTwice.blockAlign = 4;
    alignTwice.bytesPerSecond = 32000;
    auto bytesPerSecond = agreeing (1, 1, 8000, 16);
    bytesPerSecond.bytesPerSecond = 12345;
    auto twelveBits = agreeing (1, 1, 8000, 16);
    twelveBits.bits = 12;
    auto twentyBits = agreeing (1, 2, 8000, 24);
    twentyBits.bits = 20;

    struct Case { const char* name; juce::MemoryBlock bytes; const char* outcome; };
    const Case cases[] = {
        // Sound headers load.
        { "pcm16.wav",             wavWith (agreeing (1, 1, 8000, 16), 400),                 "loaded 200" },
        { "float32.wav",           wavWith (agreeing (3, 1, 8000, 32), 800),                 "loaded 200" },
        { "extensible24.wav",      wavWith (agreeing (0xfffe, 2, 8000, 24), 1200, 40),       "loaded 200" },
        { "extensible-float.wav",  wavWith (agreeing (0xfffe, 1, 8000, 32), 800, 40, floatSubFormat), "loaded 200" },
        { "mulaw.wav",             wavWith (agreeing (7, 1, 8000, 8), 200),                  "loaded 200" },
        // What JUCE's reader can't take but FFmpeg reads: 64-bit float, PCM
        // of 12 and 20 bits in 16 and 24-bit containers (a block align that
        // is not channels times bits over 8).
        { "float64.wav",           wavWith (agreeing (3, 1, 8000, 64), 800),                 "loaded 100" },
        { "extensible-float64.wav", wavWith (agreeing (0xfffe, 1, 8000, 64), 800, 40, floatSubFormat), "loaded 100" },
        { "12-bits.wav",           wavWith (twelveBits, 400),                                "loaded 200" },
        { "20-bits.wav",           wavWith (twentyBits, 1200),                               "loaded 200" },
        // Bytes per second that some writers get wrong: no reader of PCM needs them.
        { "bytes-per-second.wav",  wavWith (bytesPerSecond, 400),                            "loaded 200" },
        { "pcm16.aiff",            aiffWith (1, 16, extended (8000), 400),                   "loaded 200" },
        { "sowt.aiff",             aiffWith (1, 16, extended (8000), 400, "sowt"),           "loaded 200" },

        // The 76 bytes, and the same fields in a companded WAV: JUCE's
        // reader divides before it looks at the format tag.
        { "int-min-by-minus-one.wav", wavWith (crash, 32),                                 "Can't read int-min-by-minus-one.wav" },
        { "mulaw-65-bits.wav",     wavWith (ulawCrash, 32),                                  "Can't read mulaw-65-bits.wav" },
        // Bits the format tag does not allow: no reader takes them.
        { "16-bit-float.wav",      wavWith (agreeing (3, 1, 8000, 16), 400),                 "Can't read 16-bit-float.wav" },
        { "24-bit-float.wav",      wavWith (agreeing (0xfffe, 1, 8000, 24), 600, 40, floatSubFormat), "Can't read 24-bit-float.wav" },
        // A block align twice the frame: FFmpeg reads it as it reads any
        // block align, frame after frame of the width the bits give.
        { "block-align.wav",       wavWith (alignTwice, 400),                                "loaded 200" },
        { "no-channels.wav",       wavWith (agreeing (1, 0, 8000, 16), 400),                 "Can't read no-channels.wav" },
        // Rates no song has.
        { "rate-0.wav",            wavWith (agreeing (1, 1, 0, 16), 400),                    "Can't read rate-0.wav" },
        { "rate-999.wav",          wavWith (agreeing (1, 1, 999, 16), 400),                  "Can't read rate-999.wav" },
        { "rate-768001.wav",       wavWith (agreeing (1, 1, 768001, 16), 400),               "Can't read rate-768001.wav" },
        { "mulaw-rate-2.wav",      wavWith (agreeing (7, 1, 2, 8), 200),                     "Can't read mulaw-rate-2.wav" },
        { "rate-0.aiff",           aiffWith (1, 16, extended (0), 400),                      "Can't read rate-0.aiff" },
        { "rate-nan.aiff",         aiffWith (1, 16, nan, 400),                               "Can't read rate-nan.aiff" },
        { "rate-infinite.aiff",    aiffWith (1, 16, infinite, 400),                          "Can't read rate-infinite.aiff" },
        { "rate-negative.aiff",    aiffWith (1, 16, negative, 400),                          "Can't read rate-negative.aiff" },
        { "rate-2.aiff",           aiffWith (1, 16, extended (2), 400),                      "Can't read rate-2.aiff" },
        { "rate-1000000.aiff",     aiffWith (1, 16, extended (1000000), 400),                "Can't read rate-1000000.aiff" },
        { "rate-2-pow-29.aiff",    aiffWith (1, 16, extended (1u << 29), 400),               "Can't read rate-2-pow-29.aiff" },
        { "12-bits.aiff",          aiffWith (1, 12, extended (8000), 400),                   "Can't read 12-bits.aiff" },
        { "16-bit-fl32.aiff",      aiffWith (1, 16, extended (8000), 400, "fl32"),           "Can't read 16-bit-fl32.aiff" },
    };
    ASSERT_EQ (std::string (cases[12].name), "int-min-by-minus-one.wav");
    ASSERT_EQ (cases[12].bytes.getSize(), 76u);

    vn::test::TempFolder temp;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp / c.name;
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        juce::StringPairArray env;
        env.set ("VN_SONG", file.getFullPathName());
        const auto output = vn::test::runSelf ({ vn::test::childArgument ("LoadSongWithinLimits") }, env);
        const auto outcome = output.fromLastOccurrenceOf ("outcome: ", false, false).trim();
        EXPECT_EQ (outcome, juce::String (c.outcome)) << output;
    }

    {
        SCOPED_TRACE ("the rates at the ends of the range load");
        Formats formats;
        for (juce::uint32 rate : { 1000u, 768000u })
        {
            const auto file = temp / ("rate-" + juce::String (rate) + ".wav");
            const auto bytes = wavWith (agreeing (1, 1, rate, 16), 4000);
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            const auto reader = vn::createSongReader (formats.manager, file, nullptr);
            ASSERT_NE (reader, nullptr) << rate;
            EXPECT_EQ (reader->sampleRate, (double) rate);
            EXPECT_EQ (reader->lengthInSamples, 2000);
        }
    }
}

TEST (SongReader, AnOddFormatChunkReadsAsItsEvenTwin)
{
    // A format chunk of an odd size is followed by a pad byte, which JUCE's
    // reader skips: the header made for it has to hold that byte too, or
    // the reader starts the next chunk one byte early and finds no audio.
    Formats formats;
    vn::test::TempFolder temp;

    const auto read = [&] (const juce::MemoryBlock& bytes, const char* name) {
        const auto file = temp / name;
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        Buffer b;
        if (const auto reader = vn::createSongReader (formats.manager, file, nullptr))
        {
            b.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&b, 0, b.getNumSamples(), 0, true, true);
        }
        return b;
    };

    const auto fields = agreeing (1, 2, 8000, 16);
    const auto plain = read (wavWith (fields, 4000), "plain.wav");
    ASSERT_EQ (plain.getNumSamples(), 1000);

    for (int size = 17; size < 40; size += 2)
    {
        SCOPED_TRACE (size);
        const auto padded = read (wavWith (fields, 4000, size), "padded.wav");
        ASSERT_EQ (padded.getNumSamples(), plain.getNumSamples());
        ASSERT_EQ (padded.getNumChannels(), plain.getNumChannels());
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (padded.getReadPointer (ch), plain.getReadPointer (ch), sizeof (float) * 1000), 0);
    }
}
