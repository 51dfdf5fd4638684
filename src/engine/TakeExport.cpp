#include "engine/TakeExport.h"
#include "app/SafeFileWrite.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>

namespace vn
{
namespace
{
    void applyFades (juce::AudioBuffer<float>& result, double rate, bool hasTail)
    {
        const int total = result.getNumSamples();
        const int fadeIn = juce::jmin ((int) (0.01 * rate), total / 2);
        const int fadeOut = juce::jmin (hasTail ? (int) (0.5 * rate) : (int) (0.01 * rate), total / 2);

        for (int ch = 0; ch < result.getNumChannels(); ++ch)
        {
            auto* d = result.getWritePointer (ch);
            for (int k = 0; k < fadeIn; ++k)
                d[k] *= (float) k / (float) fadeIn;
            for (int k = 0; k < fadeOut; ++k)
                d[total - fadeOut + k] *= 1.0f - (float) k / (float) fadeOut;
        }
    }

    void limitPeak (juce::AudioBuffer<float>& result)
    {
        const float ceiling = 0.8913f;     // -1 dBFS
        float peak = 0.0f;
        for (int ch = 0; ch < result.getNumChannels(); ++ch)
            peak = juce::jmax (peak, result.getMagnitude (ch, 0, result.getNumSamples()));

        if (peak > ceiling)
            result.applyGain (ceiling / peak);
    }

