#include "song/Song.h"

#include "song/AnalysisSamples.h"
#include "song/AudioFormats.h"
#include "song/BeatAnalysis.h"
#include "song/Cancel.h"
#include "song/LargeBuffers.h"
#include "song/Loudness.h"
#include "song/Resampling.h"

#include "app/Log.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

namespace vn
{
namespace
{
/*  A few threads that measure and convert one decoded block while the
    loading thread decodes the next. start hands them a batch of tasks;
    wait returns when the batch is done, helping with what is not yet taken
    (and doing all of it when no thread could be started). */
class BlockWorkers
{
public:
    explicit BlockWorkers (int threads)
    {
        for (int i = 0; i < threads; ++i)
        {
            try
            {
                workers.emplace_back ([this] { work(); });
            }
            catch (const std::system_error&)
            {
                break;
            }
        }
    }

    ~BlockWorkers()
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            stopping = true;
        }
        wake.notify_all();
        for (auto& w : workers)
            w.join();
    }

    int getNumThreads() const noexcept { return (int) workers.size(); }

    void start (std::vector<std::function<void()>> batch)
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            tasks = std::move (batch);
            next = 0;
            remaining = tasks.size();
        }
        wake.notify_all();
    }

    void wait()
    {
        std::unique_lock<std::mutex> l (lock);
        while (next < tasks.size())
            runOne (l);
        done.wait (l, [this] { return remaining == 0; });
    }

private:
    void work()
    {
        std::unique_lock<std::mutex> l (lock);
        for (;;)
        {
            wake.wait (l, [this] { return stopping || next < tasks.size(); });
            if (stopping)
                return;
            runOne (l);
        }
    }

    void runOne (std::unique_lock<std::mutex>& l)
    {
        auto& task = tasks[next++];
        l.unlock();
        task();
        l.lock();
        if (--remaining == 0)
            done.notify_all();
    }

    std::mutex lock;
    std::condition_variable wake, done;
    std::vector<std::function<void()>> tasks;
    size_t next = 0, remaining = 0;
    bool stopping = false;
    std::vector<std::thread> workers;
};

/*  The most samples per channel a file of this many bytes can hold. PCM
    takes its frame size in bytes; compressed formats cannot deliver more
    than a few thousand samples from one byte (a FLAC frame of 65535
    samples of digital silence takes about 16 bytes, an Ogg page of 255
    one-byte Opus packets of 120 ms about 280 bytes), so their claim is
    held to 8192 samples per byte. */
juce::int64 maxSamplesHeldBy (const juce::AudioFormatReader& reader, juce::int64 fileBytes)
{
    fileBytes = std::max<juce::int64> (fileBytes, 0);
    const auto format = reader.getFormatName();

    // The smallest header before the samples: RIFF, "fmt " and "data"
    // chunks of a WAV; FORM, COMM and SSND of an AIFF.
    const juce::int64 header = format == "WAV file" ? 44 : format == "AIFF file" ? 54 : -1;
    if (header >= 0)
    {
        const auto frameBytes = (juce::int64) std::max (1u, reader.numChannels) * std::max (1u, reader.bitsPerSample / 8);
        return std::max<juce::int64> (fileBytes - header, 0) / frameBytes;
    }

    if (fileBytes > std::numeric_limits<juce::int64>::max() / 8192)
        return std::numeric_limits<juce::int64>::max();
    return fileBytes * 8192;
}

/*  Reads the next samples per channel into dest and returns how many came:
    fewer than asked for when the file ends or a read fails. A reader that
    can say where its audio ends is asked for exactly that; any other (PCM,
    whose length is already held to the bytes present) delivers a whole
    block or, when it fails, nothing. */
int readNextBlock (juce::AudioFormatReader& reader, float* const* dest, int channels,
                   juce::int64 position, int n)
{
    if (auto* sequential = dynamic_cast<SequentialReader*> (&reader))
    {
        int done = 0;
        while (done < n)
        {
            float* at[2] = { dest[0] + done, channels > 1 ? dest[1] + done : nullptr };
            const int got = sequential->readNext (at, channels, n - done);
            if (got <= 0)
                break;
            done += got;
        }
        return done;
    }

    return reader.read (dest, channels, position, n) ? n : 0;
}

/*  A float file can hold NaN or infinite samples; one of them would spoil
    the loudness and reach the speakers and plug-ins. They become silence. */
void silenceNonFinite (float* const* dest, int channels, int n)
{
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (dest[ch][i]))
                dest[ch][i] = 0.0f;
}

