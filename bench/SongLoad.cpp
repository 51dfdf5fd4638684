// Cost of loading a song: a 5-minute stereo 44.1 kHz song, made here and
// encoded as FLAC and mp3, loaded to 48 kHz. Each stage is timed beside a
// reference library doing the same work on the same input: FFmpeg decoding,
// libebur128's integrated loudness, soxr's very-high-quality resampler; mp3
// also beside JUCE's own mp3 decoder. Each figure is the best of a few runs.
// Then the peak memory of whole loads, each in a child process of its own:
// 30 minutes of 44.1 kHz FLAC and of 192 kHz 24-bit WAV, loaded to 48 kHz,
// against the size of the finished song. Then a load for the song page
// (with what the beat analysis reads) and its analysis: the processor time
// per minute of audio of files at 44.1, 48 and 96 kHz, each loaded at its
// own rate, and the memory of a 10-minute 192 kHz song loaded for a 48 kHz
// device, during the load and its analysis, against the song's own size.
//
//   bench_SongLoad [--short] [--analysis-only]
//
// --short leaves out the long files of the memory part; --analysis-only
// runs only the load-and-analysis part.
#include "BenchSongs.h"
#include "song/AudioFormats.h"
#include "song/BeatAnalysis.h"
#include "song/LargeBuffers.h"
#include "song/Loudness.h"
#include "song/Resampling.h"
#include "song/Song.h"

#include "../tests/song/FFmpegEncoder.h"

#include <ebur128.h>
#include <soxr.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using Buffer = juce::AudioBuffer<float>;
constexpr int runs = 3;

// The program's loads always carry a cancel flag, which the loader reads
// while it decodes and converts: the figures include those looks.
std::atomic<bool> neverCancelled { false };

double bestMs (const std::function<void()>& work, const std::function<void()>& setUp = {})
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i)
    {
        if (setUp)
            setUp();
        const auto t0 = std::chrono::steady_clock::now();
        work();
        best = std::min (best, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Something like music: a few drifting partials, a beat of noise bursts.
Buffer makeSong (double rate, double seconds)
{
    const int n = (int) (rate * seconds);
    Buffer b (2, n);
    juce::Random random (42);
    const double pi = juce::MathConstants<double>::pi;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double beat = std::exp (-12.0 * std::fmod (t, 0.5));
        const double tone = 0.2 * std::sin (2 * pi * 110 * t) + 0.1 * std::sin (2 * pi * (330 + 5 * std::sin (t)) * t)
                          + 0.05 * std::sin (2 * pi * 1760 * t);
        const double noise = (random.nextFloat() - 0.5f) * 0.4 * beat;
        b.setSample (0, i, (float) (tone + noise));
        b.setSample (1, i, (float) (0.8 * tone - noise));
    }
    return b;
}

// The whole file decoded to float by FFmpeg alone: the decoding peer. It
// writes into buffers sized up front from the stream's duration, so the
// peer pays for its memory once, as a reader does.
juce::int64 ffmpegDecode (const juce::File& file)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input (&format, file.getFullPathName().toRawUTF8(), nullptr, nullptr) < 0)
        return -1;
    avformat_find_stream_info (format, nullptr);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    AVCodecContext* ctx = avcodec_alloc_context3 (codec);
    avcodec_parameters_to_context (ctx, format->streams[stream]->codecpar);
    avcodec_open2 (ctx, codec, nullptr);

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<float> left, right;
    const auto expected = (size_t) (format->duration > 0 ? (double) format->duration / AV_TIME_BASE * ctx->sample_rate + 8192 : 0);
    left.reserve (expected);
    right.reserve (expected);
    const auto drain = [&] {
        while (avcodec_receive_frame (ctx, frame) == 0)
        {
            // Converted to float like a reader would (s16/s32/float, planar or not).
            const int n = frame->nb_samples, ch = frame->ch_layout.nb_channels;
            const auto fmt = (AVSampleFormat) frame->format;
            const bool planar = av_sample_fmt_is_planar (fmt) != 0;
            for (int c = 0; c < std::min (ch, 2); ++c)
            {
                auto& vec = c == 0 ? left : right;
                const size_t at = vec.size();
                vec.resize (at + (size_t) n);
                float* out = vec.data() + at;
                const uint8_t* base = planar ? frame->extended_data[c] : frame->extended_data[0];
                const int step = planar ? 1 : ch, off = planar ? 0 : c;
                switch (av_get_packed_sample_fmt (fmt))
                {
                    case AV_SAMPLE_FMT_S16:
                        for (int i = 0; i < n; ++i) out[i] = reinterpret_cast<const int16_t*> (base)[i * step + off] * (1.0f / 32768.0f);
                        break;
                    case AV_SAMPLE_FMT_S32:
                        for (int i = 0; i < n; ++i) out[i] = (float) reinterpret_cast<const int32_t*> (base)[i * step + off] * (1.0f / 2147483648.0f);
                        break;
                    default:
                        for (int i = 0; i < n; ++i) out[i] = reinterpret_cast<const float*> (base)[i * step + off];
                        break;
                }
            }
            av_frame_unref (frame);
        }
    };

    while (av_read_frame (format, packet) >= 0)
    {
        if (packet->stream_index == stream)
            avcodec_send_packet (ctx, packet);
        av_packet_unref (packet);
        drain();
    }
    avcodec_send_packet (ctx, nullptr);
    drain();

    av_frame_free (&frame);
    av_packet_free (&packet);
    avcodec_free_context (&ctx);
    avformat_close_input (&format);
    return (juce::int64) left.size();
}