    bool stopped (const std::atomic<bool>* stop) noexcept
    {
        return stop != nullptr && stop->load (std::memory_order_relaxed);
    }
}

void sharePlayback (TakeRenderJob& job, std::shared_ptr<const Song> song, juce::int64 start, juce::int64 length)
{
    job.playbackAudio = {};
    job.playbackSong = std::move (song);
    if (job.playbackSong == nullptr)
        return;

    const auto& samples = job.playbackSong->samples;
    start = juce::jlimit ((juce::int64) 0, (juce::int64) samples.getNumSamples(), start);
    length = juce::jlimit ((juce::int64) 0, (juce::int64) samples.getNumSamples() - start, length);

    // Only read by the render; the cast is for the referring constructor.
    job.playbackAudio = juce::AudioBuffer<float> (const_cast<float* const*> (samples.getArrayOfReadPointers()),
                                                  samples.getNumChannels(), (int) start, (int) length);
}

juce::AudioBuffer<float> renderTake (TakeRenderJob& job, const std::atomic<bool>* stop)
{
    // Stopped before it began: not even the result's memory is taken.
    if (stopped (stop))
        return {};

    if (job.takeSource != nullptr)
    {
        job.takeAudio = copyTakeRange (*job.takeSource, job.takeStart, job.takeEnd);
        job.takeSource.reset();
    }

    const double rate = job.sampleRate;
    const bool di = job.mode == takeExportDI;
    const auto& take = job.takeAudio;
    const int n = take.getNumSamples();
    const int takeChannels = take.getNumChannels();
    const int tail = di ? 0 : (int) rate;
    const int total = n + tail;

    juce::AudioBuffer<float> result (di ? juce::jmax (takeChannels, 1) : 2, total);
    result.clear();

    if (n > 0 && takeChannels > 0)
    {
        if (di)
        {
            for (int ch = 0; ch < takeChannels; ++ch)
                result.copyFrom (ch, 0, take, ch, 0, n);
        }
        else if (job.chain != nullptr)
        {
            auto& chain = *job.chain;
            job.playHead.grid = job.grid.get();
            job.playHead.startTime = job.startTime;
            job.playHead.sampleRate = rate;

            const int latency = chain.getLatencySamples();
            const int blockSize = 512;
            const int inputs = (takeChannels >= 2 && chain.isInputStereo()) ? 2 : 1;
            juce::AudioBuffer<float> work (SlotChain::maxChannels, blockSize);
            const juce::int64 length = (juce::int64) latency + total;

            for (juce::int64 s = 0; s < length; s += blockSize)
            {
                if (stopped (stop))
                    return {};

                const int block = (int) juce::jmin ((juce::int64) blockSize, length - s);
                work.clear();

                if (s < n)
                {
                    const int count = (int) juce::jmin ((juce::int64) block, (juce::int64) n - s);
                    for (int i = 0; i < inputs; ++i)
                        work.copyFrom (i, 0, take, juce::jmin (i, takeChannels - 1), (int) s, count);
                }

                job.playHead.samplePosition = s;
                const int outs = chain.processChain (work, inputs, block);
                if (outs == 1)
                    work.copyFrom (1, 0, work, 0, 0, block);

                // The first `latency` samples out of the chain are the plug-ins'
                // delay: dropping them lines the export up with the take.
                for (int k = 0; k < block; ++k)
                {
                    const juce::int64 target = s + k - latency;
                    if (target >= 0 && target < total)
                        for (int ch = 0; ch < 2; ++ch)
                            result.setSample (ch, (int) target, work.getSample (ch, k));
                }
            }
        }
        else
        {
            result.copyFrom (0, 0, take, 0, 0, n);
            result.copyFrom (1, 0, take, juce::jmin (1, takeChannels - 1), 0, n);
        }

        if (! di)
        {
            result.applyGain (job.takeGain);

            const auto& song = job.playbackAudio;
            if (job.playbackGain > 0.0f && song.getNumChannels() > 0)
            {
                const int count = juce::jmin (song.getNumSamples(), total);
                for (int ch = 0; ch < 2; ++ch)
                    result.addFrom (ch, 0, song, juce::jmin (ch, song.getNumChannels() - 1), 0, count, job.playbackGain);
            }
        }
    }

    if (stopped (stop))
        return {};

    applyFades (result, rate, tail > 0);
    limitPeak (result);
    return result;
}

juce::Result writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                           const std::atomic<bool>* stop)
{
    // A buffer without channels is what a stopped render gives: there is no
    // take to write, and an earlier export must not be replaced by an empty file.
    if (buffer.getNumChannels() <= 0)
        return juce::Result::fail ("no take to write");

    // The stream keeps the system's reason when the disk refuses the data;
    // writeFileSafely itself only learns that the fill failed.
    juce::String reason;

    const auto written = writeFileSafely (file, [&] (const juce::File& temp)
    {
        auto stream = std::make_unique<FillStream> (temp);
        auto* out = stream.get();
        if (! stream->openedOk())
        {
            reason = out->getFailure();
            return false;
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) juce::jmax (1, buffer.getNumChannels()),
                                 24, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release();   // the writer owns the stream now

        // In pieces, so that a stop asked for meanwhile (a quit that won't
        // wait for the file) takes effect within one of them.
        const int piece = 1 << 16;
        for (int start = 0; start < buffer.getNumSamples(); start += piece)
        {
            if (stopped (stop))
            {
                reason = "stopped";
                return false;
            }
            if (! writer->writeFromAudioSampleBuffer (buffer, start, juce::jmin (piece, buffer.getNumSamples() - start)))
            {
                reason = out->getFailure();
                return false;
            }
        }

        writer.reset();     // writes the header's final sizes and closes the file

        // Read it back: only a complete file replaces an earlier export.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (temp.createInputStream().release(), true));
        return reader != nullptr
            && reader->lengthInSamples == buffer.getNumSamples()
            && (int) reader->numChannels == juce::jmax (1, buffer.getNumChannels())
            && reader->bitsPerSample == 24;
    });

    if (written.failed() && reason.isNotEmpty() && getWriteFailureReason (written).isEmpty())
        return juce::Result::fail (written.getErrorMessage() + " (" + reason + ")");
    return written;
}

juce::String getTakeExportFileName (const juce::String& base, TakeExport mode)
{
    const char* suffix = mode == takeExportTakeWithPlayback ? " - Take + Playback.wav"
                       : mode == takeExportDI               ? " - Take (DI).wav"
                                                            : " - Take.wav";

    // The base comes from a song's file name, which may hold anything a file
    // system allows: no line breaks or direction overrides in the suggested
    // name, and room for the suffix within the file system's limit.
    auto name = removeUnsafeNameCharacters (base).trim();
    name = limitUtf8Bytes (name, maxFileNameBytes - (int) std::strlen (suffix)).trimEnd();
    if (isOnlyDotsAndSpaces (name))
        name = "Vantrelo";
    return name + suffix;
}
}