juce::File fileFor (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path)
                                             : juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

/*  Decodes the file a block at a time, measuring the loudness of each block
    and converting it to the target rate while the next one decodes, straight
    into the song's own buffer. So the file is never held whole at its own
    rate: a load takes the finished song's memory and a few blocks more. The
    result is the same, to the bit, as decoding everything, measuring the
    whole buffer, converting it with resampleBuffer and applying the gain.
    A file below lowestWeightedRate, where the loudness filter does not hold,
    is measured after its conversion instead, each converted stretch while
    the next converts: the same, to the bit, as measuring the converted
    whole. A cancel flag is looked at before each block and every few
    thousand converted samples: once it is set, the load ends with nullptr.
    withAnalysisSamples also makes, where the target is not the analysis
    rate, what the beat analysis reads, from each block as it decodes (on
    this thread, while the workers measure and convert the block before):
    the song and that mono copy at the analysis rate are all a load holds. */
std::shared_ptr<Song> decodeIntoSong (juce::AudioFormatReader& reader, const juce::String& path,
                                      const juce::String& name, int channels, double rate,
                                      juce::int64 length, double targetRate, juce::String& error,
                                      const std::atomic<bool>* cancel, bool withAnalysisSamples)
{
    constexpr int block = 1 << 16;
    const bool convert = std::abs (rate - targetRate) >= 0.5;
    const bool floatingPoint = reader.usesFloatingPointData;

    std::optional<StreamingResampler> resampler;
    if (convert)
        resampler.emplace (rate, targetRate);

    // The song's buffer, sized for what the header claims (already held to
    // what the file's bytes can justify). Its pages are only taken as
    // samples land in them, so a claim that the file does not fill costs
    // address space, not memory, while it decodes; then the buffer is cut
    // to what decoded.
    const int capacity = convert ? resampledLength ((int) length, rate, targetRate) : (int) length;
    juce::AudioBuffer<float> out (channels, capacity);
    adviseLargePages (out);
    std::optional<AnalysisSamplesMaker> analysis;
    if (withAnalysisSamples && std::abs (targetRate - analysisSampleRate) >= 0.5)
        analysis.emplace (rate, channels, length);

    // Converting: two blocks of the file at its own rate, each after the
    // source history that the filter still needs from the block before.
    const int history = convert ? resampler->historySamples() : 0;
    juce::AudioBuffer<float> staging[2];
    if (convert)
        for (auto& b : staging)
            b.setSize (channels, history + block);

    // Upsampling adds nothing to the music, so a low-rate file measured at
    // the song's rate measures what it holds, through a filter that holds.
    const bool measureConverted = convert && rate < lowestWeightedRate && targetRate > rate;
    LoudnessMeter meter (measureConverted ? targetRate : rate, channels);
    juce::int64 measured = 0;   // converted samples measured so far
    const auto measureConvertedUpTo = [&] (juce::int64 end, std::vector<std::function<void()>>& tasks,
                                           const auto& wrap) {
        if (! measureConverted || end <= measured)
            return;
        for (int ch = 0; ch < channels; ++ch)
            tasks.push_back (wrap ([&meter, ch, data = out.getReadPointer (ch, (int) measured), n = (int) (end - measured)] {
                meter.addChannel (ch, data, n);
            }));
        measured = end;
    };

    const int threads = juce::jlimit (1, 8, (int) std::thread::hardware_concurrency());
    BlockWorkers workers (length > block ? threads - 1 : 0);
    const int partsPerChannel = std::max (1, (workers.getNumThreads() + 1) / channels - 1);

    std::atomic<bool> failed { false };
    const auto guarded = [&failed] (std::function<void()> f) {
        return [&failed, f = std::move (f)]() noexcept {
            try
            {
                f();
            }
            catch (...)
            {
                failed = true;
            }
        };
    };

    juce::int64 decoded = 0, converted = 0;
    int previousWindow = 0;   // samples in the last window, history included
    int previousEnd = 0;      // where the last window ends in its buffer
    bool ended = false;

    for (int cur = 0; ! ended; cur ^= 1)
    {
        if (isCancelled (cancel))
            break;

        const int want = (int) std::min<juce::int64> (block, length - decoded);
        float* dest[2] = {};
        for (int ch = 0; ch < channels; ++ch)
            dest[ch] = convert ? staging[cur].getWritePointer (ch, history)
                               : out.getWritePointer (ch, (int) decoded);

        // Decoding runs while the workers finish the block before.
        const int got = want > 0 ? readNextBlock (reader, dest, channels, decoded, want) : 0;
        ended = got < want || decoded + got >= length;

        if (floatingPoint)
            silenceNonFinite (dest, channels, got);

        // The analysis's copy takes the block while the workers finish the
        // block before; they only read what it reads.
        if (analysis.has_value() && ! analysis->add (dest, got, cancel))
            break;

        workers.wait();

        const juce::int64 start = decoded;
        decoded += got;

        std::vector<std::function<void()>> tasks;
        if (measureConverted)
        {
            // What the last batch converted is final now; this batch writes after it.
            measureConvertedUpTo (converted, tasks, guarded);
        }
        else
        {
            for (int ch = 0; ch < channels; ++ch)
                if (got > 0)
                    tasks.push_back (guarded ([&meter, ch, data = dest[ch], got] { meter.addChannel (ch, data, got); }));
        }

        if (convert)
        {
            // The window: the filter's history from the block before, then
            // this block. The other buffer's tasks are done, so it can be read.
            const int keep = std::min (history, previousWindow);
            for (int ch = 0; ch < channels && keep > 0; ++ch)
                std::copy_n (staging[cur ^ 1].getReadPointer (ch, previousEnd - keep), keep,
                             staging[cur].getWritePointer (ch, history - keep));
            previousWindow = keep + got;
            previousEnd = history + got;

            if (decoded < 16 && ended)
                break;

            auto ready = ended ? (juce::int64) resampledLength ((int) decoded, rate, targetRate)
                               : resampler->outputsReady (decoded);
            ready = std::clamp<juce::int64> (ready, converted, capacity);

            for (int ch = 0; ch < channels; ++ch)
                for (int part = 0; part < partsPerChannel; ++part)
                {
                    const auto begin = converted + (ready - converted) * part / partsPerChannel;
                    const auto end = converted + (ready - converted) * (part + 1) / partsPerChannel;
                    if (end > begin)
                        tasks.push_back (guarded ([&resampler, window = staging[cur].getReadPointer (ch, history - keep),
                                                   windowStart = start - keep, windowLength = keep + got,
                                                   target = out.getWritePointer (ch), begin, end, cancel] {
                            resampler->convert (window, windowStart, windowLength, target, 0, begin, end, cancel);
                        }));
                }
            converted = ready;
        }

        workers.start (std::move (tasks));
    }

    workers.wait();

    if (measureConverted && ! failed && ! isCancelled (cancel))
    {
        std::vector<std::function<void()>> rest;
        measureConvertedUpTo (converted, rest, guarded);
        workers.start (std::move (rest));
        workers.wait();
    }

    if (failed)
        throw std::bad_alloc();
    if (isCancelled (cancel))
        return nullptr;

    if (decoded < 16)
    {
        error = "Can't read " + name;
        return nullptr;
    }

    const int finalLength = convert ? resampledLength ((int) decoded, rate, targetRate) : (int) decoded;
    if (finalLength < capacity)
    {
        // Mostly unfilled: the claim was far from the truth (an honest file
        // claims what it holds). Move the song into a buffer of its own size
        // so that it does not keep the claim's address space for its life.
        const bool mostlyUnused = capacity - finalLength > std::max (finalLength, 1 << 20);
        out.setSize (channels, finalLength, true, false, ! mostlyUnused);
    }

    const double loudness = meter.getLoudness();
    const double gain = normalisationGainDb (loudness, meter.getPeakDb(), -23.0);

    // The conversion is linear, so the gain can follow it: the samples differ
    // from gain-then-convert by float rounding only.
    out.applyGain ((float) std::pow (10.0, gain / 20.0));
    if (isCancelled (cancel))
        return nullptr;

    std::shared_ptr<const AnalysisSamples> kept;
    if (analysis.has_value())
    {
        auto made = analysis->finish (gain, cancel);
        analysis.reset();
        if (! made.has_value())
            return nullptr;
        kept = std::make_shared<const AnalysisSamples> (std::move (*made));
    }

    auto song = makeSong (std::move (out), convert ? targetRate : rate, path, rate);
    song->loudness = loudness;
    song->gainDb = gain;
    song->analysisSamples.set (std::move (kept));
    return song;
}

