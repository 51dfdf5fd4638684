#include "song/VorbisAudioFormat.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

namespace vn
{
namespace
{
// libvorbisfile's stream callbacks over a juce::InputStream.
size_t readCallback (void* ptr, size_t size, size_t count, void* stream)
{
    const auto bytes = size * count;
    if (size == 0 || bytes > (size_t) std::numeric_limits<int>::max())
        return 0;
    const int got = static_cast<juce::InputStream*> (stream)->read (ptr, (int) bytes);
    return got > 0 ? (size_t) got / size : 0;
}

int seekCallback (void* stream, ogg_int64_t offset, int whence)
{
    return seekInputStream (*static_cast<juce::InputStream*> (stream), offset, whence);
}

long tellCallback (void* stream)
{
    return (long) static_cast<juce::InputStream*> (stream)->getPosition();
}

class VorbisReader : public SequentialReader
{
public:
    VorbisReader (juce::InputStream* in, std::unique_ptr<OggVorbis_File> f)
        : SequentialReader (in, "Ogg-Vorbis file"), file (std::move (f))
    {
        const auto* info = ov_info (file.get(), -1);
        sampleRate = info != nullptr ? (double) info->rate : 0.0;
        numChannels = (unsigned int) (info != nullptr ? juce::jmax (1, info->channels) : 1);
        bitsPerSample = 32;
        usesFloatingPointData = true;
        // From the last page's granule position: a claim, not a count.
        const auto total = ov_pcm_total (file.get(), -1);
        lengthInSamples = total > 0 ? total : 0;
    }

    ~VorbisReader() override { ov_clear (file.get()); }

private:
    bool seekTo (juce::int64 startSample) override
    {
        if (ov_pcm_seek (file.get(), startSample) != 0)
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
            float** pcm = nullptr;
            int link = 0;
            const long got = ov_read_float (file.get(), &pcm, numSamples - done, &link);

            if (got == OV_HOLE)
                continue;   // a gap in the data: decoding resumes after it

            if (got <= 0 || got > numSamples - done)
            {
                ended = true;
                failed = got != 0;
                break;
            }

            const auto* info = ov_info (file.get(), link);
            const int channelsNow = info != nullptr ? info->channels : 0;

            for (int ch = 0; ch < numDestChannels; ++ch)
            {
                if (destSamples[ch] == nullptr)
                    continue;

                auto* dest = reinterpret_cast<float*> (destSamples[ch]) + offset + done;

                if (ch < channelsNow)
                    std::copy_n (pcm[ch], got, dest);
                else
                    juce::zeromem (dest, sizeof (float) * (size_t) got);
            }

            done += (int) got;
            position += got;
        }

        return done;
    }

    std::unique_ptr<OggVorbis_File> file;
};
} // namespace

VorbisAudioFormat::VorbisAudioFormat()
    : ReadOnlyAudioFormat ("Ogg-Vorbis file", juce::StringArray (".ogg"))
{
}

juce::AudioFormatReader* VorbisAudioFormat::createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails)
{
    if (in == nullptr)
        return nullptr;

    const ov_callbacks callbacks { readCallback, seekCallback, nullptr, tellCallback };
    auto file = std::make_unique<OggVorbis_File>();

    if (! in->setPosition (0) || ov_open_callbacks (in, file.get(), nullptr, 0, callbacks) != 0)
    {
        // ov_open_callbacks clears the file itself when it fails.
        if (deleteStreamIfOpeningFails)
            delete in;
        return nullptr;
    }

    const auto* info = ov_info (file.get(), -1);
    if (ov_seekable (file.get()) == 0 || info == nullptr || info->rate <= 0 || info->channels <= 0)
    {
        ov_clear (file.get());
        if (deleteStreamIfOpeningFails)
            delete in;
        return nullptr;
    }

    return new VorbisReader (in, std::move (file));
}

} // namespace vn
