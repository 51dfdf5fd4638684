/*
 * Encodes a float PCM buffer into a compressed file with libavcodec and libavformat. Each Encoding
 * pairs a muxer name with an encoder name and a bit rate. encodeWithFFmpeg opens the encoder and
 * muxer, sets up a codec context and writes the header. It then sends frames of frameSize samples,
 * draining packets after each send, and flushes the encoder before writing the trailer. A failing
 * step stores its name in why and returns false.
 */
#pragma once

/*  Writes test and benchmark files in the compressed formats that nothing in
    the program writes (mp3, m4a, aac, caf, opus), with FFmpeg's encoders.
    Header-only so that the song tests and the song-load benchmark share it.
*/

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <vector>

namespace vn::test
{
struct Encoding
{
    const char* muxer;     ///< libavformat output format name
    const char* encoder;   ///< libavcodec encoder name
    int bitRate;           ///< 0 for lossless encoders
};

inline const Encoding mp3Encoding  { "mp3",  "libmp3lame", 192000 };
inline const Encoding m4aEncoding  { "mp4",  "aac",        192000 };
inline const Encoding adtsEncoding { "adts", "aac",        192000 };
inline const Encoding cafEncoding  { "caf",  "alac",       0 };
inline const Encoding opusEncoding { "ogg",  "libopus",    160000 };

/** Encodes pcm (1 or 2 channels) at rate into file. Returns false and sets
    why when a step fails. */
inline bool encodeWithFFmpeg (const juce::AudioBuffer<float>& pcm, int rate, const juce::File& file,
                              const Encoding& encoding, juce::String& why)
{
    const auto fail = [&why] (const char* step) { why = step; return false; };

    const AVCodec* codec = avcodec_find_encoder_by_name (encoding.encoder);
    if (codec == nullptr)
        return fail ("no encoder");

    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2 (&out, nullptr, encoding.muxer, file.getFullPathName().toRawUTF8()) < 0)
        return fail ("no muxer");

    AVCodecContext* ctx = avcodec_alloc_context3 (codec);
    const int channels = pcm.getNumChannels();
    ctx->sample_rate = rate;
    // Starts from the encoder's first listed format, then prefers any format whose packed form is
    // 32-bit float, planar or not, so the samples go in unconverted.
    ctx->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    for (auto* f = codec->sample_fmts; f != nullptr && *f != AV_SAMPLE_FMT_NONE; ++f)
        if (av_get_packed_sample_fmt (*f) == AV_SAMPLE_FMT_FLT)
            ctx->sample_fmt = *f;
    av_channel_layout_default (&ctx->ch_layout, channels);
    ctx->bit_rate = encoding.bitRate;
    ctx->time_base = { 1, rate };
    // Muxers with this flag expect codec setup in the stream header, so the encoder must put it in
    // extradata before avcodec_parameters_from_context copies it.
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    // Each later step runs only if the ones before it succeeded; a false ok also skips the frame
    // loop and the flush.
    bool ok = avcodec_open2 (ctx, codec, nullptr) >= 0;
    AVStream* stream = ok ? avformat_new_stream (out, nullptr) : nullptr;
    ok = stream != nullptr && avcodec_parameters_from_context (stream->codecpar, ctx) >= 0;
    if (ok)
    {
        stream->time_base = { 1, rate };
        ok = avio_open (&out->pb, file.getFullPathName().toRawUTF8(), AVIO_FLAG_WRITE) >= 0
          && avformat_write_header (out, nullptr) >= 0;
    }

    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();

    // Packets come stamped in the context's 1/rate time base, and the muxer may choose another
    // stream time base during avformat_write_header, hence the rescale.
    const auto drain = [&] {
        while (avcodec_receive_packet (ctx, packet) == 0)
        {
            av_packet_rescale_ts (packet, ctx->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame (out, packet);
        }
    };

    // A frame_size of 0 means the encoder takes frames of any length, so 1024 is used.
    const int frameSize = ctx->frame_size > 0 ? ctx->frame_size : 1024;
    const bool smallLast = (codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
    const int n = pcm.getNumSamples();

    for (int start = 0; ok && start < n; start += frameSize)
    {
        const int count = std::min (frameSize, n - start);
        // Encoders without these capabilities need full frames, so the tail is padded with zeros.
        // For example, n = 66150 with frameSize 1152 ends at start 65664 with count 486, sent as
        // 1152 samples.
        frame->nb_samples = smallLast ? count : frameSize;
        frame->format = ctx->sample_fmt;
        frame->sample_rate = rate;
        av_channel_layout_copy (&frame->ch_layout, &ctx->ch_layout);
        // The pts counts samples, matching the 1/rate time base.
        frame->pts = start;
        ok = av_frame_get_buffer (frame, 0) >= 0;
        if (! ok)
            break;

        const bool planar = av_sample_fmt_is_planar (ctx->sample_fmt) != 0;
        const auto packed = av_get_packed_sample_fmt (ctx->sample_fmt);

        for (int ch = 0; ch < channels; ++ch)
        {
            const float* src = pcm.getReadPointer (ch, start);
            uint8_t* base = planar ? frame->data[ch] : frame->data[0];
            // Planar formats give each channel its own plane. Packed ones interleave all channels
            // in data[0], so sample i of channel ch sits at i * channels + ch.
            const int step = planar ? 1 : channels, offset = planar ? 0 : ch;

            for (int i = 0; i < frame->nb_samples; ++i)
            {
                const float x = i < count ? src[i] : 0.0f;
                const int at = i * step + offset;
                switch (packed)
                {
                    case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*> (base)[at] = x; break;
                    // Scaling by 32768 would map +1.0 to 32768, so the clamp keeps it at 32767.
                    case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*> (base)[at] = (int16_t) juce::jlimit (-32768.0f, 32767.0f, std::round (x * 32768.0f)); break;
                    case AV_SAMPLE_FMT_S32: reinterpret_cast<int32_t*> (base)[at] = (int32_t) juce::jlimit (-2147483648.0, 2147483647.0, std::round (x * 2147483648.0)); break;
                    // Any other sample format fails the whole encode, and the send below is
                    // skipped.
                    default: ok = false; break;
                }
            }
        }

        ok = ok && avcodec_send_frame (ctx, frame) >= 0;
        // Unreffing drops this frame's buffers, so av_frame_get_buffer allocates fresh ones on the
        // next pass.
        av_frame_unref (frame);
        if (ok)
            drain();
    }

    if (ok)
    {
        // A null frame puts the encoder into flush mode, and the drain that follows collects the
        // packets it still held.
        avcodec_send_frame (ctx, nullptr);
        drain();
        ok = av_write_trailer (out) >= 0;
    }

    av_packet_free (&packet);
    av_frame_free (&frame);
    avcodec_free_context (&ctx);
    // pb is set only when avio_open succeeded.
    if (out->pb != nullptr)
        avio_closep (&out->pb);
    avformat_free_context (out);
    return ok ? true : fail ("encoding failed");
}
}
