#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

namespace vn
{
/** Registers every format the program reads songs in: WAV (the default
    format), AIFF, Ogg Vorbis, Opus (.opus, and .ogg files that hold Opus)
    and, through FFmpeg, FLAC, mp3, m4a, aac, caf and the WAV files that
    JUCE's WAV reader cannot take (mu-law, A-law, 64-bit float, PCM of
    other widths). The app's format manager and the tests are built with
    this one function. Call it on a fresh manager before any reader is
    made; afterwards the manager may be asked for readers from several
    threads at once. */
void registerAudioFormats (juce::AudioFormatManager& formats);

/** The file choosers' patterns for songs ("*.wav;*.WAV;…"): every
    extension a registered format reads, in lower and in upper case (a GTK
    chooser matches them case-sensitively). */
juce::String getSongFilePatterns (const juce::AudioFormatManager& formats);

/** A reader for a song file, or nullptr. As the format manager chooses one
    (by extension, in the order registered), with these refusals before any
    sample is decoded: a name that is no regular file (a FIFO, a device, a
    folder) is never opened in a way that could wait; a WAV or AIFF with no
    channels or a rate outside the song rates (an AIFF's 80-bit rate zero,
    NaN or infinite included) is refused before any reader parses it; and
    whatever reads the file, a rate outside isSongRate is refused.

    JUCE's WAV and AIFF readers get only fields they can take: bits the
    format allows, a block align of one frame of channels times bits over
    8, a channel mask they can lay out (they divide by such fields while
    they parse, and step through frames they compute themselves, reading
    for ever when one is wider than their block). A WAV they can't take
    goes to FFmpeg, which reads what is valid of it (64-bit float, 12 or
    20-bit PCM in wider containers); an AIFF is refused. They never see the
    file itself: they get a header made from its format chunk, then its
    audio bytes, and none of its markers, loops, labels or tags, so that no
    size such a chunk claims is ever believed. A file whose chunk sizes
    overflow a 64-bit position, or that holds no format and audio for them,
    never reaches those readers; the formats after them may still read it.

    Any thread but the audio thread. The cancel flag stops the pass over a
    compressed file's packets that some readers make while they open: a job
    passes its own flag, so that it ends at once when cancelled (nullptr
    then); nullptr where nothing cancels. */
std::unique_ptr<juce::AudioFormatReader> createSongReader (juce::AudioFormatManager& formats,
                                                           const juce::File& file,
                                                           const std::atomic<bool>* cancel);

/** The rates a song may have, whatever its format. Below a kilohertz
    nothing is music; above 768 kHz nothing is recorded, and converting from
    such a rate needs a filter thousands of taps long for every output
    sample. A header claiming a rate outside is damaged or made to harm:
    a 7 KB file at 1 Hz "holds" half an hour, 700 MB once converted. */
constexpr double minSongRate = 1000.0, maxSongRate = 768000.0;

/** Whether rate lies within the song rates (false for NaN). */
constexpr bool isSongRate (double rate) noexcept
{
    return rate >= minSongRate && rate <= maxSongRate;
}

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

/** A reader of a compressed stream that can say where its audio really
    ends. A compressed file's length is a claim of its container (a granule
    position, packet durations) that a damaged or hostile file can make as
    large as it likes; readNext delivers what actually decodes and no more,
    so that a song loader neither pads a cut file with silence nor fills a
    claimed length it cannot justify. */
class SequentialReader : public juce::AudioFormatReader
{
public:
    using juce::AudioFormatReader::AudioFormatReader;

    /** Decodes up to numSamples more samples per channel, continuing where the
        last read left off, into dest (float, numDestChannels pointers, a null
        one skips its channel; channels the file lacks are filled with
        silence). Returns how many were delivered: fewer than asked for only
        when the audio ends or the decoder fails, from then on 0. */
    int readNext (float* const* dest, int numDestChannels, int numSamples)
    {
        return deliver (reinterpret_cast<int* const*> (dest), numDestChannels, 0, numSamples);
    }

    /** Random access for JUCE's callers: moves to the sample when needed,
        and a file that ends before its reported length reads as silence
        there; only a decoder failure fails the read. */
    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

protected:
    /** Decodes up to numSamples from the current position into the float
        channels at offset; fewer only at the end or on a failure (which sets
        ended, and failed for a failure). */
    virtual int deliver (int* const* destSamples, int numDestChannels, int offset, int numSamples) = 0;

    /** Moves decoding to startSample; false when the decoder can't. A reader
        that can only skip forward may stop short at the end of its audio. */
    virtual bool seekTo (juce::int64 startSample) = 0;

    juce::int64 position = 0;
    bool ended = false, failed = false;
};

/** The seek of a decoding library's stream callbacks over a JUCE stream:
    whence is SEEK_SET, SEEK_CUR or SEEK_END; 0 on success, -1 otherwise. */
int seekInputStream (juce::InputStream& in, juce::int64 offset, int whence);

/** Fills what a read could not deliver (a file that ends before its
    reported length) with silence. */
inline void clearRest (int* const* destSamples, int numDestChannels, int offset, int numSamples) noexcept
{
    for (int ch = 0; ch < numDestChannels; ++ch)
        if (destSamples[ch] != nullptr)
            juce::zeromem (destSamples[ch] + offset, sizeof (float) * (size_t) numSamples);
}
}