// The process's memory from /proc/self/status, in kB.
long statusKb (const char* key)
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind (key, 0) == 0)
            return std::stol (line.substr (std::strlen (key)));
    return -1;
}

// The load as it was done before it went block by block, for comparison:
// the whole file decoded at its own rate, measured while it is converted,
// then scaled. Same results; the file is held whole beside the song.
std::shared_ptr<vn::Song> loadWholeBuffer (const juce::File& file, juce::AudioFormatManager& formats, double targetRate)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return nullptr;
    const double rate = reader->sampleRate;
    const int channels = (int) std::min (reader->numChannels, 2u);
    const auto length = (int) std::min<juce::int64> (reader->lengthInSamples, (juce::int64) (rate * 1800));
    Buffer whole (channels, length), converted;
    vn::adviseLargePages (whole);
    reader->read (whole.getArrayOfWritePointers(), channels, 0, length);

    double peak = 0, loudness = 0;
    const bool convert = std::abs (rate - targetRate) >= 0.5;
    if (! convert)
    {
        loudness = vn::measureLoudness (whole, rate, &peak);
        converted = std::move (whole);
    }
    else
    {
        std::thread measuring ([&] { loudness = vn::measureLoudness (whole, rate, &peak); });
        vn::resampleBuffer (whole, converted, rate, targetRate);
        measuring.join();
        whole = Buffer();
    }
    const double gain = vn::normalisationGainDb (loudness, peak, -23.0);
    converted.applyGain ((float) std::pow (10.0, gain / 20.0));
    return vn::makeSong (std::move (converted), convert ? targetRate : rate, file.getFullPathName(), rate);
}

struct LoadFigures
{
    double ms = 0;
    long peakGrowthKb = -1;   // peak resident size during the load above the size before it
    long songKb = 0;          // the finished song's samples
};

// Work in a child process, so that its peak is its own: the child starts its
// peak afresh (clear_refs) and reports what `work` measured, given the
// format manager and the resident size before it.
template <typename Figures>
Figures inChild (const std::function<Figures (juce::AudioFormatManager&, long)>& work)
{
    int fds[2];
    if (pipe (fds) != 0)
        return {};

    const pid_t pid = fork();
    if (pid == 0)
    {
        close (fds[0]);
        juce::AudioFormatManager formats;
        vn::registerAudioFormats (formats);
        {
            std::ofstream clear ("/proc/self/clear_refs");
            clear << "5";
        }
        const Figures f = work (formats, statusKb ("VmRSS:"));
        [[maybe_unused]] const auto written = write (fds[1], &f, sizeof (f));
        _exit (0);
    }

    close (fds[1]);
    Figures f;
    if (pid < 0 || read (fds[0], &f, sizeof (f)) != (ssize_t) sizeof (f))
        f = {};
    close (fds[0]);
    if (pid > 0)
        waitpid (pid, nullptr, 0);
    return f;
}

