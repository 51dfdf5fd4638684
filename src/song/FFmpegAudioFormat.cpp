#include "song/FFmpegAudioFormat.h"
#include "song/Cancel.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mem.h>
}

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace vn
{
namespace
{
// The demuxers that may read a file: MP4/M4A, ADTS AAC, Core Audio, mp3,
// FLAC and WAV files (the last only for the codecs in isAllowedInWav).
constexpr const char* allowedDemuxers = "mov,aac,caf,mp3,flac,wav";

// FFmpeg's WAV demuxer could hand any of its decoders to a file, so it only
// gets PCM: what JUCE's reader can't take (companded, 64-bit float, 12 or
// 20-bit samples in wider containers, frames of other widths) reaches it.
bool isAllowedInWav (AVCodecID id)
{
    switch (id)
    {
        case AV_CODEC_ID_PCM_MULAW:
        case AV_CODEC_ID_PCM_ALAW:
        case AV_CODEC_ID_PCM_U8:
        case AV_CODEC_ID_PCM_S16LE:
        case AV_CODEC_ID_PCM_S24LE:
        case AV_CODEC_ID_PCM_S32LE:
        case AV_CODEC_ID_PCM_S64LE:
        case AV_CODEC_ID_PCM_F32LE:
        case AV_CODEC_ID_PCM_F64LE:
            return true;
        default:
            return false;
    }
}

int readPacketCallback (void* opaque, uint8_t* buffer, int size)
{
    const int got = static_cast<juce::InputStream*> (opaque)->read (buffer, size);
    return got > 0 ? got : AVERROR_EOF;
}

int64_t seekCallback (void* opaque, int64_t offset, int whence)
{
    auto* in = static_cast<juce::InputStream*> (opaque);

    switch (whence & ~AVSEEK_FORCE)
    {
        case AVSEEK_SIZE: return in->getTotalLength();
        case SEEK_SET:    break;
        case SEEK_CUR:    offset += in->getPosition(); break;
        case SEEK_END:    offset += in->getTotalLength(); break;
        default:          return -1;
    }

    return offset >= 0 && in->setPosition (offset) ? offset : -1;
}

/*  One open demuxer and decoder over the stream, from its first byte. */
class Decoder
{
public:
    static std::unique_ptr<Decoder> open (juce::InputStream& in)
    {
        std::unique_ptr<Decoder> d (new Decoder());
        return d->openOn (in) ? std::move (d) : nullptr;
    }

    ~Decoder()
    {
        avcodec_free_context (&codec);
        av_frame_free (&frame);
        av_packet_free (&packet);
        avformat_close_input (&format);

        if (io != nullptr)
            av_freep (&io->buffer);
        avio_context_free (&io);
    }

    int getSampleRate() const   { return codec->sample_rate; }
    int getNumChannels() const  { return codec->ch_layout.nb_channels; }

    static constexpr juce::int64 unknown = -1, unreadable = -2, cancelled = -3;

    /** Samples per channel that decoding will deliver, from the packets'
        durations and their skip side data, without decoding; `unknown` when
        some packet has no duration, `unreadable` when the durations add up
        to more than any length can be, `cancelled` once cancel is set.
        Uses up the demuxer. */
    juce::int64 countFromPackets (const std::atomic<bool>* cancel)
    {
        const auto timeBase = format->streams[streamIndex]->time_base;
        const AVRational perSample { 1, codec->sample_rate };
        juce::int64 total = 0;

        while (av_read_frame (format, packet) >= 0)
        {
            if (isCancelled (cancel))
            {
                av_packet_unref (packet);
                return cancelled;
            }

            if (packet->stream_index == streamIndex && (packet->flags & AV_PKT_FLAG_DISCARD) == 0)
            {
                if (packet->duration <= 0)
                {
                    av_packet_unref (packet);
                    return -1;
                }

                // Durations come from the file: a sum that overflows is no
                // length at all, and the file is not read.
                const auto samples = av_rescale_q (packet->duration, timeBase, perSample);
                if (samples < 0 || __builtin_add_overflow (total, samples, &total))
                {
                    av_packet_unref (packet);
                    return unreadable;
                }

                size_t size = 0;
                if (const auto* skip = av_packet_get_side_data (packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
                    skip != nullptr && size >= 8)
                    total -= (juce::int64) AV_RL32 (skip) + (juce::int64) AV_RL32 (skip + 4);
            }

            av_packet_unref (packet);
        }

        return std::max<juce::int64> (0, total);
    }

    /** Decodes the next frame into `planes` (float, one vector per channel).
        Returns the number of samples, 0 at the end, -1 on a decoding error. */
    int decodeNext (std::vector<std::vector<float>>& planes)
    {
        for (;;)
        {
            const int r = avcodec_receive_frame (codec, frame);

            if (r == 0)
            {
                const int n = frame->nb_samples;
                convert (planes, n);
                av_frame_unref (frame);
                if (n > 0)
                    return n;
                continue;
            }

            if (r == AVERROR_EOF)
                return 0;
            if (r == AVERROR_INVALIDDATA)
                continue;   // one damaged frame: leave it out and go on
            if (r != AVERROR (EAGAIN))
                return -1;

            if (flushed)
                return 0;

            const int readResult = av_read_frame (format, packet);
            if (readResult < 0)
            {
                flushed = true;
                avcodec_send_packet (codec, nullptr);
                continue;
            }

            if (packet->stream_index == streamIndex)
            {
                const int s = avcodec_send_packet (codec, packet);
                av_packet_unref (packet);
                if (s < 0 && s != AVERROR (EAGAIN) && s != AVERROR_INVALIDDATA)
                    return -1;
            }
            else
            {
                av_packet_unref (packet);
            }
        }
    }

private:
    Decoder() = default;

    bool openOn (juce::InputStream& in)
    {
        if (! in.setPosition (0))
            return false;

        constexpr int ioSize = 1 << 16;
        auto* ioBuffer = static_cast<unsigned char*> (av_malloc (ioSize));
        if (ioBuffer == nullptr)
            return false;

        io = avio_alloc_context (ioBuffer, ioSize, 0, &in, readPacketCallback, nullptr, seekCallback);
        if (io == nullptr)
        {
            av_free (ioBuffer);
            return false;
        }

        format = avformat_alloc_context();
        if (format == nullptr)
            return false;

        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        format->format_whitelist = av_strdup (allowedDemuxers);

        if (avformat_open_input (&format, nullptr, nullptr, nullptr) < 0)
            return false;   // format is freed and set to null on failure

        if (avformat_find_stream_info (format, nullptr) < 0)
            return false;

        const AVCodec* decoder = nullptr;
        streamIndex = av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (streamIndex < 0 || decoder == nullptr)
            return false;

        if (std::strcmp (format->iformat->name, "wav") == 0 && ! isAllowedInWav (decoder->id))
            return false;

        for (unsigned i = 0; i < format->nb_streams; ++i)
            if ((int) i != streamIndex)
                format->streams[i]->discard = AVDISCARD_ALL;

        codec = avcodec_alloc_context3 (decoder);
        if (codec == nullptr
            || avcodec_parameters_to_context (codec, format->streams[streamIndex]->codecpar) < 0
            || avcodec_open2 (codec, decoder, nullptr) < 0)
            return false;

        frame = av_frame_alloc();
        packet = av_packet_alloc();

        return frame != nullptr && packet != nullptr
            && codec->sample_rate > 0 && codec->ch_layout.nb_channels > 0;
    }

    void convert (std::vector<std::vector<float>>& planes, int n) const
    {
        const int channels = frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : getNumChannels();
        planes.resize ((size_t) getNumChannels());

        for (auto& p : planes)
            p.assign ((size_t) n, 0.0f);

        const auto fmt = (AVSampleFormat) frame->format;
        const bool planar = av_sample_fmt_is_planar (fmt) != 0;
        const int used = std::min (channels, (int) planes.size());

        for (int ch = 0; ch < used; ++ch)
        {
            float* out = planes[(size_t) ch].data();
            const uint8_t* base = planar ? frame->extended_data[ch] : frame->extended_data[0];
            const int step = planar ? 1 : channels;
            const int offset = planar ? 0 : ch;

            switch (av_get_packed_sample_fmt (fmt))
            {
                case AV_SAMPLE_FMT_U8:
                    for (int i = 0; i < n; ++i)
                        out[i] = ((int) base[i * step + offset] - 128) * (1.0f / 128.0f);
                    break;
                case AV_SAMPLE_FMT_S16:
                    for (int i = 0; i < n; ++i)
                        out[i] = reinterpret_cast<const int16_t*> (base)[i * step + offset] * (1.0f / 32768.0f);
                    break;
                case AV_SAMPLE_FMT_S32:
                    for (int i = 0; i < n; ++i)
                        out[i] = (float) (reinterpret_cast<const int32_t*> (base)[i * step + offset] * (1.0 / 2147483648.0));
                    break;
                case AV_SAMPLE_FMT_S64:
                    for (int i = 0; i < n; ++i)
                        out[i] = (float) ((double) reinterpret_cast<const int64_t*> (base)[i * step + offset] * (1.0 / 9223372036854775808.0));
                    break;
                case AV_SAMPLE_FMT_FLT:
                    for (int i = 0; i < n; ++i)
                        out[i] = reinterpret_cast<const float*> (base)[i * step + offset];
                    break;
                case AV_SAMPLE_FMT_DBL:
                    for (int i = 0; i < n; ++i)
                        out[i] = (float) reinterpret_cast<const double*> (base)[i * step + offset];
                    break;
                default:
                    break;   // unknown layout: silence rather than garbage
            }
        }
    }

    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int streamIndex = -1;
    bool flushed = false;
};

class FFmpegReader : public SequentialReader
{
public:
    FFmpegReader (juce::InputStream* in, std::unique_ptr<Decoder> d, juce::int64 length)
        : SequentialReader (in, "FFmpeg file"), decoder (std::move (d))
    {
        sampleRate = decoder->getSampleRate();
        numChannels = (unsigned int) decoder->getNumChannels();
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = length;
    }

    ~FFmpegReader() override { decoder.reset(); }   // before the stream it reads goes

private:
    // Compressed streams are read in order: going back means starting over,
    // going forward decodes and drops. Stops short at the end of the audio.
    bool seekTo (juce::int64 startSample) override
    {
        if (startSample < position)
        {
            decoder = Decoder::open (*input);
            if (decoder == nullptr)
                return false;
            position = 0;
            pending.clear();
            pendingOffset = pendingLength = 0;
            ended = failed = false;
        }

        while (position < startSample && refill())
        {
            const auto skip = (int) std::min<juce::int64> (startSample - position, pendingLength - pendingOffset);
            pendingOffset += skip;
            position += skip;
        }
        return true;
    }

    // Makes sure decoded samples are pending; false once the stream has
    // ended or the decoder failed.
    bool refill()
    {
        if (pendingOffset < pendingLength)
            return true;
        if (ended)
            return false;

        const int got = decoder->decodeNext (pending);
        if (got <= 0)
        {
            ended = true;
            failed = got < 0;
            return false;
        }

        pendingOffset = 0;
        pendingLength = got;
        return true;
    }

    // Copies up to numSamples decoded samples into dest from offset on.
    int deliver (int* const* dest, int numDestChannels, int offset, int numSamples) override
    {
        int done = 0;

        while (done < numSamples && refill())
        {
            const int take = std::min (numSamples - done, pendingLength - pendingOffset);

            for (int ch = 0; ch < numDestChannels; ++ch)
            {
                if (dest[ch] == nullptr)
                    continue;

                auto* out = reinterpret_cast<float*> (dest[ch]) + offset + done;

                if (ch < (int) pending.size())
                    std::copy_n (pending[(size_t) ch].data() + pendingOffset, take, out);
                else
                    juce::zeromem (out, sizeof (float) * (size_t) take);
            }

            pendingOffset += take;
            position += take;
            done += take;
        }

        return done;
    }

    std::unique_ptr<Decoder> decoder;
    std::vector<std::vector<float>> pending;
    int pendingOffset = 0, pendingLength = 0;
};

/** Samples per channel the file holds, or below 0 when it can't be read
    or cancel was set. */
juce::int64 countSamples (juce::InputStream& in, const std::atomic<bool>* cancel)
{
    auto counter = Decoder::open (in);
    // A rate no song has is refused before the count: a CAF of a few
    // kilobytes at 1 Hz claims half an hour.
    if (counter == nullptr || ! isSongRate (counter->getSampleRate()))
        return -1;

    const auto fromPackets = counter->countFromPackets (cancel);
    if (fromPackets >= 0 || fromPackets == Decoder::unreadable || fromPackets == Decoder::cancelled)
        return fromPackets;

    // Some packet carried no duration: count by decoding.
    counter = Decoder::open (in);
    if (counter == nullptr)
        return -1;

    std::vector<std::vector<float>> scratch;
    juce::int64 total = 0;
    for (int got; (got = counter->decodeNext (scratch)) > 0;)
    {
        if (isCancelled (cancel))
            return Decoder::cancelled;
        total += got;
    }

    return total;
}
} // namespace

FFmpegAudioFormat::FFmpegAudioFormat()
    : ReadOnlyAudioFormat ("FFmpeg file", juce::StringArray (".m4a", ".aac", ".caf", ".mp3", ".flac", ".wav"))
{
    av_log_set_level (AV_LOG_QUIET);
}

juce::AudioFormatReader* FFmpegAudioFormat::createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails)
{
    return createReaderFor (in, deleteStreamIfOpeningFails, nullptr);
}

juce::AudioFormatReader* FFmpegAudioFormat::createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails,
                                                             const std::atomic<bool>* cancel)
{
    if (in == nullptr)
        return nullptr;

    const auto length = countSamples (*in, cancel);
    auto decoder = length >= 0 ? Decoder::open (*in) : nullptr;

    if (decoder == nullptr)
    {
        if (deleteStreamIfOpeningFails)
            delete in;
        return nullptr;
    }

    return new FFmpegReader (in, std::move (decoder), length);
}

} // namespace vn
