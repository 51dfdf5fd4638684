/*
 * Adapts opusfile to JUCE's reader interface. createReaderFor opens the stream through three
 * callbacks over the juce::InputStream and refuses files that fail to open or cannot seek.
 * OpusReader reports 48 kHz 32-bit float samples, with the channel count and length that opusfile
 * gives. deliver decodes interleaved floats in chunks and spreads them into the caller's channel
 * buffers. seekTo moves opusfile and clears the end and failure flags so that reading can resume.
 */
#include "song/OpusAudioFormat.h"

#include <opusfile.h>

#include <cstdio>
#include <vector>

namespace vn
{
namespace
{
// opusfile's stream callbacks over a juce::InputStream.
int readCallback (void* stream, unsigned char* ptr, int bytes)
{
    return static_cast<juce::InputStream*> (stream)->read (ptr, bytes);
}

int seekCallback (void* stream, opus_int64 offset, int whence)
{
    return seekInputStream (*static_cast<juce::InputStream*> (stream), offset, whence);
}

opus_int64 tellCallback (void* stream)
{
    return static_cast<juce::InputStream*> (stream)->getPosition();
}

class OpusReader : public SequentialReader
{
public:
    OpusReader (juce::InputStream* in, OggOpusFile* f)
        : SequentialReader (in, "Opus file"), file (f)
    {
        sampleRate = 48000.0;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        numChannels = (unsigned int) juce::jmax (1, op_channel_count (file, -1));
        // From the last page's granule position: a claim, not a count.
        const auto total = op_pcm_total (file, -1);
        // A negative result, which is an opusfile error code, becomes a length of 0.
        lengthInSamples = total > 0 ? total : 0;
    }

    ~OpusReader() override { op_free (file); }

private:
    bool seekTo (juce::int64 startSample) override
    {
        if (op_pcm_seek (file, startSample) != 0)
            return false;
        position = startSample;
        ended = failed = false;
        return true;
    }

    int deliver (int* const* destSamples, int numDestChannels, int offset, int numSamples) override
    {
        int done = 0;

        while (done < numSamples && ! ended)
        {
            int link = 0;
            const int linkChannels = juce::jmax (1, op_channel_count (file, -1));
            const int want = juce::jmin (numSamples - done, chunk);
            // Sized each pass because chained links may differ in channel count; want never
            // exceeds chunk, so the request always fits.
            interleaved.resize ((size_t) (chunk * linkChannels));

            // The size argument counts floats across all channels, while the result counts samples
            // per channel; link receives the link that was decoded.
            const int got = op_read_float (file, interleaved.data(), want * linkChannels, &link);

            if (got == OP_HOLE)
                continue;   // a gap in the data: opusfile resumes after it

            if (got <= 0)
            {
                ended = true;
                // A result of 0 is a clean end of stream; a negative result is an error and is
                // kept in failed.
                failed = got < 0;
                break;
            }

            // Taken from the decoded link, which may differ from linkChannels queried before the
            // read.
            const int channelsNow = juce::jmax (1, op_channel_count (file, link));

            for (int ch = 0; ch < numDestChannels; ++ch)
            {
                if (destSamples[ch] == nullptr)
                    continue;

                auto* dest = reinterpret_cast<float*> (destSamples[ch]) + offset + done;

                // A mono link read into two destination channels copies channel 0 and zeroes
                // channel 1.
                if (ch < channelsNow)
                    for (int i = 0; i < got; ++i)
                        dest[i] = interleaved[(size_t) (i * channelsNow + ch)];
                else
                    juce::zeromem (dest, sizeof (float) * (size_t) got);
            }

            done += got;
            position += got;
        }

        return done;
    }

    static constexpr int chunk = 5760;   // 120 ms, the longest Opus packet
    OggOpusFile* file;
    std::vector<float> interleaved;
};
} // namespace

OpusAudioFormat::OpusAudioFormat()
    : ReadOnlyAudioFormat ("Opus file", juce::StringArray (".opus", ".ogg"))
{
}

juce::AudioFormatReader* OpusAudioFormat::createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails)
{
    if (in == nullptr)
        return nullptr;

    const OpusFileCallbacks callbacks { readCallback, seekCallback, tellCallback, nullptr };
    int error = 0;
    auto* file = op_open_callbacks (in, &callbacks, nullptr, 0, &error);

    // Unseekable streams are refused, since both the length and seekTo depend on seeking.
    if (file == nullptr || ! op_seekable (file))
    {
        if (file != nullptr)
            op_free (file);

        // The stream is deleted here only on failure and only when asked; on success the reader
        // keeps it.
        if (deleteStreamIfOpeningFails)
            delete in;
        return nullptr;
    }

    return new OpusReader (in, file);
}

} // namespace vn