// One loadSong in a child process of its own, its peak growth and time.
LoadFigures loadInChild (const juce::File& file, double targetRate, bool wholeBuffer = false)
{
    return inChild<LoadFigures> ([&] (juce::AudioFormatManager& formats, long before) {
        LoadFigures f;
        const auto t0 = std::chrono::steady_clock::now();
        juce::String error;
        const auto song = wholeBuffer ? loadWholeBuffer (file, formats, targetRate)
                                      : vn::loadSong (file.getFullPathName(), formats, targetRate, error, &neverCancelled);
        f.ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
        f.peakGrowthKb = statusKb ("VmHWM:") - before;
        f.songKb = song != nullptr ? (long) song->samples.getNumChannels() * song->samples.getNumSamples() * 4 / 1024 : 0;
        return f;
    });
}

// A long file written a piece at a time (the piece repeated), so that making
// it takes no more memory than the piece.
bool writeRepeated (juce::AudioFormat& format, const juce::File& file, const Buffer& piece, double rate,
                    int bits, double seconds)
{
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        file.createOutputStream().release(), rate, (unsigned) piece.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return false;
    for (juce::int64 left = (juce::int64) (rate * seconds); left > 0; left -= piece.getNumSamples())
        if (! writer->writeFromAudioSampleBuffer (piece, 0, (int) std::min<juce::int64> (left, piece.getNumSamples())))
            return false;
    return true;
}