/*  A song file opened for decoding: its reader, rate, channels and the
    samples per channel to read. */
struct OpenedSong
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    double rate = 44100.0;
    int channels = 1;
    juce::int64 length = 0;
};

/*  Opens the file and settles what is read of it: the reader's rate (44.1
    kHz where it has none), at most two channels, at most the first 30
    minutes and never more than the file's bytes can hold. Empty with the
    error set when nothing can be read (error left alone when cancelled). */
std::optional<OpenedSong> openSong (const juce::String& path, juce::AudioFormatManager& formats,
                                    juce::String& error, const std::atomic<bool>* cancel)
{
    const auto file = fileFor (path);
    const auto name = juce::File::createFileWithoutCheckingPath (path).getFileName();

    OpenedSong opened;
    try
    {
        opened.reader = createSongReader (formats, file, cancel);
    }
    catch (const std::bad_alloc&)
    {
        // Opening ran out of memory: an unreadable file like any other, so
        // that the load ends in its message and not in a job that never returns.
    }

    if (isCancelled (cancel))
        return std::nullopt;
    if (opened.reader == nullptr)
    {
        error = "Can't read " + name;
        return std::nullopt;
    }

    // The reader's rate is a song's (createSongReader refuses any other).
    auto& reader = *opened.reader;
    opened.rate = reader.sampleRate > 0.0 ? reader.sampleRate : 44100.0;

    // At most the first 30 minutes, and never more than one buffer can hold.
    const auto cap = std::min ((juce::int64) (opened.rate * 60.0 * 30.0),
                               (juce::int64) std::numeric_limits<int>::max() - 1);
    opened.channels = reader.numChannels <= 0 ? 1 : (int) std::min (reader.numChannels, 2u);

    // The header's length is a claim: no more is allocated than the file's
    // bytes can hold.
    const juce::int64 claimed = reader.lengthInSamples < 0 ? 0 : reader.lengthInSamples;
    opened.length = std::min ({ claimed, cap, maxSamplesHeldBy (reader, file.getSize()) });

    if (opened.length < 16)
    {
        error = name + " is empty";
        return std::nullopt;
    }
    return opened;
}
}

