#include "song/VorbisAudioFormat.h"

#include "song/Resampling.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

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

/*  A chained file (streams one after another, as recorders and stream
    rippers write them) may change rate and channels from link to link.
    The reader has the highest rate of its links and the most channels: a
    link at another rate is converted to it as it decodes (the song's own
    converter, so no link loses its treble), and a mono link among stereo
    ones sounds on both sides. A chain that converts offers the two
    channels a song takes, no more, and converts a few thousand samples at
    a time: a file of a few bytes a second can't make it hold more. */
class VorbisReader : public SequentialReader
{
public:
    VorbisReader (juce::InputStream* in, std::unique_ptr<OggVorbis_File> f)
        : SequentialReader (in, "Ogg-Vorbis file"), file (std::move (f))
    {
        const auto links = ov_streams (file.get());
        long highestRate = 0;
        int mostChannels = 1;
        for (long i = 0; i < links; ++i)
            if (const auto* info = ov_info (file.get(), (int) i))
            {
                highestRate = std::max (highestRate, info->rate);
                mostChannels = std::max (mostChannels, info->channels);
            }
        for (long i = 0; i < links; ++i)
            if (const auto* info = ov_info (file.get(), (int) i))
                converting = converting || info->rate != highestRate;

        sampleRate = (double) highestRate;
        numChannels = (unsigned int) (converting ? std::min (mostChannels, 2) : mostChannels);
        bitsPerSample = 32;
        usesFloatingPointData = true;

        // From each link's last page's granule position: a claim, not a count.
        juce::int64 total = 0;
        for (long i = 0; i < links; ++i)
        {
            const auto* info = ov_info (file.get(), (int) i);
            const auto claimed = ov_pcm_total (file.get(), (int) i);
            if (info == nullptr || claimed <= 0)
                continue;
            total += std::min (samplesAtReaderRate (claimed, info->rate),
                               std::numeric_limits<juce::int64>::max() / 2 - total);
        }
        lengthInSamples = total;
    }

    ~VorbisReader() override { ov_clear (file.get()); }

private:
    /** The samples a link of n samples at linkRate gives at the reader's
        rate: one for each position k × linkRate / rate before its end. */
    juce::int64 samplesAtReaderRate (juce::int64 n, long linkRate) const noexcept
    {
        const auto rate = (juce::int64) sampleRate;
        if (linkRate == rate || linkRate <= 0)
            return n;
        // A claim may be any number: it only needs to stay a claim.
        if (n > ((juce::int64) 1 << 40))
            return (juce::int64) std::min (std::ceil ((double) n * (double) rate / (double) linkRate), 9.0e18);
        return (n * rate + linkRate - 1) / linkRate;
    }

    bool seekTo (juce::int64 startSample) override
    {
        if (! converting)
        {
            if (ov_pcm_seek (file.get(), startSample) != 0)
                return false;
            startOver (startSample);
            return true;
        }

        // Positions at the reader's rate are no positions in the file:
        // decode from the start, or from here, up to the sample.
        if (startSample < position)
        {
            if (ov_pcm_seek (file.get(), 0) != 0)
                return false;
            startOver (0);
        }
        while (position < startSample)
        {
            const auto step = (int) std::min<juce::int64> (startSample - position, 1 << 16);
            if (deliver (nullptr, 0, 0, step) <= 0)
                break;
        }
        return ! failed;
    }

    void startOver (juce::int64 at)
    {
        position = at;
        ended = failed = decoderDone = decoderFailed = false;
        link = -1;
        resampler.reset();
        for (auto& p : pending)
            p.clear();
        pendingRead = 0;
    }

    /** The link channel that plays in a channel of the reader: a mono
        link's in every one, otherwise its own or none. */
    int sourceChannel (int ch) const noexcept
    {
        return linkChannels == 1 ? 0 : (ch < linkChannels ? ch : -1);
    }

    int deliver (int* const* destSamples, int numDestChannels, int offset, int numSamples) override
    {
        int done = 0;

        while (done < numSamples)
        {
            if (const int waiting = pendingSamples(); waiting > 0)
            {
                const int n = std::min (waiting, numSamples - done);
                for (int ch = 0; ch < numDestChannels; ++ch)
                {
                    if (destSamples[ch] == nullptr)
                        continue;
                    auto* dest = reinterpret_cast<float*> (destSamples[ch]) + offset + done;
                    if (ch < (int) pending.size())
                        std::copy_n (pending[(size_t) ch].data() + pendingRead, n, dest);
                    else
                        juce::zeromem (dest, sizeof (float) * (size_t) n);
                }
                pendingRead += (size_t) n;
                done += n;
                position += n;
                continue;
            }

            if (decoderDone)
            {
                ended = true;
                failed = decoderFailed;
                break;
            }

            float** pcm = nullptr;
            int linkRead = 0;
            // A link being converted is read a little at a time, so that
            // what one read makes at the reader's rate stays small.
            int want = std::min (numSamples - done, maxChunk);
            if (resampler.has_value())
                want = (int) juce::jlimit<juce::int64> (1, want, (juce::int64) maxChunk * currentLinkRate / (juce::int64) sampleRate);
            const long got = ov_read_float (file.get(), &pcm, want, &linkRead);

            if (got == OV_HOLE)
                continue;   // a gap in the data: decoding resumes after it

            if (got <= 0 || got > want)
            {
                // The end of the last link, or a failure: a converted
                // link gives the rest of what it holds first.
                decoderFailed = got != 0;
                if (! decoderFailed)
                    finishLink();
                decoderDone = true;
                continue;
            }

            if (linkRead != link)
            {
                finishLink();
                startLink (linkRead);
            }

            if (resampler.has_value())
            {
                convertMore (pcm, (int) got);
                continue;
            }

            if (pendingSamples() > 0)
            {
                // Behind the end of a converted link, still to be delivered.
                queue (pcm, (int) got);
                continue;
            }

            // At the reader's rate: straight into the destination.
            for (int ch = 0; ch < numDestChannels; ++ch)
            {
                if (destSamples[ch] == nullptr)
                    continue;

                auto* dest = reinterpret_cast<float*> (destSamples[ch]) + offset + done;
                if (const int from = sourceChannel (ch); from >= 0)
                    std::copy_n (pcm[from], got, dest);
                else
                    juce::zeromem (dest, sizeof (float) * (size_t) got);
            }

            done += (int) got;
            position += got;
        }

        return done;
    }