// Processor time of the whole process, all threads, in seconds.
double processorSeconds()
{
    rusage u {};
    getrusage (RUSAGE_SELF, &u);
    return (double) (u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (double) (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct AnalysisLoadFigures
{
    long songKb = 0;            // the finished song's samples
    long loadPeakKb = -1;       // peak resident growth during the load
    long loadHeldKb = -1;       // resident growth once it is loaded
    long analysisPeakKb = -1;   // peak resident growth until its analysis ended
    long analysedHeldKb = -1;   // resident growth once analysed (what it kept for the analysis dropped)
};

// A load for the song page and its analysis, in a child process of its own.
AnalysisLoadFigures loadAndAnalyseInChild (const juce::File& file, double deviceRate)
{
    return inChild<AnalysisLoadFigures> ([&] (juce::AudioFormatManager& formats, long before) {
        AnalysisLoadFigures f;
        juce::String error;
        const auto song = vn::loadSong (file.getFullPathName(), formats, deviceRate, error, &neverCancelled, true);
        f.loadPeakKb = statusKb ("VmHWM:") - before;
        f.loadHeldKb = statusKb ("VmRSS:") - before;
        if (song != nullptr)
        {
            f.songKb = (long) song->samples.getNumChannels() * song->samples.getNumSamples() * 4 / 1024;
            vn::analyseSong (*song, formats, &neverCancelled);
            f.analysisPeakKb = statusKb ("VmHWM:") - before;
            song->analysisSamples.drop();
            f.analysedHeldKb = statusKb ("VmRSS:") - before;
        }
        return f;
    });
}

// The song page's load (with what the analysis reads) and the analysis of
// files at 44.1, 48 and 96 kHz, each loaded at its own rate as a device at
// that rate loads it: the processor time of both, all threads together,
// per minute of audio, the least of a few runs per file. The music: the
// rendered songs of bench/make-bench-music.py (each at 44.1 kHz, copied to
// the other rates with the program's resampler), else a synthesised song.
// Then the memory of a 10-minute 192 kHz song loaded for a 48 kHz device.
void analysisByRate (const juce::File& temp, juce::AudioFormatManager& formats)
{
    std::vector<juce::File> sources;
    for (const auto& song : vn::bench::musicWithTruth ("rendered"))
        if (song.file.existsAsFile() && sources.size() < 12)
            sources.push_back (song.file);
    const bool synthesised = sources.empty();
    if (synthesised)
    {
        const auto file = temp.getChildFile ("synthesised.wav");
        juce::WavAudioFormat wav;
        const auto song = makeSong (44100, 180.0);
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (file.createOutputStream().release(), 44100, 2, 16, {}, 0));
        w->writeFromAudioSampleBuffer (song, 0, song.getNumSamples());
        sources.push_back (file);
    }
    std::printf ("load and analysis: %d %s songs, each loaded at its own rate with what the analysis reads\n",
                 (int) sources.size(), synthesised ? "synthesised" : "rendered");

    double perMinute441 = 0;
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        double loadSeconds = 0, analysisSeconds = 0, minutes = 0;
        for (const auto& source : sources)
        {
            // The file at this rate: the source itself, or a 16-bit copy.
            auto file = source;
            if (rate != 44100.0)
            {
                std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (source));
                if (reader == nullptr)
                    continue;
                Buffer decoded ((int) reader->numChannels, (int) reader->lengthInSamples), converted;
                reader->read (&decoded, 0, decoded.getNumSamples(), 0, true, true);
                vn::resampleBuffer (decoded, converted, reader->sampleRate, rate);
                file = temp.getChildFile ("copy.wav");
                file.deleteFile();
                juce::WavAudioFormat wav;
                std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (file.createOutputStream().release(), rate,
                                                                                 (unsigned) converted.getNumChannels(), 16, {}, 0));
                w->writeFromAudioSampleBuffer (converted, 0, converted.getNumSamples());
            }

            double bestLoad = 1e300, bestAnalysis = 1e300, length = 0;
            for (int run = 0; run < runs; ++run)
            {
                juce::String error;
                const double t0 = processorSeconds();
                const auto song = vn::loadSong (file.getFullPathName(), formats, rate, error, &neverCancelled, true);
                const double t1 = processorSeconds();
                if (song == nullptr)
                    break;
                vn::analyseSong (*song, formats, &neverCancelled);
                const double t2 = processorSeconds();
                bestLoad = std::min (bestLoad, t1 - t0);
                bestAnalysis = std::min (bestAnalysis, t2 - t1);
                length = song->getLengthSeconds() / 60.0;
            }
            if (length <= 0)
                continue;
            loadSeconds += bestLoad;
            analysisSeconds += bestAnalysis;
            minutes += length;
        }
        if (minutes <= 0)
            continue;
        const double total = (loadSeconds + analysisSeconds) / minutes;
        if (rate == 44100.0)
            perMinute441 = total;
        std::printf ("load and analysis at %.0f Hz: %.3f s per minute of audio (load %.3f, analysis %.3f), %.2f x the 44.1 kHz time\n",
                     rate, total, loadSeconds / minutes, analysisSeconds / minutes, perMinute441 > 0 ? total / perMinute441 : 0.0);
    }

    // A 10-minute 192 kHz 16-bit stereo song for a 48 kHz device.
    const auto piece = makeSong (44100, 10.0);
    Buffer piece192;
    vn::resampleBuffer (piece, piece192, 44100, 192000);
    const auto longWav = temp.getChildFile ("10min-192k.wav");
    juce::WavAudioFormat wav;
    if (! writeRepeated (wav, longWav, piece192, 192000, 16, 600))
    {
        std::printf ("10 min 192 kHz WAV: could not be written\n");
        return;
    }
    const auto f = loadAndAnalyseInChild (longWav, 48000);
    const auto fileMb = (double) longWav.getSize() / (1024.0 * 1024.0);
    longWav.deleteFile();
    const double songMb = f.songKb / 1024.0;
    const auto ratio = [&] (long kb) { return songMb > 0 ? kb / 1024.0 / songMb : 0.0; };
    std::printf ("10 min 192 kHz WAV (%.0f MB) for a 48 kHz device: song %.1f MB\n", fileMb, songMb);
    std::printf ("10 min 192 kHz WAV load peak memory: %.1f MB, %.2f x the song\n", f.loadPeakKb / 1024.0, ratio (f.loadPeakKb));
    std::printf ("10 min 192 kHz WAV held after the load: %.1f MB, %.2f x the song\n", f.loadHeldKb / 1024.0, ratio (f.loadHeldKb));
    std::printf ("10 min 192 kHz WAV peak memory until its analysis ended: %.1f MB, %.2f x the song (goal: at most 1.5 x)\n",
                 f.analysisPeakKb / 1024.0, ratio (f.analysisPeakKb));
    std::printf ("10 min 192 kHz WAV held once analysed: %.1f MB, %.2f x the song\n", f.analysedHeldKb / 1024.0, ratio (f.analysedHeldKb));
}