std::shared_ptr<Song> loadSong (const juce::String& path, juce::AudioFormatManager& formats,
                                double targetRate, juce::String& error, const std::atomic<bool>* cancel,
                                bool withAnalysisSamples)
{
    if (isCancelled (cancel))
        return nullptr;

    // While the file is decoded the run's "loading" marker names it: should
    // a decoder take the process down, the next start does not load it again.
    const ScopedSongLoading marked (path);

    auto opened = openSong (path, formats, error, cancel);
    if (! opened.has_value())
        return nullptr;

    const auto name = juce::File::createFileWithoutCheckingPath (path).getFileName();
    try
    {
        return decodeIntoSong (*opened->reader, path, name, opened->channels, opened->rate, opened->length,
                               targetRate > 0.0 ? targetRate : opened->rate, error, cancel, withAnalysisSamples);
    }
    catch (const std::bad_alloc&)
    {
        // A file too long for the memory left: report it like any unreadable file.
        error = "Can't read " + name;
        return nullptr;
    }
}

std::shared_ptr<const AnalysisSamples> loadAnalysisSamples (const juce::String& path, juce::AudioFormatManager& formats,
                                                            double gainDb, const std::atomic<bool>* cancel)
{
    if (isCancelled (cancel))
        return nullptr;

    const ScopedSongLoading marked (path);
    juce::String error;
    auto opened = openSong (path, formats, error, cancel);
    if (! opened.has_value())
        return nullptr;

    try
    {
        // One block of the file at a time; the maker keeps only its result.
        constexpr int block = 1 << 16;
        const int channels = opened->channels;
        AnalysisSamplesMaker maker (opened->rate, channels, opened->length);
        juce::AudioBuffer<float> staging (channels, block);
        for (juce::int64 decoded = 0; decoded < opened->length;)
        {
            if (isCancelled (cancel))
                return nullptr;
            const int want = (int) std::min<juce::int64> (block, opened->length - decoded);
            auto* const* dest = staging.getArrayOfWritePointers();
            const int got = readNextBlock (*opened->reader, dest, channels, decoded, want);
            if (opened->reader->usesFloatingPointData)
                silenceNonFinite (dest, channels, got);
            if (! maker.add (dest, got, cancel))
                return nullptr;
            decoded += got;
            if (got < want)
                break;
        }

        auto made = maker.finish (gainDb, cancel);
        if (! made.has_value() || made->mono.getNumSamples() < 16)
            return nullptr;
        return std::make_shared<const AnalysisSamples> (std::move (*made));
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
} // namespace vn