    int pendingSamples() const noexcept
    {
        return pending.empty() ? 0 : (int) (pending[0].size() - pendingRead);
    }

    void startLink (int newLink)
    {
        link = newLink;
        const auto* info = ov_info (file.get(), link);
        const long linkRate = info != nullptr ? info->rate : (long) sampleRate;
        linkChannels = info != nullptr ? juce::jmax (1, info->channels) : 1;
        currentLinkRate = linkRate;
        decodedInLink = convertedInLink = 0;

        if (linkRate == (long) sampleRate || linkRate <= 0)
        {
            resampler.reset();
            return;
        }

        resampler.emplace ((double) linkRate, sampleRate);
        windowStart = 0;
        window.assign ((size_t) std::min (linkChannels, (int) numChannels), {});
    }

    /** Takes a link's decoded samples and converts what they complete. */
    void convertMore (float** pcm, int got)
    {
        for (size_t c = 0; c < window.size(); ++c)
            window[c].insert (window[c].end(), pcm[c], pcm[c] + got);
        decodedInLink += got;

        convertUpTo (resampler->outputsReady (decodedInLink));

        // Only the history the filter still needs stays.
        const auto keep = (size_t) resampler->historySamples();
        if (! window.empty() && window[0].size() > keep)
        {
            const auto drop = window[0].size() - keep;
            for (auto& w : window)
                w.erase (w.begin(), w.begin() + (std::ptrdiff_t) drop);
            windowStart += (juce::int64) drop;
        }
    }

    /** The rest of a converted link: past its last sample it is silent. */
    void finishLink()
    {
        if (resampler.has_value() && decodedInLink > 0)
            convertUpTo (samplesAtReaderRate (decodedInLink, currentLinkRate));
        resampler.reset();
    }

    void convertUpTo (juce::int64 end)
    {
        if (end <= convertedInLink)
            return;

        const auto n = (int) (end - convertedInLink);
        converted.resize (window.size());
        std::vector<float*> from;
        for (size_t c = 0; c < window.size(); ++c)
        {
            converted[c].resize ((size_t) n);
            resampler->convert (window[c].data(), windowStart, (int) window[c].size(),
                                converted[c].data(), convertedInLink, convertedInLink, end);
            from.push_back (converted[c].data());
        }
        queue (from.data(), n);
        convertedInLink = end;
    }

    /** Appends samples at the reader's rate, one pointer per link channel,
        to what waits to be delivered. */
    void queue (float* const* samples, int n)
    {
        if (pending.size() != numChannels)
            pending.assign (numChannels, {});

        // What was delivered of the queue goes first.
        if (pendingRead > 0)
        {
            for (auto& p : pending)
                p.erase (p.begin(), p.begin() + (std::ptrdiff_t) pendingRead);
            pendingRead = 0;
        }

        for (int ch = 0; ch < (int) pending.size(); ++ch)
        {
            auto& p = pending[(size_t) ch];
            if (const int c = sourceChannel (ch); c >= 0)
                p.insert (p.end(), samples[c], samples[c] + n);
            else
                p.resize (p.size() + (size_t) n, 0.0f);
        }
    }

    static constexpr int maxChunk = 1 << 13;   // samples at the reader's rate per read, at most
    std::unique_ptr<OggVorbis_File> file;
    bool converting = false;          // some link is at another rate than the reader
    bool decoderDone = false, decoderFailed = false;

    int link = -1;                    // the link being decoded
    int linkChannels = 1;
    long currentLinkRate = 0;
    juce::int64 decodedInLink = 0, convertedInLink = 0;

    std::optional<StreamingResampler> resampler;           // while a link at another rate decodes
    std::vector<std::vector<float>> window;                // its recent samples, per link channel
    juce::int64 windowStart = 0;                           // the link sample window[c][0] is
    std::vector<std::vector<float>> converted;             // scratch, per link channel
    std::vector<std::vector<float>> pending;               // converted samples not yet delivered, per reader channel
    size_t pendingRead = 0;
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

    // Every link must be a song: one rate no song has is a damaged header.
    bool songLinks = ov_seekable (file.get()) != 0 && ov_streams (file.get()) > 0;
    for (long i = 0; songLinks && i < ov_streams (file.get()); ++i)
    {
        const auto* info = ov_info (file.get(), (int) i);
        songLinks = info != nullptr && info->channels > 0 && isSongRate ((double) info->rate);
    }
    // Opening a chain can leave the decoder in a later link (seen with
    // libvorbisfile 1.3.7): decoding starts from the first byte.
    if (songLinks && ov_streams (file.get()) > 1)
        songLinks = ov_raw_seek (file.get(), 0) == 0;

    if (! songLinks)
    {
        ov_clear (file.get());
        if (deleteStreamIfOpeningFails)
            delete in;
        return nullptr;
    }

    return new VorbisReader (in, std::move (file));
}

} // namespace vn