void print (const char* name, double ms, const char* peerName, double peerMs)
{
    std::printf ("%s: %.1f ms\n", name, ms);
    std::printf ("%s: %.1f ms\n", peerName, peerMs);
    std::printf ("%s ratio to peer: %.2f x\n", name, ms / peerMs);
}
} // namespace

int main (int argc, char** argv)
{
    const bool longFiles = ! (argc > 1 && std::strcmp (argv[1], "--short") == 0);
    const bool analysisOnly = argc > 1 && std::strcmp (argv[1], "--analysis-only") == 0;

    juce::AudioFormatManager formats;
    vn::registerAudioFormats (formats);

    const double fileRate = 44100, targetRate = 48000;
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vn-bench", {}, false);
    temp.createDirectory();

    if (analysisOnly)
    {
        analysisByRate (temp, formats);
        temp.deleteRecursively();
        return 0;
    }

    const auto song = makeSong (fileRate, 300.0);
    const auto flacFile = temp.getChildFile ("song.flac"), mp3File = temp.getChildFile ("song.mp3");
    {
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> w (flac.createWriterFor (flacFile.createOutputStream().release(), fileRate, 2, 16, {}, 5));
        w->writeFromAudioSampleBuffer (song, 0, song.getNumSamples());
    }
    juce::String why;
    if (! vn::test::encodeWithFFmpeg (song, (int) fileRate, mp3File, vn::test::mp3Encoding, why))
    {
        std::printf ("mp3 encoding failed: %s\n", why.toRawUTF8());
        return 1;
    }

    std::printf ("song: 300 s stereo at 44100 Hz, loaded to 48000 Hz, best of %d runs, %u hardware threads\n",
                 runs, std::thread::hardware_concurrency());

    Buffer decoded;
    for (const auto& file : { flacFile, mp3File })
    {
        const auto ext = file.getFileExtension().substring (1);
        // A fresh buffer each time, allocated as the loader allocates it.
        double decodeMs = bestMs ([&] {
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            decoded = Buffer (2, (int) reader->lengthInSamples);
            vn::adviseLargePages (decoded);
            reader->read (decoded.getArrayOfWritePointers(), 2, 0, decoded.getNumSamples());
        });
        const double peerMs = bestMs ([&] { ffmpegDecode (file); });
        print ((ext + " decode").toRawUTF8(), decodeMs, (ext + " FFmpeg decode").toRawUTF8(), peerMs);

        const double loadMs = bestMs ([&] {
            juce::String error;
            auto s = vn::loadSong (file.getFullPathName(), formats, targetRate, error, &neverCancelled);
        });
        std::printf ("%s loadSong: %.1f ms\n", ext.toRawUTF8(), loadMs);
        std::printf ("%s loadSong ratio to decode alone: %.2f x (goal: at most 1.5)\n", ext.toRawUTF8(), loadMs / decodeMs);
        const double wholeMs = bestMs ([&] { loadWholeBuffer (file, formats, targetRate); });
        std::printf ("%s whole-buffer load (the way before): %.1f ms\n", ext.toRawUTF8(), wholeMs);
        std::printf ("%s loadSong ratio to the whole-buffer load: %.2f x\n", ext.toRawUTF8(), loadMs / wholeMs);

        // Processor time, all threads together: unlike the wall-clock ratio it
        // does not depend on how many cores are free while the benchmark runs.
        const auto cpuMs = [] {
            rusage u {};
            getrusage (RUSAGE_SELF, &u);
            return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
        };
        double t0 = cpuMs();
        {
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            decoded = Buffer (2, (int) reader->lengthInSamples);
            vn::adviseLargePages (decoded);
            reader->read (decoded.getArrayOfWritePointers(), 2, 0, decoded.getNumSamples());
        }
        const double decodeCpu = cpuMs() - t0;
        t0 = cpuMs();
        {
            juce::String error;
            auto s = vn::loadSong (file.getFullPathName(), formats, targetRate, error, &neverCancelled);
        }
        const double loadCpu = cpuMs() - t0;
        std::printf ("%s decode processor time: %.1f ms\n", ext.toRawUTF8(), decodeCpu);
        std::printf ("%s loadSong processor time (all threads): %.1f ms\n", ext.toRawUTF8(), loadCpu);
    }

    // mp3: our FFmpeg reader (which counts the packets first to know the
    // exact length), JUCE's mp3 decoder that the program used before, and a
    // plain libavcodec decode loop.
    {
        juce::MP3AudioFormat juceMp3;
        const auto readAllWith = [&] (juce::AudioFormatReader* r) {
            std::unique_ptr<juce::AudioFormatReader> reader (r);
            decoded = Buffer (2, (int) reader->lengthInSamples);
            vn::adviseLargePages (decoded);
            reader->read (decoded.getArrayOfWritePointers(), 2, 0, decoded.getNumSamples());
        };
        const double oursMs = bestMs ([&] { readAllWith (formats.createReaderFor (mp3File)); });
        const double juceMs = bestMs ([&] { readAllWith (juceMp3.createReaderFor (mp3File.createInputStream().release(), true)); });
        const double plainMs = bestMs ([&] { ffmpegDecode (mp3File); });
        std::printf ("mp3 decode through our FFmpeg reader: %.1f ms\n", oursMs);
        std::printf ("mp3 decode through JUCE's mp3 reader: %.1f ms\n", juceMs);
        std::printf ("mp3 decode, plain libavcodec loop: %.1f ms\n", plainMs);
        std::printf ("mp3 our reader ratio to plain libavcodec: %.2f x (goal: at most 1)\n", oursMs / plainMs);
        std::printf ("mp3 our reader ratio to JUCE: %.2f x\n", oursMs / juceMs);
    }

    // The loader's stages after decoding, each on a fresh buffer as in loadSong.
    {
        Buffer work, out, moved;
        work.makeCopyOf (decoded);
        const double gainMs = bestMs ([&] { work.applyGain (0.7f); });
        const double convertMs = bestMs ([&] { vn::resampleBuffer (work, out, fileRate, targetRate); },
                                         [&] { out = Buffer(); });
        const double makeMs = bestMs ([&] { vn::makeSong (std::move (moved), targetRate, "x", fileRate); },
                                      [&] { moved.makeCopyOf (out); });
        std::printf ("stage gain: %.1f ms\n", gainMs);
        std::printf ("stage resampling into a fresh buffer: %.1f ms\n", convertMs);
        std::printf ("stage makeSong (start and overview): %.1f ms\n", makeMs);
    }

    // Loudness of the decoded song.
    std::vector<float> interleaved ((size_t) decoded.getNumSamples() * 2);
    for (int i = 0; i < decoded.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            interleaved[(size_t) i * 2 + (size_t) ch] = decoded.getSample (ch, i);

    double ours = 0, theirs = 0;
    const double loudnessMs = bestMs ([&] { ours = vn::measureLoudness (decoded, fileRate, nullptr); });
    const double ebuMs = bestMs ([&] {
        auto* st = ebur128_init (2, (unsigned long) fileRate, EBUR128_MODE_I);
        ebur128_add_frames_float (st, interleaved.data(), (size_t) decoded.getNumSamples());
        ebur128_loudness_global (st, &theirs);
        ebur128_destroy (&st);
    });
    print ("loudness", loudnessMs, "libebur128 loudness", ebuMs);
    std::printf ("loudness values: %.4f LUFS, libebur128 %.4f LUFS\n", ours, theirs);

    // Resampling 44.1 -> 48 kHz.
    Buffer converted;
    const double resampleMs = bestMs ([&] { vn::resampleBuffer (decoded, converted, fileRate, targetRate); });
    const double resampleOneMs = bestMs ([&] { vn::resampleBuffer (decoded, converted, fileRate, targetRate, 1); });
    const size_t outLength = (size_t) converted.getNumSamples() + 1000;
    std::vector<float> soxLeft (outLength), soxRight (outLength);
    const double soxrMs = bestMs ([&] {
        const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
        const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
        soxr_error_t error = nullptr;
        auto* sox = soxr_create (fileRate, targetRate, 2, &error, &io, &quality, nullptr);
        const size_t chunk = 1 << 16, n = (size_t) decoded.getNumSamples();
        size_t written = 0;
        for (size_t at = 0; at <= n; at += chunk)
        {
            const size_t len = at < n ? std::min (chunk, n - at) : 0;   // len 0 flushes
            const void* in[2] = { decoded.getReadPointer (0) + std::min (at, n), decoded.getReadPointer (1) + std::min (at, n) };
            void* out[2] = { soxLeft.data() + written, soxRight.data() + written };
            size_t done = 0;
            soxr_process (sox, len > 0 ? in : nullptr, len, nullptr, out, outLength - written, &done);
            written += done;
        }
        soxr_delete (sox);
    });
    print ("resampling", resampleMs, "soxr VHQ resampling", soxrMs);
    std::printf ("resampling on one thread: %.1f ms\n", resampleOneMs);
    std::printf ("resampling on one thread ratio to peer: %.2f x\n", resampleOneMs / soxrMs);

    // Peak memory of whole loads of long files, each in a child process.
    if (longFiles)
    {
        const auto piece = makeSong (44100, 10.0);
        juce::FlacAudioFormat flac;
        juce::WavAudioFormat wav;
        Buffer piece192;
        vn::resampleBuffer (piece, piece192, 44100, 192000);

        struct Case { const char* name; juce::File file; std::function<bool()> make; };
        const auto longFlac = temp.getChildFile ("30min-44k.flac"), longWav = temp.getChildFile ("30min-192k-24bit.wav");
        const Case cases[] = {
            { "30 min 44.1 kHz FLAC", longFlac, [&] { return writeRepeated (flac, longFlac, piece, 44100, 16, 1800); } },
            { "30 min 192 kHz 24-bit WAV", longWav, [&] { return writeRepeated (wav, longWav, piece192, 192000, 24, 1800); } },
        };

        for (const auto& c : cases)
        {
            if (! c.make())
            {
                std::printf ("%s: could not be written\n", c.name);
                continue;
            }
            const auto f = loadInChild (c.file, targetRate);
            const auto before = loadInChild (c.file, targetRate, true);
            c.file.deleteFile();
            const double songMb = f.songKb / 1024.0, peakMb = f.peakGrowthKb / 1024.0;
            std::printf ("%s loadSong to 48000 Hz: %.1f ms\n", c.name, f.ms);
            std::printf ("%s finished song: %.1f MB\n", c.name, songMb);
            std::printf ("%s peak memory of the load: %.1f MB\n", c.name, peakMb);
            std::printf ("%s peak memory ratio to the song: %.2f x (goal: at most 1.2 x + 64 MB = %.1f MB)\n",
                         c.name, songMb > 0 ? peakMb / songMb : 0.0, 1.2 * songMb + 64);
            std::printf ("%s whole-buffer load (the way before): %.1f ms, peak memory %.1f MB\n",
                         c.name, before.ms, before.peakGrowthKb / 1024.0);
        }
    }

    analysisByRate (temp, formats);

    temp.deleteRecursively();
    return 0;
}
